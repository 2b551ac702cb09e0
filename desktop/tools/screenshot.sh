#!/bin/sh
# Makes docs/main-window.png: the desktop program, started under a virtual X
# display (xvfb-run), with the sample database "Harbour Supplies" open.
#
# Usage: desktop/tools/screenshot.sh [build-folder] [database-folder [dictionary]]
#   build-folder     a build with the desktop program (default: build-desktop)
#   database-folder  the database to show (default: examples/sample/, or a
#                    fresh copy written by make_sample when that is missing)
#   dictionary       its dictionary file (default: RDRRAAAA.DBM)
#
# The program's own options used here:
#   Veldrune2009 --open <folder> <dictionary>   opens that database at start
#   Veldrune2009 --screenshot <file>            saves the window to <file> and quits
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-desktop}
DATABASE=${2:-}
DICTIONARY=${3:-RDRRAAAA.DBM}
OUT=$ROOT/docs/main-window.png

cmake --build "$BUILD" -j2 --target Veldrune2009 >/dev/null

TMP=
cleanup() { [ -n "$TMP" ] && rm -rf "$TMP"; }
trap cleanup EXIT

if [ -z "$DATABASE" ]; then
  if [ -f "$ROOT/examples/sample/$DICTIONARY" ]; then
    DATABASE=$ROOT/examples/sample/
  else
    cmake --build "$BUILD" -j2 --target make_sample >/dev/null
    TMP=$(mktemp -d)
    "$BUILD/tools/make_sample" "$TMP" >/dev/null
    DATABASE=$TMP/
  fi
fi

mkdir -p "$ROOT/docs"
# The settings file beside the program is left alone: the screenshot run never closes the window.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$BUILD/bin/Veldrune2009" --open "$DATABASE" "$DICTIONARY" --screenshot "$OUT"
echo "Wrote $OUT"
