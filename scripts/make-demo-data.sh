#!/usr/bin/env bash
# Remakes the binary data files that demo/ ships: ROOM.DAT, HALL.DAT and
# files/FILEINFO.VEL with make_demo_data (the board's own codecs), and
# files/DEMO.ZIP with Info-ZIP zip from two of the area's text files (one
# member stored, one deflated, an archive comment). Run it after changing
# tests/demo_data/demo_data.cc or the text files, and commit the result.
# Usage: scripts/make-demo-data.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja >/dev/null
ninja -C "$build" make_demo_data >/dev/null
"$build/tests/make_demo_data" demo

# The members get one fixed date and no extra fields (-X), so that the same
# text files always give the same archive.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp demo/files/README.TXT demo/files/RULES.TXT "$work/"
touch -d '1994-03-01 12:00:00' "$work/README.TXT" "$work/RULES.TXT"
(
  cd "$work"
  zip -q -X -0 DEMO.ZIP README.TXT
  zip -q -X -9 DEMO.ZIP RULES.TXT
  printf 'Demo Board sample archive' | zip -q -z DEMO.ZIP
)
cp "$work/DEMO.ZIP" demo/files/DEMO.ZIP
echo "demo/files/DEMO.ZIP: $(stat -c %s demo/files/DEMO.ZIP) bytes"
