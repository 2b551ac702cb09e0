#!/usr/bin/env bash
# Builds the Windows programs build-win/bin/Veldrune2009.exe (the desktop
# program, Win32) and Veldrune2009CL.exe (the console program), 64-bit and
# statically linked (they need only the system's own DLLs), with Debian's
# MinGW-w64, installing the cross compiler when it is missing, and the zip for
# Windows users build-win/Veldrune2009-<version>-windows-x64.zip. SQLite
# (and zlib, libxlsxwriter) come from Debian's source packages, built once
# into <build folder>/deps by scripts/windows-deps.sh.
# Usage: scripts/windows-build.sh [build folder]      (default: build-win)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win}
jobs=${VELDRUNE_JOBS:-$(nproc)}

"$root/scripts/setup.sh" windows
"$root/scripts/windows-deps.sh" "$build/deps"

# A fresh folder is configured without the tests (they need GoogleTest's
# sources and Wine; scripts/windows-test.sh turns them on).
args=()
[ -f "$build/CMakeCache.txt" ] || args+=(-DVELDRUNE_TESTS=OFF)
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVELDRUNE_WINDEPS="$build/deps/prefix" "${args[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target Veldrune2009 Veldrune2009CL
echo "Built $build/bin/Veldrune2009.exe and $build/bin/Veldrune2009CL.exe"

# The zip for Windows users: both programs, a README, the example scripts
# (their folders relative to the unpacked folder) and the sample databases.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=Veldrune2009-$version-windows-x64
stage=$build/zip/$name
rm -rf "$build/zip" "$build/$name.zip"
mkdir -p "$stage/out"
cp "$build/bin/Veldrune2009.exe" "$build/bin/Veldrune2009CL.exe" "$stage/"
cp -r "$root/examples/sample" "$stage/sample"
# Windows' own line ends for Notepad.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/windows/README-Windows.txt" > "$stage/README.txt"
for script in "$root"/examples/*.vdr; do
  sed -e 's|@DATABASE@|sample\\|' -e 's|@OUTPUT@|out\\|' -e '/run-sample.sh/d' -e 's/$/\r/' "$script" \
    > "$stage/$(basename "$script")"
done
(cd "$build/zip" && zip -q -r -X "$build/$name.zip" "$name")
echo "Made $build/$name.zip"
