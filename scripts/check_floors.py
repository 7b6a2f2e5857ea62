#!/usr/bin/env python3
"""Holds the includes between folders to the floors of scripts/floors.txt.

Every #include of the sources under the floors' folders is resolved to the file of the tree that it
names (headers of the system and of other libraries resolve to nothing and are left alone); one that
names a file of a higher floor is an upward include. A CMake include folder (target_include_directories,
or the INCLUDES of uvo_add_fuzz_target) that reaches into another top folder by path is reported too,
and so is a link (target_link_libraries, or the LIBRARIES of uvo_add_test_program and
uvo_add_fuzz_target) of a target to one of a higher floor. A target stands on the highest floor of
its sources, or on that of the CMake file that defines it when it names none.
Those listed in scripts/floors_known.txt are known and pass; any other fails the check, and so does
a listed one that is gone, so that the list only shrinks (--shrink drops the gone ones from it).

    scripts/check_floors.py [--root DIR] [--all]
"""

import argparse
import collections
import os
import posixpath
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.hxx', '.inl', '.inc', '.ipp', '.c', '.cc', '.cpp', '.cxx')
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Two path segments name a component (tool/ostinel, plugin_windows/plugin): a name that several
# files end with resolves to the includer's own component first.
COMPONENT_DEPTH = 2


class TableError(Exception):
    pass


class Floors:
    """The table: floors in order with their folders, extra allowed edges, folders not checked."""

    def __init__(self, path):
        self.names = []
        self.folder_floor = {}
        self.allowed = set()
        self.outside = set()
        with open(path, encoding='utf-8') as table:
            for number, raw in enumerate(table, 1):
                line = raw.split('#', 1)[0].strip()
                if not line:
                    continue
                where = f'{path}:{number}'
                if line.startswith('floor '):
                    name, sep, folders = line[len('floor '):].partition(':')
                    name = name.strip()
                    if not sep or not name or name in self.names:
                        raise TableError(f'{where}: expected "floor <new name>: <folder> ..."')
                    for folder in folders.split():
                        folder = folder.strip('/')
                        if folder in self.folder_floor:
                            raise TableError(f'{where}: {folder} is on two floors')
                        self.folder_floor[folder] = len(self.names)
                    self.names.append(name)
                elif line.startswith('allow '):
                    pair = line.split()[1:]
                    if len(pair) != 2:
                        raise TableError(f'{where}: expected "allow <folder> <folder>"')
                    self.allowed.add((pair[0].strip('/'), pair[1].strip('/')))
                elif line.startswith('outside:'):
                    self.outside.update(f.strip('/') for f in line[len('outside:'):].split())
                else:
                    raise TableError(f'{where}: not a floor, allow or outside line')
        if not self.names:
            raise TableError(f'{path}: no floors')
        self.tops = {folder.split('/')[0] for folder in self.folder_floor}

    def floor_of(self, path):
        """The floor's index and the folder that places the file there, or None."""
        folder = path
        while folder:
            if folder in self.folder_floor:
                return self.folder_floor[folder], folder
            folder = posixpath.dirname(folder)
        return None

    def allows(self, includer, target):
        return any(under(includer, a) and under(target, b) for a, b in self.allowed)


def under(path, folder):
    return path == folder or path.startswith(folder + '/')


def top_of(path):
    return path.split('/', 1)[0]


def code_only(text):
    """The text with comments and string and character literals blanked, lines kept in place."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            end = text.find('\n', i)
            end = n if end < 0 else end
            out.append(' ' * (end - i))
            i = end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end]))
            i = end
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or
                                                                          text[i - 1] == '_')):
            delimiter = text[i + 2:text.find('(', i + 2)]
            end = text.find(')' + delimiter + '"', i)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end]))
            i = end
        elif c in '"\'':
            # A digit separator (1'000) is no literal.
            if c == "'" and i > 0 and text[i - 1].isdigit() and text[i + 1:i + 2].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (min(j, n) - i - 1) + (c if j < n and text[j] == c else ''))
            i = j + 1 if j < n and text[j] == c else j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def list_files(root):
    """Tracked files when root is a git checkout's top, else every file; build*/ left out."""
    files = None
    try:
        top = subprocess.run(['git', '-C', root, 'rev-parse', '--show-toplevel'], capture_output=True,
                             text=True, check=True).stdout.strip()
        if os.path.realpath(top) == os.path.realpath(root):
            listed = subprocess.run(['git', '-C', root, 'ls-files', '-z'], capture_output=True,
                                    text=True, check=True).stdout
            files = [f for f in listed.split('\0') if f and os.path.isfile(os.path.join(root, f))]
    except (OSError, subprocess.CalledProcessError):
        pass
    if files is None:
        files = []
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith('.') and
                                   not (folder == root and d.startswith('build')))
            relative = os.path.relpath(folder, root).replace(os.sep, '/')
            for name in names:
                files.append(name if relative == '.' else f'{relative}/{name}')
    return sorted(f for f in files if '/' in f and not top_of(f).startswith(('build', '.')))


