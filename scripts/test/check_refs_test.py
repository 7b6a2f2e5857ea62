#!/usr/bin/env python3
"""Runs scripts/check_refs.py on small trees made for each case."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(SCRIPTS, 'check_refs.py')


class CheckRefsTest(unittest.TestCase):
    def check(self, files, allowed=None):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for path, text in files.items():
            full = os.path.join(folder.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as f:
                f.write(textwrap.dedent(text))
        listing = ''
        if allowed is not None:
            listing = os.path.join(folder.name, 'allowed.txt')
            with open(listing, 'w', encoding='utf-8') as f:
                f.write(allowed)
        result = subprocess.run([sys.executable, CHECK, '--root', folder.name, '--allowed', listing],
                                capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def test_calls(self):
        # (what the case shows, files, allowed list or None, passes, text the output holds)
        cases = [
            ('a planted bare Release through a pointer fails with file and line',
             {'plugin_windows/plugin/source/a.cpp': 'void f(I* i) {\n  i->Release();\n}\n'}, None,
             False, 'plugin_windows/plugin/source/a.cpp:2: bare ->Release() outside a holder'),
            ('a bare AddRef on an object fails',
             {'component/uvo/source/a.cpp': 'void f(I& i) { i . AddRef ( ); }\n'}, None,
             False, 'component/uvo/source/a.cpp:1: bare .AddRef()'),
            ('a call through a holder or a member of the same name with arguments passes',
             {'component/uvo/source/a.cpp': 'void f() { held.reset(); lock.Release(1); Release(2); }\n'},
             None, True, 'check_refs: passed'),
            ('an unqualified call on the object itself fails, the line of the name counting',
             {'component/uvo/source/a.cpp': 'void T::Drop() {\n  if (last)\n    Release();\n}\n'},
             None, False, 'component/uvo/source/a.cpp:3: bare Release() outside a holder'),
            ('an unqualified call after a statement word or in an expression fails',
             {'tool/a/a.h': 'int f() { return AddRef(); }\nbool g() { return x && Release() == 0; }\n'
                            'void h() { [this] { AddRef(); }(); }\n'},
             None, False, 'check_refs: 3 bare reference calls in 1 files'),
            ('declarations, definitions and a base\'s own call are no calls',
             {'tool/a/a.h': 'struct T : B {\n  virtual std::int32_t AddRef() = 0;\n  void Release() noexcept;\n'
                            '  BYTE* Release();\n  Ref<T> AddRef();\n  const T& Release();\n};\n'
                            'int T::AddRef() { return B::AddRef(); }\nT::~T() {}\n'},
             None, True, 'check_refs: passed'),
            ('comments and literals are no calls',
             {'tool/a/a.cpp': '// i->Release();\n/* i->AddRef();\n*/ auto s = "i->Release()";\n'
                              'char c = \'"\'; int n = 1\'000; auto r = R"x(i->AddRef())x";\n'},
             None, True, 'check_refs: passed'),
            ('a call after a literal on the same line is still found',
             {'tool/a/a.cpp': 'f("x\\"y"); i->Release();\n'}, None, False, 'tool/a/a.cpp:1: bare'),
            ('tests and benchmarks are not checked',
             {'tool/a/test/a_test.cpp': 'i->Release();\n', 'bench/b.cpp': 'i->AddRef();\n'}, None,
             True, 'check_refs: passed'),
            ('calls a line allows pass',
             {'tool/a/a.h': 'i->AddRef();\ni->Release();\n'}, 'tool/a/a.h 2 the holder itself\n',
             True, 'check_refs: passed'),
            ('one call more than the line allows fails with every call of the file',
             {'tool/a/a.h': 'i->AddRef();\ni->Release();\n'}, 'tool/a/a.h 1 the holder itself\n',
             False, 'tool/a/a.h:2: bare ->Release() outside a holder (2 bare calls, 1 allowed)'),
            ('a line allowing more calls than the file has fails, so the list stays exact',
             {'tool/a/a.h': 'i->AddRef();\n'}, '# why\ntool/a/a.h 2 the holder itself\n',
             False, 'tool/a/a.h has 1 bare calls, 2 listed'),
            ('a line without its reason is refused',
             {'tool/a/a.h': 'i->AddRef();\n'}, 'tool/a/a.h 1\n', False, 'expected "<file> <count> <reason>"'),
        ]
        for what, files, allowed, passes, text in cases:
            with self.subTest(what):
                code, output = self.check(files, allowed)
                self.assertEqual(code == 0, passes, output)
                self.assertIn(text, output)


if __name__ == '__main__':
    unittest.main()
