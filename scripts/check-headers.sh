#!/usr/bin/env bash
# Checks that every header of src/ includes what it uses: each one is compiled on its own
# (syntax only), with the library's include folders and definitions but without the library's
# precompiled header that would otherwise bring Qt and the standard library in unseen. Prints the
# first errors of each header that fails and fails when any does. A header that passed is checked
# again only when it or a file it includes has changed since (the record is kept in
# <build>/check-headers).
#
# Speed: most of a header's cost is the Qt it includes, so a run may start with more than the
# header alone, as long as that is something the header includes anyway (its files are found by a
# preprocessor run first): a chain of headers each included by the next, checked in one run, and
# a few precompiled Qt headers that many headers include. This hides nothing when a header keeps
# its includes in one block at its top: its declarations see exactly the files they would see on
# their own, and every header it includes is checked on its own too (Qt's own headers include what
# they use, so their order does not matter). A header with code between its includes starts its
# run. When a run fails, each of its headers is compiled alone, to tell the fault against its own.
#   scripts/check-headers.sh                 headers of src/, flags from build/test
#   KZ_HEADER_BUILD=<folder> scripts/check-headers.sh   another configured build folder
#   KZ_JOBS=2 scripts/check-headers.sh       limit the parallel compiler runs (default: all cores)
#   scripts/check-headers.sh src/mesh/kzpickstruct.h ...   only these headers (always checked)
# Needs the build folder's compile_commands.json and its generated ui_*.h (run after the build).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${KZ_HEADER_BUILD:-build/test}"
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "check-headers: $BUILD/compile_commands.json is missing; configure and build first" >&2
  exit 2
fi
exec python3 - "$BUILD" "${KZ_JOBS:-$(nproc)}" "$@" <<'EOF'
import atexit, concurrent.futures, json, os, re, shlex, shutil, subprocess, sys, tempfile

build, jobs, only = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
src = os.path.join(os.getcwd(), "src")
state = os.path.join(build, "check-headers")
os.makedirs(state, exist_ok=True)
work = tempfile.mkdtemp(prefix="kz-check-headers-")
atexit.register(shutil.rmtree, work, True)
pool = concurrent.futures.ThreadPoolExecutor(max(1, jobs))


def run_all(function, items):
    return list(pool.map(function, items))


def compiler_flags():
    """The compiler and the library's definitions and include folders, without the -include of
    its precompiled header (the sanitizer lane's copy of the library is left out)."""
    compiler, flags, seen = None, [], set()
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        if not entry["file"].startswith(src + "/") and "/kzcore_autogen/" not in entry["file"]:
            continue
        if any("_lane" in a for a in args):
            continue
        compiler = compiler or args[0]
        i = 0
        while i < len(args):
            a, option = args[i], None
            if a == "-isystem" and i + 1 < len(args):
                option = (a, args[i + 1])
                i += 1
            elif a.startswith("-D") or a.startswith("-std=") or a == "-fPIC":
                option = (a,)
            elif a.startswith("-I"):
                option = ("-I", a[2:])
            i += 1
            if not option or option in seen:
                continue
            seen.add(option)
            if len(option) == 2 and not os.path.isdir(option[1]):
                continue
            flags.extend([option[0] + option[1]] if option[0] == "-I" else option)
    return [compiler or "c++"] + flags


FLAGS = compiler_flags()
CXX, OPTIONS = FLAGS[0], FLAGS[1:] + ["-w"]

# Other options than those of the last run: every record is stale.
flag_record = os.path.join(state, "flags")
old = open(flag_record).read() if os.path.exists(flag_record) else None
if old != "\n".join(FLAGS) + "\n":
    for name in os.listdir(state):
        os.remove(os.path.join(state, name))
    with open(flag_record, "w") as f:
        f.write("\n".join(FLAGS) + "\n")

if only:
    headers = [h[len("src/"):] if h.startswith("src/") else h for h in only]
else:
    headers = sorted(os.path.relpath(os.path.join(d, n), src)
                     for d, _, names in os.walk(src) for n in names if n.endswith(".h"))

mtimes = {}
def mtime(path):
    if path not in mtimes:
        try:
            mtimes[path] = os.stat(path).st_mtime
        except OSError:
            mtimes[path] = float("inf")
    return mtimes[path]

def record_path(header):
    return os.path.join(state, header.replace("/", "_") + ".d")

def read_deps(path):
    text = open(path).read().replace("\\\n", " ")
    return [d for d in text.split(":", 1)[-1].split() if d != "-"]

