#!/usr/bin/env python3
"""Checks the include edges of src/ against the layer table (scripts/layers.txt).

Every `#include "folder/file.h"` of a file under src/ must name a file of the including file's own
layer or of a lower one. An upward include passes only when the table lists it as an exception with
a written reason. One line is printed per forbidden edge:

    src/mesh/kzmeshnode.cpp:12: includes "ui/kztreewidget.h": mesh (layer 5) may not include ui (layer 13)

Two more rules hold the layers true where includes alone cannot show it:
- a member of a class is defined in the folder that defines the class (a member defined elsewhere
  hides a call into that other folder from the include check);
- the largest include cycle, counted in components (a header and its source files count once), is
  at most the limit the table's [limits] section sets ("largest-cycle N"). The cycle's components
  are printed when it is too large.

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
# A class or struct definition (not a forward declaration): "class KZFoo : public KZBar", "struct KZFoo {".
CLASS_DEFINITION = re.compile(r'^\s*(?:template\s*<.*>\s*)?(?:class|struct)\s+([A-Za-z_]\w*)\s*(?:final\b\s*)?(?:[:{].*)?$')
# At the start of a line, the name being defined ends in "Class::member" before its parameter list.
MEMBER_NAME = re.compile(r'(?:^|[^\w:])([A-Za-z_]\w*)::(~?[A-Za-z_]\w*|operator\s*\S+?)\s*$')
# A static data member: "Type Class::member = ...;", "Type Class::member;" or "Type Class::member{...};".
STATIC_MEMBER = re.compile(r'^[A-Za-z_][\w:<>,\s*&]*[\s*&]([A-Za-z_]\w*)::([A-Za-z_]\w*)\s*(?:=|;|\{)')
# Lines that start a statement or a declaration other than a definition.
STATEMENT = re.compile(r'(?:return|if|else|for|while|switch|case|do|delete|throw|using|typedef|namespace|'
                       r'friend|emit)\b|Q_')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inl')
TOP_FILE_LAYER = 'main.cpp'
KNOWN_LIMITS = ('largest-cycle',)


class TableError(Exception):
    pass


def parse_table(path):
    """Returns (rank by folder, layer names in order, exceptions, limits by name).

    An exception is a dict with the including files and the included files (a trailing "/" names a
    whole folder), the reason, the table line, and whether it served any edge."""
    rank = {}
    layers = []
    exceptions = []
    limits = {}
    section = None
    current = None
    with open(path, encoding='utf-8') as table:
        for number, raw in enumerate(table, 1):
            line = raw.rstrip('\n')
            stripped = line.strip()
            if not stripped or stripped.startswith('#'):
                continue
            if stripped in ('[layers]', '[exceptions]', '[limits]'):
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
            elif section == '[limits]':
                parts = stripped.split()
                if len(parts) != 2 or parts[0] not in KNOWN_LIMITS or not parts[1].isdigit():
                    raise TableError(f'{path}:{number}: expected "<limit> <number>", one of: '
                                     + ', '.join(KNOWN_LIMITS))
                limits[parts[0]] = int(parts[1])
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
                raise TableError(f'{path}:{number}: text outside [layers], [limits] and [exceptions]')
    if not layers:
        raise TableError(f'{path}: no [layers] section')
    for exception in exceptions:
        if not exception['reason']:
            raise TableError(f'{path}:{exception["line"]}: the exception for '
                             f'{" ".join(exception["files"])} has no reason (indent the lines below it)')
    return rank, layers, exceptions, limits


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


def component_of(relative):
    """A header and its source files form one component: the path without its suffix."""
    return os.path.splitext(relative)[0]


def class_folders(texts):
    """The folders that define each class name (a class may be defined in a source file too)."""
    folders = {}
    for relative, lines in texts.items():
        for text in lines:
            match = CLASS_DEFINITION.match(text)
            if match and not text.rstrip().endswith(';'):
                folders.setdefault(match.group(1), set()).add(folder_of(relative))
    return folders


def defined_member(text):
    """(class, member) when the line starts the definition of a qualified name, else None."""
    if not text or text[0] in ' \t#/}{*' or STATEMENT.match(text):
        return None
    opening = text.find('(')
    if opening >= 0 and '=' not in text[:opening]:
        match = MEMBER_NAME.search(text[:opening])
        if match:
            return match.group(1), match.group(2).strip()
    match = STATIC_MEMBER.match(text)
    return (match.group(1), match.group(2)) if match else None


def foreign_members(texts, folders):
    """One line per member defined outside the folders that define its class."""
    failures = []
    for relative, lines in texts.items():
        folder = folder_of(relative)
        for number, text in enumerate(lines, 1):
            found = defined_member(text)
            if not found or found[0] not in folders or folder in folders[found[0]]:
                continue
            owners = ', '.join(sorted(folders[found[0]]))
            failures.append(f'src/{relative}:{number}: defines {found[0]}::{found[1]}, a member of a class '
                            f'of {owners}/: define it in {owners}/ (or make it a free function here)')
    return failures


def largest_cycle(edges):
    """The largest strongly connected set of components of the include graph (Tarjan, iterative)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    best = []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter
                    counter += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(edges.get(successor, ())))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1 and len(members) > len(best):
                    best = sorted(members)
    return best


