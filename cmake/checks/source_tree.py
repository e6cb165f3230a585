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


_SPECIAL = re.compile(r'//|/\*|["\']')


def pieces(text):
    """The text in pieces (kind, start, end), in order: "comment" (a // one
    to its line's end, or a /* */ one), "literal" (a string or character
    literal; the ' of a digit separator is one of its own) and "code", the
    runs between them."""
    i, n = 0, len(text)
    while i < n:
        m = _SPECIAL.search(text, i)
        if m is None:
            yield 'code', i, n
            return
        if m.start() > i:
            yield 'code', i, m.start()
        i = m.start()
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            yield 'comment', i, j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            yield 'comment', i, j
        else:
            j = literal_end(text, i)
            yield 'literal', i, j
        i = j


def strip(text, literals=True):
    """Comments out, and string and character literals emptied unless told to
    keep them (an assembler's instruction is one); every newline kept, so
    that a line of the result is the line of the same number in the file."""
    out = []
    for kind, i, j in pieces(text):
        if kind == 'code':
            out.append(text[i:j])
        elif kind == 'comment':
            if text[i + 1] == '*':
                out.append(' ' + '\n' * text.count('\n', i, j))
        elif not literals:
            out.append(text[i:j])
        elif text[i] == '"' and raw_string_prefix(text, i):
            out.append('""' + '\n' * text.count('\n', i, j))
        elif not (text[i] == "'" and digit_separator(text, i)):
            out.append(text[i] * 2)
    return ''.join(out)


_NOT_NEWLINE = re.compile(r'[^\n]')


def comments(text):
    """The comments alone, everything else blanked; every newline kept."""
    out = []
    for kind, i, j in pieces(text):
        if kind == 'comment':
            out.append(text[i:j])
        elif kind == 'literal':
            out.append('\n' * text.count('\n', i, j))
        else:
            out.append(_NOT_NEWLINE.sub(' ', text[i:j]))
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
