#!/usr/bin/env python3
"""Checks that CTest starts every test from empty state folders of its own.

Runs the probe's CTest folder twice: first with its cases failing on purpose, which keeps their
folders (each named in the output, holding what the case wrote), then as usual, where every case
must find its folders empty although the first run left files behind, and cases run as tests of
their own must not see each other's. Then every test of the build must run through the launcher
with a state folder under the build tree.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys


def run_ctest(ctest, folder, fail):
    environment = dict(os.environ)
    environment.pop('TEST_STATE_PROBE_FAIL', None)
    if fail:
        environment['TEST_STATE_PROBE_FAIL'] = '1'
    # -j 1: the probe's cases run one after the other, so the second would see the first's files.
    return subprocess.run([ctest, '--test-dir', folder, '--output-on-failure', '-j', '1'], env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)


def listed_tests(ctest, folder):
    listing = subprocess.run([ctest, '--test-dir', folder, '--show-only=json-v1'], stdout=subprocess.PIPE,
                             text=True, check=True)
    return json.loads(listing.stdout).get('tests', [])


def environment_of(test):
    for prop in test.get('properties', []):
        if prop.get('name') == 'ENVIRONMENT':
            return dict(entry.split('=', 1) for entry in prop.get('value', []) if '=' in entry)
    return {}


def inside(path, root):
    path, root = os.path.realpath(path), os.path.realpath(root)
    return os.path.commonpath([path, root]) == root and path != root


# The launcher on its own: (case, environment, command, exit code, lines printed, whether the run's
# folder is kept). {run} in a line stands for the run's folder, {own} for one the test was given.
SHOW = 'echo "$PAL_REGISTRY_DIR"; echo "$XDG_CACHE_HOME"; echo "${UVO_TEST_STATE_DIR:-unset}"; echo "$LANG"'
LAUNCHER_CASES = [
    ('a passing run', {'LANG': 'C'}, SHOW, 0, ['{run}/registry', '{run}/cache', 'unset', 'C.UTF-8'], False),
    ('a variable of its own', {'UVO_TEST_OWN_STATE': 'PAL_REGISTRY_DIR LANG', 'PAL_REGISTRY_DIR': '{own}', 'LANG': 'C'},
     SHOW, 0, ['{own}', '{run}/cache', 'unset', 'C'], False),
    ('a failing run', {}, 'mkdir -p "$XDG_CACHE_HOME"; touch "$XDG_CACHE_HOME/left"; exit 3', 3, [], True),
    ('a run ended by a signal', {}, 'kill -s SEGV $$', -11, [], True),
]


def check_launcher(launcher, scratch):
    problems = []
    for title, extra, script, code, lines, kept in LAUNCHER_CASES:
        parent = os.path.join(scratch, title.replace(' ', '_'))
        own = os.path.join(scratch, 'own')
        environment = {k: v for k, v in os.environ.items() if k != 'UVO_TEST_OWN_STATE'}
        environment['UVO_TEST_STATE_DIR'] = parent
        environment.update({k: v.format(own=own) for k, v in extra.items()})
        result = subprocess.run(['sh', launcher, 'sh', '-c', script], env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, check=False)
        runs = [os.path.join(parent, name) for name in os.listdir(parent)] if os.path.isdir(parent) else []
        run = re.escape(parent) + r'/run\.[^/]+'
        printed = result.stdout.splitlines()
        expected = [re.escape(line).replace(re.escape('{run}'), run).replace(re.escape('{own}'), re.escape(own))
                    for line in lines]
        if result.returncode != code:
            problems.append(f'launcher, {title}: exit code {result.returncode}, not {code}')
        if len(printed) != len(expected) or not all(re.fullmatch(e, p) for e, p in zip(expected, printed)):
            problems.append(f'launcher, {title}: printed {printed}, not {lines}')
        if kept != (len(runs) == 1) or (kept and f'test state kept in {runs[0]}' not in result.stderr):
            problems.append(f'launcher, {title}: left {runs}, said {result.stderr!r}')
    without = dict(os.environ)
    for variable in ('UVO_TEST_STATE_DIR', 'PAL_REGISTRY_DIR', 'XDG_CACHE_HOME'):
        without.pop(variable, None)
    without['LANG'] = 'C'
    listing = subprocess.run(['sh', launcher, 'sh', '-c', SHOW], env=without, stdout=subprocess.PIPE, text=True,
                             check=False)
    if listing.returncode != 0 or listing.stdout.splitlines() != ['', '', 'unset', 'C']:
        problems.append(f'launcher without a state folder: changed the environment: {listing.stdout!r}')
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--ctest', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--probe', required=True)
    parser.add_argument('--launcher', required=True)
    args = parser.parse_args()
    # The check's own state folder, which its launcher removes.
    problems = check_launcher(args.launcher, os.environ['XDG_STATE_HOME'])

    probe_tests = listed_tests(args.ctest, args.probe)
    if not probe_tests:
        problems.append(f'no probe tests in {args.probe}')

    failed = run_ctest(args.ctest, args.probe, fail=True)
    kept = re.findall(r'^test state kept in (\S+)$', failed.stdout, re.MULTILINE)
    if failed.returncode == 0:
        problems.append('the probe passed although its cases were told to fail')
    if len(kept) != len(probe_tests):
        problems.append(f'{len(probe_tests)} failed tests kept {len(kept)} state folders:\n{failed.stdout}')
    for folder in kept:
        written = [name for _, _, names in os.walk(folder) for name in names]
        if not written:
            problems.append(f'{folder}: kept, but holds nothing the test wrote')

    try:
        passed = run_ctest(args.ctest, args.probe, fail=False)
        if passed.returncode != 0:
            problems.append(f'the probe failed after an earlier run left its files:\n{passed.stdout}')
        if 'test state kept in' in passed.stdout:
            problems.append(f'a passing run kept its state:\n{passed.stdout}')
    finally:
        for folder in kept:
            shutil.rmtree(folder, ignore_errors=True)

    for test in listed_tests(args.ctest, args.build):
        name = test.get('name', '?')
        command = test.get('command') or []
        # A program of a partial build stands for its cases unlisted; CTest fails it as not run.
        if name.endswith('_NOT_BUILT') and [os.path.basename(c) for c in command] in ([], [name]):
            continue
        if len(command) < 2 or os.path.realpath(command[1]) != os.path.realpath(args.launcher):
            problems.append(f'{name}: does not run through {args.launcher}: {command[:2]}')
        state = environment_of(test).get('UVO_TEST_STATE_DIR')
        if state is None or not inside(state, args.build):
            problems.append(f'{name}: its state folder {state} is not in the build tree')

    for problem in problems:
        print(problem, file=sys.stderr)
    print('FAILED' if problems else 'PASSED')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
