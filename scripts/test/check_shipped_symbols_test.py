#!/usr/bin/env python3
"""Which dynamic symbols scripts/check_shipped_symbols.py takes for test seams."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from check_shipped_symbols import is_seam  # noqa: E402


class IsSeamTest(unittest.TestCase):
    def test_symbols(self):
        # (symbol as nm -D -C shows it, a seam)
        cases = [
            ('SetProbeClockForTesting', True),
            ('pal::test::FailNextForTests(int)', True),
            ('SetInjectedFailure', True),
            ('pal_attach_test_hooks', True),
            ('QuindleTestHooks', True),
            ('OrnwickSetModalHook', True),
            ('uvo::SetClockfortesting(int)', True),
            ('std::__detail::_List_node_base::_M_hook(std::__detail::_List_node_base*)@GLIBCXX_3.4.15', False),
            ('std::__detail::_List_node_base::_M_unhook()', False),
            ('__cxa_throw@CXXABI_1.3', False),
            ('QuindleLoad', False),
            ('uvoGetObjectFactory', False),
        ]
        for symbol, seam in cases:
            with self.subTest(symbol):
                self.assertEqual(is_seam(symbol), seam)


if __name__ == '__main__':
    unittest.main()
