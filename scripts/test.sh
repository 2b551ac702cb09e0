#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the whole suite (ctest) in a release build, desktop included (offscreen Qt), the
#      Python package's pytest among it, then the README's sharded rescue on a private
#      single-node Slurm, with GNU parallel and as the Kubernetes Jobs' commands
#      (scripts/batch-test.sh);
#   2. the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
#      and the library and console suites under ThreadSanitizer;
#   3. every fuzz target for a short time over its corpus (clang, libFuzzer);
#   4. the Windows programs (console and desktop), cross-built with MinGW-w64, tested under Wine;
#   5. the Debian package: built, checked by lintian, installed, run, purged.
# Set VELDRUNE_FUZZ_SECONDS to change the time per fuzz target (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

"$root/scripts/setup.sh" all

export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8

step() { printf '\n==== %s\n' "$*"; }

# Every step names what it needs explicitly (a build folder may have been
# configured otherwise by scripts/run-sample.sh) and fails when it ran nothing.
step "Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELDRUNE_TESTS=ON -DVELDRUNE_DESKTOP=ON >/dev/null
cmake --build build -j"$jobs"
for f in build/bin/Veldrune2009CL build/bin/Veldrune2009 build/tests/test_desktop; do
  [ -x "$f" ] || { echo "$f was not built (is Qt 6 missing?)" >&2; exit 1; }
done
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300 --no-tests=error

step "The README's sharded rescue on batch engines (Slurm, GNU parallel, Kubernetes' commands)"
"$root/scripts/batch-test.sh" build

step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELDRUNE_SANITIZE=ON -DVELDRUNE_TESTS=ON \
  -DVELDRUNE_DESKTOP=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure --timeout 600 --no-tests=error

step "ThreadSanitizer build and tests (libraries, console; not the desktop)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRUNE_TSAN=ON -DVELDRUNE_TESTS=ON \
  -DVELDRUNE_DESKTOP=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure --timeout 600 --no-tests=error

step "Fuzzing (${VELDRUNE_FUZZ_SECONDS:-20} s per target)"
"$root/scripts/fuzz.sh" "${VELDRUNE_FUZZ_SECONDS:-20}"

step "Windows programs under Wine"
"$root/scripts/windows-test.sh"

step "Debian package: build, lintian, install, run, purge"
"$root/scripts/package-test.sh"

step "All tests passed"
