#!/usr/bin/env python3
"""Fails when a library source grows past what a reader takes in at once: a
file of a src/ folder above 800 lines, or a function above 100 lines.

    check_lengths.py SOURCE_DIR      the tracked files under */src and */include
    check_lengths.py --self-test     the rules against snippets of their own

A function's length runs from the line of its opening brace to that of its
closing one; lambdas and local classes count with the function around them.
Braces are matched after comments, string and character literals and
preprocessor lines are taken out (of #if ... #else ... #endif only the first
branch is read, so that each brace is seen once). Tables are not functions:
brace initialisers (a namespace-scope table, or `= { ... }` inside a
function, whose lines do not count) and a function that is one switch
mapping its cases to returned values. Generated code lives in the build
tree and is not read; neither are tests, benchmarks and fuzz targets.

Prints one line a finding and exits 1, or prints a count and exits 0.
SPDX-License-Identifier: LicenseRef-Ostrane
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from source_tree import library_sources, strip, tracked  # noqa: E402

FILE_LIMIT = 800
FUNCTION_LIMIT = 100

# Pending: offenders being split on other branches at the same time, let
# through until those branches are merged, when their entries go. (library
# folder, file name, function; None for the file's length.) An entry matches
# the file of that name anywhere in the library's folder, so that a move
# keeps it; an entry that matches no offender any more fails the check.
PENDING = [
]


def drop_preprocessor(text):
    """Directive lines blanked; of each #if chain only the first branch kept."""
    lines = text.split('\n')
    skipping = []  # one flag an open #if: True once its first branch ended
    out = []
    continued = False
    for line in lines:
        directive = continued or line.lstrip().startswith('#')
        continued = directive and line.endswith('\\')
        if directive:
            word = re.match(r'\s*#\s*(\w*)', line)
            word = word.group(1) if word else ''
            if word in ('if', 'ifdef', 'ifndef'):
                skipping.append(False)
            elif word in ('elif', 'else', 'elifdef', 'elifndef') and skipping:
                skipping[-1] = True
            elif word == 'endif' and skipping:
                skipping.pop()
            out.append('')
        else:
            out.append('' if any(skipping) else line)
    return '\n'.join(out)


def top_level(text):
    """The text with everything inside (), <> of templates and [] taken out."""
    out, depth = [], 0
    for c in text:
        if c in '([':
            depth += 1
            out.append(c if depth == 1 else '')
        elif c in ')]':
            depth = max(0, depth - 1)
            out.append(c if depth == 0 else '')
        elif depth == 0:
            out.append(c)
    return ''.join(out)


def without_templates(head):
    """A leading template <...> and attributes out of a declaration's head."""
    head = re.sub(r'\[\[.*?\]\]|__attribute__\s*\(\(.*?\)\)|\balignas\s*\([^()]*\)', ' ', head)
    head = re.sub(r'^\s*(?:(?:public|protected|private)\s*:(?!:)\s*)+', '', head)
    while True:
        m = re.match(r'\s*template\s*<', head)
        if not m:
            return head.strip()
        depth, i = 1, m.end()
        while i < len(head) and depth:
            depth += {'<': 1, '>': -1}.get(head[i], 0)
            i += 1
        head = head[i:]


def classify(head):
    """What a brace at namespace or class scope opens, and its name."""
    h = without_templates(head)
    flat = top_level(h)
    if re.fullmatch(r'(?:inline\s+)?namespace\b[\w\s:]*', h) or re.fullmatch(r'extern\s*""', h):
        return 'ns', ''
    if re.search(r'(?<![=<>!])=(?!=)', flat) and 'operator' not in h:
        return 'other', ''  # an initialiser: a table, or a lambda kept in a variable
    m = re.match(r'(?:typedef\s+)?(class|struct|union|enum)\b(?:\s+(?:class|struct)\b)?\s*(\w*)', h)
    if m and not h.rstrip().endswith(')'):
        return ('other' if m.group(1) == 'enum' else 'class'), m.group(2)
    if '(' not in flat:
        return 'other', ''
    # A constructor's initialiser list: its braces belong to the members.
    init = re.search(r'\)[^()]*?(?<!:):(?!:)', flat)
    if init:
        if re.search(r'[\w>]\s*$', h):
            return 'init', ''
        flat = flat[:init.start() + 1]
    # The last name before a parameter list: a macro line without a
    # semicolon may stand before it, noexcept(...) and the like after it.
    names = [re.sub(r'\boperator(?=\w)', 'operator ', re.sub(r'\s+', '', m.group(1))) for m in re.finditer(
        r'((?:[\w~]+\s*::\s*)*(?:operator\s*(?:\(\s*\)|[^\s\w(]+|\s\w+\s*(?:\[\])?)|[\w~]+(?:<[^<>()]*>)?))\s*\(',
        flat)]
    names = [name for name in names if name not in NOT_NAMES]
    return 'function', names[-1] if names else '?'


