#!/usr/bin/env python3
"""An independent implementation of the fuzzy classifier, gate by gate, on
real dual-polarisation rays.

    gate_reference.py rays CFRADIAL.nc RAYS.bin
        Zh, Zdr, RhoHV, PhiDP, SNR of every 6th ray, KDP from a least-squares
        fit of the unfolded PhiDP over 9 gates, the beam height (4/3 earth)
        and the range; float32 [rays][8][gates], NaN where missing.
    gate_reference.py classify CONF BLOCKS.txt DEFAULTS.bin GATES.bin
        CONF: the configuration text the kernel writes ("polclass.X = v").
        BLOCKS.txt: "block input class p value" lines of the membership
        parameters and (input -1) the minimum rule strengths, for the
        entries that are not items of the file (the kernel's constants).
        DEFAULTS.bin: the 335 default values. GATES.bin: per ray, the moments
        as the library saw them (after their stored-value round trip) and
        the library's class results at 143, 145, 144, 148, 56.
        Prints the class codes seen at each compared slot, then
        "gates G compared C differ D near N".

The fixed block layout (inputs, function codes, weights, class codes,
gating) is the classifier's own, written out here from its description.
SPDX-License-Identifier: LicenseRef-Ostrane
"""
import re
import sys

import numpy as np

sys.path.insert(0, __import__("os").path.dirname(__file__))
import task_reference as ref  # noqa: E402

f32, f64 = np.float32, np.float64
SLOTS = 335

# name, first slots (derived, mbf, rule, assign), inputs (index, code, more),
# classes, rule code, weights, assignment code, class codes, gate, threshold,
# max non-meteo (None: item), non-meteo id (None: item), preference.
PRE_INPUTS = [(9, 10, []), (101, 11, [9]), (108, 10, []), (113, 10, []), (98, 10, [])]
BLOCKS = [
    ("Preclassifier", (89, 178, 193, 197), PRE_INPUTS, 3, 20, [1] * 5 + [0] * 5, 30, [0, 1, 2, 3], 9, None,
     None, None, True),
    ("MeteoClassifiers", (89, 198, 238, 248), [(9, 12, []), (121, 14, [128, 127]), (101, 13, [9]),
                                               (15, 13, [9]), (108, 12, [])],
     6, 21, [1, 1, 0.5, 0.25, 0.25, 1, 0.333, 0.2333, 0.1, 0.333], 31, [1, 2, 3, 4, 5, 6], 143, 2.5, 1, None,
     False),
    ("PrecipClassifier", (89, 250, 270, 274), PRE_INPUTS, 4, 20, [1] * 5 + [0] * 5, 30, [0, 5, 6, 7, 4], 143,
     2.5, 0, None, False),
    ("CellClassifier", (89, 276, 280, 282), [(9, 15, [123]), (108, 15, [9])], 2, 22, [1, 0, 0, 1], 30,
     [0, 1, 2], 143, 2.5, 1, 0, False),
    ("MeltClassifier", (89, 283, 323, 333), [(9, 12, []), (155, 12, []), (101, 13, [9]), (15, 13, [9]),
                                             (108, 12, [])],
     6, 21, [1, 1, 0.5, 0.25, 0.25, 1, 0.333, 0.2333, 0.1, 0.333], 34, [1, 3, 2], 143, 2.5, 1, None, False),
]
NPARAMS = {10: (4, 0, 0), 11: (6, 4, 4), 12: (3, 0, 0), 13: (5, 3, 6), 14: (6, 0, 0), 15: (8, 0, 0)}


