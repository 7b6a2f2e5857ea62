#!/usr/bin/env python3
"""Runs scripts/check_result_codes.py on small trees made for each case."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(SCRIPTS, 'check_result_codes.py')

TABLES = {
    'platform/quindle/include/quindle/result_codes.h': '''
        #define QUINDLE_RESULT_CODES(X)                        \\
          X(kMerged, 0x00000048u, "kMerged")                   \\
          X(kErrNotSupported, 0x80000042u, "kErrNotSupported") \\
          X(kErrNotFound, 0x800000C5u, "kErrNotFound")
        ''',
    'platform/quindle/include/quindle/types.h': 'inline constexpr tERROR kOk = 0;\n',
    'component/uvo/include/component/uvo/rtl/result_codes.h': '''
        #define UVO_RESULT_CODES(X)               \\
          X(sOk, 0x00000000u, "No error")         \\
          X(eNotFound, 0x8000004Cu, "Not found")
        ''',
    'component/uvo/include/component/uvo/rtl/result.h': '''
        #define UVO_DECLARE_RESULT_CODE(name, code, text) inline constexpr result_t name = MakeResult(code);
        UVO_RESULT_CODES(UVO_DECLARE_RESULT_CODE)
        ''',
    'component/uvo/include/component/uvo/util/rtl_impl/remote/call_protocol.h':
        'inline constexpr result_t eRemoteCallFailed = MakeResult(0x80020224);\n',
}


class CheckResultCodesTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as folder:
            for path, text in {**TABLES, **files}.items():
                full = os.path.join(folder, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, 'w', encoding='utf-8') as f:
                    f.write(textwrap.dedent(text))
            result = subprocess.run([sys.executable, CHECK, '--root', folder], capture_output=True, text=True)
            return result.returncode, result.stdout + result.stderr

    def test_cases(self):
        # (what the case shows, files, passes, text the output holds)
        cases = [
            ('the tables alone pass', {}, True, 'passed'),
            ('a number cast to tERROR fails with its file and line',
             {'plugin/source/a.cpp': '// a\n\nreturn static_cast<tERROR>(0x80000777u);\n'},
             False, 'plugin/source/a.cpp:3: casts a number to tERROR'),
            ('a constant holding a table code as a number is a second name, named after its family',
             {'gui/source/b.cpp': 'namespace {\nconstexpr tERROR kNoRoom = 0x80000042;\n}\n'},
             False, 'gui/source/b.cpp:2: kNoRoom is a second name for 0x80000042 (quindle::kErrNotSupported)'),
            ('a uvo constant made of a number is a second name of the uvo code',
             {'gui/source/c.cpp': 'constexpr uvo::result_t kGone =\n    static_cast<uvo::result_t>(0x8000004Cu);\n'},
             False, 'gui/source/c.cpp:1: kGone is a second name for 0x8000004Cu (uvo::eNotFound)'),
            ('a constant holding a table name is a second name',
             {'gui/include/d.h': 'class C {\n  static constexpr tERROR kMissing = quindle::kErrNotFound;\n};\n'},
             False, 'gui/include/d.h:2: kMissing is a second name for 0x800000C5 (quindle::kErrNotFound)'),
            ('a #define of a table code is a second name',
             {'gui/include/e.h': '#define REMOTE_FAILED MakeResult(0x80020224)\n'},
             False, 'gui/include/e.h:1: REMOTE_FAILED is a second name for 0x80020224 (uvo::eRemoteCallFailed)'),
            ('a table code written as a cast number in an expression fails',
             {'agent/f.h': 'inline result_t F() { return static_cast<uvo::result_t>(0x8000004Cu); }\n'},
             False, 'agent/f.h:1: writes 0x8000004Cu as a number; use uvo::eNotFound'),
            ('a uvo code that the table does not hold, declared elsewhere, fails',
             {'gui/source/j.cpp': 'namespace {\ninline constexpr uvo::result_t eStale = uvo::MakeResult(0x80000999);\n}\n'},
             False, 'gui/source/j.cpp:2: eStale declares the uvo code 0x80000999 outside its table'),
            ('a uvo code declared in the result header beside the list fails',
             {'component/uvo/include/component/uvo/rtl/result.h':
                  'UVO_RESULT_CODES(UVO_DECLARE_RESULT_CODE)\n'
                  'inline constexpr result_t ePlatformGone = MakeResult(0x80010199);\n'},
             False, 'rtl/result.h:2: ePlatformGone declares the uvo code 0x80010199 outside its table'),
            ('a #define of a uvo code that the table does not hold fails',
             {'gui/include/k.h': '#define REMOTE_LOST static_cast<uvo::result_t>(0x80020999u)\n'},
             False, 'gui/include/k.h:1: REMOTE_LOST declares the uvo code 0x80020999u outside its table'),
            ('an unlisted uvo code written as a number in an expression fails',
             {'agent/l.h': 'inline result_t L() { return uvo::MakeResult(0x80000998); }\n'},
             False, 'agent/l.h:1: writes the uvo code 0x80000998 that no table holds'),
            ('codes of groups that are not uvo\'s and uvo successes pass',
             {'agent/m.h': 'inline constexpr uvo::result_t kExists = static_cast<uvo::result_t>(0xA6410005u);\n'
                           'inline constexpr uvo::result_t kNotQueried = 2;\n'
                           'inline constexpr result_t kMore = MakeResult(0x00000003);\n'},
             True, 'passed'),
            ('tests pin the numbers and pass',
             {'gui/test/g_test.cpp': 'constexpr tERROR kNoRoom = static_cast<tERROR>(0x80000042u);\n'},
             True, 'passed'),
            ('a test\'s constant that takes a table\'s name fails, whatever its number',
             {'gui/test/n_test.cpp': 'namespace {\nconstexpr tERROR kErrNotFound = static_cast<tERROR>(0x8000004Cu);\n}\n'},
             False, 'gui/test/n_test.cpp:2: kErrNotFound is defined again (0x800000C5 is quindle::kErrNotFound)'),
            ('a table code as a case label\'s number fails',
             {'gui/source/o.cpp': 'switch (static_cast<std::uint32_t>(error)) {\n  case 1u:\n  case 0x800000C5u:\n'
                                  '    return uvo::eNotFound;\n  case 0x27002:\n  case kErrNotFound:\n    break;\n}\n'},
             False, 'gui/source/o.cpp:3: writes 0x800000C5u as a number; use quindle::kErrNotFound'),
            ('comments and texts, numbers that are no code and successes pass',
             {'gui/source/h.cpp': '// static_cast<tERROR>(0x80000042)\n'
                                  'const char* kText = "static_cast<tERROR>(0x1)";\n'
                                  'constexpr tERROR kAnswer = 0x27002;\n'
                                  'constexpr tERROR kMergedToo = 0x48;\n'
                                  'constexpr std::uint32_t kFirst = 0x800000C5u;\n'},
             True, 'passed'),
            ('a result taken from a call is no second name',
             {'gui/source/i.cpp': 'const tERROR result = root->Create(kErrNotFound);\n'}, True, 'passed'),
        ]
        for what, files, passes, text in cases:
            with self.subTest(what):
                code, output = self.check(files)
                self.assertEqual(code == 0, passes, output)
                self.assertIn(text, output)


if __name__ == '__main__':
    unittest.main()
