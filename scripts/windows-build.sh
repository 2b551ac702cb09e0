#!/usr/bin/env bash
# Builds the Windows console program build-win/bin/Veldrune2009CL.exe (64-bit,
# statically linked: it needs only the system's own DLLs) with Debian's
# MinGW-w64, installing the cross compiler when it is missing.
# Usage: scripts/windows-build.sh [build folder]      (default: build-win)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win}
jobs=${VELDRUNE_JOBS:-$(nproc)}

"$root/scripts/setup.sh" windows

# A fresh folder is configured without the tests (they need GoogleTest's
# sources and Wine; scripts/windows-test.sh turns them on).
args=()
[ -f "$build/CMakeCache.txt" ] || args+=(-DVELDRUNE_TESTS=OFF)
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "${args[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target Veldrune2009CL
echo "Built $build/bin/Veldrune2009CL.exe"