def moments(nc, every=6):
    """Zh, Zdr, RhoHV, PhiDP, SNR and KDP (least-squares slope of the
    unfolded PhiDP over 9 gates) of every 6th ray, NaN where missing; the
    range (km), the elevation (deg) and azimuth (deg) of those rays and the
    antenna altitude (m)."""
    import netCDF4

    ds = netCDF4.Dataset(nc)
    ds.set_auto_mask(False)

    def field(name):
        a = np.array(ds.variables[name][:], f64)
        return np.where(a == -9999.0, np.nan, a)

    zh, zdr, rho = field("reflectivity"), field("differential_reflectivity"), \
        field("uncorrected_cross_correlation_ratio")
    phi, snr = field("uncorrected_differential_phase"), field("signal_to_noise_ratio")
    rng = np.array(ds.variables["range"][:], f64) / 1000.0
    el = np.array(ds.variables["elevation"][:], f64)
    az = np.array(ds.variables["azimuth"][:], f64)
    sel = np.arange(0, zh.shape[0], every)
    kdp = np.full((len(sel), len(rng)), np.nan)
    for n, r in enumerate(sel):
        p = phi[r]
        ok = ~np.isnan(p)
        unfolded = np.full(p.shape, np.nan)
        if ok.any():
            unfolded[ok] = np.degrees(np.unwrap(np.radians(p[ok])))
        for j in range(4, len(p) - 4):
            w = slice(j - 4, j + 5)
            good = ~np.isnan(unfolded[w])
            if good.sum() >= 5:
                kdp[n, j] = 0.5 * np.polyfit(rng[w][good], unfolded[w][good], 1)[0]
    return {"zh": zh[sel], "zdr": zdr[sel], "rho": rho[sel], "phi": phi[sel], "snr": snr[sel], "kdp": kdp,
            "range": rng, "elevation": el[sel], "azimuth": az[sel],
            "altitude": float(ds.variables["altitude"][:])}


def rays(nc, out):
    m = moments(nc)
    rng = m["range"]
    alt = m["altitude"] / 1000.0
    blocks = []
    for r in range(len(m["zh"])):
        e = np.radians(m["elevation"][r])
        height = (np.sin(e) + rng / 16990.0) * rng + alt
        blocks.append(np.stack([m["zh"][r], m["zdr"][r], m["rho"][r], m["phi"][r], m["snr"][r], m["kdp"][r],
                                height, rng]))
    np.asarray(blocks, f32).tofile(out)
    print(len(blocks), len(rng))


# What the ingest driver derives per bin, from the ingest header's values.
def bin_range(first_cm, step_cm, bins):
    """Slant range of the bins, km, single precision."""
    first, step = f32(first_cm / 100.0), f32(step_cm / 100.0)
    return ((np.arange(bins, dtype=f32) * step + first) / f32(1000)).astype(f32)


def elevation(start_bin2, end_bin2):
    """Mean elevation of a ray in radians, single precision."""
    def deg(a):
        d = (a & 0xFFFF) / 182.04444444444445
        return f32(d - 360 if d > 270 else d)
    return f32(f64(f32(f32(deg(start_bin2) + deg(end_bin2)) * f32(0.5))) * 0.017453292519943278)


def beam_height(el, r, antenna_m):
    """4/3-earth beam height, km: (sin(el) + r/16990) r + h0."""
    r = np.asarray(r, f64)
    return ((np.sin(f64(el)) + r / 16990.0) * r + antenna_m * 0.001).astype(f32)


def snr(z, r, gas_code, z0_word):
    """SNR (dB) of a reflectivity z at range r (km): z - (20 log10 r + a r + Z0)."""
    a = f32(gas_code * 0.00001 if gas_code <= 9999 else (gas_code - 10000) * 0.0001 + 0.1)
    log = np.array([f32(np.log10(f64(x))) for x in np.asarray(r, f32)], f32)
    loss = 20.0 * log.astype(f64) + (a * np.asarray(r, f32)).astype(f32).astype(f64) + f64(z0_word * 0.0625)
    return (np.asarray(z, f32).astype(f64) - loss).astype(f32)


