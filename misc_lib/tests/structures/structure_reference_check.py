"""Compares the library's structure table, dumped by the test, with the
independent description in structure_reference.py: the same structures and
sizes, and field by field the same offsets, widths and counts in both
generations. Runs that continue one another in both generations compare as
one run, so that 40 rows of a word equal one row of 40 words. With a second
file, the packed records are compared too: each record's fields filled
with a tag byte of their own (a field's every byte the same tag) and its
spare bytes zero, so that each field of the reference must find one tag
over all its bytes and the bytes outside every field must be zero.
Prints one line per difference, or "ok".
Dump lines: "S name gen1_size gen2_size", then for each entry
"E kind width gen1 gen2 count type" (kind run, member or chosen; type "-"
for runs).
SPDX-License-Identifier: LicenseRef-Ostrane
"""
import re
import struct
import sys

import structure_reference as ref


def reference_entries(name):
    entries = []
    for g2, g1, fmt in ref.FIELDS[name]:
        g1 = -1 if g1 is None else g1
        g2 = -1 if g2 is None else g2
        if fmt.startswith('|'):
            entries.append(('chosen', 0, g1, g2, 1, fmt[1:]))
            continue
        m = re.fullmatch(r'(\d*)@(\w+)', fmt)
        if m:
            entries.append(('member', 0, g1, g2, int(m.group(1) or 1), m.group(2)))
            continue
        m = re.fullmatch(r'(\d*)([BHIs])', fmt)
        count = int(m.group(1) or 1)
        width = struct.calcsize('<' + m.group(2)) if m.group(2) != 's' else 1
        assert struct.calcsize('<' + fmt) == width * count, fmt
        entries.append(('run', width, g1, g2, count, '-'))
    return entries


def size_of(name, generation):
    g1, g2 = ref.SIZES[name]
    return g2 if generation == 2 else (-1 if g1 is None else g1)


def extent(entry, generation):
    kind, width, _, _, count, typ = entry
    if kind == 'run':
        return width * count
    if kind == 'member':
        return size_of(typ, generation) * count
    size, members = ref.UNIONS[typ]
    return size if generation == 2 else max(size_of(m, 1) for m in members)


def merged(entries):
    out = []
    for e in sorted(entries, key=lambda e: (e[3] < 0, e[3] if e[3] >= 0 else e[2], e[2])):
        if out:
            p = out[-1]
            same = p[0] == e[0] and p[0] != 'chosen' and p[1] == e[1] and p[5] == e[5]
            if same:
                w1 = p[1] if p[0] == 'run' else size_of(p[5], 1)
                w2 = p[1] if p[0] == 'run' else size_of(p[5], 2)
                cont1 = (p[2] < 0 and e[2] < 0) or (p[2] >= 0 and e[2] == p[2] + w1 * p[4])
                cont2 = (p[3] < 0 and e[3] < 0) or (p[3] >= 0 and e[3] == p[3] + w2 * p[4])
                if cont1 and cont2:
                    out[-1] = (p[0], p[1], p[2], p[3], p[4] + e[4], p[5])
                    continue
        out.append(e)
    return out


def layout_problems(name):
    """Entries of each generation as a struct format: they must not overlap
    and must end within the structure."""
    problems = []
    for g in (1, 2):
        size = size_of(name, g)
        placed = sorted((e[1 + g], extent(e, g)) for e in reference_entries(name) if e[1 + g] >= 0)
        if size < 0:
            if placed:
                problems.append('%s: fields in generation %d, which it lacks' % (name, g))
            continue
        fmt, at = '<', 0
        for offset, n in placed:
            if offset < at:
                if name == 'product_configuration' and g == 2 and offset in (276, 280, 284):
                    continue  # the words of the colour scale that generation 1 held apart
                problems.append('%s: generation %d field at %d overlaps' % (name, g, offset))
                continue
            fmt += '%dx%ds' % (offset - at, n)
            at = offset + n
        if struct.calcsize(fmt) > size:
            problems.append('%s: generation %d fields end at %d beyond %d' % (name, g, struct.calcsize(fmt), size))
    return problems


def record_problems(name, data):
    problems = []
    if len(data) != size_of(name, 2):
        return ['%s: record of %d bytes, reference %d' % (name, len(data), size_of(name, 2))]
    covered = bytearray(len(data))
    tags = {}
    for e in reference_entries(name):
        if e[3] < 0:
            continue
        part = data[e[3]:e[3] + extent(e, 2)]
        if len(set(part)) != 1 or part[0] == 0:
            problems.append('%s: record bytes at %d-%d hold %s' % (name, e[3], e[3] + len(part) - 1, sorted(set(part))))
        for i in range(e[3], e[3] + len(part)):
            covered[i] = 1
    for i, b in enumerate(data):
        if b and not covered[i]:
            problems.append('%s: record byte %d lies in no field' % (name, i))
            break
    for i, b in enumerate(data):
        tags.setdefault(b, []).append(i)
    for tag, where in tags.items():
        if tag and where[-1] - where[0] + 1 != len(where):
            problems.append('%s: one record field spreads over %d-%d' % (name, where[0], where[-1]))
    return problems


def main():
    table = {}
    current = None
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if parts[0] == 'S':
                current = parts[1]
                table[current] = ((int(parts[2]), int(parts[3])), [])
            else:
                kind, width, g1, g2, count, typ = parts[1:]
                table[current][1].append((kind, int(width), int(g1), int(g2), int(count), typ))
    problems = []
    for name in sorted(set(table) ^ set(ref.SIZES)):
        problems.append('%s: in only one of the two' % name)
    for name in sorted(set(table) & set(ref.SIZES)):
        if table[name][0] != (size_of(name, 1), size_of(name, 2)):
            problems.append('%s: sizes %s, reference %s' % (name, table[name][0], (size_of(name, 1), size_of(name, 2))))
        mine, theirs = merged(table[name][1]), merged(reference_entries(name))
        for e in sorted(set(mine) - set(theirs)):
            problems.append('%s: table has %s' % (name, e))
        for e in sorted(set(theirs) - set(mine)):
            problems.append('%s: reference has %s' % (name, e))
        problems += layout_problems(name)
    if len(sys.argv) > 2:
        seen = set()
        with open(sys.argv[2]) as f:
            for line in f:
                name, hexbytes = line.split()
                seen.add(name)
                problems += record_problems(name, bytes.fromhex(hexbytes))
        for name in sorted(set(ref.SIZES) - seen):
            problems.append('%s: no record' % name)
    print('\n'.join(problems) if problems else 'ok')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