NOT_NAMES = {'noexcept', 'decltype', 'alignas', 'requires', 'throw', 'sizeof', 'alignof', '__attribute__'}


SWITCH_TABLE = re.compile(
    r'\s*switch\s*\([^{};]*\)\s*\{'
    r'(?:\s*(?:(?:case\s+(?:[^:;{}]|::)+?|default)\s*:(?!:)|return\b[^;{}]*;))*'
    r'\s*\}\s*(?:return\b[^;{}]*;\s*)?', re.S)


def functions(text):
    """(name, first line, length in lines) of every function defined."""
    clean = drop_preprocessor(strip(text))
    found = []
    scopes = []            # (kind, name) of the open non-function braces
    head, head_parens = '', 0
    i, n, line = 0, len(clean), 1
    while i < n:
        c = clean[i]
        if c == '\n':
            line += 1
            head += c
        elif c == '{' and head_parens == 0:
            # Inside a table everything is the table's.
            kind, name = ('other', '') if scopes and scopes[-1][0] == 'other' else classify(head)
            if kind == 'init':
                j, _ = matching(clean, i)
                line += clean.count('\n', i, j)
                head += '{}'
                i = j
                continue
            if kind == 'function':
                j, table_lines = matching(clean, i)
                end = line + clean.count('\n', i, j)
                body = clean[i + 1:j - 1]
                if not SWITCH_TABLE.fullmatch(body):
                    owner = [s for k, s in scopes if k == 'class' and s]
                    found.append(('::'.join(owner + [name]), line, end - line + 1 - table_lines))
                line = end
                head, i = '', j
                continue
            scopes.append((kind, name))
            head = ''
        elif c == '}' and head_parens == 0:
            if scopes:
                scopes.pop()
            head = ''
        elif c == ';' and head_parens == 0:
            head = ''
        else:
            if c == '(':
                head_parens += 1
            elif c == ')':
                head_parens = max(0, head_parens - 1)
            elif c in '{}':  # braces inside parentheses: a call's argument
                pass
            head += c
        i += 1
    return found


def matching(clean, i):
    """The index after the brace matching the one at i, and how many whole
    lines of `= { ... }` tables lie in between."""
    depth, j, table_lines = 0, i, 0
    tables = []  # depth and line of each open table
    line = 0
    while j < len(clean):
        c = clean[j]
        if c == '\n':
            line += 1
        elif c == '{':
            depth += 1
            if depth > 1 and not tables and re.search(r'(?<![=<>!])=\s*$', clean[max(i, j - 80):j]):
                tables.append((depth, line))
        elif c == '}':
            if tables and tables[-1][0] == depth:
                table_lines += line - tables.pop()[1] + 1
            depth -= 1
            if depth == 0:
                return j + 1, table_lines
        j += 1
    return len(clean), table_lines


def offenders(files, read):
    """(path, function or None, line, length) of every file or function too long."""
    found = []
    for path in files:
        text = read(path)
        lines = text.count('\n') + (0 if text.endswith('\n') or not text else 1)
        if 'src' in path.split('/') and lines > FILE_LIMIT:
            found.append((path, None, 1, lines))
        for name, line, length in functions(text):
            if length > FUNCTION_LIMIT:
                found.append((path, name, line, length))
    return found


def pending_entry(path, name):
    parts = path.split('/')
    for entry in PENDING:
        if entry[0] == parts[0] and entry[1] == parts[-1] and entry[2] == name:
            return entry
    return None


def report(found):
    """Lines for the offenders not pending and for the pending ones no longer found."""
    lines, used = [], set()
    for path, name, line, length in found:
        entry = pending_entry(path, name)
        if entry:
            used.add(entry)
        elif name is None:
            lines.append(f'{path}: {length} lines (at most {FILE_LIMIT}): split it along its seams')
        else:
            lines.append(f'{path}:{line}: {name} is {length} lines (at most {FUNCTION_LIMIT}): name its steps')
    for entry in PENDING:
        if entry not in used:
            lines.append(f'PENDING names {entry}, which is no longer too long or no longer there: remove it')
    return lines


def check_tree(source_dir):
    files = library_sources(tracked(source_dir))
    if not files:
        sys.exit(f'no sources found under {source_dir}')

    def read(path):
        with open(os.path.join(source_dir, path), encoding='utf-8', errors='replace') as f:
            return f.read()

    lines = report(offenders(files, read))
    for line in lines:
        print(line)
    if lines:
        return 1
    print(f'{len(files)} files: none above {FILE_LIMIT} lines in src/, no function above {FUNCTION_LIMIT} lines '
          f'({len(PENDING)} pending)')
    return 0


def body(lines):
    return ''.join(f'    x{k} = {k};\n' for k in range(lines))