def noise_powers(words, hv_offset):
    """N_h, N_v, the channel gain and the reference noise from gparm words."""
    def value(lo):
        hi = words[lo + 1] - 65536 if words[lo + 1] >= 32768 else words[lo + 1]
        return f32(f64(f32(hi * 65536.0 + words[lo])) * 2.0 ** -32)
    nh = f32(value(43) + value(45))
    w49 = words[49] - 65536 if words[49] >= 32768 else words[49]
    nv = f32(nh / f32(10.0 ** f64(f32(f32(w49) / f32(1000)))))
    g = f32(10.0 ** f64(f32(f32(hv_offset) * f32(0.00625))))
    b0, b1 = words[56] & 1, words[56] & 2
    if b0 and b1:
        ref_noise = f32(f32(nh + f32(nv / g)) / f32(f32(1) + f32(f32(1) / g)))
    elif b0:
        ref_noise = nh
    elif b1:
        ref_noise = f32(f32(nv / g) / f32(f32(1) / g))
    else:
        ref_noise = None  # no reference: the measured coefficient stays
    return nh, nv, g, ref_noise


def rhohv_corrected(snr_db, rho, zdr, nh, nv, g, ref_noise, total, v_from_signal):
    """The noise-corrected correlation coefficient of one gate."""
    if not snr_db > 0:
        return f32(rho)
    power = 10.0 ** (f64(snr_db) / 10.0)
    ph = f32(f64(ref_noise) * power) if total else f32(f64(ref_noise) * power + f64(ref_noise))
    sh = f32(ph - nh)
    zl = 10.0 ** (f64(zdr) / 10.0)
    pv = f32(f64(g) * f64(sh) / zl + f64(nv)) if v_from_signal else f32(f64(g) * f64(ph) / zl)
    if not sh > 10:
        return f32(0)
    sv = f32(pv - nv)
    if not sv > 10:
        return f32(0)
    r = f32(f64(rho) * np.sqrt(f64(ph) * f64(pv)) / np.sqrt(f64(sh) * f64(sv)))
    return f32(1) if r > 1 else r


def items(conf):
    values = {}
    for line in open(conf, encoding="utf-8"):
        m = re.match(r"^polclass\.(\S+) = (.*)$", line.strip())
        if m:
            values[m.group(1)] = m.group(2).strip('"')
    return values


def texture(x, valid, w, t, phase):
    n = len(x)
    out = np.zeros(n, f32)
    for j in range(n):
        c = x[j]
        lo, hi = max(0, j - w), min(n, j + w + 1)
        g = x[lo:hi]
        use = valid[lo:hi] & (g.astype(f64) > t)
        g = g[use].astype(f32)
        if phase:
            g = np.where(g - c > 180, g - f32(360), np.where(g - c < -180, g + f32(360), g)).astype(f32)
        mean = f32(0)
        if len(g):
            s = f32(0)
            for v in g:
                s = f32(s + v)
            mean = f32(s / f32(len(g)))
        if mean != 0:
            out[j] = abs(mean - c)
        else:
            out[j] = f32(abs(-t - f64(c)))
    return out


