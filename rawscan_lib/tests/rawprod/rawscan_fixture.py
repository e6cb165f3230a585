# An independent writer of the suite's acquisition files for the reader
# tests: ingest file sets (header file and one data file per sweep and
# type) and RAW product files (6144-byte records, run-length coded rays),
# from a description of the task, its sweeps and rays, written with
# struct alone. Host byte order. Bin values follow value() below, which
# the C++ tests compute the same way.
# SPDX-License-Identifier: LicenseRef-Ostrane
import struct

CODES = {4: (2, 9), 9: (3, 10), 11: (4, 11)}  # raw type: 8-bit and 16-bit codes
SUFFIX = {(4, 1): 'dBZ', (4, 2): 'dBZ2', (9, 1): 'V', (9, 2): 'V2', (11, 1): 'W', (11, 2): 'W2'}
RECORD = 6144


def value(s, j, b, t, bits):
    if b % 17 == 5:
        return 0
    return (s * 31 + j * 7 + b * 3 + t * 5) % (255 if bits == 8 else 65535) + 1


def put(buf, off, fmt, *v):
    struct.pack_into('=' + fmt, buf, off, *v)


def ymds(buf, off, sec, y=2024, m=5, d=17, mills=0x800):
    put(buf, off, 'IHHHH', sec, mills, y, m, d)


