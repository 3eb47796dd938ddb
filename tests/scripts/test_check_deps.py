#!/usr/bin/env python3
"""Feeds scripts/check-deps.py small fake trees: forbidden includes, members defined outside the
folder of their class, and include cycles larger than the table's limit."""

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


# Trees that break or keep the member and cycle rules. Each row: name, files written over the base
# tree (a text of None deletes the file), the table, the expected exit status and the lines the
# output must hold.
MEMBER_CLASS = 'src/low/thing.h', ('#pragma once\nclass Thing : public Base\n{\npublic:\n    int size() const;\n'
                                   '    double ratio() const;\n    static int count;\n};\n')
CYCLE_FILES = {
    'src/low/a.h': '#pragma once\n#include "low/c.h"\n',
    'src/low/b.h': '#pragma once\n',
    'src/low/b.cpp': '#include "low/b.h"\n#include "low/a.h"\n',
    'src/low/c.h': '#pragma once\n',
    'src/low/c.cpp': '#include "low/c.h"\n#include "low/b.h"\n',
    'src/low/a.cpp': '#include "low/a.h"\n',
}
RULE_CASES = [
    ('member defined in another folder fails',
     dict([MEMBER_CLASS, ('src/high/thingsize.cpp', '#include "low/thing.h"\n\nint Thing::size() const\n{\n    return 0;\n}\n'
                                                    'double Thing::ratio() const\n{\n    return 0.0;\n}\n')]),
     LAYERS + '[exceptions]\nsrc/low/a.cpp -> high/b.h\n    why\n', 1,
     ['src/high/thingsize.cpp:3: defines Thing::size, a member of a class of low/',
      'src/high/thingsize.cpp:7: defines Thing::ratio, a member of a class of low/',
      'check-deps: 2 member(s) defined outside the folder of their class']),
    ('static data member defined in another folder fails',
     dict([MEMBER_CLASS, ('src/high/thingcount.cpp', '#include "low/thing.h"\nint Thing::count = 0;\n')]),
     LAYERS + '[exceptions]\nsrc/low/a.cpp -> high/b.h\n    why\n', 1,
     ['src/high/thingcount.cpp:2: defines Thing::count, a member of a class of low/']),
    ('member defined beside its class passes, and so do calls and forward declarations elsewhere',
     dict([MEMBER_CLASS,
           ('src/low/thing.cpp', '#include "low/thing.h"\nint Thing::count = 0;\n\nint\nThing::size() const\n{\n    return count;\n}\n'),
           ('src/high/user.cpp', '#include "low/thing.h"\nclass Thing;\nint useThing()\n{\n    return Thing::count + Thing().size();\n}\n')]),
     LAYERS + '[exceptions]\nsrc/low/a.cpp -> high/b.h\n    why\n', 0, []),
    ('cycle above the limit fails and names its components',
     CYCLE_FILES, LAYERS + '[limits]\nlargest-cycle 2\n[exceptions]\nsrc/low/a.cpp -> high/b.h\n    why\n', 1,
     ['largest include cycle: 3 component(s) (limit 2)',
      'check-deps: the largest include cycle has 3 components, more than the limit 2 of scripts/layers.txt: '
      'src/low/a src/low/b src/low/c']),
    ('cycle at the limit passes',
     CYCLE_FILES, LAYERS + '[limits]\nlargest-cycle 3\n[exceptions]\nsrc/low/a.cpp -> high/b.h\n    why\n', 0,
     ['largest include cycle: 3 component(s) (limit 3)']),
    ('an upward include that closes a loop is a cycle',
     {}, LAYERS + '[limits]\nlargest-cycle 1\n[exceptions]\nsrc/low/a.cpp -> high/b.h\n    why\n', 1,
     ['the largest include cycle has 2 components, more than the limit 1 of scripts/layers.txt: '
      'src/high/b src/low/a']),
    ('a header and its own source are one component, no cycle',
     {'src/low/a.cpp': '#include "low/a.h"\n'}, LAYERS + '[limits]\nlargest-cycle 0\n', 0,
     ['largest include cycle: 0 component(s) (limit 0)']),
    ('an unknown limit is a faulty table',
     {}, LAYERS + '[limits]\nlargest-loop 3\n', 2, ['expected "<limit> <number>"']),
]


class CheckDepsRulesTest(unittest.TestCase):
    def test_rules(self):
        for name, files, table, expected_code, expected_lines in RULE_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write(root, 'src/low/a.h', '#pragma once\n')
                write(root, 'src/high/b.h', '#pragma once\n#include "low/a.h"\n')
                write(root, 'src/low/a.cpp', '#include "low/a.h"\n#include "high/b.h"\n')
                for relative, text in files.items():
                    write(root, relative, text)
                write(root, 'scripts/layers.txt', table)
                result = subprocess.run([sys.executable, CHECKER, '--root', root],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, expected_code, result.stdout)
                for line in expected_lines:
                    self.assertIn(line, result.stdout)


if __name__ == '__main__':
    unittest.main()
