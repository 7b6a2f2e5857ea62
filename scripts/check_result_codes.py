#!/usr/bin/env python3
"""Holds every result code to the one name its table gives it.

The older framework's codes are listed in platform/quindle/include/quindle/result_codes.h, uvo's in
its list component/uvo/include/component/uvo/rtl/result_codes.h (from which rtl/result.h declares
the constants) and the remoting call protocol. Outside those tables and outside tests (which pin
the numbers on purpose), this fails on
- a number cast to tERROR (static_cast<tERROR>(0x...)): the code belongs in the table;
- a second name for a table code: a constant or #define whose value is a table code, written as the
  number or as the table's own name;
- a uvo code the tables do not hold (a failure of the general, platform or remoting group) declared or
  written as a number elsewhere, rtl/result.h included: its name and text belong in the list;
- a failure code of a table written as a cast number (static_cast<uvo::result_t>(0x...),
  MakeResult(0x...)) or as a case label's number instead of its name.
Tests may pin numbers under names of their own, but a constant of a test that takes a table's name
fails too: the table's constant is the one to use.
Each is reported with file and line.

    scripts/check_result_codes.py [--root DIR]
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_floors import SOURCE_SUFFIXES, code_only, list_files  # noqa: E402

QUINDLE_TABLE = 'platform/quindle/include/quindle/result_codes.h'
QUINDLE_EXTRA = 'platform/quindle/include/quindle/types.h'
UVO_LIST = 'component/uvo/include/component/uvo/rtl/result_codes.h'
UVO_TABLES = (UVO_LIST, 'component/uvo/include/component/uvo/util/rtl_impl/remote/call_protocol.h')
# uvo's own groups: general, platform and remoting.
UVO_FACILITIES = (0, 1, 2)

# Second names that stay for now, each with its reason: (file, name).
KNOWN = set()

NUMBER = r'0[xX][0-9A-Fa-f]+[uUlL]*'
QUINDLE_ROW = re.compile(r'X\(\s*(\w+)\s*,\s*(' + NUMBER + r')\s*,')
QUINDLE_PLAIN = re.compile(r'inline\s+constexpr\s+tERROR\s+(k\w+)\s*=\s*(-?\d+)\s*;')
UVO_ROW = re.compile(r'inline\s+constexpr\s+result_t\s+(\w+)\s*=\s*(?:MakeResult\(\s*(' + NUMBER + r')\s*\)|(\d+))\s*;')

TYPES = r'(tERROR|(?:::)?(?:uvo::)?result_t|(?:std::)?int32_t|int|long|auto)'
CAST_NUMBER = (r'(?:static_cast<\s*[\w:]+\s*>\(\s*(' + NUMBER + r')\s*\)|(?:uvo::)?MakeResult\(\s*(' + NUMBER +
               r')\s*\)|\(?\s*(' + NUMBER + r')\s*\)?)')
DEFINITION = re.compile(r'\b(?:constexpr|const)\s+(?:static\s+|inline\s+)*' + TYPES + r'\s+(\w+)\s*=\s*(?:' +
                        CAST_NUMBER + r'|((?:::)?(?:\w+::)*\w+))\s*;')
DEFINE = re.compile(r'^[ \t]*#[ \t]*define[ \t]+(\w+)[ \t]+(?:' + CAST_NUMBER + r'|((?:\w+::)*\w+))[ \t]*$',
                    re.MULTILINE)
TERROR_CAST = re.compile(r'static_cast<\s*tERROR\s*>\(\s*' + NUMBER)
CASE_NUMBER = re.compile(r'\bcase\s+(' + NUMBER + r')\s*:(?!:)')
CODE_CAST = re.compile(r'(?:static_cast<\s*(?:::)?(?:uvo::)?result_t\s*>|\bMakeResult)\(\s*(' + NUMBER + r')\s*\)')


def number(text):
    return int(text.rstrip('uUlL'), 16) & 0xFFFFFFFF


class Tables:
    """Name to code and failure code to name, of both frameworks."""

    def __init__(self, root):
        self.names = {}
        self.failures = {}  # code -> {'quindle::': name, 'uvo::': name}
        self.files = {QUINDLE_TABLE, *UVO_TABLES}
        self.read(root, QUINDLE_TABLE, QUINDLE_ROW, 'quindle::')
        self.read(root, QUINDLE_EXTRA, QUINDLE_PLAIN, 'quindle::')
        self.read(root, UVO_LIST, QUINDLE_ROW, 'uvo::')
        for path in UVO_TABLES[1:]:
            self.read(root, path, UVO_ROW, 'uvo::')

    def read(self, root, path, row, prefix):
        try:
            with open(os.path.join(root, path), encoding='utf-8') as f:
                text = f.read()
        except OSError:
            return
        for match in row.finditer(text):
            name = match.group(1)
            value = next(g for g in match.groups()[1:] if g is not None)
            code = int(value.rstrip('uUlL'), 0) & 0xFFFFFFFF
            self.names.setdefault(name, (code, prefix + name))
            if code & 0x80000000:
                self.failures.setdefault(code, {}).setdefault(prefix, prefix + name)

    def name_of(self, code, family=None):
        """The table's name of a failure code, of the family asked for when it has one; None if unlisted."""
        names = self.failures.get(code)
        if not names:
            return None
        return names.get(family) or ' or '.join(names.values())


