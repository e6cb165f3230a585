"""An independent structure converter over the field lists of
structure_reference.py, written from the conversion rules: fields of one
generation placed at their offsets in the other, 16- and 32-bit values
re-ordered with Python's struct module, members of generation 2 only
cleared from generation 1 and refused into it, and the selector rules.
Reads lines "name g h src_order dst_order hex" (orders '<' or '>'), writes
"ok hex" or "err 0x..".
SPDX-License-Identifier: LicenseRef-Ostrane
"""
import re
import struct
import sys

import structure_reference as ref

BAD_OPERATION, BAD_TYPE, BAD_SCAN, UNKNOWN = 0xCC0019, 0xCC0015, 0xCC0016, 0xCC001A

# Product type -> member of the product-specific union, and the generation-1
# words (configuration offsets) that generation 2 keeps at 88 and 92.
PRODUCT = {
    1: ('ppi_psi_struct', 182, None), 2: ('rhi_psi_struct', 182, 186), 3: ('cappi_psi_struct', 180, None),
    4: ('cross_psi_struct', 182, 186), 18: ('cross_psi_struct', 182, 186), 5: ('top_psi_struct', 180, None),
    6: ('track_psi_struct', None, None), 7: ('rain_psi_struct', 180, None), 8: ('rain_psi_struct', 180, None),
    9: ('vvp_psi_struct', None, None), 10: ('vil_psi_struct', 180, None), 11: ('shear_psi_struct', 180, None),
    12: ('warn_psi_struct', None, None), 13: ('catch_psi_struct', None, None), 14: ('rti_psi_struct', None, None),
    15: ('raw_psi_struct', None, None), 16: ('maximum_psi_struct', 180, None), 17: ('user_psi_struct', 180, None),
    19: ('other_psi_struct', None, None), 20: ('other_psi_struct', None, None), 24: ('other_psi_struct', None, None),
    27: ('other_psi_struct', None, None), 21: ('sline_psi_struct', None, None), 22: ('wind_psi_struct', None, None),
    23: ('beam_psi_struct', None, None), 25: ('fcast_psi_struct', None, None), 26: ('ndop_psi_struct', None, None),
    28: ('comp_psi_struct', None, None), 29: ('tdwr_psi_struct', None, None), 30: ('gage_psi_struct', None, None),
    31: ('dwell_psi_struct', None, None), 32: ('sri_psi_struct', None, None), 33: ('top_psi_struct', None, None),
    34: ('top_psi_struct', None, None), 36: ('top_psi_struct', None, None), 35: ('vad_psi_struct', None, None),
    37: ('sat_psi_struct', None, None), 38: ('vil_psi_struct', None, None), 39: ('obz_psi_struct', None, None),
    40: ('mlhgt_psi_struct', None, None),
}
SCAN = {1: 'task_ppi_scan_info', 4: 'task_ppi_scan_info', 2: 'task_rhi_scan_info', 7: 'task_rhi_scan_info',
        3: 'task_manual_scan_info', 5: 'task_file_scan_info', 6: None}


class Refused(Exception):
    pass


def size(name, g):
    s = ref.SIZES[name][0 if g == 1 else 1]
    return s or 0


def value(src, at, fmt, order):
    return struct.unpack_from(order + fmt, src, at)[0]


def convert(name, src, s0, dst, d0, g, h, so, do, count=1):
    if name not in ref.SIZES:
        raise Refused(UNKNOWN)
    for i in range(count):
        s = s0 + i * size(name, g)
        d = d0 + i * size(name, h)
        dst[d:d + size(name, h)] = bytes(size(name, h))
        element(name, src, s, dst, d, g, h, so, do)


def element(name, src, s, dst, d, g, h, so, do):
    for g2, g1, fmt in ref.FIELDS[name]:
        at_s = g1 if g == 1 else g2
        at_d = g1 if h == 1 else g2
        member = re.fullmatch(r'(\d*)@(\w+)', fmt)
        if fmt.startswith('|') or member:
            if at_d is None:
                raise Refused(BAD_OPERATION)
            if at_s is None:
                continue
            if member:
                n = int(member.group(1) or 1)
                if name == 'protect_setup' and (g == 1 or h == 1):
                    n = 16
                convert(member.group(2), src, s + at_s, dst, d + at_d, g, h, so, do, n)
                continue
            union = fmt[1:]
            if union == 'task_dsp_mode':
                mode = value(src, s, 'H', so) if g == 2 else 0
                chosen = 'task_dsp_mode_batch' if mode == 6 else 'task_dsp_mode_other'
            elif union == 'task_scan_member':
                mode = value(src, s, 'H', so)
                if mode not in SCAN:
                    raise Refused(BAD_SCAN)
                chosen = SCAN[mode]
            else:
                ptype = value(src, s + 12, 'H', so)
                if ptype not in PRODUCT:
                    raise Refused(BAD_TYPE)
                chosen = PRODUCT[ptype][0]
            if chosen:
                convert(chosen, src, s + at_s, dst, d + at_d, g, h, so, do)
            continue
        if at_s is None or at_d is None:
            continue
        m = re.fullmatch(r'(\d*)([BHIs])', fmt)
        n = int(m.group(1) or 1)
        if m.group(2) in 'Bs':
            dst[d + at_d:d + at_d + n] = src[s + at_s:s + at_s + n]
            continue
        values = list(struct.unpack_from(so + '%d%s' % (n, m.group(2)), src, s + at_s))
        if name == 'structure_header' and g2 == 0:
            values[0] = (values[0] + (20 if (g, h) == (1, 2) else -20 if (g, h) == (2, 1) else 0)) & 0xFFFF
        struct.pack_into(do + '%d%s' % (n, m.group(2)), dst, d + at_d, *values)
    if name == 'product_configuration' and g != h:
        ptype = value(src, s + 12, 'H', so)
        _, x_from, y_from = PRODUCT[ptype]
        for g1_at, g2_at in ((x_from, 88), (y_from, 92)):
            if g1_at is not None:
                a, b = (g1_at, g2_at) if g == 1 else (g2_at, g1_at)
                struct.pack_into(do + 'I', dst, d + b, value(src, s + a, 'I', so))
        for g1_at, g2_at, fmt in ((142, 286, 'H'), (143, 272, 'I')):
            if g == 1:
                struct.pack_into(do + fmt, dst, d + g2_at, src[s + g1_at])
            else:
                dst[d + g1_at] = value(src, s + g2_at, fmt, so) & 0xFF
    if name == 'product_end' and g == h == 2:
        dst[d + 301:d + 304] = src[s + 301:s + 304]


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        name, g, h, so, do = parts[0], int(parts[1]), int(parts[2]), parts[3], parts[4]
        src = bytes.fromhex(parts[5]) if len(parts) > 5 else b''
        dst = bytearray(size(name, h) if name in ref.SIZES else 0)
        try:
            convert(name, src, 0, dst, 0, g, h, so, do)
            print('ok', dst.hex())
        except Refused as e:
            print('err 0x%X' % e.args[0])


if __name__ == '__main__':
    main()