stale = []
for header in headers:
    record = record_path(header)
    if not only and os.path.exists(record):
        deps = read_deps(record)
        if deps and all(mtime(d) <= mtime(record) for d in deps + [os.path.join(src, header)]):
            continue
    stale.append(header)


def compile_text(text, extra):
    """Runs the compiler on text given as a source of its own; returns (passed, output)."""
    done = subprocess.run([CXX] + extra + ["-x", "c++", "-"] + OPTIONS, input=text.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode == 0, done.stdout.decode(errors="replace")


def files_of(text, name):
    """The files a source of its own includes (a preprocessor run), or None when it fails."""
    path = os.path.join(work, name + ".d")
    passed, _ = compile_text(text, ["-M", "-MF", path, "-MT", "x"])
    return set(read_deps(path)) if passed else None


def includes_in_one_block(header):
    """True when nothing but comments, blank lines and #pragma once comes before the header's
    last #include."""
    lines, in_comment, code_seen = [], False, False
    for line in open(os.path.join(src, header), encoding="utf-8", errors="replace"):
        text = line.strip()
        if in_comment:
            in_comment = "*/" not in text
            continue
        if text.startswith("/*"):
            in_comment = "*/" not in text
            continue
        if not text or text.startswith("//") or text == "#pragma once":
            continue
        if re.match(r"#\s*include\b", text):
            if code_seen:
                return False
            continue
        code_seen = True
    return True


def angle_includes(header):
    found = set()
    for line in open(os.path.join(src, header), encoding="utf-8", errors="replace"):
        m = re.match(r"\s*#\s*include\s*<([^>]+)>", line)
        if m:
            found.add(m.group(1))
    return found


# What each stale header includes (its own path among them), as the compiler names the files. A
# header of src/ is read as text: itself, what its quoted includes include, and what each Qt or
# standard header it names includes (one preprocessor run a name). A header with conditions or
# macros of its own, or one that includes such a header, gets a preprocessor run of its own.
include_dirs = [f[2:] for f in FLAGS if f.startswith("-I")]
scans = {}
def scan(path):
    """(quoted includes found, angle-bracket names, plain) of a file; plain when it has no
    condition or macro directive and every quoted include is found."""
    if path not in scans:
        quoted, angle, plain = [], [], True
        for line in open(path, encoding="utf-8", errors="replace"):
            if re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|define|undef)\b", line):
                plain = False
            m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
            if not m:
                continue
            if m.group(1) == "<":
                angle.append(m.group(2))
                continue
            found = [os.path.normpath(os.path.join(d, m.group(2)))
                     for d in [os.path.dirname(path)] + include_dirs
                     if os.path.isfile(os.path.join(d, m.group(2)))]
            if found:
                quoted.append(found[0])
            else:
                plain = False
        scans[path] = (quoted, angle, plain)
    return scans[path]
def text_closure(path, seen):
    """The project files a file includes, read as text, and the names they give; None when one
    of them is not plain."""
    if path in seen:
        return set(), set()
    seen.add(path)
    quoted, angle, plain = scan(path)
    if not plain:
        return None
    files, names = {path}, set(angle)
    for q in quoted:
        sub = text_closure(q, seen)
        if sub is None:
            return None
        files |= sub[0]
        names |= sub[1]
    return files, names
texts = {h: text_closure(os.path.join(src, h), set()) for h in stale}
all_names = sorted({n for t in texts.values() if t for n in t[1]})
name_closures = dict(zip(all_names, run_all(
    lambda n: files_of("#include <%s>\n" % n, "n%d" % all_names.index(n)), all_names)))
implicit = files_of("\n", "implicit") or set()  # what the compiler includes in every run
def header_closure(header):
    text = texts[header]
    if text is not None and all(name_closures[n] is not None for n in text[1]):
        return text[0].union(implicit, *(name_closures[n] for n in text[1]))
    return files_of('#include "%s"\n' % header, "h-" + header.replace("/", "_"))
header_files = dict(zip(stale, run_all(header_closure, stale)))
one_block = {h: includes_in_one_block(h) for h in stale}
path_of = {h: os.path.join(src, h) for h in stale}
def includes(a, b):
    """True when header a includes header b, directly or not."""
    return header_files[a] is not None and path_of[b] in header_files[a]

# Chains: a run includes a chain of headers, each included by the next, and so checks all of them
# for the cost of the last one's. A header of a chain sees before it only files that it includes
# anyway, so it needs its includes in one block (the first of a chain sees nothing before it
# unless it gets a precompiled start). Longest first, each link the largest header left.
left = sorted((h for h in stale if header_files[h] is not None),
              key=lambda h: (-len(header_files[h]), h))
