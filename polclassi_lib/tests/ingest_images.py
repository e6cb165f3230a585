#!/usr/bin/env python3
# Writes ingest headers and data file images at their stored byte positions,
# and decodes class data by a header's descriptors; independent of the
# library under test.
#   ingest_images.py header OUT JSON     the 4884-byte ingest header
#   ingest_images.py file OUT JSON       a data file image
#   ingest_images.py decode FILE HEADER  "i offset" per ray slot, then per bin
#                                        "type:value,..." ("-" for stored 0)
#   ingest_images.py cfradial NC DIR JSON
#       every 6th ray of a CfRadial sweep as 16-bit images DIR/9.bin, 12, 15,
#       20, 24 (Zh, Zdr, KDP, RhoHV, PhiDP), DIR/header.bin (JSON as for
#       header, range and heights from the file) and an empty DIR/56.bin
#   ingest_images.py sweep CONF BLOCKS DEFAULTS DIR OUTPUTS
#       the class data DIR/56.bin against the classifier reference fed the
#       images' values and the header's SNR, RhoHV correction and heights;
#       OUTPUTS: "threshold T" (template bound, dBZ), then "slot category
#       group" per registered output in table order.
#       Prints "values V ones O" (distinct stored values, bins stored as 1)
#       and "gates G compared C differ D near N".
# SPDX-License-Identifier: LicenseRef-Ostrane
import json
import os
import struct
import sys

CONF = 12
TASK = 492
DSP = TASK + 132
CALIB = TASK + 452
RANGE = TASK + 772
MISC = TASK + 1252
GPARM = 3836


def header(desc):
    b = bytearray(4884)
    struct.pack_into('<h', b, CONF + 176, desc.get('ground', 0))
    struct.pack_into('<h', b, CONF + 178, desc.get('antenna', 0))
    struct.pack_into('<H', b, CONF + 220, desc.get('melt', 0))
    struct.pack_into('<i', b, DSP + 136, desc.get('prf', 1000))
    struct.pack_into('<H', b, DSP + 144, desc.get('prf_mode', 0))
    struct.pack_into('<H', b, DSP + 170, desc.get('gas', 0))
    enums = desc.get('enums', [[255, 0, 0]] * 6)
    for i, (t, f, n) in enumerate(enums):
        struct.pack_into('<BBBB', b, DSP + 200 + 4 * i, t, f, n, 0)
    struct.pack_into('<h', b, CALIB + 42, desc.get('hv_offset', 0))
    struct.pack_into('<i', b, RANGE + 0, desc.get('first_bin', 0))
    struct.pack_into('<i', b, RANGE + 16, desc.get('bin_step', 100000))
    struct.pack_into('<i', b, MISC + 0, desc.get('wavelength', 530))
    struct.pack_into('<H', b, MISC + 26, desc.get('misc_mode', 3))
    for w, v in desc.get('gparm', {}).items():
        struct.pack_into('<H', b, GPARM + 2 * int(w), v & 0xFFFF)
    return bytes(b)


def data_file(desc):
    rays = desc['rays']
    count = desc.get('ray_count', len(rays))
    slots = max(count, len(rays))
    area = bytearray()
    offsets = []
    for r in rays:
        if r is None:
            offsets.append(0)
            continue
        offsets.append(len(area) + 1)
        bins = r['bins']
        end = (r.get('az', 0) + 182 + 32768) % 65536 - 32768
        area += struct.pack('<6h', r.get('az', 0), r.get('el', 0), end, r.get('el', 0),
                            r.get('n', len(bins)), 0)
        area += struct.pack('<%dH' % len(bins), *bins)
    offsets = desc.get('offsets', offsets)
    offsets += [0] * (slots - len(offsets))
    h = bytearray(76)
    struct.pack_into('<h', h, 30, count)
    struct.pack_into('<h', h, 36, desc.get('bits', 16))
    room = bytearray(desc.get('room', 0))
    return bytes(h) + struct.pack('<%di' % slots, *offsets) + bytes(area) + bytes(room)