class Include:
    def __init__(self, file, line, name, target, from_floor, to_floor):
        self.file, self.line, self.name, self.target = file, line, name, target
        self.from_floor, self.to_floor = from_floor, to_floor


class Target:
    def __init__(self, name, file, line):
        self.name, self.file, self.line = name, file, line
        self.sources = []


class Link:
    def __init__(self, file, line, name, linked, defined_in, from_floor, to_floor):
        self.file, self.line, self.name, self.linked, self.defined_in = file, line, name, linked, defined_in
        self.from_floor, self.to_floor = from_floor, to_floor


class Check:
    def __init__(self, root, floors):
        self.root = root
        self.floors = floors
        self.problems = []      # texts that fail the check whatever the known list says
        self.cross = collections.Counter()     # (includer's top folder, target's) -> includes
        self.upward = []        # Include
        self.reaches = []       # (file, line, folder reached)
        self.targets = {}       # name -> Target
        self.links = []         # (file, line, target, target linked)
        self.upward_links = []  # Link

    def read(self, path):
        with open(os.path.join(self.root, path), encoding='utf-8', errors='replace') as f:
            return f.read().splitlines()

    def run(self):
        files = list_files(self.root)
        placed = {}
        unplaced = set()
        for f in files:
            floor = self.floors.floor_of(f)
            if floor is not None:
                placed[f] = floor
            elif top_of(f) not in self.floors.outside:
                unplaced.add(top_of(f))
        for top in sorted(unplaced):
            self.problems.append(f'{top}/: on no floor; place it in scripts/floors.txt')
        sources = [f for f in placed if f.endswith(SOURCE_SUFFIXES)]
        index = collections.defaultdict(list)
        for f in sources:
            parts = f.split('/')
            for i in range(len(parts)):
                index['/'.join(parts[i:])].append(f)
        self.placed, self.index, self.sources = placed, index, set(sources)
        for f in sources:
            self.scan_source(f)
        for f in placed:
            if posixpath.basename(f) == 'CMakeLists.txt' or f.endswith('.cmake'):
                self.scan_cmake(f)
        self.check_links()

    def resolve(self, includer, quote, name):
        """The files of the tree that the include may name: one, several when ambiguous, or none."""
        if quote == '"':
            beside = posixpath.normpath(posixpath.join(posixpath.dirname(includer), name))
            if beside in self.sources:
                return [beside]
        name = posixpath.normpath(name)
        candidates = self.index.get(name, [])
        if len(candidates) <= 1:
            return candidates
        shared = {c: len(os.path.commonprefix([c.split('/'), includer.split('/')])) for c in candidates}
        best = max(shared.values())
        if best >= COMPONENT_DEPTH:
            return sorted(c for c in candidates if shared[c] == best)
        return sorted(candidates)

    def scan_source(self, f):
        from_floor = self.placed[f][0]
        for number, text in enumerate(self.read(f), 1):
            match = INCLUDE_LINE.match(text)
            if not match:
                continue
            quote, name = match.groups()
            targets = self.resolve(f, quote, name)
            if not targets:
                continue
            # Several files by that name and none in the includer's component: upward only when
            # each of them is, and a question when the floors they stand on disagree.
            upward = [t for t in targets if self.placed[t][0] > from_floor]
            if upward and len(upward) < len(targets):
                listed = ', '.join(targets)
                self.problems.append(f'{f}:{number}: includes {name}, which may name a file of its '
                                     f'floor or of a higher one ({listed}); name it by a longer path')
                continue
            target = min(targets, key=lambda t: self.placed[t][0])
            if top_of(target) != top_of(f):
                self.cross[(top_of(f), top_of(target))] += 1
            if upward and not self.floors.allows(f, target):
                self.upward.append(Include(f, number, name, target, from_floor, self.placed[target][0]))

    FUZZ_KEYWORDS = {'DIR', 'SOURCES', 'LIBRARIES', 'INCLUDES', 'SYSTEM_INCLUDES'}
    TID_KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'SYSTEM', 'BEFORE', 'AFTER'}
    ROOT_VARIABLE = re.compile(r'^\$\{(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}(/.*)?$')
    CURRENT_VARIABLE = re.compile(r'^\$\{(CMAKE_CURRENT_SOURCE_DIR|CMAKE_CURRENT_LIST_DIR)\}(/.*)?$')

    def cmake_calls(self, f):
        """Each command of a CMake file: name in lower case, line, arguments as (line, token)."""
        lines = [line.split('#', 1)[0] for line in self.read(f)]
        tokens = []     # (line, token) of the whole file, parentheses apart
        for number, text in enumerate(lines, 1):
            for token in re.findall(r'[()]|[^\s()]+', text):
                tokens.append((number, token))
        i = 0
        while i < len(tokens):
            number, token = tokens[i]
            if i + 1 < len(tokens) and tokens[i + 1][1] == '(' and token != '(':
                depth, j, arguments = 1, i + 2, []
                while j < len(tokens) and depth:
                    if tokens[j][1] == '(':
                        depth += 1
                    elif tokens[j][1] == ')':
                        depth -= 1
                    if depth:
                        arguments.append(tokens[j])
                    j += 1
                yield token.lower(), number, arguments
                i = j
            else:
                i += 1

    VARIABLE = re.compile(r'^\$\{(\w+)\}$')

    def scan_cmake(self, f):
        here = posixpath.dirname(f)
        lists = collections.defaultdict(list)   # the file's source lists, set(X ...) and list(APPEND X ...)
        for call, number, arguments in self.cmake_calls(f):
            tokens = [t.strip('"') for _, t in arguments]
            if call == 'set' and tokens:
                lists[tokens[0]] = self.expand(tokens[1:], lists)
            elif call == 'list' and len(tokens) > 1 and tokens[0] == 'APPEND':
                lists[tokens[1]] += self.expand(tokens[2:], lists)
            else:
                arguments = [(n, e) for n, t in arguments for e in self.expand([t.strip('"')], lists)]
            if call in ('target_include_directories', 'uvo_add_fuzz_target'):
                self.scan_include_folders(f, here, call, arguments[1:])
            if arguments and call in self.TARGET_CALLS:
                self.scan_target(f, here, call, number, arguments)

    def expand(self, tokens, lists):
        expanded = []
        for token in tokens:
            variable = self.VARIABLE.match(token)
            expanded += lists[variable.group(1)] if variable and variable.group(1) in lists else [token]
        return expanded

    TARGET_CALLS = {'add_library', 'add_executable', 'target_sources', 'target_link_libraries',
                    'uvo_add_test_program', 'uvo_add_fuzz_target'}
    DEFINITION_KEYWORDS = {'STATIC', 'SHARED', 'MODULE', 'OBJECT', 'INTERFACE', 'IMPORTED', 'ALIAS',
                           'GLOBAL', 'UNKNOWN', 'EXCLUDE_FROM_ALL', 'WIN32', 'MACOSX_BUNDLE', 'PUBLIC',
                           'PRIVATE'}
    LINK_KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'LINK_PUBLIC', 'LINK_PRIVATE',
                     'LINK_INTERFACE_LIBRARIES', 'debug', 'optimized', 'general'}
    PROGRAM_KEYWORDS = {'SOURCES', 'LIBRARIES'}

    def scan_target(self, f, here, call, number, arguments):
        name = arguments[0][1].strip('"')
        if '$' in name:
            return
        rest = [(n, t.strip('"')) for n, t in arguments[1:]]
        sources, libraries = [], []
        if call in ('uvo_add_test_program', 'uvo_add_fuzz_target'):
            keywords = self.FUZZ_KEYWORDS | self.PROGRAM_KEYWORDS
            keyword = None
            for n, token in rest:
                if token in keywords:
                    keyword = token
                elif keyword == 'SOURCES':
                    sources.append(token)
                elif keyword == 'LIBRARIES':
                    libraries.append((n, token))
        elif call == 'target_link_libraries':
            libraries = [(n, t) for n, t in rest if t not in self.LINK_KEYWORDS]
        else:
            sources = [t for _, t in rest if t not in self.DEFINITION_KEYWORDS]
        if call != 'target_link_libraries':
            target = self.targets.get(name)
            if target is None and call != 'target_sources':
                target = self.targets[name] = Target(name, f, number)
            if target is not None:
                paths = (self.tree_path(here, t) for t in sources)
                target.sources += [p for p in paths if p in self.placed]
        for n, linked in libraries:
            if '$' not in linked and '::' not in linked and not linked.startswith('-'):
                self.links.append((f, n, name, linked))

    def tree_path(self, here, token):
        """The path in the tree that a CMake file in folder here names, or None when it cannot tell."""
        from_root = self.ROOT_VARIABLE.match(token)
        from_here = self.CURRENT_VARIABLE.match(token)
        if from_root:
            return posixpath.normpath((from_root.group(2) or '/').lstrip('/'))
        if from_here:
            return posixpath.normpath(posixpath.join(here, (from_here.group(2) or '').lstrip('/')))
        if '$' in token or token.startswith('/'):
            return None
        return posixpath.normpath(posixpath.join(here, token))

    def target_floor(self, target):
        """The target's floor and the file that places it there."""
        places = target.sources or [target.file]
        return max(((self.placed[p][0], p) for p in places), key=lambda floor: floor[0])

    def check_links(self):
        for f, number, name, linked in self.links:
            if name not in self.targets or linked not in self.targets:
                continue
            (from_floor, source), (to_floor, target) = (self.target_floor(self.targets[name]),
                                                        self.target_floor(self.targets[linked]))
            if to_floor > from_floor and not self.floors.allows(source, target):
                self.upward_links.append(Link(f, number, name, linked, self.targets[linked].file,
                                              from_floor, to_floor))

    def scan_include_folders(self, f, here, call, arguments):
        keyword = 'INCLUDES' if call == 'target_include_directories' else None
        for number, token in arguments:
            token = token.strip('"')
            if call == 'uvo_add_fuzz_target' and token in self.FUZZ_KEYWORDS:
                keyword = token
                continue
            if keyword not in ('INCLUDES', 'SYSTEM_INCLUDES') or token in self.TID_KEYWORDS:
                continue
            folder = self.tree_path(here, token)
            if folder is not None and folder != '.' and top_of(folder) != top_of(f):
                self.reaches.append((f, number, folder))