def mask(codes):
    w = [0] * 6
    for c in codes:
        if c < 32:
            w[0] |= 1 << c
        else:
            w[c // 32 + 1] |= 1 << (c % 32)
    return w


def task(name='VOL', mode=1, sweeps=2, completed=None, types=((4, 8), (9, 16)), rays=12, bins=20,
         major=5, minor=0, first_angle=0x4000, resolution=30000, prf=1000, wavelength=533, multi=0,
         polarization=1, missing=(), gaps=None, ext=False, flags=0, pulses=32, start=43200):
    # missing: positions without a ray in every type; gaps: raw type ->
    # positions without a ray in that type alone.
    return dict(name=name, mode=mode, sweeps=sweeps, completed=sweeps if completed is None else completed,
                types=list(types), rays=rays, bins=bins, major=major, minor=minor, first_angle=first_angle,
                resolution=resolution, prf=prf, wavelength=wavelength, multi=multi, polarization=polarization,
                missing=set(missing), gaps={k: set(v) for k, v in (gaps or {}).items()}, ext=ext, flags=flags,
                pulses=pulses, start=start)


def absent(t, ty, j):
    return j in t['missing'] or j in t['gaps'].get(ty, ())


def ingest_header(t):
    h = bytearray(4884)
    put(h, 0, 'hhi', 23, 1, 4884)
    put(h, 492, 'hhi', 22, 5, 2612)  # the task configuration's structure header
    put(h, 94, 'h', t['completed'])
    ymds(h, 100, t['start'])
    put(h, 178, 'h', 0)
    h[162:178] = b'TESTSITE        '
    put(h, 180, 'II', 0x22000000, 0x11000000)
    put(h, 188, 'hh', 100, 10)
    put(h, 200, 'i', 11000)
    codes = [CODES[ty][0 if bits == 8 else 1] for ty, bits in t['types']]
    put(h, 628, '6I', *mask(codes))
    put(h, 760, 'iiH', t['prf'], 80, t['multi'])
    put(h, 774, 'h', t['pulses'])
    put(h, 794, 'H', 1200)
    put(h, 1264, 'i', 100000)
    put(h, 1274, 'h', t['bins'])
    put(h, 1280, 'i', 25000)
    put(h, 1424, 'HhHhH', t['mode'], t['resolution'], 0, t['sweeps'], t['first_angle'])
    put(h, 1744, 'i', t['wavelength'])
    put(h, 1770, 'H', t['polarization'])
    put(h, 2064, 'hh', t['major'], t['minor'])
    h[2068:2080] = t['name'].encode().ljust(12)
    return h


def ray_bytes(t, s, j, ty, bits):
    step = 65536 // max(t['rays'], 1)
    hdr = struct.pack('=HHHHhH', (j * step) & 0xFFFF, 0x0100 + s, ((j + 1) * step - 1) & 0xFFFF, 0x0100 + s,
                      t['bins'], j * 2)
    vals = [value(s, j, b, ty, bits) for b in range(t['bins'])]
    body = bytes(vals) if bits == 8 else struct.pack('=%dH' % len(vals), *vals)
    if len(body) % 2:
        body += b'\0'
    return hdr + body


def data_file(t, s, ty, bits):
    n = t['rays']
    rays, ptr, area = [], [], b''
    for j in range(n):
        if absent(t, ty, j):
            ptr.append(0)
            continue
        r = ray_bytes(t, s, j, ty, bits)
        ptr.append(len(area) + 1)
        area += r
    code = CODES[ty][0 if bits == 8 else 1] if ty else 0
    hdr = bytearray(76)
    total = 76 + 4 * n + len(area)
    put(hdr, 0, 'hhi', 24, 3, total)
    ymds(hdr, 12, t['start'] + 60 * s)
    put(hdr, 24, 'hhhhhHhH', s + 1, n, 0, n, n - ptr.count(0), 0x0200 + 0x100 * s,
        bits, code)
    return bytes(hdr) + struct.pack('=%di' % n, *ptr) + area


def write_ingest(base, t):
    if not base.endswith('.'):
        base += '.'
    with open(base, 'wb') as f:
        f.write(ingest_header(t))
    for s in range(t['sweeps']):
        for ty, bits in t['types']:
            with open('%s%02d%s' % (base, s + 1, SUFFIX[(ty, bits // 8)]), 'wb') as f:
                f.write(data_file(t, s, ty, bits))


def pack(words):
    out, i, n = [], 0, len(words)
    while i < n:
        if words[i] == 0 and i + 2 < n and words[i + 1] == 0 and words[i + 2] == 0:
            k = i
            while k < n and words[k] == 0 and k - i < 32767:
                k += 1
            out.append(k - i)
            i = k
        else:
            k = i + 1
            while k < n and k - i < 32767 and not (k + 2 < n and words[k] == 0 == words[k + 1] == words[k + 2]):
                k += 1
            out.append(0x8000 + k - i)
            out.extend(words[i:k])
            i = k
    out.append(1)
    return out


def words_of(b):
    return list(struct.unpack('=%dH' % (len(b) // 2), b))


def raw_file(t):
    out = bytearray(RECORD * 2)
    p = bytearray(640)
    put(p, 0, 'hhi', 27, 8, 640)
    put(p, 24, 'h', 15)
    p[188] = t['flags']
    out[0:640] = p
    out[RECORD:RECORD + 4884] = ingest_header(t)
    record = 2
    heads = ([(0, 0)] if t['ext'] else []) + list(t['types'])
    for s in range(t['sweeps']):
        words = []
        for ty, bits in heads:
            d = data_file(t, s, ty, bits) if ty else ext_file(t, s)
            words += words_of(d[:76])
        for j in range(t['rays']):
            for ty, bits in heads:
                if absent(t, ty, j):
                    words += [1]
                elif ty == 0:
                    words += pack([0x1234] * 10)
                else:
                    words += pack(words_of(ray_bytes(t, s, j, ty, bits)))
        while True:
            chunk, words = words[:3066], words[3066:]
            rec = [record & 0xFFFF, s + 1, 0, 0, 0, 0] + chunk + [0] * (3066 - len(chunk))
            out += struct.pack('=3072H', *rec)
            record += 1
            if not words:
                break
    return bytes(out)


def ext_file(t, s):
    hdr = bytearray(76)
    put(hdr, 0, 'hhi', 24, 3, 76 + 4 * t['rays'] + 20 * t['rays'])
    ymds(hdr, 12, t['start'] + 60 * s)
    put(hdr, 24, 'hhhhhHhH', s + 1, t['rays'], 0, t['rays'], t['rays'], 0, 16, 0)
    return bytes(hdr)


def write_raw(path, t):
    with open(path, 'wb') as f:
        f.write(raw_file(t))
