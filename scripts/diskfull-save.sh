#!/usr/bin/env bash
# Repeats the full-disk save cases of the io suite on a real file system: mounts a small tmpfs
# (root only), and the test fills it to within 4, 16 and 64 KiB of the new file's size before each
# save. The cases that CI runs without root go through the writer's failure seam and a file size
# limit instead.
#   scripts/diskfull-save.sh [build folder]   (default build/dev; tst_io must be built)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build/dev}"
SUITE="$BUILD/tests/io/tst_io"
if [ ! -x "$SUITE" ]; then
  echo "$SUITE is not built (cmake --build $BUILD --target tst_io)" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "mounting a tmpfs needs root" >&2
  exit 1
fi

MOUNT="$(mktemp -d)"
mount -t tmpfs -o size=4m kzdiskfull "$MOUNT"
trap 'umount "$MOUNT"; rmdir "$MOUNT"' EXIT
KZ_TMPFS_DIR="$MOUNT" QT_QPA_PLATFORM=offscreen "$SUITE" tst_KZFileReadWrite aSaveThatDoesNotFitKeepsTheOldFile