def include_key(include):
    return ('include', include.file, include.name)


def reach_key(reach):
    return ('cmake', reach[0], reach[2])


def link_key(link):
    return ('link', link.file, link.linked)


def read_known(path):
    known = collections.Counter()
    if not path:
        return known
    with open(path, encoding='utf-8') as listing:
        for number, raw in enumerate(listing, 1):
            line = raw.split('#', 1)[0].split()
            if not line:
                continue
            if line[0] not in ('include', 'cmake', 'link') or len(line) not in (3, 4) or \
                    (len(line) == 4 and not line[3].isdigit()):
                raise TableError(f'{path}:{number}: expected "include <file> <header> [count]", '
                                 f'"cmake <file> <folder> [count]" or "link <file> <target> [count]"')
            known[tuple(line[:3])] += int(line[3]) if len(line) == 4 else 1
    return known


KNOWN_HEADER = """\
# Upward includes and links, and include folders reaching into another top folder, that are still
# in the tree (scripts/check_floors.py; floors in scripts/floors.txt). Later changes remove them;
# the check fails on any that is not listed here, and on a listed one that is gone: then drop its
# line (scripts/check_floors.py --shrink does). Never add a line.
#   include <file> <header as written> [count]
#   cmake <CMake file> <folder reached> [count]
#   link <CMake file> <target linked> [count]
"""


