#!/usr/bin/env python3
"""Keeps the tree's own words: code, comments, tests, build files, scripts and READMEs speak for
themselves and never point at the documents the system was written from.

Every tracked text file is read line by line; a line that names such a document or a numbered
section of it ("Part 10.101", "as the Part says", "per the spec", "the specification") fails the
check with file and line. Words of the code that only look alike (a `Part` template parameter, a
format `spec`, "part of") pass.

    scripts/check_words.py [--root DIR]
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_floors import list_files  # noqa: E402

TEXT_SUFFIXES = ('.h', '.hh', '.hpp', '.hxx', '.inl', '.inc', '.ipp', '.c', '.cc', '.cpp', '.cxx', '.py', '.sh',
                 '.cmake', '.txt', '.md', '.json', '.xml', '.script', '.in', '.yml', '.yaml', '.toml')
TEXT_NAMES = ('CMakeLists.txt', 'README', 'run')
# The check and its own tests hold the words they look for.
SKIPPED = {'scripts/check_words.py', 'scripts/test/check_words_test.py'}

MENTION = re.compile('|'.join([
    r'\bParts? \d+(\.\d+)?\b',                                              # a numbered section
    r'\b(?:a|an|the|this|that|each|every|no|which|whose|its|one|another) Parts?\b',  # "the Part says"
    r'\bParts? (?:asks?|says?|gives?|wants?|requires?|describes?|leaves?)\b',
    r'\bper (?:the )?spec\b',
    r'\bthe spec\b',
    r'\bspecification\b',
    r'\bpiece-\d+',
]), re.IGNORECASE)
# "Part" is the document's word only with its capital letter; "the spec" and the rest in any case.
CAPITAL_ONLY = re.compile(r'Parts?\b')


def mentions(line):
    for match in MENTION.finditer(line):
        text = match.group(0)
        if 'art' in text.lower() and not CAPITAL_ONLY.search(text):
            continue
        yield text


def checked(path):
    name = os.path.basename(path)
    return path not in SKIPPED and (path.endswith(TEXT_SUFFIXES) or name in TEXT_NAMES)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--root', default=os.path.dirname(HERE), help='the tree to check')
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    problems = []
    files = 0
    for path in list_files(root):
        if not checked(path):
            continue
        files += 1
        try:
            with open(os.path.join(root, path), encoding='utf-8', errors='strict') as source:
                lines = source.read().split('\n')
        except (UnicodeDecodeError, OSError):
            continue
        for number, line in enumerate(lines, 1):
            for text in mentions(line):
                problems.append(f'{path}:{number}: "{text}" points at the documents the code was written from; '
                                f'say what the code does and why')
    for problem in problems:
        print(problem)
    if problems:
        print(f'check_words: FAILED: {len(problems)} mentions')
        return 1
    print(f'check_words: passed ({files} files)')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
