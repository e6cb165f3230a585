# Warning texts formatted from the product bytes. argv: product hex, units,
# units text of the data types as "code=text,...". Prints the result mask
# and the text on one line ("mask|text").
# SPDX-License-Identifier: LicenseRef-Ostrane
import math
import struct
import sys

import numpy as np

p = bytes.fromhex(sys.argv[1])
units = int(sys.argv[2])
unit_text = dict(kv.split("=", 1) for kv in sys.argv[3].split(",") if kv)
g = lambda f, at: struct.unpack_from("<" + f, p, at)[0]
f32 = np.float32
KN = 1.9438444924406046


def text12(at, n=12):
    return p[at:at + n].split(b"\0")[0].decode("latin-1").rstrip(" ")


def name(r):
    return text12(640 + 32 * r + 20)


def used(r):
    return p[640 + 32 * r + 20] != 0x20


def strength(rec):
    v = lambda at: struct.unpack_from("<i", rec, at)[0]
    if v(240) == 35:
        x = f32(v(20) + v(24)) / f32(200000) * (f32(v(48)) / f32(100))
        return float(f32(-(float(x) * KN)))
    s = f32(v(36 if units == 1 else 48)) / f32(100)
    return float(f32(float(s) / 0.3048)) if v(240) == 32 else float(s)


def sline_strength(rec):
    v = lambda at: struct.unpack_from("<I", rec, at)[0]
    rad = lambda a: struct.unpack("<i", struct.pack("<I", a))[0] / 683565275.5764323
    s1, s2 = v(56) / 1000, v(64) / 1000
    e = s1 * math.sin(rad(v(60))) - s2 * math.sin(rad(v(68)))
    n = s1 * math.cos(rad(v(60))) - s2 * math.cos(rad(v(68)))
    return float(f32(float(f32(math.hypot(e, n))) / 0.5144444444444445))


ptype, n, nbytes = g("h", 24), g("h", 618), g("i", 4)
short = g("H", 98) & 2
t = "%02d:%02d" % (g("I", 44) // 3600, g("I", 44) % 3600 // 60)
sfx = lambda k: "" if k == 1 else "s"
size = {6: 300, 12: 300, 21: 1000, 29: 100, 13: 292}.get(ptype)
if size and (n < 0 or (640 if ptype == 13 else 1664) + n * size > nbytes):
    print("0|")
    sys.exit()
if ptype == 13:
    recs = [p[640 + 292 * i:932 + 292 * i] for i in range(n)]
    names = [r[:16].split(b"\0")[0].decode("latin-1") for r in recs if struct.unpack_from("<I", r, 40)[0] & 2]
    if names:
        out = ("%d Flood Warning%s at %s in:" % (len(names), sfx(len(names)), t) + "".join(" " + x for x in names))[:239]
    else:
        out = "No Flood Warnings at %s" % t if g("I", 176) & 1 else ""
    print("%d|%s" % (len(names), out))
    sys.exit()
rec = lambda i: p[1664 + size * i:1664 + size * (i + 1)]
cur = fc = cmask = fmask = 0
best, btype, bregion, soon, sregion, title = 0.0, 0, -1, None, -1, ""


def arrivals(r_, s, typ, times, by_abs):
    global cur, fc, cmask, fmask, best, btype, bregion, soon, sregion
    regions, limit = g("I", 184), g("i", 188)
    etas = [struct.unpack_from("<i", r_, times + 4 * k)[0] for k in range(32)]
    live = [k for k in range(32) if regions >> k & 1 and used(k)]
    now = [k for k in live if etas[k] == 0]
    later = [k for k in live if 1 <= etas[k] <= limit]
    if now:
        cur += 1
        if (abs(s) > abs(best)) if by_abs else (s > best):
            best, btype, bregion = s, typ, now[0]
        for k in now:
            cmask |= 1 << k
    if later:
        fc += 1
        for k in later:
            fmask |= 1 << k
            if soon is None or etas[k] < soon:
                soon, sregion = etas[k], k


if ptype == 6:
    title = text12(74)
    for i in reversed(range(n)):
        r_ = rec(i)
        if struct.unpack_from("<I", r_, 12)[0] & 4:
            continue
        if struct.unpack_from("<IxxHHH", r_, 100) != struct.unpack_from("<IxxHHH", p, 44):
            break
        arrivals(r_, strength(r_), struct.unpack_from("<i", r_, 240)[0], 112, True)
elif ptype == 12:
    title, bmask = text12(200), 0
    for i in range(n):
        r_ = rec(i)
        if i == 0:
            btype = struct.unpack_from("<i", r_, 240)[0]
        m = g("I", 252) & struct.unpack_from("<I", r_, 32)[0]
        if m:
            cur += 1
            cmask |= m
            s = strength(r_)
            if abs(s) > abs(best):
                best, btype, bmask = s, struct.unpack_from("<i", r_, 240)[0], struct.unpack_from("<I", r_, 32)[0]
    bregion = next((k for k in range(32) if bmask >> k & 1), -1)
elif ptype == 21:
    title, btype = "WSA", 35
    for i in range(n):
        arrivals(rec(i), sline_strength(rec(i)), 35, 72, False)
elif ptype == 29:
    btype, bmask, have = 35, 0, False
    for i in range(n):
        r_ = rec(i)
        s = float(f32(f32(struct.unpack_from("<i", r_, 36)[0]) / f32(1000) * f32(KN)))
        if s == 0:
            continue
        cur += 1
        cmask |= struct.unpack_from("<I", r_, 40)[0]
        if not have or (s < best if best < 0 else (s < 0 or s > best)):
            have, best = True, s
            title = r_[24:27].split(b"\0")[0].decode("latin-1")
            bmask = struct.unpack_from("<I", r_, 44)[0]
    bregion = next((k for k in range(32) if bmask >> k & 1), -1)

if short:
    if not cur:
        print("0|")
        sys.exit()
    A = ["3MF", "2MF", "1MF", "RWY", "1MD", "2MD", "3MD"]
    nm = name(bregion) if bregion >= 0 else ""
    parts = [x for x in nm[:15].split("_") if x]
    runway, arena = (parts[0] if parts else ""), ""
    if parts and len(parts[0]) == 3 and parts[0][:2].isdigit() and 1 <= int(parts[0][:2]) <= 36 and \
            parts[0][2] in "-CLR" and len(parts) > 1 and parts[1] in A:
        k, r = A.index(parts[1]) + 1, int(parts[0][:2])
        runway = "%02d%s%s" % (r, parts[0][2], "A" if k <= 4 else "D")
        arena = A[k - 1]
    out = (title + ". " if title else "") + (runway + ". " if runway else "")
    if btype == 35:
        out += "%d knot %s" % (5 * math.ceil(abs(best) / 5), "loss" if best < 0 else "gain")
    else:
        out += "%d %s" % (math.floor(best + 0.5), unit_text[str(btype)])
    out += ". " + arena if arena else ""
    print("%d|%s" % (cmask, out[:79]))
elif cur:
    out = "%d %s Warning%s at %s in:" % (cur, title, sfx(cur), t)
    out += "".join(" " + name(k) for k in range(32) if cmask >> k & 1 and used(k))
    print("%d|%s" % (cmask, out[:239][:79]))
elif fc:
    out = "%d %s Forecast Warning%s at %s, ETA:%3.1f min in %s" % (fc, title, sfx(fc), t, soon / 60, name(sregion))
    print("%d|%s" % (fmask, out[:79]))
else:
    print("0|All Protected Areas Clear at %s" % t)
