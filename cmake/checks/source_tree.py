"""What the tree's source checks share: the files they read and the text of
a file with its comments and literals out.

SPDX-License-Identifier: LicenseRef-Ostrane
"""
import os
import re
import subprocess

SOURCE_SUFFIXES = ('.c', '.h', '.cpp', '.hpp')


def tracked(source_dir, suffixes=SOURCE_SUFFIXES):
    """The files git tracks under source_dir with one of the suffixes; every
    such file below it when it is not a checkout of its own."""
    try:
        listing = subprocess.run(['git', 'ls-files', '--', *('*' + s for s in suffixes)],
                                 cwd=source_dir, check=True, capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        listing = []
    if not listing:
        for root, dirs, files in os.walk(source_dir):
            dirs[:] = [d for d in dirs if d != 'build' and not d.startswith('.')]
            listing += [os.path.relpath(os.path.join(root, f), source_dir) for f in files if f.endswith(suffixes)]
    return sorted(listing)


def library_sources(files):
    """Those of the files that stand under a src/ or include/ folder and in no
    folder of tests, benchmarks, fuzz targets or builds."""
    parts = lambda p: p.replace(os.sep, '/').split('/')
    return [p for p in files
            if ('src' in parts(p) or 'include' in parts(p))
            and not {'tests', 'bench', 'fuzz', 'build'} & set(parts(p))]


def strip(text, literals=True):
    """Comments out, and string and character literals emptied unless told to
    keep them (an assembler's instruction is one); every newline kept, so
    that a line of the result is the line of the same number in the file."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(' ' + '\n' * text.count('\n', i, j))
            i = j
        elif not literals and c in '"\'':
            j = literal_end(text, i)
            out.append(text[i:j])
            i = j
        elif c == '"' and raw_string_prefix(text, i):
            j = literal_end(text, i)
            out.append('""' + '\n' * text.count('\n', i, j))
            i = j
        elif c == "'" and digit_separator(text, i):
            i += 1
        elif c in '"\'':
            out.append(c + c)
            i = literal_end(text, i)
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def comments(text):
    """The comments alone, everything else blanked; every newline kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(text[i:j])
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(text[i:j])
            i = j
        elif c in '"\'':
            j = literal_end(text, i)
            out.append('\n' * text.count('\n', i, j))
            i = j
        else:
            out.append('\n' if c == '\n' else ' ')
            i += 1
    return ''.join(out)


def raw_string_prefix(text, i):
    return re.search(r'(?<![\w])(?:u8|u|U|L)?R$', text[max(0, i - 3):i]) is not None


def literal_end(text, i):
    """Where the literal opening at text[i] ends: past its closing quote, or
    at the end of its line when it has none (a raw string at its delimiter)."""
    n = len(text)
    c = text[i]
    if c == '"' and raw_string_prefix(text, i):
        m = re.match(r'"([^()\\\s]{0,16})\(', text[i:])
        end = text.find(')' + m.group(1) + '"', i) if m else -1
        return n if end < 0 else end + len(m.group(1)) + 2
    if c == "'" and digit_separator(text, i):
        return i + 1
    j = i + 1
    while j < n and text[j] != c and text[j] != '\n':
        j += 2 if text[j] == '\\' else 1
    return j + 1 if j < n and text[j] == c else min(j, n)


def digit_separator(text, i):
    """The ' of 1'000 or 0xFF'FF: inside a number, not a character literal."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "_'"):
        j -= 1
    return j < i and text[j].isdigit() and i + 1 < len(text) and text[i + 1].isalnum()