def write_known(path, entries):
    groups = collections.defaultdict(list)
    for key, count in entries.items():
        kind, file, _ = key
        groups[(kind, top_of(file))].append(key)
    with open(path, 'w', encoding='utf-8') as listing:
        listing.write(KNOWN_HEADER)
        for (kind, top), keys in sorted(groups.items()):
            title = {'cmake': f'CMake include folders in {top}', 'link': f'Upward links in {top}',
                     'include': f'Upward includes in {top}'}[kind]
            listing.write(f'\n# {title}\n')
            for key in sorted(keys):
                count = entries[key]
                listing.write(' '.join(key) + (f' {count}' if count != 1 else '') + '\n')


def describe(include, floors):
    return (f'{include.file}:{include.line}: includes {include.name} (floor {floors.names[include.to_floor]}'
            f' over floor {floors.names[include.from_floor]}: {include.target})')


def describe_reach(reach):
    file, line, folder = reach
    return f'{file}:{line}: include folder {folder} reaches into another top folder'


def describe_link(link, floors):
    return (f'{link.file}:{link.line}: {link.name} links {link.linked} (floor '
            f'{floors.names[link.to_floor]} over floor {floors.names[link.from_floor]}: {link.defined_in})')


def print_summary(check, out):
    pairs = {}
    for (a, b) in check.cross:
        pairs.setdefault(tuple(sorted((a, b))), None)
    up = collections.Counter((top_of(i.file), top_of(i.target)) for i in check.upward)
    print('Includes between top folders (A -> B / B -> A, upward ones in brackets):', file=out)
    rows = []
    for a, b in pairs:
        ab, ba = check.cross[(a, b)], check.cross[(b, a)]
        rows.append((-(ab + ba), a, b, ab, ba, up[(a, b)], up[(b, a)]))
    for _, a, b, ab, ba, uab, uba in sorted(rows):
        print(f'  {a} <-> {b}: {ab} / {ba} ({uab} / {uba})', file=out)
    within = sum(n for (a, b), n in up.items() if a == b)
    print(f'Upward includes: {len(check.upward)} ({within} within a top folder); '
          f'include folders reaching into another top folder: {len(check.reaches)}; '
          f'upward links: {len(check.upward_links)}', file=out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--root', default=os.path.dirname(HERE), help='the tree to check')
    parser.add_argument('--floors', default=os.path.join(HERE, 'floors.txt'), help='the table of floors')
    parser.add_argument('--known', default=os.path.join(HERE, 'floors_known.txt'),
                        help='the list of known upward includes ("" for none)')
    parser.add_argument('--all', action='store_true', help='print the known ones as well')
    parser.add_argument('--shrink', action='store_true', help='drop the gone ones from the known list')
    args = parser.parse_args(argv)
    try:
        floors = Floors(args.floors)
        known = read_known(args.known)
    except (TableError, OSError) as error:
        print(f'check_floors: {error}', file=sys.stderr)
        return 2
    check = Check(os.path.abspath(args.root), floors)
    check.run()

    found = collections.Counter()
    for include in check.upward:
        found[include_key(include)] += 1
    for reach in check.reaches:
        found[reach_key(reach)] += 1
    for link in check.upward_links:
        found[link_key(link)] += 1
    seen = collections.Counter()
    new = []
    for item, key, text in ([(i, include_key(i), describe(i, floors)) for i in check.upward] +
                            [(r, reach_key(r), describe_reach(r)) for r in check.reaches] +
                            [(k, link_key(k), describe_link(k, floors)) for k in check.upward_links]):
        seen[key] += 1
        if seen[key] > known[key]:
            new.append(text)
        elif args.all:
            print(f'{text} [known]')
    gone = {key: known[key] - found[key] for key in known if found[key] < known[key]}

    if args.shrink:
        if not args.known:
            print('check_floors: --shrink needs a known list', file=sys.stderr)
            return 2
        write_known(args.known, {key: min(count, found[key]) for key, count in known.items()
                                 if found[key]})
        print(f'check_floors: dropped {sum(gone.values())} gone entries from {args.known}')
        gone = {}

    print_summary(check, sys.stdout)
    print(f'Known entries: {sum(known.values())} in {len(known)} lines')
    for text in check.problems:
        print(text)
    for text in new:
        print(text)
    listing = os.path.relpath(args.known, args.root) if args.known else ''
    for key, count in sorted(gone.items()):
        print(f'{listing}: "{" ".join(key)}" is gone ({count} fewer); '
              f'drop it from the list (scripts/check_floors.py --shrink)')
    failed = bool(check.problems or new or gone)
    if failed:
        print(f'check_floors: FAILED: {len(check.problems)} problems, {len(new)} new upward includes, '
              f'links or include folders, {len(gone)} known entries gone')
    else:
        print('check_floors: passed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
