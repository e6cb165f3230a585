# An independent reader of RAW products: checks the records, block headers
# and first-chunk offsets and compares every ray with the ingest files.
# python3 raw_reader.py RAW BASE SWEEPS TYPES SLOTS ; prints "ok" or errors.
import struct
import sys

raw = open(sys.argv[1], 'rb').read()
base = sys.argv[2]
sweeps = [int(s) for s in sys.argv[3].split(',')]
types = [int(t) for t in sys.argv[4].split(',')]
slots = int(sys.argv[5])
names = dict(x.split('=') for x in sys.argv[6].split(','))
errors = []
R = 6144
if len(raw) % R:
    errors.append('size %d' % len(raw))
records = [raw[i:i + R] for i in range(0, len(raw), R)]
if struct.unpack_from('<i', records[0], 4)[0] != len(raw):
    errors.append('byte count')
by_sweep = {}
for n, rec in enumerate(records[2:], 2):
    num, sweep, first, index, r1, r2 = struct.unpack_from('<6h', rec, 0)
    if num != n or r1 or r2:
        errors.append('record %d header %r' % (n, (num, r1, r2)))
    by_sweep.setdefault(sweep, []).append((first, index, rec[12:]))
if sorted(by_sweep) != sweeps:
    errors.append('sweeps %r' % sorted(by_sweep))


def ingest_file(sweep, t):
    try:
        return open('%s%02d%s' % (base, sweep, names[str(t)]), 'rb').read()
    except OSError:
        return None


for sweep in sweeps:
    recs = by_sweep.get(sweep, [])
    stream = b''.join(r[2] for r in recs)
    starts = []  # (position, rays before)
    pos = 0
    rays = 0
    files = {t: ingest_file(sweep, t) for t in types}
    for t in types:
        f = files[t]
        if f is None:
            continue
        starts.append((pos, rays))
        if stream[pos:pos + 76] != f[:76]:
            errors.append('sweep %d type %d header' % (sweep, t))
        pos += 76
    for r in range(slots):
        for t in types:
            starts.append((pos, rays))
            words = []
            while True:
                c = struct.unpack_from('<H', stream, pos)[0]
                pos += 2
                if c == 1:
                    break
                if c & 0x8000:
                    n = c & 0x7FFF
                    words += struct.unpack_from('<%dH' % n, stream, pos)
                    pos += 2 * n
                else:
                    words += [0] * c
            got = struct.pack('<%dH' % len(words), *words)
            want = b''
            f = files[t]
            if f is not None:
                nslots = struct.unpack_from('<H', f, 30)[0]
                e = struct.unpack_from('<i', f, 76 + 4 * r)[0] if r < nslots else 0
                if e:
                    at = 76 + 4 * nslots + e - 1
                    bins = struct.unpack_from('<H', f, at + 8)[0]
                    bits = struct.unpack_from('<H', f, 36)[0]
                    n = 12 + bins * bits // 8
                    want = f[at:at + n] + (b'\0' if n % 2 else b'')
            if got != want:
                errors.append('sweep %d slot %d type %d ray' % (sweep, r, t))
            rays += 1
    if pos % 6132:
        starts.append((pos, rays))
    if any(stream[pos:]):
        errors.append('sweep %d padding' % sweep)
    if len(stream) != (pos + 6131) // 6132 * 6132:
        errors.append('sweep %d length' % sweep)
    for k, (first, index, _) in enumerate(recs):
        inside = [s for s in starts if k * 6132 <= s[0] < (k + 1) * 6132]
        want = (inside[0][0] - k * 6132 + 12, inside[0][1]) if inside else (0, None)
        if first != want[0] or (inside and index != want[1]):
            errors.append('sweep %d record %d first %d/%d want %r' % (sweep, k, first, index, want))
print('\n'.join(errors) if errors else 'ok')
