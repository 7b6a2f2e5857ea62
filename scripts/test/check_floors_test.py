#!/usr/bin/env python3
"""Runs scripts/check_floors.py on small trees made for each case, with the tree's own floors table."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(SCRIPTS, 'check_floors.py')

ROOT_TRACE = {'plugin_windows/plugin/root_trace/include/plugin/root_trace.h': '#pragma once\n'}


class Tree:
    def __init__(self, folder, files):
        self.folder = folder
        for path, text in files.items():
            self.write(path, text)

    def write(self, path, text):
        full = os.path.join(self.folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(textwrap.dedent(text))

    def check(self, *arguments, known=None):
        command = [sys.executable, CHECK, '--root', self.folder]
        if known is not None:
            self.write('known.txt', known)
        command += ['--known', os.path.join(self.folder, 'known.txt') if known is not None else '']
        result = subprocess.run(command + list(arguments), capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


class CheckFloorsTest(unittest.TestCase):
    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return Tree(folder.name, files)

    def test_includes(self):
        # (what the case shows, files, passes, text the output holds)
        cases = [
            ('an upward include fails with its file and line',
             {**ROOT_TRACE, 'ground/pal/source/a.cpp': '// a\n#include <plugin/root_trace.h>\n'},
             False, 'ground/pal/source/a.cpp:2: includes plugin/root_trace.h (floor plug-in over floor ground'),
            ('a downward include passes',
             {'ground/pal/include/pal/windows.h': '', 'plugin_windows/plugin/a.cpp': '#include <pal/windows.h>\n'},
             True, 'check_floors: passed'),
            ('an include of its own floor passes, across top folders',
             {'tool/t/include/t/t.h': '', 'platform/console/a.cpp': '#include "t/t.h"\n'},
             True, 'check_floors: passed'),
            ('headers of the system and other libraries are left alone',
             {'ground/pal/a.cpp': '#include <string.h>\n#include <openssl/evp.h>\n'},
             True, 'check_floors: passed'),
            ('a quoted include names the file beside the includer first',
             {**ROOT_TRACE, 'ground/pal/source/root_trace.h': '',
              'ground/pal/source/a.cpp': '#include "root_trace.h"\n'},
             True, 'check_floors: passed'),
            ('a quoted include that finds nothing beside it is looked up in the tree',
             {**ROOT_TRACE, 'ground/pal/source/a.cpp': '#include "plugin/root_trace.h"\n'},
             False, 'ground/pal/source/a.cpp:1: includes plugin/root_trace.h'),
            ('a quoted path relative to the includer is resolved from its folder',
             {**ROOT_TRACE, 'ground/pal/source/a.cpp':
                 '#include "../../../plugin_windows/plugin/root_trace/include/plugin/root_trace.h"\n'},
             False, 'ground/pal/source/a.cpp:1: includes ../../../plugin_windows'),
            ('a name that several files end with names the includer\'s own component first',
             {'ground/pal/include/util/x.h': '', 'plugin_windows/plugin/include/util/x.h': '',
              'ground/pal/source/a.cpp': '#include <util/x.h>\n'},
             True, 'check_floors: passed'),
            ('a name that may be of its floor or of a higher one is reported with both files',
             {'ground/pal/include/util/x.h': '', 'plugin_windows/plugin/include/util/x.h': '',
              'platform/console/a.cpp': '#include <util/x.h>\n'},
             False, 'platform/console/a.cpp:1: includes util/x.h, which may name a file of its floor or of '
                    'a higher one (ground/pal/include/util/x.h, plugin_windows/plugin/include/util/x.h)'),
            ('folders outside the floors are not checked',
             {**ROOT_TRACE, 'scripts/a.cpp': '#include <plugin/root_trace.h>\n',
              'build-asan/b.cpp': '#include <plugin/root_trace.h>\n'},
             True, 'check_floors: passed'),
            ('a top folder on no floor fails',
             {'newfolder/a.cpp': ''}, False, 'newfolder/: on no floor'),
        ]
        for what, files, passes, expected in cases:
            with self.subTest(what):
                status, output = self.tree(files).check()
                self.assertEqual(status, 0 if passes else 1, output)
                self.assertIn(expected, output)

    def test_include_folders(self):
        # (what the case shows, CMake file, its text, passes, text the output holds)
        cases = [
            ('an include folder in another top folder fails with its line',
             'platform/console/CMakeLists.txt',
             'add_library(c a.cpp)\ntarget_include_directories(c PUBLIC include\n'
             '  ${PROJECT_SOURCE_DIR}/plugin_windows/plugin/include)\n',
             False, 'platform/console/CMakeLists.txt:3: include folder plugin_windows/plugin/include '
                    'reaches into another top folder'),
            ('a relative path out of the top folder is a reach too',
             'platform/console/CMakeLists.txt',
             'target_include_directories(c PRIVATE ../../tool/t/source)\n',
             False, 'platform/console/CMakeLists.txt:1: include folder tool/t/source'),
            ('the include folders of a fuzz target count; its other arguments do not',
             'platform/console/CMakeLists.txt',
             'uvo_add_fuzz_target(f DIR ${PROJECT_SOURCE_DIR}/tool/t SOURCES ${PROJECT_SOURCE_DIR}/tool/t/f.cpp\n'
             '  INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/test ${PROJECT_SOURCE_DIR}/component/uvo/test)\n',
             False, 'platform/console/CMakeLists.txt:2: include folder component/uvo/test'),
            ('the sources and seed folder of a fuzz target are no include folders',
             'platform/console/CMakeLists.txt',
             'uvo_add_fuzz_target(f DIR ${PROJECT_SOURCE_DIR}/tool/t SOURCES ${PROJECT_SOURCE_DIR}/tool/t/f.cpp\n'
             '  LIBRARIES t INCLUDES test)\n',
             True, 'check_floors: passed'),
            ('folders of its own top folder pass',
             'platform/console/CMakeLists.txt',
             'target_include_directories(c PUBLIC include ${PROJECT_SOURCE_DIR}/platform/agent/include\n'
             '  # ${PROJECT_SOURCE_DIR}/tool/t/include\n  PRIVATE source $<BUILD_INTERFACE:x>)\n',
             True, 'check_floors: passed'),
        ]
        for what, path, text, passes, expected in cases:
            with self.subTest(what):
                status, output = self.tree({path: text}).check()
                self.assertEqual(status, 0 if passes else 1, output)
                self.assertIn(expected, output)

    def test_links(self):
        # (what the case shows, files, passes, text the output holds)
        plugin = {'plugin_windows/plugin/CMakeLists.txt': 'add_library(plugin_core OBJECT source/p.cpp)\n'
                                                          'add_library(plugin_headers INTERFACE)\n'}
        gui = {'agent_windows/tgbgui/CMakeLists.txt': 'add_library(tgbgui STATIC source/a.cpp)\n'}
        cases = [
            ('a test program of a lower floor linking a target of a higher one fails with file and line',
             {**plugin, 'agent_windows/tgbgui/CMakeLists.txt':
                 'uvo_add_test_program(tgbgui_tests\n  SOURCES test/a_test.cpp\n'
                 '  LIBRARIES tgbgui_test_support plugin_core)\n'},
             False, 'agent_windows/tgbgui/CMakeLists.txt:3: tgbgui_tests links plugin_core (floor plug-in over '
                    'floor gui-framework: plugin_windows/plugin/CMakeLists.txt)'),
            ('target_link_libraries counts, whatever its keywords',
             {**plugin, **gui, 'agent_windows/tgbgui/more.cmake':
                 'target_link_libraries(tgbgui PUBLIC pal\n  PRIVATE plugin_headers)\n'},
             False, 'agent_windows/tgbgui/more.cmake:2: tgbgui links plugin_headers (floor plug-in'),
            ('the libraries of a fuzz target count; its seeds folder does not',
             {**plugin, 'product_components_win/ui_common/CMakeLists.txt':
                 'uvo_add_fuzz_target(list_file DIR ${PROJECT_SOURCE_DIR}/plugin_windows/plugin\n'
                 '  SOURCES test/fuzz/f.cpp LIBRARIES ui_common plugin_core)\n'},
             False, 'product_components_win/ui_common/CMakeLists.txt:2: list_file links plugin_core'),
            ('a link down the floors passes',
             {**plugin, **gui,
              'plugin_windows/plugin/more.cmake': 'target_link_libraries(plugin_core PUBLIC tgbgui)\n'},
             True, 'check_floors: passed'),
            ('targets of no CMake file of the tree are left alone',
             {**gui, 'agent_windows/tgbgui/more.cmake':
                 'target_link_libraries(tgbgui PRIVATE OpenSSL::Crypto pthread $<TARGET_OBJECTS:x> -Wl,-z)\n'},
             True, 'check_floors: passed'),
            ('a target stands on the floor of its sources, not of the CMake file that defines it',
             {**gui, 'product_components_win/ui_common/CMakeLists.txt': 'add_library(ui_common STATIC u.cpp)\n',
              'agent_windows/tgbgui/factories/source/f.cpp': '',
              'agent_windows/tgbgui/more.cmake':
                  'add_library(tgbgui_factories STATIC factories/source/f.cpp)\n'
                  'target_link_libraries(tgbgui_factories PUBLIC tgbgui ui_common)\n'
                  'target_link_libraries(tgbgui PRIVATE tgbgui_factories)\n'},
             False, 'agent_windows/tgbgui/more.cmake:3: tgbgui links tgbgui_factories (floor agent-gui over '
                    'floor gui-framework'),
            ('sources named through a list of the same file place the target too',
             {**gui, 'agent_windows/tgbgui/factories/test/f_test.cpp': '',
              'product_components_win/ui_common/CMakeLists.txt': 'add_library(ui_common STATIC u.cpp)\n',
              'agent_windows/tgbgui/more.cmake':
                  'set(TESTS ${CMAKE_CURRENT_SOURCE_DIR}/factories/test/f_test.cpp)\n'
                  'uvo_add_test_program(factory_tests SOURCES ${TESTS} LIBRARIES tgbgui ui_common)\n'},
             True, 'check_floors: passed'),
        ]
        for what, files, passes, expected in cases:
            with self.subTest(what):
                tree = self.tree({'agent_windows/tgbgui/source/a.cpp': '',
                                  'plugin_windows/plugin/source/p.cpp': '', **files})
                status, output = tree.check()
                self.assertEqual(status, 0 if passes else 1, output)
                self.assertIn(expected, output)

    def test_known_list_only_shrinks(self):
        tree = self.tree({**ROOT_TRACE,
                          'ground/pal/a.cpp': '#include <plugin/root_trace.h>\n',
                          'ground/pal/CMakeLists.txt':
                              'add_library(p STATIC a.cpp)\n'
                              'target_include_directories(p PRIVATE ${PROJECT_SOURCE_DIR}/tool/t)\n'
                              'target_link_libraries(p PRIVATE t)\n',
                          'tool/t/CMakeLists.txt': 'add_library(t STATIC t.cpp)\n'})
        known = ('include ground/pal/a.cpp plugin/root_trace.h\n'
                 'cmake ground/pal/CMakeLists.txt tool/t\n'
                 'link ground/pal/CMakeLists.txt t\n')
        status, output = tree.check(known=known)
        self.assertEqual(status, 0, output)

        # The same header a second time is one more than the list holds.
        tree.write('ground/pal/a.cpp', '#include <plugin/root_trace.h>\n#include <plugin/root_trace.h>\n')
        status, output = tree.check(known=known)
        self.assertEqual(status, 1, output)
        self.assertIn('ground/pal/a.cpp:2: includes plugin/root_trace.h', output)
        self.assertNotIn('ground/pal/a.cpp:1:', output)
        status, output = tree.check(known=known.replace('root_trace.h\n', 'root_trace.h 2\n'))
        self.assertEqual(status, 0, output)

        # Gone from the tree: the listed line fails until the list drops it.
        tree.write('ground/pal/a.cpp', '')
        status, output = tree.check(known=known)
        self.assertEqual(status, 1, output)
        self.assertIn('"include ground/pal/a.cpp plugin/root_trace.h" is gone (1 fewer); drop it', output)
        status, output = tree.check('--shrink', known=known)
        self.assertEqual(status, 0, output)
        with open(os.path.join(tree.folder, 'known.txt'), encoding='utf-8') as f:
            entries = [line for line in f.read().splitlines() if line and not line.startswith('#')]
        self.assertEqual(entries, ['cmake ground/pal/CMakeLists.txt tool/t',
                                   'link ground/pal/CMakeLists.txt t'])

        # A listed link that is gone fails like an include.
        shrunk = 'cmake ground/pal/CMakeLists.txt tool/t\nlink ground/pal/CMakeLists.txt t\n'
        tree.write('ground/pal/CMakeLists.txt', 'add_library(p STATIC a.cpp)\n'
                                                'target_include_directories(p PRIVATE ${PROJECT_SOURCE_DIR}/tool/t)\n')
        status, output = tree.check(known=shrunk)
        self.assertEqual(status, 1, output)
        self.assertIn('"link ground/pal/CMakeLists.txt t" is gone', output)

        # Shrinking never records a new one.
        tree.write('ground/pal/b.cpp', '#include <plugin/root_trace.h>\n')
        status, output = tree.check('--shrink', known='')
        self.assertEqual(status, 1, output)
        self.assertIn('ground/pal/b.cpp:1: includes plugin/root_trace.h', output)

    def test_allowed_edge(self):
        tree = self.tree({'low/a.cpp': '#include <high/x.h>\n', 'low/b.cpp': '#include <high/x.h>\n',
                          'high/include/high/x.h': '',
                          'floors.txt': 'floor one: low\nfloor two: high\nallow low/a.cpp high/include\n'})
        status, output = tree.check('--floors', os.path.join(tree.folder, 'floors.txt'))
        self.assertEqual(status, 1, output)
        self.assertIn('low/b.cpp:1: includes high/x.h (floor two over floor one', output)
        self.assertNotIn('low/a.cpp', output)

    def test_summary_counts_each_way(self):
        tree = self.tree({**ROOT_TRACE, 'ground/pal/include/pal/w.h': '',
                          'ground/pal/a.cpp': '#include <plugin/root_trace.h>\n',
                          'plugin_windows/plugin/a.cpp': '#include <pal/w.h>\n#include <pal/w.h>\n',
                          'ground/thread_safety/a.cpp': '#include <pal/w.h>\n'})
        _, output = tree.check()
        self.assertIn('ground <-> plugin_windows: 1 / 2 (1 / 0)', output)
        self.assertNotIn('ground <-> ground', output)


if __name__ == '__main__':
    unittest.main()
