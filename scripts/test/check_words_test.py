#!/usr/bin/env python3
"""Runs scripts/check_words.py on small trees made for each case."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(SCRIPTS, 'check_words.py')


class CheckWordsTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as folder:
            for path, text in files.items():
                full = os.path.join(folder, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, 'w', encoding='utf-8') as f:
                    f.write(text)
            result = subprocess.run([sys.executable, CHECK, '--root', folder], capture_output=True, text=True)
            return result.returncode, result.stdout + result.stderr

    def test_cases(self):
        # (what the case shows, files, passes, text the output holds)
        cases = [
            ('a numbered section in a comment fails with file and line',
             {'plugin/source/a.cpp': 'int a;\n// Part 10.101: the page sends its message.\n'},
             False, 'plugin/source/a.cpp:2: "Part 10.101"'),
            ('the document named in passing fails, in a header, a test, CMake and a README',
             {'include/b.h': '//   // hand-written members, if a Part asks for any\n',
              'gui/test/c_test.cpp': '// the result as the Part says\n',
              'gui/CMakeLists.txt': '# per the spec, one test a case\n',
              'gui/README.md': 'Built from the specification.\n'},
             False, 'check_words: FAILED: 4 mentions'),
            ('code words that only look alike pass',
             {'include/d.h': 'template <class Part, class Self>\nvoid CopyPart(Self& target);\n'
                             '// Part of the tag is no tag; one part of 3.\n'
                             'const FormatSpec& spec = field.spec;  // a spec of the field\n',
              'gui/README.md': 'A plain structure part is `PRODUCT_SETTINGS_PART(Part)`.\n'},
             True, 'check_words: passed'),
        ]
        for what, files, passes, text in cases:
            with self.subTest(what):
                code, output = self.check(files)
                self.assertEqual(code == 0, passes, output)
                self.assertIn(text, output)


if __name__ == '__main__':
    unittest.main()