taken, chains = set(), []
for top in left:
    if top in taken:
        continue
    chain = [top]
    taken.add(top)
    while one_block[chain[-1]]:
        below = [h for h in left if h not in taken and includes(chain[-1], h)]
        if not below:
            break
        chain.append(below[0])
        taken.add(below[0])
    chains.append(chain[::-1])
chains += [[h] for h in stale if header_files[h] is None]

# Precompiled starts: Qt or standard headers that some header names directly. A chain may start
# with one when its first header keeps its includes in one block and includes all its files
# anyway. Each costs about three parses of its files and saves most of a parse for every chain it
# fits; chosen greedily, at most eight.
firsts = [c[0] for c in chains if one_block[c[0]] and header_files[c[0]] is not None]
names = sorted({n for h in firsts for n in angle_includes(h)})
def forwarding(path):
    """True for Qt's class-named headers, which only include the real one (<QWidget>: qwidget.h).
    A header that includes the real one includes all they hold, so they do not count."""
    try:
        text = open(path).read(200).strip()
    except OSError:
        return False
    return re.fullmatch(r'#include "[\w.]+\.h"', text) is not None
def candidate(name):
    files = name_closures.get(name)
    return files and {f for f in files if not (f.endswith("/" + name) and forwarding(f))}
candidate_files = {n: candidate(n) for n in names}
def weight(files):
    return sum(os.path.getsize(f) for f in files if os.path.exists(f))
candidates = {n: weight(files) for n, files in candidate_files.items() if files}
fits = {n: [h for h in firsts if candidate_files[n] <= header_files[h]] for n in candidates}
best = {h: 0 for h in firsts}
chosen = []
while candidates and len(chosen) < 8:
    def gain(name):
        return sum(max(0, candidates[name] - best[h]) for h in fits[name]) - 3 * candidates[name]
    name = max(candidates, key=gain)
    if gain(name) <= 0:
        break
    chosen.append(name)
    for h in fits[name]:
        best[h] = max(best[h], candidates[name])
    del candidates[name]
starts = {}
for name in sorted(chosen, key=lambda n: weight(candidate_files[n])):
    for h in fits[name]:
        starts[h] = name  # the heaviest that fits wins


def precompile(name):
    base = os.path.join(work, "pch%d" % chosen.index(name))
    with open(base + ".h", "w") as f:
        f.write("#include <%s>\n" % name)
    done = subprocess.run([CXX, "-x", "c++-header", base + ".h", "-o", base + ".h.gch"] + OPTIONS,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0 and os.path.exists(base + ".h.gch"):
        os.remove(base + ".h.gch")  # read as text instead: the same code, only slower

run_all(precompile, chosen)


def check(chain):
    """Checks a chain in one run; when that fails, each of its headers in a run of its own, so
    that every fault is told against its own header. Gives the faults as (header, output)."""
    def attempt(headers):
        extra = ["-fsyntax-only"]
        start = starts.get(headers[0])
        if start:
            extra += ["-include", os.path.join(work, "pch%d.h" % chosen.index(start))]
        return compile_text("".join('#include "%s"\n' % h for h in headers), extra)
    passed, output = attempt(chain)
    results = [(chain[0], passed, output)] if len(chain) == 1 else \
        [(h, True, "") for h in chain] if passed else \
        [(h,) + attempt([h]) for h in chain]
    faults = []
    for header, passed, output in results:
        record = record_path(header)
        if passed and header_files[header] is not None:
            with open(record, "w") as f:
                f.write("%s: %s\n" % (header, " ".join(sorted(header_files[header]))))
            continue
        if os.path.exists(record):
            os.remove(record)
        faults.append((header, output))
    return faults

# The longest chains first, so that none of them finishes last.
chains.sort(key=lambda c: -sum(len(header_files[h] or ()) for h in c[-1:]))
failures = sorted(f for faults in run_all(check, chains) for f in faults)

for header, output in failures:
    print("check-headers: src/%s does not compile on its own:" % header, file=sys.stderr)
    lines = [l for l in output.splitlines() if "error" in l or "required from" in l][:5]
    print("\n".join(lines), file=sys.stderr)
if failures:
    print("check-headers: %d of %d headers lean on what their includers bring in"
          % (len(failures), len(headers)), file=sys.stderr)
    sys.exit(1)
print("check-headers: %d headers compile on their own (%d checked in %d runs, the others unchanged)"
      % (len(headers), len(stale), len(chains)))
EOF
