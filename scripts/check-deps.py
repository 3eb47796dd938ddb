#!/usr/bin/env python3
"""Checks the include edges of src/ against the layer table (scripts/layers.txt).

Every `#include "folder/file.h"` of a file under src/ must name a file of the including file's own
layer or of a lower one. An upward include passes only when the table lists it as an exception with
a written reason. One line is printed per forbidden edge:

    src/mesh/kzmeshnode.cpp:12: includes "ui/kztreewidget.h": mesh (layer 5) may not include ui (layer 13)

Usage: check-deps.py [--root DIR] [--table FILE]
  --root   the tree that holds src/ (default: the repository around this script)
  --table  the layer table (default: <root>/scripts/layers.txt)
Exit status: 0 when every edge is allowed, 1 when one is not, 2 when the table itself is faulty.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inl')
TOP_FILE_LAYER = 'main.cpp'


class TableError(Exception):
    pass


def parse_table(path):
    """Returns (rank by folder, layer names in order, exceptions).

    An exception is a dict with the including files and the included files (a trailing "/" names a
    whole folder), the reason, the table line, and whether it served any edge."""
    rank = {}
    layers = []
    exceptions = []
    section = None
    current = None
    with open(path, encoding='utf-8') as table:
        for number, raw in enumerate(table, 1):
            line = raw.rstrip('\n')
            stripped = line.strip()
            if not stripped or stripped.startswith('#'):
                continue
            if stripped in ('[layers]', '[exceptions]'):
                section = stripped
                current = None
                continue
            if section == '[layers]':
                names = stripped.split()
                for name in names:
                    if name in rank:
                        raise TableError(f'{path}:{number}: "{name}" is listed twice')
                    rank[name] = len(layers)
                layers.append(' '.join(names))
            elif section == '[exceptions]':
                if line[0] in ' \t':
                    if current is None:
                        raise TableError(f'{path}:{number}: a reason without an exception above it')
                    current['reason'] = (current['reason'] + ' ' + stripped).strip()
                    continue
                parts = stripped.split('->')
                if len(parts) != 2 or not parts[0].split() or not parts[1].split():
                    raise TableError(f'{path}:{number}: expected "<including files> -> <included '
                                     'files> ..." (a name ending in "/" stands for a folder)')
                current = {'files': parts[0].split(), 'targets': parts[1].split(), 'reason': '',
                           'line': number, 'used': False}
                exceptions.append(current)
            else:
                raise TableError(f'{path}:{number}: text outside [layers] and [exceptions]')
    if not layers:
        raise TableError(f'{path}: no [layers] section')
    for exception in exceptions:
        if not exception['reason']:
            raise TableError(f'{path}:{exception["line"]}: the exception for '
                             f'{" ".join(exception["files"])} has no reason (indent the lines below it)')
    return rank, layers, exceptions


def folder_of(relative):
    """The layer folder of a path relative to src/: its first component, or the file itself at the top."""
    return relative.split('/', 1)[0]


def matches(name, patterns):
    return any(name == pattern or (pattern.endswith('/') and name.startswith(pattern))
               for pattern in patterns)


def find_exception(exceptions, source, target):
    for exception in exceptions:
        if matches(source, exception['files']) and matches(target, exception['targets']):
            return exception
    return None


def check(root, table_path):
    try:
        rank, layers, exceptions = parse_table(table_path)
    except (OSError, TableError) as error:
        print(f'check-deps: {error}')
        return 2

    def describe(folder):
        return f'{folder} (layer {rank[folder] + 1})'

    src = os.path.join(root, 'src')
    failures = []
    for directory, subdirectories, files in os.walk(src):
        subdirectories.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src).replace(os.sep, '/')
            shown = 'src/' + relative
            folder = relative if '/' not in relative else folder_of(relative)
            if folder not in rank:
                failures.append(f'{shown}:1: the folder "{folder}" is not in the layer table '
                                f'{os.path.relpath(table_path, root)}')
                continue
            with open(path, encoding='utf-8', errors='replace') as source:
                for number, text in enumerate(source, 1):
                    match = INCLUDE.match(text)
                    if not match or '/' not in match.group(1):
                        continue  # generated forms (ui_*.h) and system-style local names
                    target = match.group(1)
                    target_folder = folder_of(target)
                    if target_folder not in rank:
                        if os.path.isdir(os.path.join(src, target_folder)):
                            failures.append(f'{shown}:{number}: includes "{target}": the folder '
                                            f'"{target_folder}" is not in the layer table')
                        continue  # a library header such as "opensubdiv/..."
                    if target_folder == folder or rank[target_folder] < rank[folder]:
                        continue
                    if rank[target_folder] == rank[folder]:
                        continue  # folders of one layer may include one another
                    exception = find_exception(exceptions, shown, target)
                    if exception:
                        exception['used'] = True
                        continue
                    failures.append(f'{shown}:{number}: includes "{target}": {describe(folder)} '
                                    f'may not include {describe(target_folder)}')
    for failure in failures:
        print(failure)
    for exception in exceptions:
        if not exception['used']:
            print(f'{os.path.relpath(table_path, root)}:{exception["line"]}: warning: the exception '
                  f'for {" ".join(exception["files"])} serves no include any more; remove it')
    if failures:
        print(f'check-deps: {len(failures)} forbidden include(s); the layers, lowest first: '
              + ' -> '.join(layers))
        print('check-deps: include only from your own or a lower layer, or reach the higher one '
              'through a seam (a signal, a host interface, a callback set at start-up)')
        return 1
    return 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description='Checks the include layers of src/.')
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('--table')
    arguments = parser.parse_args()
    table = arguments.table or os.path.join(arguments.root, 'scripts', 'layers.txt')
    return check(arguments.root, table)


if __name__ == '__main__':
    sys.exit(main())
