# VVP results at heights and wind at points, from the product bytes, with
# numpy's linear interpolation. argv: "vvp" product-hex heights... |
# "point" product-hex min_percent x,y ... | "mean" product-hex min_percent.
# Prints one record hex a line (VVP: found, interpolated, hex).
# SPDX-License-Identifier: LicenseRef-Ostrane
import math
import struct
import sys

import numpy as np

kind, p = sys.argv[1], bytes.fromhex(sys.argv[2])
g = lambda f, at: struct.unpack_from("<" + f, p, at)[0]
half_up = lambda v: math.floor(v + 0.5)
nbytes = g("i", 4)


def vvp(height):
    n = g("h", 192)
    if n <= 0 or 640 + n * 84 > nbytes:
        return "0 0 " + "00" * 84
    layer = lambda k: p[640 + 84 * k:724 + 84 * k]
    above = np.int16(np.int16(g("h", 448)) + np.int16(g("h", 450)) - np.int16(g("h", 616)))
    h = height - int(above) / 1000
    lo, hi = g("i", 184) * 0.00001, g("i", 188) * 0.00001
    k0, dh = 0, 0
    if n >= 2:
        dh = (hi - lo) / (n - 1)
        k0 = min(max(math.floor((h - lo) / dh + 0.5), 0), n - 1)
    ok = lambda k: struct.unpack_from("<i", layer(k), 0)[0] > 30
    L = next((k for k in range(k0, -1, -1) if ok(k)), None)
    U = next((k for k in range(k0 + 1, n) if ok(k)), None)
    if L is None and U is None:
        return "0 0 " + "00" * 84
    if L is None or U is None:
        return "1 0 " + layer(L if L is not None else U).hex()
    a, b = layer(L), layer(U)
    t = (h - (lo + L * dh)) / (dh * (U - L))
    out = bytearray(a)
    fields = [(o, "i") for o in (0, 4, 8)] + [(o, "h") for o in (20, 22, 26, 28, 30, 32, 34, 36, 42, 44, 48)] + \
             [(o, "H") for o in (38, 40, 50, 52, 54, 56)]
    for o, f in fields:
        va, vb = struct.unpack_from("<" + f, a, o)[0], struct.unpack_from("<" + f, b, o)[0]
        v = np.interp(t, [0.0, 1.0], [va, vb], left=None, right=None) if 0 <= t <= 1 else (1 - t) * va + t * vb
        struct.pack_into("<" + f.upper(), out, o, half_up(v) % (1 << (8 * struct.calcsize(f))))
    for o, unit in ((24, 0.1), (46, 0.2)):
        ba = math.floor(struct.unpack_from("<h", a, o)[0] * unit * 65536 / 360 + 0.5) % 65536
        bb = math.floor(struct.unpack_from("<h", b, o)[0] * unit * 65536 / 360 + 0.5) % 65536
        d = (bb - ba + 32768) % 65536 - 32768
        ang = (ba + half_up(d * t)) % 65536
        deg = ang * 360 / 65536
        if deg > 180:
            deg -= 360
        struct.pack_into("<h", out, o, half_up(deg / unit))
    return "1 1 " + out.hex()


def grid():
    nr, na = g("i", 192), g("i", 196)
    if nr <= 0 or na <= 0 or 724 + nr * na * 32 > nbytes or g("i", 188) <= g("i", 184):
        return None
    cells = np.frombuffer(p, dtype=np.dtype([("n", "<i4"), ("ok", "<i4"), ("r", "<i4"), ("a", "<u2"), ("w", "<i2", 4),
                                             ("s", "V10")]), count=nr * na, offset=724).reshape(na, nr)
    inner, outer = g("i", 184) * 1e-5, g("i", 188) * 1e-5
    return cells, nr, na, inner, outer, (outer - inner) / nr


def make(cells, threshold, minp):
    count = sum(w * int(c["n"]) for c, w in cells)
    acc = [(c, w) for c, w in cells if c["n"] > 0 and c["ok"] > 0 and int(c["ok"]) * 100 // int(c["n"]) >= minp]
    weight = sum(w for _, w in acc)
    n = half_up(count)
    out = {"n": n, "ok": 0, "w": [0, 0, 0, 0]}
    if weight > threshold:
        out["ok"] = min(half_up(sum(w * int(c["ok"]) for c, w in acc) / weight), n)
        out["w"] = [half_up(sum(w * int(c["w"][k]) for c, w in acc) / weight) for k in range(4)]
    return out


def record(o, r=0, a=0):
    return struct.pack("<iiiH4h10x", o["n"], o["ok"], r, a, *o["w"]).hex()


def point(minp, x, y):
    gr = grid()
    if gr is None:
        return "00" * 32
    cells, nr, na, inner, outer, dr = gr
    r = math.hypot(x, y)
    a = 0 if r == 0 else math.floor(math.atan2(x, y) * 10430.378350470464 + 0.5) % 65536
    s = a * na / 65536
    j0 = int(s); j1 = (j0 + 1) % na; fs = s - j0
    c0 = inner + dr / 2
    use = []
    if r >= c0:
        rr = (r - c0) / dr; k = int(rr); fr = rr - k
        if k <= nr - 2:
            use = [(cells[j0, k], (1 - fs) * (1 - fr)), (cells[j0, k + 1], (1 - fs) * fr),
                   (cells[j1, k], fs * (1 - fr)), (cells[j1, k + 1], fs * fr)]
        elif k == nr - 1 and r <= outer:
            use = [(cells[j0, k], 1 - fs), (cells[j1, k], fs)]
    elif not dr < c0:
        c = make([(cells[j, 0], 1 / na) for j in range(na)], 0.5, minp)
        centre = {"n": c["n"], "ok": c["ok"], "w": c["w"]}
        q = r / c0
        use = [(centre, 1 - q), (cells[j0, 0], (1 - fs) * q), (cells[j1, 0], fs * q)]
    return record(make(use, 0.5, minp), half_up(r * 100000), a)


def mean(minp):
    gr = grid()
    if gr is None:
        return "00" * 32
    cells, nr, na, inner, outer, dr = gr
    c0 = inner + dr / 2
    return record(make([(cells[j, i], c0 + i * dr) for j in range(na) for i in range(nr)], 0, minp))


if kind == "vvp":
    for h in sys.argv[3:]:
        print(vvp(float(h)))
elif kind == "point":
    for xy in sys.argv[4:]:
        x, y = map(float, xy.split(","))
        print(point(int(sys.argv[3]), x, y))
else:
    print(mean(int(sys.argv[3])))
