#!/usr/bin/env python3
"""Feeds scripts/check-deps.py a small fake tree with one allowed and one forbidden include."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), '..', '..', 'scripts', 'check-deps.py')

LAYERS = '[layers]\nlow\npeer other\nhigh\nmain.cpp\n'


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as file:
        file.write(text)


class CheckDepsTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = self.directory.name
        write(self.root, 'src/low/a.h', '#pragma once\n')
        write(self.root, 'src/high/b.h', '#pragma once\n#include "low/a.h"\n')  # downward: allowed
        write(self.root, 'src/low/a.cpp', '#include "low/a.h"\n\n#include "high/b.h"\n')  # upward
        write(self.root, 'src/peer/p.cpp', '#include "other/o.h"\n')  # same layer: allowed
        write(self.root, 'src/other/o.h', '#pragma once\n#include <QString>\n#include "ui_form.h"\n')
        write(self.root, 'src/main.cpp', '#include "high/b.h"\n')

    def tearDown(self):
        self.directory.cleanup()

    def run_checker(self, table):
        write(self.root, 'scripts/layers.txt', table)
        result = subprocess.run([sys.executable, CHECKER, '--root', self.root],
                                capture_output=True, text=True)
        return result.returncode, result.stdout

    def test_upward_include_fails_with_one_line_naming_file_line_target_and_rule(self):
        code, output = self.run_checker(LAYERS)
        self.assertEqual(code, 1, output)
        failures = [line for line in output.splitlines() if line.startswith('src/')]
        self.assertEqual(failures, ['src/low/a.cpp:3: includes "high/b.h": low (layer 1) '
                                    'may not include high (layer 3)'])

    def test_listed_exception_with_reason_allows_the_edge(self):
        code, output = self.run_checker(
            LAYERS + '[exceptions]\nsrc/low/a.cpp -> high/b.h\n    why it has to call up\n')
        self.assertEqual(code, 0, output)

    def test_folder_exception_covers_the_folder_only_for_that_file(self):
        write(self.root, 'src/low/c.cpp', '#include "high/b.h"\n')
        code, output = self.run_checker(
            LAYERS + '[exceptions]\nsrc/low/a.cpp -> high/\n    why it has to call up\n')
        self.assertEqual(code, 1, output)
        self.assertIn('src/low/c.cpp:1: includes "high/b.h"', output)
        self.assertNotIn('src/low/a.cpp', output)

    def test_folder_of_including_files_may_share_one_exception(self):
        write(self.root, 'src/low/c.cpp', '#include "high/b.h"\n')
        write(self.root, 'src/peer/d.cpp', '#include "high/b.h"\n')
        code, output = self.run_checker(
            LAYERS + '[exceptions]\nsrc/low/ -> high/b.h\n    why the low layer calls up\n')
        self.assertEqual(code, 1, output)
        failures = [line for line in output.splitlines() if line.startswith('src/')]
        self.assertEqual(failures, ['src/peer/d.cpp:1: includes "high/b.h": peer (layer 2) '
                                    'may not include high (layer 3)'])

    def test_exception_without_reason_is_refused(self):
        code, output = self.run_checker(LAYERS + '[exceptions]\nsrc/low/a.cpp -> high/b.h\n')
        self.assertEqual(code, 2, output)
        self.assertIn('has no reason', output)

    def test_unused_exception_is_reported(self):
        write(self.root, 'src/low/a.cpp', '#include "low/a.h"\n')
        code, output = self.run_checker(
            LAYERS + '[exceptions]\nsrc/low/a.cpp -> high/b.h\n    no longer needed\n')
        self.assertEqual(code, 0, output)
        self.assertIn('serves no include any more', output)

    def test_folder_missing_from_the_table_fails(self):
        write(self.root, 'src/stray/s.cpp', '#include "low/a.h"\n')
        code, output = self.run_checker(LAYERS)
        self.assertEqual(code, 1, output)
        self.assertIn('src/stray/s.cpp:1: the folder "stray" is not in the layer table', output)


if __name__ == '__main__':
    unittest.main()