class Reference:
    """The configuration's classifiers over value vectors, one ray at a time."""

    def __init__(self, conf, blocks_txt, defaults):
        np.seterr(all="ignore")
        self.it = it = items(conf)
        method = int(it["usClassificationMethods"])
        self.quality = int(it["bRunQuality"])
        self.const = {}
        for line in open(blocks_txt):
            b, i, c, p, v = line.split()
            self.const[(b, int(i), int(c), int(p))] = float(v)
        self.dflt = np.fromfile(defaults, f32)
        runs = {"Preclassifier": method != 0, "MeteoClassifiers": method % 10 > 1,
                "PrecipClassifier": (method - 200 if method >= 200 else method) > 20,
                "CellClassifier": method > 200, "MeltClassifier": method % 20 > 10}
        self.runs = runs
        self.later = {"Preclassifier": runs["MeteoClassifiers"] or runs["PrecipClassifier"]
                      or runs["CellClassifier"] or runs["MeltClassifier"],
                      "MeteoClassifiers": runs["PrecipClassifier"] or runs["CellClassifier"]
                      or runs["MeltClassifier"],
                      "PrecipClassifier": runs["CellClassifier"] or runs["MeltClassifier"],
                      "CellClassifier": runs["MeltClassifier"], "MeltClassifier": False}
        self.running = {}

    def evaluate(self, ray):
        """ray: zh, zdr, rho, phi, kdp (NaN where missing), snr (slot 155),
        rho108 (None: the measured coefficient), height, rng, ml (km).
        Returns the value vector and [(class slot, in doubt)]."""
        it, const, dflt = self.it, self.const, self.dflt
        intermediate = {"Preclassifier": 143, "MeteoClassifiers": 145, "PrecipClassifier": 144,
                        "CellClassifier": 148}
        zh, zdr, phi = ray["zh"], ray["zdr"], ray["phi"]
        n = len(zh)
        v = {k: np.full(n, dflt[k], f32) for k in range(SLOTS)}
        for slot, x in ((9, zh), (12, zdr), (20, ray["rho"]), (24, phi), (15, ray["kdp"])):
            v[slot] = np.where(np.isnan(x), dflt[slot], x).astype(f32)
        v[155] = np.asarray(ray["snr"], f32)
        v[108] = v[20].copy() if ray.get("rho108") is None else np.asarray(ray["rho108"], f32)
        ml = f32(ray["ml"])
        v[121] = np.asarray(ray["height"], f32)
        v[128] = np.full(n, ml, f32)
        v[123] = (v[121] - ml).astype(f32)
        v[127] = np.maximum(f32(0), (f32(0.5) * (ray["rng"] * f32(0.016580628)).astype(f32))).astype(f32)
        if self.quality:
            off = float(it["Quality.OtherInputs[0].dParams[0]"])
            v[101] = np.where(np.isnan(zdr), dflt[101], (zdr.astype(f64) + off).astype(f32)).astype(f32)
        t_zh = f64(f32(-327.67)) + 0.004
        t_phi = -f64(f32(65533 * 360 / 65534)) + 0.006
        w_zh = int(it["Preclassifier.OtherInputs[0].iParams[0]"])
        w_phi = int(it["Preclassifier.OtherInputs[1].iParams[0]"])
        v[98] = np.where(np.isnan(zh), dflt[98], texture(v[9], ~np.isnan(zh), w_zh, t_zh, False)).astype(f32)
        v[113] = np.where(np.isnan(phi), dflt[113], texture(v[24], ~np.isnan(phi), w_phi, t_phi, True)).astype(f32)
        pre_close = np.zeros(n, bool)
        written = []
        for (name, first, inputs, N, rule, weights, assign, codes, gate, thr, maxnm, nmid, pref) in BLOCKS:
            if not self.runs[name]:
                continue
            thr = f64(f32(-327.67)) if thr is None else thr
            maxnm = int(it[name + ".uiMaxNonMeteo"]) if maxnm is None else maxnm
            nmid = int(it[name + ".uiNonMeteoID"]) if nmid is None else nmid
            on = v[gate].astype(f64) > thr
            self.running[name] = self.running.get(name, 0) + int(on.sum())
            for i, (index, code, more) in enumerate(inputs):
                nm, sides, orders = NPARAMS[code]
                for c in range(N):
                    D = np.zeros(24)
                    for p in range(nm):
                        key = f"{name}.MBFinputs[{i}].dMBF[{p}][{c}]"
                        D[p] = float(it[key]) if key in it else const[(name, i, c, p)]
                    for s in range(sides):
                        for k in range(orders):
                            q = nm + s * orders + k
                            key = f"{name}.MBFinputs[{i}].dP[{c}][{s}][{k}]"
                            D[q] = float(it[key]) if key in it else const[(name, i, c, q)]
                    slot = first[1] + i * N + c
                    x, y = v[index], v[more[0]] if more else np.zeros(n, f32)
                    z = v[more[1]] if len(more) > 1 else np.zeros(n, f32)
                    mu = np.asarray(ref.MBF[code](x, y, z, D, np.array([c]), slot)).astype(f32)
                    v[slot] = np.where(on, mu, dflt[slot]).astype(f32)
            rs = []
            for c in range(N):
                slot = first[2] + c
                V = np.stack([v[first[1] + i * N + c] for i in range(len(inputs))], axis=1)
                r = ref.VECTOR[rule](V, np.array(weights[:2 * len(inputs)] + [0] * 24, f64), None)
                v[slot] = np.where(on, r, dflt[slot]).astype(f32)
                rs.append(v[slot])
            minrs = [float(it.get(f"{name}.dMinRS[{c}]", const.get((name, -1, c, 0), 0))) for c in range(N)]
            # In doubt: the winner within 1e-5 of its threshold or of the
            # runner-up (an exact tie is no doubt: the lower class wins); the
            # preclassifier's doubt gates the others.
            R = np.stack(rs, axis=1).astype(f64)
            thr_of = {30: lambda c: c, 31: lambda c: min(c, 4), 34: lambda c: 0 if c == 0 else 1}[assign]
            thr = np.array([minrs[thr_of(c)] for c in range(N)])
            cand = np.where((R > thr - 1e-5) & (R > 0), R, -np.inf)
            order = np.sort(cand, axis=1)
            best, second = order[:, -1], order[:, -2] if N > 1 else np.full(n, -np.inf)
            win = np.argmax(cand, axis=1)
            gap = best - second
            close = pre_close | (on & np.isfinite(best) &
                                 (((gap > 0) & (gap < 1e-5)) | (np.abs(best - thr[win]) < 1e-5)))
            if name == "Preclassifier":
                pre_close = close.copy()
            I = np.array(codes + [0] * 20, np.int64)
            I[:min(maxnm, len(codes))] = nmid
            cls = ref.VECTOR[assign](R.astype(f32), np.array(minrs + [0] * 20), I)
            out = intermediate[name] if self.later[name] else 56
            gated = np.full(n, f32(I[0])) if maxnm != 0 else v[gate]
            v[out] = np.where(on, cls, gated).astype(f32)
            written.append((out, close))
        return v, written


