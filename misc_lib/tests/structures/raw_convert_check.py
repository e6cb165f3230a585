"""Compares a RAW product with its conversion, each decoded on its own:
records of 6144 bytes, a 12-byte block header on every data record, per
sweep the data headers and then the run-length coded rays (0x8000 | n: n
literal words; 3 to 0x7FFF: that many zero words; 1: end of the ray).
python3 raw_convert_check.py SRC DST SRC_ORDER DST_ORDER G H KINDS
KINDS: one per data type in ray order: 8, 16, e0 or e1 (extended header
v0 or v1). Prints "ok" or the differences, then "emptied N".
SPDX-License-Identifier: LicenseRef-Ostrane
"""
import struct
import sys

import structure_convert_reference as conv

R = 6144


def records(data):
    return [data[i:i + R] for i in range(0, len(data) // R * R, R)]


def sweeps(data, order):
    """{sweep: (stream, [(record, first, index)])} from the block headers."""
    out = {}
    for n, rec in enumerate(records(data)[2:], 2):
        num, sweep, first, index, word8 = struct.unpack_from(order + '5H', rec, 0)
        if sweep == 0:
            continue
        stream, heads = out.setdefault(sweep, (bytearray(), []))
        stream += rec[12:]
        heads.append((num, first, index, word8, n))
    return out


def decode(stream, pos, order):
    words = bytearray()
    while True:
        c = struct.unpack_from(order + 'H', stream, pos)[0]
        pos += 2
        if c == 1:
            return bytes(words), pos
        if c & 0x8000:
            n = c & 0x7FFF
            words += stream[pos:pos + 2 * n]
            pos += 2 * n
        else:
            words += bytes(2 * c)


def convert_struct(name, raw, g, h, so, do):
    dst = bytearray(conv.size(name, h))
    conv.convert(name, raw, 0, dst, 0, g, h, so, do)
    return bytes(dst)


def expected_ray(ray, kind, g, h, so, do):
    if not ray:
        return ray
    head = ray[:12] + bytes(max(0, 12 - len(ray)))
    out = bytearray(convert_struct('ray_header', head, g, h, so, do))
    rest = bytearray(ray[12:])
    if kind == '16' and so != do:
        for i in range(0, len(rest) - 1, 2):
            rest[i], rest[i + 1] = rest[i + 1], rest[i]
    elif kind in ('e0', 'e1'):
        name = 'extended_header_v1' if kind == 'e1' else 'extended_header_v0'
        n = conv.size(name, 2)
        ext = bytes(rest[:n]) + bytes(max(0, n - len(rest)))
        rest[:n] = convert_struct(name, ext, g, h, so, do)
    return bytes((out + rest)[:len(ray)])


def main():
    src, dst = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
    so, do, g, h = sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
    kinds = sys.argv[7].split(',')
    rays_per_sweep = struct.unpack_from(so + 'H', src, R + 196)[0]
    errors = []
    emptied = 0
    a, b = sweeps(src, so), sweeps(dst, do)
    if sorted(a) != sorted(b):
        errors.append('sweeps %r %r' % (sorted(a), sorted(b)))
    for s in sorted(set(a) & set(b)):
        sa, sb = a[s][0], b[s][0]
        pa = pb = 76 * len(kinds)
        for i in range(len(kinds)):
            want = convert_struct('ingest_data_header', bytes(sa[76 * i:76 * i + 76]), g, h, so, do)
            if bytes(sb[76 * i:76 * i + 76]) != want:
                errors.append('sweep %d data header %d' % (s, i))
        starts = [(0, 0)]
        count = 0
        kept = False
        for r in range(rays_per_sweep):
            for kind in kinds:
                ray_a, pa = decode(sa, pa, so)
                starts.append((pb, count))
                ray_b, pb = decode(sb, pb, do)
                count += 1
                want = expected_ray(ray_a, kind, g, h, so, do)
                if ray_a and not ray_b:
                    emptied += 1
                    if kept:
                        errors.append('sweep %d ray %d emptied after a kept one' % (s, r))
                elif ray_b != want:
                    errors.append('sweep %d ray %d type %s' % (s, r, kind))
                else:
                    kept = kept or bool(ray_a)
        if pb % 6132:
            starts.append((pb, count))
        if any(sb[pb:]):
            errors.append('sweep %d padding' % s)
        if len(sb) != (pb + 6131) // 6132 * 6132:
            errors.append('sweep %d occupies %d records' % (s, len(sb) // 6132))
        for k, (num, first, index, word8, n) in enumerate(b[s][1]):
            inside = [x for x in starts if k * 6132 <= x[0] < (k + 1) * 6132]
            want = (inside[0][0] - k * 6132 + 12, inside[0][1]) if inside else (0, None)
            if num != n or word8 or first != want[0] or (inside and index != want[1]):
                errors.append('sweep %d record %d header %r want %r' % (s, n, (num, first, index), want))
    used = set(x[4] for v in b.values() for x in v[1])
    for n, rec in enumerate(records(dst)):
        if n >= 2 and n not in used and any(rec):
            errors.append('record %d not zero' % n)
    print('\n'.join(errors) if errors else 'ok')
    print('emptied', emptied)


if __name__ == '__main__':
    main()