def decode(path, header_path):
    d = open(path, 'rb').read()
    h = open(header_path, 'rb').read()
    enums = [struct.unpack_from('<BBBB', h, DSP + 200 + 4 * i) for i in range(6)]
    count = struct.unpack_from('<h', d, 30)[0]
    area = 76 + 4 * count
    out = []
    for i in range(count):
        off = struct.unpack_from('<i', d, 76 + 4 * i)[0]
        out.append('%d %d' % (i, off))
        if off == 0:
            continue
        n = struct.unpack_from('<h', d, area + off - 1 + 8)[0]
        bins = struct.unpack_from('<%dH' % n, d, area + off - 1 + 12)
        words = []
        for v in bins:
            if v == 0:
                words.append('-')
                continue
            fields = ['%d:%d' % (t, (v >> f) & ((1 << n) - 1)) for t, f, n, _ in enums if t != 255]
            words.append(','.join(fields) if fields else str(v))
        out.append(' '.join(words))
    return out


def numpy():
    import numpy
    return numpy


def reference():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'polclass_lib',
                                    'tests'))
    import gate_reference
    return gate_reference


# The 16-bit stored values of the moments: dB types (Zh, Zdr, KDP), RhoHV, PhiDP.
def encode(t, x):
    np = numpy()
    x = np.asarray(x, np.float64)
    bad = np.isnan(x)
    x = np.where(bad, 0.0, x)
    if t in (9, 12, 15):
        v = np.where(100 * x + 32768 < 0, 0, np.minimum(np.floor(100 * x + 32768 + 0.5), 65534))
    elif t == 20:
        v = np.where(x < 0, 1, np.where(65533 * x > 65533, 65534, np.floor(65533 * x + 0.5) + 1))
    else:
        d = np.mod(x, 360.0)
        v = np.clip(np.floor(65534 * d / 360 + 1 + 0.5), 1, 65534)
    return np.where(bad, 0, v).astype(np.uint16)


def decode_values(t, s):
    np = numpy()
    s = np.asarray(s, np.float64)
    if t in (9, 12, 15):
        x = (s - 32768) / 100
    elif t == 20:
        x = (s - 1) / 65533
    else:
        x = (s - 1) * 360 / 65534
    return np.where(s == 0, np.nan, x).astype(np.float32)


TYPES = (9, 12, 15, 20, 24)


def cfradial(nc, out, desc):
    m = reference().moments(nc)
    rng = m['range']
    desc = dict(desc)
    desc['first_bin'] = int(round(rng[0] * 100000))
    desc['bin_step'] = int(round((rng[1] - rng[0]) * 100000))
    antenna = desc.get('antenna', 0)
    desc['ground'] = int(round(m['altitude'])) - antenna
    open(os.path.join(out, 'header.bin'), 'wb').write(header(desc))
    el = [int(round(e * 65536 / 360)) & 0xFFFF for e in m['elevation']]
    az = [int(round(a * 65536 / 360)) & 0xFFFF for a in m['azimuth']]
    for t, name in zip(TYPES, ('zh', 'zdr', 'kdp', 'rho', 'phi')):
        bins = encode(t, m[name])
        rays = [{'az': az[i] - 65536 if az[i] >= 32768 else az[i], 'el': el[i], 'bins': [int(b) for b in bins[i]]}
                for i in range(len(bins))]
        open(os.path.join(out, '%d.bin' % t), 'wb').write(data_file({'rays': rays}))
    n = len(m['zh'])
    room = n * (12 + 2 * len(rng))
    open(os.path.join(out, '56.bin'), 'wb').write(data_file({'rays': [], 'ray_count': n, 'room': room}))


def rays_of(path):
    """Per ray slot: (ray header words, bins) or None."""
    np = numpy()
    d = open(path, 'rb').read()
    count = struct.unpack_from('<h', d, 30)[0]
    area = 76 + 4 * count
    out = []
    for i in range(count):
        off = struct.unpack_from('<i', d, 76 + 4 * i)[0]
        if off <= 0:
            out.append(None)
            continue
        words = struct.unpack_from('<6h', d, area + off - 1)
        out.append((words, np.frombuffer(d, '<u2', words[4], area + off - 1 + 12)))
    return out


