# The BEAM image computed step by step with numpy. argv: product header
# hex, request hex, then per sweep (or @file holding them) "elevation,first,spacing,last,file hex".
# Prints the first column, last column, column count and the image hex.
# SPDX-License-Identifier: LicenseRef-Ostrane
import math
import struct
import sys

import ctypes

import numpy as np

# The single-precision functions of the C library, as the product takes them.
libm = ctypes.CDLL("libm.so.6")
for fn, n in (("cosf", 1), ("sinf", 1), ("log10f", 1), ("atan2f", 2)):
    getattr(libm, fn).restype = ctypes.c_float
    getattr(libm, fn).argtypes = [ctypes.c_float] * n

if len(sys.argv) == 2 and sys.argv[1].startswith("@"):
    sys.argv = [sys.argv[0]] + open(sys.argv[1][1:]).read().split()
hdr, req = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])
sweeps = []
for a in sys.argv[3:]:
    e, f, s, l, h = a.split(",")
    sweeps.append((float(e), float(f), float(s), float(l), bytes.fromhex(h)))
H = lambda f, at: struct.unpack_from("<" + f, hdr, at)[0]
R = lambda f, at: struct.unpack_from("<" + f, req, at)[0]
rows, rpt, turn, nray = R("h", 2), R("h", 6), R("h", 8), R("h", 10)
xs, ys, kind = H("i", 112), H("i", 116), H("h", 156)
near, far, start, end = H("i", 176), H("i", 180), H("I", 184), H("I", 188)
first = ((start >> 16) * rpt) >> 16
last = ((((end + 0xFFFF) >> 16) * rpt) + 0xFFFF) >> 16
count = last - first + 1
if count < 1:
    count += rpt
if count == 1:
    count = 2 if ((end - start) & 0xFFFFFFFF) < 0x80000000 else rpt + 1
linear = kind != 3
f32 = np.float32
v = np.arange(256, dtype=np.float64)
if kind in (1, 2, 7):
    lin = (10.0 ** ((v - 64) / 20)).astype(f32)
elif kind == 3:
    lin = np.array([libm.cosf(float(f32(2 * math.pi * k / 256))) for k in range(256)], dtype=f32)
else:
    lin = v.astype(f32)
sinv = np.array([libm.sinf(float(f32(2 * math.pi * k / 256))) for k in range(256)], dtype=f32)
beam = np.full((rows, count), 255, dtype=np.int64)
rnd = lambda km: math.floor(km * 100000 + 0.5)
cdiv = lambda a, b: int(a / b) if a * b >= 0 else -(abs(a) // abs(b))
for s, (elev, fr, sp, lr, fh) in enumerate(sweeps):
    fcm, lcm, scm = rnd(fr), rnd(lr), rnd(sp)
    if fcm > far or lcm < near or scm < 1:
        continue
    b0 = max(cdiv(near - fcm + scm // 4, scm), 0)
    b1 = cdiv(far - fcm + scm // 4, scm)
    slots = struct.unpack_from("<H", fh, 30)[0]
    table = struct.unpack_from("<%di" % slots, fh, 76)
    for c in range(count):
        a = (first + c) % rpt - turn
        if a < 0:
            a += rpt
        if a < 0 or a >= nray or a >= slots or table[a] <= 0:
            continue
        at = 76 + 4 * slots + table[a] - 1
        bins = struct.unpack_from("<H", fh, at + 8)[0]
        if b1 < b0 or b0 >= bins:
            beam[s, c] = 0
            continue
        data = np.frombuffer(fh, dtype=np.uint8, count=bins, offset=at + 12)[b0:min(b1, bins - 1) + 1]
        data = data[(data != 0) & (data != 255)]
        if len(data) == 0:
            beam[s, c] = 0
            continue
        if kind == 3:
            sc, ss = f32(0), f32(0)
            for d in data:
                sc, ss = f32(sc + lin[d]), f32(ss + sinv[d])
            code = math.floor(libm.atan2f(float(ss), float(sc)) * 40.74366543152525 + 0.5) % 256
        else:
            total = f32(0)
            for d in data:
                total = f32(total + lin[d])
            mean = f32(total / f32(len(data)))
            code = math.floor(20 * libm.log10f(float(mean)) + 0.5) + 64 if kind in (1, 2, 7) else math.floor(
                float(mean) + 0.5)
        beam[s, c] = min(max(code, 1), 254)
    row = beam[s]
    for c in range(1, count - 1):
        L, Rt = int(row[c - 1]), int(row[c + 1])
        if row[c] != 255 or L == 255 or Rt == 255:
            continue
        if L == 0 or Rt == 0:
            row[c] = 0
        elif linear:
            row[c] = L + ((Rt - L) >> 1)
        else:
            x = (L + (((Rt - L + 128) % 256 - 128) >> 1)) % 256
            row[c] = 1 if x == 0 else 254 if x == 255 else x


def mix(w, a, b):
    if a in (0, 255) or b in (0, 255):
        return a if w < 0x2000 else b
    if linear:
        return a + (((b - a) * w) >> 14)
    x = (a + ((((b - a + 128) % 256) - 128) * w >> 14)) % 256
    return 1 if x == 0 else 254 if x == 255 else x


out = np.full((ys, xs), 255, dtype=np.uint8)
lo_e, hi_e = R("f", 176), R("f", 180)
step = (float(hi_e) - float(lo_e)) / (ys - 1)
deg = lambda s: sweeps[s][0] * 180 / math.pi
i, match = 0, []
for r in range(ys):
    e = r * step + lo_e
    lower, upper = deg(i), (1.005 * deg(1) if i == 0 else deg(i + 1))
    if e >= upper and i < rows - 2:
        i += 1
        lower, upper = deg(i), deg(i + 1)
    match.append((i, math.floor((e - lower) * 16384 / (upper - lower) + 0.5)) if lower <= e < upper else None)
col0 = start / 2 ** 32 * rpt
d = (end - start) & 0xFFFFFFFF
span = (d - 2 ** 32 if d >= 2 ** 31 else d) / 2 ** 32 * rpt or rpt
for x in range(xs):
    p = x * span / (xs - 1) + col0
    k = math.floor(p) - first
    g = int((p - math.floor(p)) * 16384)
    if k < 0 or k > count - 2:
        continue
    for r in range(ys):
        if match[r] is None:
            continue
        iv, f = match[r]
        A = mix(g, int(beam[iv, k]), int(beam[iv, k + 1]))
        B = mix(g, int(beam[iv + 1, k]), int(beam[iv + 1, k + 1]))
        out[r, x] = mix(f, A, B)
print(first, last, count, out.tobytes().hex())
