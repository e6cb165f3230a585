#!/usr/bin/env python3
"""The classifier's task functions computed independently in numpy, against
what the library gave on the same inputs.

    task_reference.py SWEEPS.bin

The file holds cases one after another, each:
    int32 code, int32 I[0], int32 st[1], int32 n (the inputs), int32 nx, ny, nz
    float64 D[24], int32 I[24]
    float32 x[nx], y[ny], z[nz]          grids of the first, second, third input
    float32 out[nx * ny * nz]            the library's results, x fastest
                                         (nx / n of them for a vector function)
Memberships (10-15) read x, y, z as their first three inputs; rule strengths,
assignments and the preference index (20-34) read one vector of n values per
row of x (nx = n * rows, ny = nz = 1).

Single-precision steps are float32 arrays; everything mixed with a double
parameter is made float64 first (numpy 1.x would keep float32 otherwise).
Prints "cases C points P bad B" and the first few disagreements beyond two
units in the last place.
SPDX-License-Identifier: LicenseRef-Ostrane
"""
import sys

import numpy as np

f32, f64 = np.float32, np.float64


def trap(x, a, b, c, d):
    r = np.zeros(np.broadcast(x, a, b, c, d).shape)
    r = np.where((c < x) & (x < d), (d - x) / (d - c), r)
    r = np.where((a < x) & (x < b), (x - a) / (b - a), r)
    return np.where((b <= x) & (x <= c), 1.0, r)


def m10(x, y, z, D, I, st1):
    return trap(x.astype(f64), *D[:4])


def m11(x, y, z, D, I, st1):
    z = np.where(y.astype(f64) < D[4], f32(D[4]), y).astype(f32)
    z = np.where(z.astype(f64) > D[5], f32(D[5]), z).astype(f32)
    z2 = (z * z).astype(f32)
    zd, z2d = z.astype(f64), z2.astype(f64)
    p = [D[s] + D[6 + 4 * s] + D[7 + 4 * s] * zd + D[8 + 4 * s] * z2d for s in range(4)]
    return trap(x.astype(f64), *p)


def ratio_beta(d2, w2, s):
    r = np.where(d2 == 0, f32(0), (d2 / w2).astype(f32)).astype(f32)
    return 1.0 / (1.0 + np.power(r.astype(f64), s))


def m12(x, y, z, D, I, st1):
    d = (x.astype(f64) - D[0]).astype(f32)
    w = f32(D[1])
    return ratio_beta((d * d).astype(f32), f32(w * w), D[2])


def clamp(v, lo, hi):
    v = np.where(v < lo, lo, v)
    return np.where(v > hi, hi, v)


def m13(x, y, z, D, I, st1):
    h = (y.astype(f64) - D[3]).astype(f32)
    h = np.where(h.astype(f64) < -D[4], f32(-D[4]), h).astype(f32)
    h = np.where(h.astype(f64) > D[4], f32(D[4]), h).astype(f32)
    h2 = (h * h).astype(f32)
    h3 = (h2 * h).astype(f32)
    h4 = (h2 * h2).astype(f32)
    hd, h2d, h3d, h4d = (a.astype(f64) for a in (h, h2, h3, h4))

    def poly(c0, k):
        return c0 + D[k] * hd + D[k + 1] * h2d + D[k + 2] * h3d + D[k + 3] * h4d

    m = clamp(poly(D[0], 5), D[9], D[10])
    w = clamp(poly(D[1], 11), D[15], D[16])
    b = clamp(poly(D[2], 17), D[21], D[22])
    xd = x.astype(f64)
    q = np.where(xd == m, f32(0), ((xd - m) / w).astype(f32)).astype(f32)
    q2 = (q * q).astype(f32)
    return 1.0 / (1.0 + np.power(q2.astype(f64), b))


def beta32(x, m, w, s):
    d = (x - m).astype(f32)
    d2 = (d * d).astype(f32)
    r = np.where(d2 == 0, f32(0), (d2 / (w * w).astype(f32)).astype(f32)).astype(f32)
    return (f32(1) / (f32(1) + np.power(r.astype(f64), f64(s)).astype(f32))).astype(f32)


def m14(x, y, z, D, I, st1):
    p = D[:6].astype(f32)
    mode = I[0] & 0xFF
    shape = np.broadcast(x, y, z).shape
    m = np.full(shape, p[0], f32)
    w = np.full(shape, p[1], f32)
    if mode in (0, 5):
        w = (p[1] + y).astype(f32)
    elif mode == 1:
        m = (p[0] + y).astype(f32)
        w = np.where(z > p[1], z, p[1]).astype(f32)
    elif mode in (2, 3):
        w = (p[1] - y).astype(f32)
    summer = beta32(x, m, w, p[2])
    if mode <= 1:
        winter = beta32(x, np.full(shape, p[3], f32), np.where(z > p[4], z, p[4]).astype(f32), p[5])
    else:
        winter = np.ones(shape, f32)
    is_winter = y < 0
    mu = np.where(is_winter, winter, summer)
    return mu if st1 == 54 else np.where(is_winter, -mu, mu)


def m15(x, y, z, D, I, st1):
    mx = trap(x.astype(f64), *D[:4])
    yd = y.astype(f64)
    mu = np.where((D[6] < yd) & (yd < D[7]), mx * (D[7] - yd) / (D[7] - D[6]), 0.0)
    mu = np.where((D[4] < yd) & (yd < D[5]), mx * (yd - D[4]) / (D[5] - D[4]), mu)
    mu = np.where((D[5] <= yd) & (yd <= D[6]), mx, mu)
    return mu if I[0] != 0 else 1.0 - mu


