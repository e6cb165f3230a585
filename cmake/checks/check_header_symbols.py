#!/usr/bin/python3
# Every function and variable that an installed header declares for its
# users without defining it (nothing inline, no template, no private
# member) must be exported by one of the installed libraries: else a user
# of the header compiles and fails to link.
# The headers are read with libclang, as the compile commands of the
# install check's consumer include them (one translation unit a library);
# the exports are the dynamic symbols that nm lists.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   check_header_symbols.py --include-root DIR --nm NM --resource-dir DIR
#       --commands compile_commands.json --probe FILE... --library LIB.so...
#       [--host-defined NAME=REASON...]
#
# --host-defined names what the program that uses a library defines itself
# (the library's documented hook), with the reason.
import argparse
import json
import os
import shlex
import subprocess
import sys

import clang.cindex as ci

FUNCTIONS = {
    ci.CursorKind.FUNCTION_DECL,
    ci.CursorKind.CXX_METHOD,
    ci.CursorKind.CONSTRUCTOR,
    ci.CursorKind.DESTRUCTOR,
    ci.CursorKind.CONVERSION_FUNCTION,
}
SCOPES = {
    ci.CursorKind.NAMESPACE,
    ci.CursorKind.CLASS_DECL,
    ci.CursorKind.STRUCT_DECL,
    ci.CursorKind.UNION_DECL,
    ci.CursorKind.LINKAGE_SPEC,
    ci.CursorKind.FRIEND_DECL,
    ci.CursorKind.UNEXPOSED_DECL,  # extern "C" blocks in some versions
}
TEMPLATES = {
    ci.CursorKind.CLASS_TEMPLATE,
    ci.CursorKind.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION,
    ci.CursorKind.FUNCTION_TEMPLATE,
}


def exported(nm, libraries):
    names = set()
    for lib in libraries:
        out = subprocess.run([nm, "-D", "--defined-only", lib], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 3:
                names.add(parts[2].split("@")[0])
    return names


def compile_args(commands, probe):
    for entry in commands:
        if os.path.realpath(entry["file"]) != os.path.realpath(probe):
            continue
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        kept, skip = [], False
        for a in args[1:]:
            if skip:
                skip = False
                continue
            if a in ("-o", "-MF", "-MT", "-MQ", "-c"):
                skip = a != "-c"
                continue
            if a.startswith("-M") or a == probe or os.path.realpath(a) == os.path.realpath(probe):
                continue
            kept.append(a)
        return kept, entry["directory"]
    sys.exit(f"check_header_symbols: no compile command for {probe}")


def in_template(cursor):
    parent = cursor.semantic_parent
    while parent is not None and parent.kind != ci.CursorKind.TRANSLATION_UNIT:
        if parent.kind in TEMPLATES:
            return True
        parent = parent.semantic_parent
    return False


def deleted(cursor):
    tokens = [t.spelling for t in cursor.get_tokens()]
    return len(tokens) >= 2 and tokens[-2:] == ["=", "delete"]


def inline(cursor):
    # Inline explicitly, or implicitly (constexpr): defined where it is used.
    return bool(ci.conf.lib.clang_Cursor_isFunctionInlined(cursor))


def needs_definition(cursor):
    """A declaration that some library must define."""
    if cursor.kind in FUNCTIONS:
        if cursor.is_definition() or cursor.get_definition() is not None or inline(cursor):
            return False
        if cursor.is_pure_virtual_method() or cursor.is_default_method() or deleted(cursor):
            return False
    elif cursor.kind == ci.CursorKind.VAR_DECL:
        if cursor.is_definition() and cursor.storage_class != ci.StorageClass.EXTERN:
            return False
        if cursor.get_definition() is not None and cursor.get_definition() != cursor:
            return False
        # A constant initialised in its class needs no definition until used.
        if any(c.kind.is_expression() for c in cursor.get_children()):
            return False
    else:
        return False
    if cursor.linkage not in (ci.LinkageKind.EXTERNAL, ci.LinkageKind.UNIQUE_EXTERNAL):
        return False
    # A private member is no name for users (the generated message classes
    # declare helpers that their sources define inline).
    if cursor.access_specifier == ci.AccessSpecifier.PRIVATE:
        return False
    return not in_template(cursor)


def variants(mangled):
    # Constructors and destructors: the complete and the base object forms.
    out = {mangled}
    for a, b in (("C1E", "C2E"), ("C2E", "C1E"), ("D1E", "D2E"), ("D2E", "D1E")):
        if a in mangled:
            out.add(mangled.replace(a, b, 1))
    return out


def declarations(tu, root):
    found = []

    def walk(cursor, top):
        for child in cursor.get_children():
            loc = child.location.file
            path = os.path.realpath(loc.name) if loc is not None else ""
            mine = path.startswith(root + os.sep)
            if top and not mine:
                continue
            if child.kind in SCOPES:
                walk(child, False)
            elif mine and needs_definition(child):
                found.append((child, path))

    walk(tu.cursor, True)
    return found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--include-root", required=True)
    p.add_argument("--nm", required=True)
    p.add_argument("--resource-dir", required=True)
    p.add_argument("--commands", required=True)
    p.add_argument("--probe", nargs="+", required=True)
    p.add_argument("--library", nargs="+", required=True)
    p.add_argument("--host-defined", nargs="*", default=[])
    a = p.parse_args()

    ci.Config.set_library_file("libclang-14.so.1")
    ci.conf.lib.clang_Cursor_isFunctionInlined.argtypes = [ci.Cursor]
    ci.conf.lib.clang_Cursor_isFunctionInlined.restype = ci.c_uint
    root = os.path.realpath(a.include_root)
    names = exported(a.nm, a.library)
    host = dict(h.split("=", 1) for h in a.host_defined)
    with open(a.commands) as f:
        commands = json.load(f)
    index = ci.Index.create()
    missing, checked, seen = [], 0, set()
    for probe in a.probe:
        args, directory = compile_args(commands, probe)
        os.chdir(directory)
        tu = index.parse(probe, args=args + ["-resource-dir", a.resource_dir, "-Wno-unknown-warning-option"])
        errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
        if errors:
            sys.exit(f"check_header_symbols: {probe} does not parse:\n" + "\n".join(str(d) for d in errors[:10]))
        for cursor, path in declarations(tu, root):
            mangled = cursor.mangled_name
            if not mangled or mangled in seen:
                continue
            seen.add(mangled)
            checked += 1
            if mangled in host or variants(mangled) & names:
                continue
            where = f"{os.path.relpath(path, root)}:{cursor.location.line}"
            missing.append(f"{where}: {cursor.displayname} ({mangled})")
    if missing:
        print("Declared in installed headers, exported by no installed library:")
        for m in sorted(missing):
            print("  " + m)
        return 1
    print(f"{checked} declarations of the installed headers, each exported by an installed library "
          f"or defined by the program ({len(host)} named)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
