#!/usr/bin/env python3
"""Fails when code outside a kernel file depends on the processor: a
preprocessor test of an instruction set or of the architecture, or a
question put to the processor.

    check_kernel_files.py SOURCE_DIR      the tracked C and C++ files
    check_kernel_files.py --self-test     the rules against snippets of their own

A kernel file holds one family's vector kernels for one instruction set,
beside the plain code that they must equal: its name ends in _sse2, _avx,
_avx2 or _avx512 (region_fill_sse2.cpp). Its one test of the processor
stands at its head, before any code:

    #include "zarn/common/cpu_features.hpp"
    #if ZARN_X86_KERNELS
    ...                                   the kernels, up to the #endif at the end

The plain code chooses among the kernels with zarn::common (kX86Kernels,
cpu_features(), why_not()), which alone asks the processor (CPUID,
XGETBV) and alone tests the macros of the architecture.

Prints one line a finding and exits 1, or prints a count and exits 0.
SPDX-License-Identifier: LicenseRef-Ostrane
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from source_tree import strip, tracked  # noqa: E402

CPU_MODULE = 'common/include/zarn/common/cpu_features.hpp'
KERNEL_FILE = re.compile(r'_(?:sse2|avx|avx2|avx512)\.(?:c|cc|cpp|h|hpp|inc)$')
SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')

CONDITIONAL = re.compile(r'^\s*#\s*(?:if|elif|ifdef|ifndef|elifdef|elifndef)\b(.*)$')
IDENTIFIER = re.compile(r'[A-Za-z_]\w*')
# Macros of instruction sets and architectures as the compilers define them.
COMPILER_MACRO = re.compile(r'^__(?:SSE|SSSE3|AVX|POPCNT|BMI|LZCNT|FMA|F16C|PCLMUL|AES|SHA|MMX|ARM_NEON)\w*$|'
                            r'^__(?:x86_64|amd64|i386|aarch64|arm)(?:__)?$|^_M_(?:X64|IX86|AMD64|ARM\w*)$')
# The suite's own: a part of a name saying an instruction set (RAY_AVX2).
OWN_PART = {'SSE', 'SSE2', 'SSE3', 'SSSE3', 'SSE41', 'SSE42', 'AVX', 'AVX2', 'AVX512', 'X86', 'X64', 'NEON'}
QUESTION = re.compile(r'\b(?:__builtin_cpu_supports|__builtin_cpu_init|__get_cpuid\w*|__cpuid\w*|_xgetbv)\b|'
                      r'\bxgetbv\b|\bcpuid\b')


def names_processor(condition):
    for name in IDENTIFIER.findall(condition):
        if COMPILER_MACRO.match(name) or name == 'ZARN_X86_KERNELS':
            return True
        if OWN_PART & set(name.upper().split('_')):
            return True
    return False


def findings(path, text):
    """(line, reason) of each place where path depends on the processor."""
    if path.replace(os.sep, '/') == CPU_MODULE:
        return []
    kernel = bool(KERNEL_FILE.search(path))
    found = []
    tests = 0
    code_before = False
    with_literals = strip(text, literals=False).split('\n')
    for number, line in enumerate(strip(text).split('\n'), 1):
        m = CONDITIONAL.match(line)
        if m and names_processor(m.group(1)):
            tests += 1
            if not kernel:
                found.append((number, 'a test of the processor outside a kernel file'))
            elif tests > 1:
                found.append((number, 'a second test of the processor in a kernel file'))
            elif code_before:
                found.append((number, 'a kernel file\'s test of the processor below its head'))
        elif line.strip() and not re.match(r'\s*#\s*(?:include|pragma\s+once)\b', line):
            code_before = True
        if QUESTION.search(with_literals[number - 1]):
            found.append((number, 'a question to the processor outside ' + CPU_MODULE))
    return found


def check_tree(source_dir):
    files = tracked(source_dir, SUFFIXES)
    if not files:
        sys.exit(f'no sources found under {source_dir}')
    failed = 0
    kernels = 0
    for path in files:
        with open(os.path.join(source_dir, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        kernels += bool(KERNEL_FILE.search(path))
        lines = text.split('\n')
        for number, reason in findings(path, text):
            print(f'{path}:{number}: {reason}: {lines[number - 1].strip()}')
            failed += 1
    if failed:
        print(f'{failed} findings: kernels go to files of their own (*_avx2.cpp, ...), the choice among them '
              'through zarn/common/cpu_features.hpp')
        return 1
    print(f'{len(files)} files, {kernels} kernel files: the processor tested in kernel files alone')
    return 0


# Snippets (file name, text) the rules must catch, and ones they must leave alone.
CAUGHT = [
    ('a.cpp', '#if defined(__SSE2__)\n#endif\n'),
    ('a.cpp', 'int x;\n#ifdef __AVX2__\n#endif\n'),
    ('a.hpp', '#if !defined(__SSE__)\n#error "x86-64 only"\n#endif\n'),
    ('a.inc', '#elif RAY_AVX512\n'),
    ('a.cpp', '#if defined(__x86_64__) && defined(__GNUC__)\n'),
    ('a.cpp', '#ifdef CFR_LINE_AVX2\n'),
    ('a.cpp', '#if ZARN_X86_KERNELS\n'),
    ('a.cpp', '#if defined(__POPCNT__)\n'),
    ('a.cpp', '#if defined(__aarch64__)\n'),
    ('a.cpp', 'return __builtin_cpu_supports("avx2") != 0;\n'),
    ('a.cpp', '__builtin_cpu_init();\n'),
    ('a.cpp', '__get_cpuid(1, &a, &b, &c, &d);\n'),
    ('a.cpp', '__asm__("xgetbv" : "=a"(lo) : "c"(0));\n'),
    ('a_avx2.cpp', '#include <cstdint>\nnamespace x {}\n#if ZARN_X86_KERNELS\n#endif\n'),
    ('a_avx2.cpp', '#if ZARN_X86_KERNELS\n#if defined(__AVX512F__)\n#endif\n#endif\n'),
    ('a_sse2.cpp', 'bool b = __builtin_cpu_supports("sse2");\n'),
]
LEFT = [
    ('a_avx2.cpp', '// AVX2 forms.\n// SPDX\n#include "zarn/common/cpu_features.hpp"\n\n#if ZARN_X86_KERNELS\n'
                   '#include <immintrin.h>\nint f();\n#endif\n'),
    ('b_sse2.hpp', '#pragma once\n/* the SSE2 forms */\n#if defined(__SSE2__)\n#endif\n'),
    ('c_avx512.cpp', '#if ZARN_X86_KERNELS\n#endif // ZARN_X86_KERNELS\n'),
    ('a.cpp', 'if constexpr (zarn::common::kX86Kernels) f();\n'),
    ('a.cpp', '#if RAWSCAN_ASSERTS\n#endif\n'),
    ('a.cpp', '#ifdef NDEBUG\n#endif\n'),
    ('a.cpp', '// not every x86-64 processor has AVX2 (cpuid)\n'),
    ('a.cpp', '#if defined(__GNUC__)\n'),
    (CPU_MODULE, '#if defined(__x86_64__) && defined(__GNUC__)\n__get_cpuid(1, &a, &b, &c, &d);\n'),
]


def self_test():
    bad = [s for s in CAUGHT if not findings(*s)]
    spurious = [s for s in LEFT if findings(*s)]
    for s in bad:
        print(f'not caught: {s}')
    for s in spurious:
        print(f'caught wrongly: {s} ({findings(*s)})')
    if bad or spurious:
        return 1
    print(f'{len(CAUGHT)} caught, {len(LEFT)} left alone')
    return 0


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(self_test() if sys.argv[1] == '--self-test' else check_tree(sys.argv[1]))


main()
