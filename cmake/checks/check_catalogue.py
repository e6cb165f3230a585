#!/usr/bin/env python3
"""Checks that the message ids of a library's catalogues (.po) are exactly the
translatable texts of its message table (.def rows ZARN_MESSAGE(number, name,
"text")). Texts with nothing to translate (empty, "%s") stay out of the
catalogues. Numbers and names must be unique in the table.

    check_catalogue.py TABLE.def LANG.po...

SPDX-License-Identifier: LicenseRef-Ostrane
"""
import re
import sys

ROW = re.compile(r'^\s*ZARN_MESSAGE\(\s*(0x[0-9a-fA-F]+|\d+)\s*,\s*(\w+)\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)', re.M)
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
UNTRANSLATED = {"", "%s"}


def table_texts(path):
    text = open(path, encoding="utf-8").read()
    rows = ROW.findall(text)
    if not rows:
        sys.exit(f"{path}: no ZARN_MESSAGE rows")
    numbers, names, texts = set(), set(), set()
    for number, name, literals in rows:
        value = int(number, 0)
        if value in numbers:
            sys.exit(f"{path}: number {number} twice")
        if name in names:
            sys.exit(f"{path}: name {name} twice")
        numbers.add(value)
        names.add(name)
        texts.add("".join(LITERAL.findall(literals)))
    return texts - UNTRANSLATED


def po_ids(path):
    ids, current, in_id = set(), None, False
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line.startswith("msgid "):
            current, in_id = LITERAL.findall(line[6:]), True
        elif line.startswith('"') and in_id:
            current += LITERAL.findall(line)
        else:
            if in_id:
                ids.add("".join(current))
            in_id = False
    if in_id:
        ids.add("".join(current))
    ids.discard("")  # the header
    return ids


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    wanted = table_texts(sys.argv[1])
    failed = False
    for po in sys.argv[2:]:
        have = po_ids(po)
        for text in sorted(wanted - have):
            print(f"{po}: missing msgid \"{text}\"")
            failed = True
        for text in sorted(have - wanted):
            print(f"{po}: msgid \"{text}\" is not in {sys.argv[1]}")
            failed = True
    sys.exit(1 if failed else 0)


main()
