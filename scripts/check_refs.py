#!/usr/bin/env python3
"""Holds counted objects to their holders: no bare AddRef() or Release() call outside them.

Every tracked source of the tree but tests and benchmarks (folders named test or tests, and bench/)
is read without its comments and literals; a call `->AddRef()`, `->Release()`, `.AddRef()` or
`.Release()` in it is a bare reference call, and so is an unqualified `AddRef()` or `Release()`,
which a member function makes on its own object (a declaration, a definition `X::Release()` and a
base's `Base::Release()` are none). The files that need some (the holders themselves,
objects that implement the counting or hand out a reference they keep, out parameters an interface
requires to be referenced) are listed in scripts/refs_allowed.txt, one line a file:

    <file> <number of calls> <why the file needs them>

A file with more calls than its line allows, or with calls and no line, fails the check with file
and line of each call; a line whose file has fewer calls fails too, so that the list stays exact.

    scripts/check_refs.py [--root DIR] [--allowed FILE]
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_floors import SOURCE_SUFFIXES, code_only, list_files  # noqa: E402

BARE_CALL = re.compile(r'(->|\.)?\s*\b(AddRef|Release)\s*\(\s*\)')
# Before an unqualified name, these end a declaration's type or qualify a definition: no call.
DECLARING_TAILS = ('::', '~', '*', '&', '>')
# Words after which an unqualified name starts an expression all the same.
STATEMENT_WORDS = {'return', 'co_return', 'else', 'do', 'throw', 'case'}
SKIPPED_FOLDERS = {'test', 'tests'}
SKIPPED_TOPS = {'bench'}


class ListError(Exception):
    pass


def checked(path):
    parts = path.split('/')
    return (path.endswith(SOURCE_SUFFIXES) and parts[0] not in SKIPPED_TOPS and
            not SKIPPED_FOLDERS.intersection(parts[:-1]))


def is_unqualified_call(text, start):
    """Whether the name at start, with no `->` or `.` before it, is called rather than declared."""
    before = text[:start].rstrip()
    if before.endswith('&&') or before.endswith('||'):
        return True
    if before.endswith(DECLARING_TAILS):
        return False
    word = re.search(r'\w+$', before)
    return word is None or word.group(0) in STATEMENT_WORDS


def find_calls(root, path):
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as source:
        text = code_only(source.read())
    calls = []
    for match in BARE_CALL.finditer(text):
        through = match.group(1)
        if through is None and not is_unqualified_call(text, match.start(2)):
            continue
        number = text.count('\n', 0, match.start(2)) + 1
        calls.append((number, f'{through or ""}{match.group(2)}()'))
    return calls


def read_allowed(path):
    allowed = {}
    if not path:
        return allowed
    with open(path, encoding='utf-8') as listing:
        for number, raw in enumerate(listing, 1):
            line = raw.strip()
            if not line or line.startswith('#'):
                continue
            fields = line.split(None, 2)
            if len(fields) < 3 or not fields[1].isdigit() or int(fields[1]) < 1:
                raise ListError(f'{path}:{number}: expected "<file> <count> <reason>"')
            if fields[0] in allowed:
                raise ListError(f'{path}:{number}: {fields[0]} is listed twice')
            allowed[fields[0]] = int(fields[1])
    return allowed


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--root', default=os.path.dirname(HERE), help='the tree to check')
    parser.add_argument('--allowed', default=os.path.join(HERE, 'refs_allowed.txt'),
                        help='the list of files allowed bare calls ("" for none)')
    args = parser.parse_args(argv)
    try:
        allowed = read_allowed(args.allowed)
    except (ListError, OSError) as error:
        print(f'check_refs: {error}', file=sys.stderr)
        return 2
    root = os.path.abspath(args.root)
    found = {}
    for path in list_files(root):
        if checked(path):
            calls = find_calls(root, path)
            if calls:
                found[path] = calls

    problems = []
    for path, calls in sorted(found.items()):
        limit = allowed.get(path, 0)
        if len(calls) > limit:
            why = f'{len(calls)} bare calls, {limit} allowed' if limit else 'not in the allowed list'
            for number, call in calls:
                problems.append(f'{path}:{number}: bare {call} outside a holder ({why})')
    listing = os.path.relpath(args.allowed, root) if args.allowed else ''
    for path, limit in sorted(allowed.items()):
        count = len(found.get(path, []))
        if count < limit:
            problems.append(f'{listing}: {path} has {count} bare calls, {limit} listed; '
                            f'lower its count (or drop the line)')

    total = sum(len(calls) for calls in found.values())
    print(f'check_refs: {total} bare reference calls in {len(found)} files, '
          f'{sum(allowed.values())} allowed in {len(allowed)} files')
    for text in problems:
        print(text)
    if problems:
        print(f'check_refs: FAILED: {len(problems)} problems; hold the object in uvo::iface_ptr_t '
              f'(put()/put_void() for out parameters, attach()/detach() to hand a reference over)')
        return 1
    print('check_refs: passed')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
