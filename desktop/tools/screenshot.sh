#!/bin/sh
# Makes the documentation's pictures of the desktop program, under a virtual X
# display (xvfb-run), with the sample database "Harbour Supplies" open:
#   docs/main-window.png      the main window, every form ticked, one previewed
#   docs/export-progress.png  an export under way, with its progress and Cancel
#   docs/export-summary.png   the summary at the end of the export
#
# Usage: desktop/tools/screenshot.sh [build-folder] [database-folder [dictionary]]
#   build-folder     a build with the desktop program (default: build-desktop)
#   database-folder  the database to show (default: examples/sample/, or a
#                    fresh copy written by make_sample when that is missing)
#   dictionary       its dictionary file (default: RDRRAAAA.DBM)
#
# The pictures are made by desktop_screenshots (desktop/tools/screenshots.cpp),
# which drives the real main window; its settings and exported files go to a
# temporary folder, so the user's own settings are left alone.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-desktop}
DATABASE=${2:-}
DICTIONARY=${3:-RDRRAAAA.DBM}

cmake --build "$BUILD" -j2 --target desktop_screenshots >/dev/null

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
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$BUILD/tools/desktop_screenshots" "$DATABASE" "$DICTIONARY" "$ROOT/docs"
