#!/usr/bin/env python3
"""Keeps test seams out of the dynamic symbols of the shipped modules.

Every module given, and every shared library of the build folder that it needs (as ldd resolves
it), is read with `nm -D`; a symbol, defined or referenced, whose name looks like a test seam (in
any case: SetClockForTesting, QuindleTestHooks, pal_attach_test_hooks, a modal hook) fails the
check. Those listed in scripts/shipped_symbols_known.txt, each with the reason its module keeps it,
are known and pass; a listed one that is gone fails too, so that the list stays exact (--shrink
drops the gone ones from it).

    scripts/check_shipped_symbols.py --build DIR [--known FILE] [--shrink] MODULE...
"""

import argparse
import collections
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SEAM = re.compile(r'for_?test(s|ing)|injected_?failure|test_?hooks?|hook', re.IGNORECASE)
# The C++ runtime's own names (std::list hooks its nodes) and symbols a system library versions.
NOT_OURS = re.compile(r'^(std|__gnu_cxx|__cxxabiv1)::|@(GLIBC|GLIBCXX|CXXABI|GCC)_')


class ListError(Exception):
    pass


def in_tree_dependencies(module, build):
    """The shared libraries of the build folder that the module needs, directly or not."""
    out = subprocess.run(['ldd', module], capture_output=True, text=True, check=False).stdout
    found = []
    for line in out.splitlines():
        _, arrow, rest = line.partition('=>')
        if not arrow:
            continue
        path = rest.split('(')[0].strip()
        if path and os.path.realpath(path).startswith(build + os.sep):
            found.append(os.path.realpath(path))
    return found


def is_seam(symbol):
    """Whether a demangled dynamic symbol looks like a test seam of ours."""
    return SEAM.search(symbol) is not None and NOT_OURS.search(symbol) is None


def seams_of(module):
    """(name, symbol) for each seam-like dynamic symbol of the module, demangled."""
    out = subprocess.run(['nm', '-D', '-C', module], capture_output=True, text=True, check=True).stdout
    seams = collections.Counter()
    for line in out.splitlines():
        # "<address> <type> <name>" when defined, "<type> <name>" when only referenced.
        fields = line.split(None, 2) if line[:1] not in (' ', '\t') else [''] + line.split(None, 1)
        if len(fields) < 3:
            continue
        symbol = fields[2]
        if is_seam(symbol):
            seams[(os.path.basename(module), symbol)] += 1
    return seams


def read_known(path):
    """(module, symbol) of each line "<module> <symbol> # <why the module keeps it>"."""
    known = set()
    with open(path, encoding='utf-8') as table:
        for number, raw in enumerate(table, 1):
            line, _, why = raw.partition('#')
            line = line.strip()
            if not line:
                continue
            name, _, symbol = line.partition(' ')
            if not symbol.strip() or not why.strip():
                raise ListError(f'{path}:{number}: expected "<module> <symbol> # <why it stays>"')
            known.add((name, symbol.strip()))
    return known


def shrink(path, gone):
    with open(path, encoding='utf-8') as table:
        lines = table.readlines()
    kept = []
    for raw in lines:
        line = raw.split('#', 1)[0].strip()
        name, _, symbol = line.partition(' ')
        if line and (name, symbol.strip()) in gone:
            continue
        kept.append(raw)
    with open(path, 'w', encoding='utf-8') as table:
        table.writelines(kept)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', required=True, help='the build folder')
    parser.add_argument('--known', default=os.path.join(HERE, 'shipped_symbols_known.txt'))
    parser.add_argument('--shrink', action='store_true', help='drop the known lines that are gone')
    parser.add_argument('modules', nargs='+')
    args = parser.parse_args()

    build = os.path.realpath(args.build)
    modules = []
    for module in args.modules:
        if not os.path.exists(module):
            print(f'{module}: not built', file=sys.stderr)
            return 2
        for path in [os.path.realpath(module)] + in_tree_dependencies(module, build):
            if path not in modules:
                modules.append(path)

    found = collections.Counter()
    for module in modules:
        found.update(seams_of(module))

    try:
        known = read_known(args.known)
    except ListError as error:
        print(error, file=sys.stderr)
        return 2
    failed = False
    for name, symbol in sorted(set(found) - known):
        print(f'{name}: test seam in the dynamic symbols: {symbol}')
        failed = True
    gone = known - set(found)
    if args.shrink and gone:
        shrink(args.known, gone)
    else:
        for name, symbol in sorted(gone):
            print(f'{args.known}: {name} {symbol} is gone; drop its line (--shrink)')
            failed = True
    print(f'{len(modules)} modules checked, {len(set(found) & known)} known seams left')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