def sweep(conf, blocks, defaults, folder, outputs):
    np = numpy()
    g = reference()
    f32 = np.float32
    h = open(os.path.join(folder, 'header.bin'), 'rb').read()
    words = struct.unpack_from('<64H', h, GPARM)
    ground, antenna = struct.unpack_from('<hh', h, CONF + 176)
    melt = struct.unpack_from('<H', h, CONF + 220)[0]
    signed = (melt + 32768) % 65536
    ml = 0.0 if melt == 0 else (signed - 65536 if signed >= 32768 else signed) / 1000.0
    gas = struct.unpack_from('<H', h, DSP + 170)[0]
    hv = struct.unpack_from('<h', h, CALIB + 42)[0]
    first, step = struct.unpack_from('<i', h, RANGE)[0], struct.unpack_from('<i', h, RANGE + 16)[0]
    enums = [struct.unpack_from('<BBBB', h, DSP + 200 + 4 * i) for i in range(6)]
    nh, nv, gain, ref_noise = g.noise_powers(words, hv)
    total = (words[30] & 0x4001) == 0x4000
    v_from_signal = (words[56] & 0x10) != 0
    skip = (words[56] & 0x100) != 0 or ref_noise is None
    lines = open(outputs).read().split('\n')
    bound = encode(9, [float(lines[0].split()[1])])[0]
    regs = [tuple(int(x) for x in l.split()) for l in lines[1:] if l.strip()]
    model = g.Reference(conf, blocks, defaults)
    images = {t: rays_of(os.path.join(folder, '%d.bin' % t)) for t in TYPES}
    result = rays_of(os.path.join(folder, '56.bin'))
    gates = compared = differ = near = ones = 0
    seen = set()
    for i, out in enumerate(result):
        tpl = images[9][i]
        if tpl is None or out is None:
            continue
        n = tpl[0][4]
        gates += n
        raw = {t: images[t][i][1] if images[t][i] is not None else np.zeros(n, np.uint16) for t in TYPES}
        val = {t: decode_values(t, raw[t]) for t in TYPES}
        r = g.bin_range(first, step, n)
        z_slot = np.where(np.isnan(val[9]), model.dflt[9], val[9]).astype(f32)
        snr = np.where(raw[9] != 0, g.snr(z_slot, r, gas, struct.unpack_from('<h', h, GPARM + 72)[0]),
                       f32(-99999)).astype(f32)
        rho = np.where(np.isnan(val[20]), model.dflt[20], val[20]).astype(f32)
        if not skip:
            zdr = np.where(np.isnan(val[12]), model.dflt[12], val[12]).astype(f32)
            rho = np.array([rho[j] if raw[9][j] == 0 or raw[12][j] == 0 else
                            g.rhohv_corrected(snr[j], rho[j], zdr[j], nh, nv, gain, ref_noise, total,
                                              v_from_signal) for j in range(n)], f32)
        el = g.elevation(out[0][1], out[0][3])
        height = g.beam_height(el, r, ground + antenna)
        v, written = model.evaluate({'zh': val[9], 'zdr': val[12], 'rho': val[20], 'phi': val[24],
                                     'kdp': val[15], 'snr': snr, 'rho108': rho, 'height': height, 'rng': r,
                                     'ml': ml})
        doubt = np.zeros(n, bool)
        for _, close in written:
            doubt |= close
        fields = [np.zeros(n, np.int64) for _ in range(6)]
        for slot, category, group in regs:
            if category in (3, 6, 9, 12, 15) and group < 6 and enums[group][0] != 255 and slot < 335:
                fields[group] = np.floor(v[slot].astype(np.float64) + 0.5).astype(np.int64) & 0xFFFF
        packed = np.zeros(n, np.int64)
        for (t, f, b, _), x in zip(enums, fields):
            if t != 255:
                packed |= (x & ((1 << b) - 1)) << f
        packed = np.where(packed == 0, 1, np.minimum(packed, 65534))
        packed = np.where(raw[9] > bound, packed, 0)
        got = out[1].astype(np.int64)
        seen.update(int(x) for x in np.unique(got))
        ones += int((got == 1).sum())
        bad = got != packed
        compared += n
        near += int((bad & doubt).sum())
        differ += int((bad & ~doubt).sum())
        for j in np.flatnonzero(bad & ~doubt)[:3]:
            print('ray %d bin %d: driver %d reference %d' % (i, j, got[j], packed[j]))
    print('values %d ones %d' % (len(seen), ones))
    print('gates %d compared %d differ %d near %d' % (gates, compared, differ, near))


def main():
    cmd = sys.argv[1]
    if cmd == 'header':
        open(sys.argv[2], 'wb').write(header(json.loads(sys.argv[3])))
    elif cmd == 'file':
        open(sys.argv[2], 'wb').write(data_file(json.loads(sys.argv[3])))
    elif cmd == 'decode':
        print('\n'.join(decode(sys.argv[2], sys.argv[3])))
    elif cmd == 'cfradial':
        cfradial(sys.argv[2], sys.argv[3], json.loads(sys.argv[4]))
    elif cmd == 'sweep':
        sweep(*sys.argv[2:7])


if __name__ == '__main__':
    main()
