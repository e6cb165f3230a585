#!/usr/bin/env python3
"""Fails when a library source holds what the tables of the tree own: a
message code written as a number, or a byte offset into a structure of the
catalogue written out instead of taken from the generated layouts.

    check_literals.py SOURCE_DIR      the tracked files under */src and */include
    check_literals.py --self-test     the rules against snippets of their own

Comments and string literals are left out, except that the comments of
the public headers (include/), which are the libraries' contracts, name
message codes as the generated <lib>_codes.h does instead of writing their
numbers. Tests, benchmarks and fuzz targets keep literal offsets and codes
as independent witnesses and are not read; neither are the generated
headers (build tree) and the catalogue.

Message codes (facility in bits 16-23, number in bits 0-10):
  FACILITY | 0x4a, kFacility | 0x37     a facility joined with a number
  0x6B004A                              a literal of a known facility, also
                                        in a comment of a public header
Offsets into catalogue structures:
  get<T>(p, 24), put(p, 12, v)          the field accessor given a number
  reinterpret_cast<const byte*>(h) + 44 a record pointer moved by a number
  = 492;  492 + 132  3836               the places of the members of the
                                        ingest and product headers and of
                                        the task, and their sizes
  Field{12, 4}                          a field made by hand

Prints one line a finding and exits 1, or prints a count and exits 0.
SPDX-License-Identifier: LicenseRef-Ostrane
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from source_tree import comments, library_sources, strip, tracked  # noqa: E402

# Where members of the outermost records begin (ingest_header,
# product_hdr, task_configuration, alone and inside the ingest header) and
# the sizes of those records: numbers that name nothing else in the suite's
# sources.
MEMBER_PLACES = {
    332,                                   # product_end in product_hdr
    452, 772, 932, 1252, 1572, 1892,       # task members
    492, 3836, 3104, 3964,                 # ingest header members
    624, 944, 1264, 1424, 1744, 2064,      # task members in the ingest header
    2612, 4884,                            # task and ingest header sizes
}

# The catalogue's own checks at compile time: its records against the sums
# of their members.
OWN_CHECKS = {'misc_lib/src/structures/structure_table.cpp'}

ACCESSORS = r'(?:get|put|field|put_field|copy|copy_field)'
NUMBER = r'(0[xX][0-9a-fA-F]+|[0-9]+)'

RULES = [
    ('a message number joined to a facility',
     re.compile(r'\b\w*(?:FACILITY|[fF]acility)\s*\|\s*\(?\s*' + NUMBER + r'\b')),
    ('a number given to the field accessor as an offset',
     re.compile(r'(?<![\w.>])' + ACCESSORS + r'\s*(?:<[^<>;{}]*(?:<[^<>;{}]*>[^<>;{}]*)?>)?\s*\(\s*'
                r'[^,;(){}]+(?:\([^()]*\))?\s*,\s*(?:[0-9]+\s*\+\s*)?([1-9][0-9]*|0[xX][0-9a-fA-F]*[1-9a-fA-F][0-9a-fA-F]*)\s*[,)+]')),
    ('a record pointer moved by a number',
     re.compile(r'\b(?:reinterpret|static)_cast\s*<[^<>;]*\*\s*>\s*\([^()]*\)\s*\+\s*([1-9][0-9]+)\b')),
    ('a field made by hand',
     re.compile(r'\bField\b\s*(?:\w+\s*)?[{(]\s*[^;{}]*?(?<![\w.])[0-9]+(?![\w.])')),
]
# A place or size: in a named constant, or in a sum.
PLACE = re.compile(r'(?<![\w.])([0-9]{3,4})(?![\w.])')
PLACE_CONTEXT = re.compile(r'\bconstexpr\b[^=;]*\bk\w*\s*=|(?<![\w.])[0-9]{3,4}\s*\+|\+\s*[0-9]{3,4}(?![\w.])')
CODE = re.compile(r'(?<![\w.])0[xX]([0-9a-fA-F]{5,8})[uUlL]*(?!\w|\.\w)')
FACILITY_DEFINITION = re.compile(
    r'(?:#define\s+\w*FACILITY\s+|[fF]acility\s*=\s*|\bFACILITY\s+)0[xX]([0-9a-fA-F]{1,2})0000[uU]?\b')


def code_numbers(line, facilities):
    """The message codes of the known facilities written as numbers."""
    for m in CODE.finditer(line):
        value = int(m.group(1), 16)
        if value >> 16 in facilities and value & 0x7FF and value >> 24 == 0 and value & 0xFFFF:
            yield m.group(0)


def findings(text, facilities, contract=False):
    """(line, reason) of every finding; contract: a public header, whose
    comments are read too."""
    clean = strip(text)
    found = []
    if contract:
        for number, line in enumerate(comments(text).split('\n'), 1):
            for code in code_numbers(line, facilities):
                found.append((number, f'a message code written as a number in a comment ({code}): name it'))
    for number, line in enumerate(clean.split('\n'), 1):
        if line.lstrip().startswith('#include'):
            continue
        for reason, rule in RULES:
            if rule.search(line):
                found.append((number, reason))
        for _ in code_numbers(line, facilities):
            found.append((number, 'a message code written as a number'))
        if PLACE_CONTEXT.search(line):
            for m in PLACE.finditer(line):
                if int(m.group(1)) in MEMBER_PLACES:
                    found.append((number, 'a place or size of a catalogue structure written as a number'))
    return sorted(found)


def is_contract(path):
    return 'include' in path.replace(os.sep, '/').split('/')


def build_files(source_dir):
    """The CMakeLists.txt of the tree, where a facility may be given to the
    generated header as a number (zarn_message_codes ... FACILITY 0x780000u)."""
    return tracked(source_dir, ('CMakeLists.txt',))


def known_facilities(source_dir, files):
    found = set()
    for path in files + build_files(source_dir):
        with open(os.path.join(source_dir, path), encoding='utf-8', errors='replace') as f:
            for m in FACILITY_DEFINITION.finditer(f.read()):
                found.add(int(m.group(1), 16))
    return found


def check_tree(source_dir):
    files = [p for p in library_sources(tracked(source_dir)) if p not in OWN_CHECKS]
    if not files:
        sys.exit(f'no sources found under {source_dir}')
    facilities = known_facilities(source_dir, files)
    failed = 0
    for path in files:
        with open(os.path.join(source_dir, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        lines = text.split('\n')
        for number, reason in findings(text, facilities, is_contract(path)):
            print(f'{path}:{number}: {reason}: {lines[number - 1].strip()}')
            failed += 1
    if failed:
        print(f'{failed} findings: take codes from the generated <lib>_codes.h and offsets from zarn/layout.hpp')
        return 1
    print(f'{len(files)} files, {len(facilities)} facilities: no message code or catalogue offset written out')
    return 0


# Snippets the rules must catch, and ones they must leave alone.
CAUGHT = [
    'constexpr message_code kRefused = 0x6B001F;',
    'constexpr message_code kOutOfRange = CONFIG_LIB_FACILITY | 0x07;',
    'inline constexpr message_code kWholeText = USER_LIB_FACILITY | (0x66);',
    'constexpr message_code kRawMl = kFacility | 0x37;',
    'copy(p, 364, in, 100, 12);',
    'put<std::int16_t>(p, 502, 1);',
    'const auto v = get<std::uint16_t>(h.bytes, 12 + 220);',
    'put(record, 2, version);',
    'std::memcpy(&mask, reinterpret_cast<const byte*>(in) + 628, sizeof mask);',
    'constexpr std::size_t kTaskInHeader = 492;',
    'constexpr std::size_t kDsp = 492 + 132;',
    'constexpr std::size_t kGparm = 3836;',
    'constexpr Field kPrf{kTask + 268, 4};',
    'constexpr Field kSweep{24, 2};',
    'return field<int16_t>(config, 184);',
    'constexpr std::size_t kTask = 492, kEnd = 332;',
]
LEFT = [
    'constexpr message_code kRefused = USER_LIB_MSG_DETAILS_SIGNALLED;',
    '#define MISC_FACILITY 0xCC0000u /* the message codes of this library */',
    'inline constexpr message_code kFacility = 0x780000;',
    'const auto v = get<std::uint16_t>(h, kConfig.isotherm_height);',
    'return get<T>(record, 0);',
    'put(p, 0, field);',
    'const std::uint32_t kFractionMask = 0x7FFFFF;',
    'static const char* k = "0x6B004A at 492"; // 0x6b001f, 3836',
    'std::memcpy(out + in_area + t, &ray, kRayHeader);',
    'auto x = std::get<0>(pair);',
    'const int headers = kDataHeader * 12;',
    '#include "config_lib_codes.h"',
    'out.put(" = x", 4);',
    'AT(ant_global, isimx_pid, 332);',
    'static_assert(offsetof(ant_manual_setup, iParity1) == 932);',
    '#define POLCLASSI_HEADER_SIZE 4884 /* ingest_header */',
    'constexpr L::Field kFlagWords[] = {kCalib.threshold_dbt, kCalib.threshold_dbz};',
]

# Comments of a public header: codes by name, never by number.
CAUGHT_IN_CONTRACTS = [
    '/* 1; 0x6b0019 when another process holds the lock. */',
    '// 0x670003 with the name as modifier',
    '/* Returns 1,\n   or 0xCC0017 for a header that is none. */',
    'int f(void); /* 0x78003c */',
    '/* a segment that is fresh again gives 0x670022. */',
]
LEFT_IN_CONTRACTS = [
    '/* 1; USER_LIB_MSG_DEVICE_TAKEN when another process holds the lock. */',
    '#define MISC_FACILITY 0xCC0000u /* the message codes of this library */',
    '/* masks 0xFF0000, 0xFF00, 0xFF; 0x80000000 received packet; 0x20000 >> 18 */',
    '/* ERRNO_FACILITY | EEXIST without overwrite */',
    'puts("0x6b0019"); /* it\'s the text */',
    'const char* usage = R"(\n /* 0x6b0019 */\n)";',
]
# Where facilities are defined: headers, constants and the CMake call.
FACILITIES = [
    ('#define DSP_FACILITY 0x650000u /* the message codes of this library */', 0x65),
    ('inline constexpr message_code kFacility = 0x780000;', 0x78),
    ('zarn_message_codes(polclass TABLE src/polclass_messages.def FACILITY 0x780000u)', 0x78),
]


def self_test():
    facilities = {0x6B, 0x67, 0x78, 0xCC}
    bad = [s for s in CAUGHT if not findings(s, facilities)]
    spurious = [s for s in LEFT if findings(s, facilities)]
    bad += [s for s in CAUGHT_IN_CONTRACTS if not findings(s, facilities, contract=True)]
    bad += [s for s in CAUGHT_IN_CONTRACTS[:3] if findings(s, facilities)]  # comments elsewhere are not read
    spurious += [s for s in LEFT_IN_CONTRACTS if findings(s, facilities, contract=True)]
    bad += [s for s, f in FACILITIES if [int(m.group(1), 16) for m in FACILITY_DEFINITION.finditer(s)] != [f]]
    for s in bad:
        print(f'not caught: {s}')
    for s in spurious:
        print(f'caught wrongly: {s} ({findings(s, facilities)})')
    if bad or spurious:
        return 1
    print(f'{len(CAUGHT) + len(CAUGHT_IN_CONTRACTS)} caught, {len(LEFT) + len(LEFT_IN_CONTRACTS)} left alone, '
          f'{len(FACILITIES)} facility definitions read')
    return 0


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(self_test() if sys.argv[1] == '--self-test' else check_tree(sys.argv[1]))


main()
