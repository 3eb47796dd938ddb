#!/usr/bin/env python3
"""Prints the length and the cyclomatic complexity of the functions of the C++ sources.

Lengths come from universal-ctags (the lines from a function's first to its last line),
complexities from pmccabe (the traditional McCabe figure: every case of a switch counts).

    scripts/function-sizes.py [--all] [--check] [--top N] [folders...]

Without folders it measures src/tools/ and src/edit/ against their limits: no function of
src/tools/ longer than 100 lines or more complex than 25, none of src/edit/ longer than 120 lines.
It prints every function over a limit (or, with --all, every function), then one summary line per
folder. --check exits with status 1 when a function is over a limit.
"""

import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# folder: (most lines, highest complexity or None)
LIMITS = {
    "src/tools": (100, 25),
    "src/edit": (120, None),
}


def sources(folder):
    path = os.path.join(ROOT, folder)
    out = []
    for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
        if name.endswith(".cpp"):
            out.append(os.path.join(folder, name))
    return out


def ctags_lengths(files):
    """{(file, first line): (name, lines)} for every function definition."""
    if not files:
        return {}
    cmd = ["ctags", "--languages=C++", "--kinds-C++=f", "--fields=+ne", "--extras=+q", "-o", "-"] + files
    text = subprocess.run(cmd, cwd=ROOT, capture_output=True, text=True, check=True).stdout
    out = {}
    for line in text.splitlines():
        parts = line.split("\t")
        if len(parts) < 4:
            continue
        fields = dict(p.split(":", 1) for p in parts[3:] if ":" in p)
        if "line" not in fields or "end" not in fields:
            continue
        name = parts[0]
        scope = fields.get("class") or fields.get("namespace") or ""
        if scope and "::" not in name and not scope.startswith("__anon"):
            name = scope + "::" + name
        first = int(fields["line"])
        key = (parts[1], first)
        # The qualified and the plain tag of one definition share a line; keep the longer name.
        if key not in out or len(name) > len(out[key][0]):
            out[key] = (name, int(fields["end"]) - first + 1)
    return out


def pmccabe_complexity(files):
    """{(file, first line): complexity}."""
    if not files:
        return {}
    text = subprocess.run(["pmccabe"] + files, cwd=ROOT, capture_output=True, text=True).stdout
    out = {}
    for line in text.splitlines():
        cols = line.split("\t")
        if len(cols) < 6:
            continue
        where = cols[5].split(":", 1)[0]
        path, _, rest = where.rpartition("(")
        try:
            first = int(rest.rstrip(")"))
        except ValueError:
            continue
        out[(path, first)] = int(cols[1])
    return out


def measure(folder):
    files = sources(folder)
    lengths = ctags_lengths(files)
    complexity = pmccabe_complexity(files)
    rows = []
    for (path, first), (name, lines) in lengths.items():
        # pmccabe starts a function at its name's line, as ctags does; a signature broken over
        # lines may differ by a line or two.
        cc = None
        for shift in (0, 1, -1, 2, -2):
            cc = complexity.get((path, first + shift))
            if cc is not None:
                break
        rows.append((path, first, name, lines, cc))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--all", action="store_true", help="print every function")
    parser.add_argument("--check", action="store_true", help="exit 1 when a function is over a limit")
    parser.add_argument("--top", type=int, default=0, help="also print the N longest and most complex")
    args = parser.parse_args()

    folders = args.folders or list(LIMITS)
    over_any = False
    for folder in folders:
        folder = folder.rstrip("/")
        max_lines, max_cc = LIMITS.get(folder, (None, None))
        rows = measure(folder)
        over = []
        for row in rows:
            _, _, _, lines, cc = row
            too_long = max_lines is not None and lines > max_lines
            too_complex = max_cc is not None and cc is not None and cc > max_cc
            if too_long or too_complex or args.all:
                over.append(row)
            if too_long or too_complex:
                over_any = True
        print(f"== {folder}: {len(rows)} functions; limits: lines {max_lines or '-'}, complexity {max_cc or '-'}")
        for path, first, name, lines, cc in sorted(over, key=lambda r: (-r[3], r[0])):
            print(f"{lines:5d} lines  cc {cc if cc is not None else '?':>3}  {path}:{first}  {name}")
        if args.top:
            print(f"-- longest {args.top}")
            for path, first, name, lines, cc in sorted(rows, key=lambda r: -r[3])[: args.top]:
                print(f"{lines:5d} lines  cc {cc if cc is not None else '?':>3}  {path}:{first}  {name}")
            print(f"-- most complex {args.top}")
            for path, first, name, lines, cc in sorted(rows, key=lambda r: -(r[4] or 0))[: args.top]:
                print(f"{lines:5d} lines  cc {cc if cc is not None else '?':>3}  {path}:{first}  {name}")
        longest = max((r[3] for r in rows), default=0)
        worst = max((r[4] or 0 for r in rows), default=0)
        count = sum(1 for r in rows if (max_lines and r[3] > max_lines) or (max_cc and (r[4] or 0) > max_cc))
        print(f"   longest {longest} lines, highest complexity {worst}, {count} over the limits")
    return 1 if args.check and over_any else 0


if __name__ == "__main__":
    sys.exit(main())
