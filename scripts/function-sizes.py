#!/usr/bin/env python3
"""Prints the length and the cyclomatic complexity of the functions of the C++ sources.

Both figures are pmccabe's: the lines from a function's first to its last line, and the traditional
McCabe complexity (every case of a switch counts).

    scripts/function-sizes.py [--all] [--check] [--top N] [--function NAME ...] [folders...]

It measures the .cpp files of every folder of src/ (or of the folders given, each with its
subfolders) against the limits of the folder: no function longer than 150 lines or more complex
than 50 anywhere; none of src/tools/ longer than 100 lines or more complex than 25, none of
src/edit/ longer than 120 lines. A subfolder keeps the limits of the nearest folder listed. It
prints every function over a limit (or, with --all, every function), then one summary line per
folder. --function restricts the check to the functions of that name (qualified as printed).
--check exits with status 1 when a function is over a limit and is not one of the exceptions
below.
"""

import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# folder: (most lines, highest complexity); a folder takes the entry of its nearest listed ancestor.
LIMITS = {
    "src": (150, 50),
    "src/tools": (100, 25),
    "src/edit": (120, 50),
}

# Functions allowed over their folder's limits, each with its reason: at most three, and each one
# stays under the limits in every other way it is measured. (file, function) -> reason.
EXCEPTIONS = {
    ("src/widgets/kzstyledraw.cpp", "KZStyle::drawMenuItem"):
        "Paints a menu item in the style's drawing order inside one saved painter state: a "
        "separator, or the selected fill with its ripple, the icon column with the check "
        "indicator, the label with its shortcut, and the submenu arrow.",
}
MAX_EXCEPTIONS = 3


def limits_of(folder):
    path = folder
    while path:
        if path in LIMITS:
            return LIMITS[path]
        path = os.path.dirname(path)
    return LIMITS["src"]


def folders_under(folder):
    """The folder and its subfolders that hold .cpp files, sorted."""
    out = []
    for path, dirs, files in os.walk(os.path.join(ROOT, folder)):
        dirs.sort()
        if any(name.endswith(".cpp") for name in files):
            out.append(os.path.relpath(path, ROOT))
    return sorted(out)


def sources(folder):
    path = os.path.join(ROOT, folder)
    return [os.path.join(folder, name) for name in sorted(os.listdir(path)) if name.endswith(".cpp")]


def measure(files):
    """{file: [(first line, name, lines, complexity)]}, from one pmccabe run over all files."""
    out = {path: [] for path in files}
    if not files:
        return out
    # pmccabe warns on stderr about constructs it skips (a macro it cannot follow); its figures
    # for the functions it reads stand.
    text = subprocess.run(["pmccabe"] + files, cwd=ROOT, capture_output=True, text=True).stdout
    for line in text.splitlines():
        cols = line.split("\t")
        if len(cols) < 6:
            continue
        where, _, name = cols[5].partition(": ")
        path, _, rest = where.rpartition("(")
        try:
            first = int(rest.rstrip(")"))
            complexity = int(cols[1])
            lines = int(cols[4])
        except ValueError:
            continue
        name = name.replace("anonymous_namespace::", "")
        if path in out:
            out[path].append((first, name, lines, complexity))
    return out


def over_limits(lines, complexity, limits):
    max_lines, max_cc = limits
    return lines > max_lines or complexity > max_cc


def print_row(path, first, name, lines, cc, mark=""):
    print(f"{lines:5d} lines  cc {cc:>3}  {path}:{first}  {name}{mark}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--all", action="store_true", help="print every function")
    parser.add_argument("--check", action="store_true", help="exit 1 when a function is over a limit")
    parser.add_argument("--top", type=int, default=0, help="also print the N longest and most complex")
    parser.add_argument("--function", action="append", default=[], help="only the functions of this name")
    args = parser.parse_args()

    if len(EXCEPTIONS) > MAX_EXCEPTIONS:
        print(f"function-sizes: {len(EXCEPTIONS)} exceptions, at most {MAX_EXCEPTIONS} allowed", file=sys.stderr)
        return 1

    folders = []
    for folder in args.folders or ["src"]:
        folder = os.path.normpath(folder.rstrip("/"))
        if not os.path.isdir(os.path.join(ROOT, folder)):
            print(f"function-sizes: no folder {folder}", file=sys.stderr)
            return 1
        folders += [f for f in folders_under(folder) if f not in folders]
    files = [path for folder in folders for path in sources(folder)]
    measured = measure(files)
    wanted = set(args.function)

    failed = False
    for folder in folders:
        limits = limits_of(folder)
        rows = [(path, *row) for path in sources(folder) for row in measured[path]]
        if wanted:
            rows = [row for row in rows if row[2] in wanted]
        listed = []
        count = 0
        for row in rows:
            path, _, name, lines, cc = row
            over = over_limits(lines, cc, limits)
            excepted = over and (path, name) in EXCEPTIONS
            if over:
                count += 1
                failed = failed or not excepted
            if over or args.all:
                listed.append((row, " (exception)" if excepted else ""))
        print(f"== {folder}: {len(rows)} functions; limits: lines {limits[0]}, complexity {limits[1]}")
        for (path, first, name, lines, cc), mark in sorted(listed, key=lambda r: (-r[0][3], r[0][0])):
            print_row(path, first, name, lines, cc, mark)
        if args.top:
            print(f"-- longest {args.top}")
            for row in sorted(rows, key=lambda r: -r[3])[: args.top]:
                print_row(*row)
            print(f"-- most complex {args.top}")
            for row in sorted(rows, key=lambda r: -r[4])[: args.top]:
                print_row(*row)
        longest = max((r[3] for r in rows), default=0)
        worst = max((r[4] for r in rows), default=0)
        print(f"   longest {longest} lines, highest complexity {worst}, {count} over the limits")
    if wanted:
        found = {row[1] for rows in measured.values() for row in rows}
        for name in sorted(wanted - found):
            print(f"function-sizes: no function {name}", file=sys.stderr)
            failed = True
    return 1 if args.check and failed else 0


if __name__ == "__main__":
    sys.exit(main())
