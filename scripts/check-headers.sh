#!/usr/bin/env bash
# Checks that every header of src/ includes what it uses: each one is compiled on its own
# (syntax only), with the library's include folders and definitions but without the precompiled
# header that would otherwise bring Qt and the standard library in unseen. Prints the first errors
# of each header that fails and fails when any does. A header that passed is checked again only
# when it or a file it includes has changed since (the record is kept in <build>/check-headers).
#   scripts/check-headers.sh                 headers of src/, flags from build/test
#   KZ_HEADER_BUILD=<folder> scripts/check-headers.sh   another configured build folder
#   KZ_JOBS=2 scripts/check-headers.sh       limit the parallel compiler runs (default: all cores)
#   scripts/check-headers.sh src/mesh/kzpickstruct.h ...   only these headers (always checked)
# Needs the build folder's compile_commands.json and its generated ui_*.h (run after the build).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${KZ_HEADER_BUILD:-build/test}"
JOBS="${KZ_JOBS:-$(nproc)}"
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "check-headers: $BUILD/compile_commands.json is missing; configure and build first" >&2
  exit 2
fi
STATE="$BUILD/check-headers"
mkdir -p "$STATE"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# Writes the compiler and its options (one a line) to $WORK/flags and the headers to check to
# $WORK/list: the library's definitions and include folders without the precompiled header's
# -include; the headers whose record is missing or older than a file they include.
python3 - "$BUILD/compile_commands.json" "$PWD/src" "$STATE" "$WORK" "$@" <<'EOF'
import json, os, shlex, sys
commands, src, state, work, only = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
compiler, flags, seen = None, [], set()
for entry in json.load(open(commands)):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # The library's own objects; the sanitizer lane's copy is left out.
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
flags = [compiler or "c++"] + flags
with open(os.path.join(work, "flags"), "w") as f:
    f.write("\n".join(flags) + "\n")
# Other options than those of the last run: every record is stale.
flag_record = os.path.join(state, "flags")
old = open(flag_record).read() if os.path.exists(flag_record) else None
if old != "\n".join(flags) + "\n":
    for name in os.listdir(state):
        os.remove(os.path.join(state, name))
    with open(flag_record, "w") as f:
        f.write("\n".join(flags) + "\n")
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
stale = []
for header in headers:
    record = os.path.join(state, header.replace("/", "_") + ".d")
    if not only and os.path.exists(record):
        deps = open(record).read().replace("\\\n", " ").split(":", 1)[-1].split()
        if deps and all(mtime(d) <= mtime(record) for d in deps + [os.path.join(src, header)]):
            continue
    stale.append(header)
with open(os.path.join(work, "list"), "w") as f:
    f.write("".join(h + "\n" for h in stale))
with open(os.path.join(work, "total"), "w") as f:
    f.write(str(len(headers)))
EOF
mapfile -t FLAGS <"$WORK/flags"

# One compiler run per header: a file that includes only it, so that nothing comes before it. The
# dependency list becomes the header's record when it passes.
export STATE WORK
check_one() {
  local header="$1" name
  name="$(printf '%s' "$header" | tr '/' '_')"
  if printf '#include "%s"\n' "$header" \
      | "${@:2:1}" -fsyntax-only -w -x c++ - "${@:3}" -MD -MF "$WORK/$name.d" -MT "$header" \
          >"$WORK/$name.log" 2>&1; then
    mv "$WORK/$name.d" "$STATE/$name.d"
  else
    rm -f "$STATE/$name.d"
    echo "src/$header" >"$WORK/$name.failed"
  fi
}
export -f check_one
if [ -s "$WORK/list" ]; then
  xargs -a "$WORK/list" -P "$JOBS" -I{} bash -c 'check_one "$@"' _ {} "${FLAGS[@]}"
fi

failed=0
for mark in "$WORK"/*.failed; do
  [ -e "$mark" ] || continue
  failed=$((failed + 1))
  echo "check-headers: $(cat "$mark") does not compile on its own:" >&2
  grep -m 5 -E 'error|required from' "${mark%.failed}.log" >&2 || true
done
total="$(cat "$WORK/total")"
checked="$(wc -l <"$WORK/list")"
if [ "$failed" -gt 0 ]; then
  echo "check-headers: $failed of $total headers lean on what their includers bring in" >&2
  exit 1
fi
echo "check-headers: $total headers compile on their own ($checked checked, the others unchanged)"
