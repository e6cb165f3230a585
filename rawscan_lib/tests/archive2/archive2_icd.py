# A reader of legacy Archive II files written from the public NOAA ICDs
# (Archive II/User 2620010: volume header and 2432-byte records; RDA/RPG
# 2620002: message header and digital radar data, message type 1), kept
# apart from the library's writer so the tests check it against the format.
# SPDX-License-Identifier: LicenseRef-Ostrane
import gzip
import struct

RECORD = 2432
CTM = 12  # channel terminal manager bytes before each message


def read_bytes(path):
    with open(path, 'rb') as f:
        data = f.read()
    return gzip.decompress(data) if data[:2] == b'\x1f\x8b' else data


def volume_header(data):
    """(tape name, extension, date, time, icao) when the file starts with one."""
    if data[:4] not in (b'AR2V', b'ARCH'):
        return None
    date, time = struct.unpack('>II', data[12:20])
    return data[:9], data[9:12], date, time, data[20:24]


def radials(path):
    """Every message type 1 of the file, in order, as a dict."""
    data = read_bytes(path)
    start = 24 if volume_header(data) else 0
    out = []
    for at in range(start, len(data) - RECORD + 1, RECORD):
        frame = data[at:at + RECORD]
        size, channel, mtype, seq, hdate, htime, segments, segment = struct.unpack(
            '>HBBHHIHH', frame[CTM:CTM + 16])
        if mtype != 1:
            continue
        body = frame[CTM + 16:]
        (ctime, mjd, unamb, az, az_num, status, el, el_num, rng_s, rng_d, size_s, size_d, n_s, n_d,
         cut, calib, ptr_s, ptr_v, ptr_w, res, vcp) = struct.unpack('>IHHHHHHHhhHHHHHfHHHHH', body[:46])
        nyq, att, thr = struct.unpack('>HhH', body[60:66])
        r = dict(size=size, channel=channel, seq=seq, hdate=hdate, htime=htime, segments=segments,
                 segment=segment, ms=ctime, mjd=mjd, unamb=unamb, az=az, az_num=az_num, status=status, el=el,
                 el_num=el_num, rng_s=rng_s, rng_d=rng_d, size_s=size_s, size_d=size_d, n_s=n_s, n_d=n_d,
                 cut=cut, calib=calib, ptr_s=ptr_s, ptr_v=ptr_v, ptr_w=ptr_w, res=res, vcp=vcp, nyq=nyq,
                 att=att, thr=thr, frame=frame)
        # The pointers count from the start of the message body.
        r['R'] = bytes(body[ptr_s:ptr_s + n_s]) if ptr_s else None
        r['V'] = bytes(body[ptr_v:ptr_v + n_d]) if ptr_v else None
        r['W'] = bytes(body[ptr_w:ptr_w + n_d]) if ptr_w else None
        out.append(r)
    return out


def dump(path):
    """One line a radial for the test's scan builder."""
    lines = []
    for r in radials(path):
        codes = [r[m].hex() if r[m] else '-' for m in 'RVW']
        fields = [r[k] for k in ('el_num', 'ms', 'mjd', 'unamb', 'az', 'az_num', 'status', 'el', 'rng_s',
                                 'rng_d', 'size_s', 'size_d', 'res', 'nyq', 'att')]
        lines.append(' '.join(str(v) for v in fields) + ' ' + ' '.join(codes))
    return '\n'.join(lines) + '\n'


def expected_unamb(unamb):
    # The scan carries the PRF of the unambiguous range; the writer rounds it.
    prf = 299792.5 / (2.0 * (unamb / 10.0))
    whole = int(prf + 0.5)
    import math
    return int(math.floor(299792.5 / (2.0 * whole) * 10.0 + 0.5))


def compare(original, written):
    """Differences between a file and its rewrite, beyond those the writer defines."""
    a, b = radials(original), radials(written)
    bad = []
    if len(a) != len(b):
        return ['radials %d vs %d' % (len(a), len(b))]
    for i, (x, y) in enumerate(zip(a, b)):
        def differ(what, want, got):
            if want != got:
                bad.append('radial %d %s: %r vs %r' % (i, what, want, got))
        for k in ('az', 'az_num', 'status', 'el', 'el_num', 'mjd', 'ms', 'vcp', 'nyq', 'att'):
            differ(k, x[k], y[k])
        differ('size', 1208, y['size'])
        differ('header time', (y['mjd'], y['ms']), (y['hdate'], y['htime']))
        differ('sequence', (b[0]['seq'] + i) % 32768, y['seq'])
        differ('segments', (1, 1), (y['segments'], y['segment']))
        differ('unamb', expected_unamb(x['unamb']), y['unamb'])
        differ('cut', 1, y['cut'])
        differ('calib', 0.0, y['calib'])
        differ('res', x['res'] if x['V'] else (2 if x['nyq'] < 6350 else 4), y['res'])
        for m in 'RVW':
            if x[m] is None:
                differ(m + ' absent', None, y[m])
                continue
            differ(m + ' codes', bytes(0 if c == 1 else c for c in x[m]), y[m])
        if x['R']:
            differ('R geometry', (x['rng_s'], x['size_s'], x['n_s']), (y['rng_s'], y['size_s'], y['n_s']))
        else:
            differ('R fields', (0, 0, 0, 0), (y['rng_s'], y['size_s'], y['n_s'], y['ptr_s']))
        if x['V'] or x['W']:
            differ('D geometry', (x['rng_d'], x['size_d'], x['n_d']), (y['rng_d'], y['size_d'], y['n_d']))
        else:
            differ('D fields', (0, 0, 0), (y['rng_d'], y['size_d'], y['n_d']))
        f = y['frame']
        differ('spare bytes', True, not any(f[:CTM]) and not any(f[74:88]) and not any(f[92:128]))
        if len(bad) > 20:
            break
    return bad
