#!/bin/sh
# Makes docs/windows-main-window.png: the Windows desktop program under Wine on
# a virtual X display (Xvfb), with the sample database "Harbour Supplies" open.
# Usage: desktop/win32/screenshot.sh [build-folder]   (default: build-win, as
# scripts/windows-build.sh makes it)
# The program saves its window as a BMP file (--screenshot); python3 turns it
# into a PNG. Its settings file goes to a temporary folder beside a copy of it.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-win}
cmake --build "$BUILD" -j2 --target Veldrune2009 >/dev/null

TMP=$(mktemp -d)
XVFB=
cleanup() {
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT

export WINEPREFIX="$BUILD/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
mkdir -p "$WINEPREFIX"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$TMP/display" >/dev/null 2>&1 &
XVFB=$!
for _ in $(seq 50); do [ -s "$TMP/display" ] && break; sleep 0.1; done
DISPLAY=:$(head -n 1 "$TMP/display")
export DISPLAY
timeout 300 "$WINE" wineboot -i </dev/null >/dev/null 2>&1

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
cp "$BUILD/bin/Veldrune2009.exe" "$TMP/"
printf '[paths]\r\ndestination=c:\\users\\Public\\Documents\\\r\n' >"$TMP/veldrune.ini"
timeout 120 "$WINE" "$TMP/Veldrune2009.exe" --open "$(winpath "$ROOT/examples/sample/")" RDRRAAAA.DBM \
  --screenshot "$(winpath "$TMP/window.bmp")" </dev/null
python3 - "$TMP/window.bmp" "$ROOT/docs/windows-main-window.png" <<'PY'
import struct, sys, zlib
src, dst = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
stride = (width * 3 + 3) // 4 * 4
rows = []
for y in range(abs(height)):
    source = abs(height) - 1 - y if height > 0 else y  # a BMP keeps its rows bottom-up
    bgr = data[offset + source * stride: offset + source * stride + width * 3]
    rgb = bytearray(bgr)
    rgb[0::3], rgb[2::3] = bgr[2::3], bgr[0::3]
    rows.append(b"\0" + bytes(rgb))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(dst, "wb").write(png)
PY
echo "Made $ROOT/docs/windows-main-window.png"