# Vector functions: V is (rows, n) float32.
def r20(V, D, I):
    n = V.shape[1]
    s = np.zeros(V.shape[0], f32)
    for i in range(n):
        s = (s + V[:, i]).astype(f32)
    return (s / f32(n)).astype(f32) if n else s


def r21(V, D, I):
    n = V.shape[1]
    f0, f1 = V[:, 0], V[:, 1]
    ss = np.zeros(V.shape[0], f32)
    for i in range(2, n):
        ss = (ss.astype(f64) + D[i] * V[:, i].astype(f64)).astype(f32)
    sw = (-f1.astype(f64) * D[n + 1]).astype(f32)
    for i in range(2, n):
        sw = (sw.astype(f64) + D[n + i] * V[:, i].astype(f64)).astype(f32)
    winter = f1 < 0
    s = np.where(winter, sw, ss)
    f = np.where(winter, f0, (f0 * f1).astype(f32))
    return (s * f).astype(f32)


def r22(V, D, I):
    n = V.shape[1]
    s = np.zeros(V.shape[0], f32)
    w = f32(0)
    for i in range(n):
        s = (s.astype(f64) + D[i] * V[:, i].astype(f64)).astype(f32)
        w = f32(f64(w) + D[i])
    if n == 0:
        return s
    return (s / w).astype(f32) if w > 0 else s


def r23(V, D, I):
    p = np.ones(V.shape[0], f32)
    for i in range(V.shape[1]):
        p = (p * V[:, i]).astype(f32)
    return p


def winner(V, D, thr):
    best = np.zeros(V.shape[0], f32)
    win = np.full(V.shape[0], -1)
    for i in range(V.shape[1]):
        r = V[:, i]
        take = (r > best) & (r > f32(D[thr(i)]))
        best = np.where(take, r, best)
        win = np.where(take, i, win)
    return win


def a30(V, D, I):
    w = winner(V, D, lambda i: i)
    return np.where(w < 0, I[0], I[np.maximum(w, 0) + 1]).astype(f32)


def a31(V, D, I):
    w = winner(V, D, lambda i: min(i, 4))
    return np.where(w < 0, I[0], I[np.minimum(np.maximum(w, 0), 4) + 1]).astype(f32)


def a34(V, D, I):
    w = winner(V, D, lambda i: 0 if i == 0 else 1)
    return np.where(w < 0, I[0], np.where(w == 1, I[2], I[1])).astype(f32)


def a32(V, D, I):
    rows, n = V.shape
    if n == 0:
        return np.zeros(rows, f32)
    s = np.zeros(rows, f32)
    p = np.zeros(rows, f32)
    m = np.zeros(rows, f32)
    for i in range(n):
        r = V[:, i]
        s = (s + r).astype(f32)
        if i == I[0]:
            p = r
        else:
            m = np.where(r > m, r, m)
    if I[1] == 0:
        out = (p / s).astype(f32)
    else:
        out = 1.0 - 1.0 / (1.0 + p.astype(f64) / m.astype(f64))
    return np.where(s > 0, out, 0.0)


MBF = {10: m10, 11: m11, 12: m12, 13: m13, 14: m14, 15: m15}
VECTOR = {20: r20, 21: r21, 22: r22, 23: r23, 30: a30, 31: a31, 32: a32, 34: a34}


def ordered(a):
    i = a.view(np.int32).astype(np.int64)
    return np.where(i < 0, -(2**31) - i, i)


def main():
    buf = open(sys.argv[1], "rb").read()
    off, cases, points, bad, shown = 0, 0, 0, 0, 0
    np.seterr(all="ignore")
    while off < len(buf):
        code, i0, st1, n, nx, ny, nz = np.frombuffer(buf, np.int32, 7, off)
        off += 28
        D = np.frombuffer(buf, f64, 24, off)
        off += 192
        I = np.frombuffer(buf, np.int32, 24, off).astype(np.int64)
        off += 96
        x = np.frombuffer(buf, f32, nx, off)
        off += 4 * nx
        y = np.frombuffer(buf, f32, ny, off)
        off += 4 * ny
        z = np.frombuffer(buf, f32, nz, off)
        off += 4 * nz
        nout = nx * ny * nz if code in MBF else nx // n
        out = np.frombuffer(buf, f32, nout, off)
        off += 4 * nout
        if code in MBF:
            # Broadcast views: what depends on one input only is done once.
            X, Y, Z = x[None, None, :], y[None, :, None], z[:, None, None]
            ref = np.broadcast_to(MBF[code](X, Y, Z, D, I, st1), (nz, ny, nx)).ravel()

            def inputs(k):
                iz, iy, ix = np.unravel_index(k, (nz, ny, nx))
                return [x[ix], y[iy], z[iz]]
        else:
            V = x.reshape(-1, n)
            ref = VECTOR[code](V, D, I)

            def inputs(k):
                return list(V[k])
        ref = np.asarray(ref).astype(f32)
        same_nan = np.isnan(ref) & np.isnan(out)
        far = (np.abs(ordered(ref) - ordered(out)) > 2) & ~same_nan
        cases += 1
        points += len(out)
        bad += int(far.sum())
        for k in np.flatnonzero(far)[: max(0, 5 - shown)]:
            shown += 1
            print(f"code {code} I0 {i0} st1 {st1} D {list(D[:8])} inputs {inputs(k)}: "
                  f"library {out[k]!r} numpy {ref[k]!r}")
    print(f"cases {cases} points {points} bad {bad}")


if __name__ == "__main__":
    main()