def family_of(type_text):
    if type_text is None:
        return None
    return 'quindle::' if type_text == 'tERROR' else 'uvo::' if 'result_t' in type_text else None


def is_uvo_failure(code):
    return bool(code & 0x80000000) and (code >> 16) & 0x7FFF in UVO_FACILITIES


def is_test(path):
    parts = path.split('/')
    return any(part in ('test', 'tests') for part in parts[:-1]) or re.search(r'_test\.\w+$', parts[-1])


def line_of(text, offset):
    return text.count('\n', 0, offset) + 1


def scan(path, text, tables):
    code_text = code_only(text)
    found = []
    for match in TERROR_CAST.finditer(code_text):
        found.append((line_of(code_text, match.start()),
                      'casts a number to tERROR; name the code in ' + QUINDLE_TABLE))
    defined = set()
    for pattern in (DEFINITION, DEFINE):
        for match in pattern.finditer(code_text):
            groups = match.groups() if pattern is DEFINITION else (None,) + match.groups()
            type_text, name, alias = groups[0], groups[1], groups[5]
            literal = next((g for g in groups[2:5] if g), None)
            where = line_of(code_text, match.start())
            if literal is not None:
                defined.add(match.span())
            if (path, name) in KNOWN:
                continue
            if literal is not None:
                cast = re.search(r'static_cast<\s*([\w:]+)', match.group(0))
                family = family_of(type_text if type_text != 'auto' or not cast else cast.group(1))
                if family is None and (re.search(r'\bMakeResult\(', match.group(0)) or
                                       cast and family_of(cast.group(1)) == 'uvo::'):
                    family = 'uvo::'
                table = tables.name_of(number(literal), family)
                if table is None:
                    if family == 'uvo::' and is_uvo_failure(number(literal)):
                        found.append((where, f'{name} declares the uvo code {literal} outside its table; '
                                             f'add it with its text to {UVO_LIST}'))
                    continue
                found.append((where, f'{name} is a second name for {literal} ({table}); use that name'))
            else:
                bare = alias.split('::')[-1]
                if bare not in tables.names:
                    continue
                code, table = tables.names[bare]
                found.append((where, f'{name} is a second name for 0x{code:08X} ({table}); use that name'))
    for match in CASE_NUMBER.finditer(code_text):
        table = tables.name_of(number(match.group(1)))
        if table is not None:
            found.append((line_of(code_text, match.start()), f'writes {match.group(1)} as a number; use {table}'))
    for match in CODE_CAST.finditer(code_text):
        code = number(match.group(1))
        table = tables.name_of(code, 'uvo::')
        if any(start <= match.start() < end for start, end in defined):
            continue
        if table is None:
            if is_uvo_failure(code):
                found.append((line_of(code_text, match.start()),
                              f'writes the uvo code {match.group(1)} that no table holds; add it with its text to '
                              f'{UVO_LIST}'))
            continue
        found.append((line_of(code_text, match.start()), f'writes {match.group(1)} as a number; use {table}'))
    return sorted(set(found))


def scan_test(text, tables):
    """A test's constants that take a table's name: the table has that constant already."""
    code_text = code_only(text)
    found = []
    for pattern in (DEFINITION, DEFINE):
        for match in pattern.finditer(code_text):
            name = match.group(2) if pattern is DEFINITION else match.group(1)
            if name in tables.names:
                code, table = tables.names[name]
                found.append((line_of(code_text, match.start()),
                              f'{name} is defined again (0x{code:08X} is {table}); use the table\'s'))
    return sorted(set(found))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--root', default=os.path.dirname(HERE), help='the tree to check')
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    tables = Tables(root)
    if not tables.failures:
        print(f'check_result_codes: no table in {QUINDLE_TABLE} or {", ".join(UVO_TABLES)}', file=sys.stderr)
        return 2
    problems = []
    for path in list_files(root):
        if not path.endswith(SOURCE_SUFFIXES) or path in tables.files:
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        found = scan_test(text, tables) if is_test(path) else scan(path, text, tables)
        problems += [f'{path}:{line}: {what}' for line, what in found]
    for problem in problems:
        print(problem)
    if problems:
        print(f'check_result_codes: FAILED: {len(problems)} codes outside their table')
        return 1
    print(f'check_result_codes: passed ({len(tables.names)} names in the tables)')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