# Snippets and the functions (name, length) the scanner must find in them.
CASES = [
    ('int f(int a) {\n    return a;\n}\n', [('f', 3)]),
    ('// void no() {\nvoid g() { /* } */\n    h("}", \'{\', \'\\\'\');\n}\n', [('g', 3)]),
    ('void r() {\n    s = R"x(}\n{{)x";\n}\n', [('r', 4)]),
    ('int k() {\n    return 1\'000 + u8\'{\';\n}\n', [('k', 3)]),
    ('#if defined(A)\nvoid p(int a) {\n#else\nvoid p(long a) {\n#endif\n}\n', [('p', 5)]),
    ('#define BLOCK(x) { \\\n    x; }\nvoid q() {\n}\n', [('q', 2)]),
    ('namespace a::b {\nnamespace {\nvoid one() {\n}\n}\n}\nextern "C" {\nint two(void) noexcept {\n}\n}\n',
     [('one', 2), ('two', 2)]),
    ('extern "C" message_code entry(const char* p) noexcept {\n}\n', [('entry', 2)]),
    ('struct S : Base<decltype(f())> {\n    int m() const {\n        return 1;\n    }\n    S() = default;\n};\n',
     [('S::m', 3)]),
    ('class C {\n    struct In {\n        void deep() {}\n    };\n};\n', [('C::In::deep', 1)]),
    ('A::A(int x) : a_{x}, b_(2), c_{{1, 2}} {\n    go();\n}\n', [('A::A', 3)]),
    ('A::~A() {\n}\nbool A::operator==(const A& o) const {\n}\nvoid A::operator()(int) {\n}\n',
     [('A::~A', 2), ('A::operator==', 2), ('A::operator()', 2)]),
    ('template <class T, int N = (3 > 2)>\nT h(T x) {\n}\n', [('h', 2)]),
    ('auto t() -> std::vector<int> {\n    auto l = [&](int v) {\n        return v;\n    };\n}\n', [('t', 5)]),
    ('struct foo *make(void) {\n}\n', [('make', 2)]),
    ('constexpr Row kRows[] = {\n    {1, 2},\n    {3, 4},\n};\nenum class E { A, B };\n'
     'union U { int a; };\ntypedef struct { int x; } T;\nstatic_assert(f({1, 2}));\n', []),
    ('const Foo kFoo{1, 2};\nstd::vector<int> v = {1};\nauto kLambda = [] {\n    return 1;\n};\n', []),
    ('static const struct pair kPairs[] = {\n    {f(1), {2}},\n};\nstruct S s = {g(3), {4}};\n', []),
    ('void tab() {\n    static const int k[] = {\n        1,\n        2,\n    };\n    use(k);\n}\n', [('tab', 3)]),
    ('const char* span(int c) {\n    switch (c) {\n    case 1:\n    case Rule::Two:\n        return "a";\n'
     '    default:\n        return kNone;\n    }\n}\n', []),
    ('int notab(int c) {\n    switch (c) {\n    case 1:\n        go();\n        return 2;\n    }\n    return 0;\n}\n',
     [('notab', 8)]),
    ('TEST(Suite, Name) {\n}\n', [('TEST', 2)]),
    ('template <>\nconst T* table<Cloud>() noexcept {\n}\nvoid* operator new[](std::size_t n) {\n}\n',
     [('table<Cloud>', 2), ('operator new[]', 2)]),
]


def self_test():
    failed = 0
    for snippet, expected in CASES:
        got = [(name, length) for name, _, length in functions(snippet)]
        if got != expected:
            print(f'{snippet!r}: found {got}, expected {expected}')
            failed += 1
    # The limits, and pending entries by library and file name.
    files = {
        'lib/src/long.cpp': 'x;\n' * FILE_LIMIT + 'x;\n',
        'lib/src/fits.cpp': 'x;\n' * FILE_LIMIT,
        'lib/include/long.h': 'x;\n' * (FILE_LIMIT + 1),
        'lib/src/f.cpp': 'void fits() {\n' + body(FUNCTION_LIMIT - 2) + '}\nvoid over() {\n' + body(FUNCTION_LIMIT - 1) + '}\n',
    }
    found = offenders(sorted(files), files.get)
    expected = [('lib/src/f.cpp', 'over', FUNCTION_LIMIT + 1, FUNCTION_LIMIT + 1), ('lib/src/long.cpp', None, 1, FILE_LIMIT + 1)]
    if found != expected:
        print(f'limits: found {found}, expected {expected}')
        failed += 1
    saved = PENDING[:]
    PENDING[:] = [('lib', 'f.cpp', 'over'), ('lib', 'gone.cpp', None)]
    lines = report([('lib/src/moved/f.cpp', 'over', 1, 200), ('lib/src/long.cpp', None, 1, 900)])
    PENDING[:] = saved
    if len(lines) != 2 or not lines[0].startswith('lib/src/long.cpp: 900 lines') or 'gone.cpp' not in lines[1]:
        print(f'pending entries: {lines}')
        failed += 1
    if failed:
        return 1
    print(f'{len(CASES)} snippets, the limits and the pending list as expected')
    return 0


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(self_test() if sys.argv[1] == '--self-test' else check_tree(sys.argv[1]))


main()