def check(root, table_path):
    try:
        rank, layers, exceptions, limits = parse_table(table_path)
    except (OSError, TableError) as error:
        print(f'check-deps: {error}')
        return 2

    def describe(folder):
        return f'{folder} (layer {rank[folder] + 1})'

    src = os.path.join(root, 'src')
    texts = {}
    for directory, subdirectories, files in os.walk(src):
        subdirectories.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, src).replace(os.sep, '/')
                with open(path, encoding='utf-8', errors='replace') as source:
                    texts[relative] = source.read().splitlines()

    failures = []
    edges = {}
    for relative, lines in texts.items():
        shown = 'src/' + relative
        folder = relative if '/' not in relative else folder_of(relative)
        if folder not in rank:
            failures.append(f'{shown}:1: the folder "{folder}" is not in the layer table '
                            f'{os.path.relpath(table_path, root)}')
            continue
        for number, text in enumerate(lines, 1):
            match = INCLUDE.match(text)
            if not match or '/' not in match.group(1):
                continue  # generated forms (ui_*.h) and system-style local names
            target = match.group(1)
            if target in texts:
                edges.setdefault(component_of(relative), set()).add(component_of(target))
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
    forbidden_includes = len(failures)
    members = foreign_members(texts, class_folders(texts))
    failures += members

    cycle = largest_cycle(edges)
    limit = limits.get('largest-cycle')
    print(f'check-deps: {len(exceptions)} exception(s); largest include cycle: {len(cycle)} component(s)'
          + (f' (limit {limit})' if limit is not None else ''))
    if limit is not None and len(cycle) > limit:
        failures.append(f'check-deps: the largest include cycle has {len(cycle)} components, more than the '
                        f'limit {limit} of {os.path.relpath(table_path, root)}: '
                        + ' '.join('src/' + member for member in cycle))

    for failure in failures:
        print(failure)
    for exception in exceptions:
        if not exception['used']:
            print(f'{os.path.relpath(table_path, root)}:{exception["line"]}: warning: the exception '
                  f'for {" ".join(exception["files"])} serves no include any more; remove it')
    if forbidden_includes:
        print(f'check-deps: {forbidden_includes} forbidden include(s); the layers, lowest first: '
              + ' -> '.join(layers))
        print('check-deps: include only from your own or a lower layer, or reach the higher one '
              'through a seam (a signal, a host interface, a callback set at start-up)')
    if members:
        print(f'check-deps: {len(members)} member(s) defined outside the folder of their class')
    return 1 if failures else 0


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
