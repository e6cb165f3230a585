#!/usr/bin/env python3
# Writes ingest headers and data file images at their stored byte positions,
# and decodes class data by a header's descriptors; independent of the
# library under test.
#   ingest_images.py header OUT JSON     the 4884-byte ingest header
#   ingest_images.py file OUT JSON       a data file image
#   ingest_images.py decode FILE HEADER  "i offset" per ray slot, then per bin
#                                        "type:value,..." ("-" for stored 0)
# SPDX-License-Identifier: LicenseRef-Ostrane
import json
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
        area += struct.pack('<6h', r.get('az', 0), r.get('el', 0), r.get('az', 0) + 182, r.get('el', 0),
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


def main():
    cmd = sys.argv[1]
    if cmd == 'header':
        open(sys.argv[2], 'wb').write(header(json.loads(sys.argv[3])))
    elif cmd == 'file':
        open(sys.argv[2], 'wb').write(data_file(json.loads(sys.argv[3])))
    elif cmd == 'decode':
        print('\n'.join(decode(sys.argv[2], sys.argv[3])))


if __name__ == '__main__':
    main()