def classify(conf, blocks_txt, defaults, gates):
    model = Reference(conf, blocks_txt, defaults)
    ml = float(model.it.get("Quality.iAux[1]", 2300)) / 1000.0
    data = np.fromfile(gates, f32)
    n = int(data[0])
    data = data[1:].reshape(-1, 13, n)
    total = compared = differ = near = 0
    seen = {}
    for ray in data:
        zh, zdr, rho, phi, snr, kdp, height, rng = ray[:8]
        lib = {143: ray[8], 145: ray[9], 144: ray[10], 148: ray[11], 56: ray[12]}
        v, written = model.evaluate({"zh": zh, "zdr": zdr, "rho": rho, "phi": phi, "kdp": kdp,
                                     "snr": np.where(np.isnan(zh), f32(-99999), snr), "height": height,
                                     "rng": rng, "ml": ml})
        total += n
        for slot, close in written:
            for code in np.unique(lib[slot][~np.isnan(lib[slot])]):
                seen.setdefault(slot, set()).add(int(code))
            compared += n
            bad = ~((v[slot] == lib[slot]) | (np.isnan(v[slot]) & np.isnan(lib[slot])))
            near += int((bad & close).sum())
            differ += int((bad & ~close).sum())
            for j in np.flatnonzero(bad & ~close)[:3]:
                print(f"slot {slot} gate {j}: library {lib[slot][j]} reference {v[slot][j]}")
    print("evaluated", " ".join(f"{k}:{c}" for k, c in model.running.items()))
    print("classes", " ".join(f"{k}:{sorted(c)}" for k, c in sorted(seen.items())).replace(" ", ""))
    print(f"gates {total} compared {compared} differ {differ} near {near}")


if __name__ == "__main__":
    if sys.argv[1] == "rays":
        rays(sys.argv[2], sys.argv[3])
    else:
        classify(*sys.argv[2:6])
