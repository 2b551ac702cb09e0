#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs each one for the given number of seconds (default 60) over
# its corpus in fuzz/corpus/<target>/. New inputs go to a scratch copy of the corpus;
# a crash leaves its input in build-fuzz/findings/.
# Usage: scripts/fuzz.sh [seconds-per-target] [target ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(dictionary newdefinition olddefinition blockfile export)

"$root/scripts/setup.sh" test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRUNE_FUZZ=ON \
  -DVELDRUNE_SANITIZE=ON -DVELDRUNE_DESKTOP=OFF -DVELDRUNE_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

mkdir -p build-fuzz/findings
for t in "${targets[@]}"; do
  if ! compgen -G "fuzz/corpus/$t/*" >/dev/null; then
    echo "fuzz_$t: the corpus fuzz/corpus/$t/ is empty" >&2
    exit 1
  fi
  work="build-fuzz/corpus/$t"
  mkdir -p "$work"
  cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "fuzz_$t: ${seconds} s"
  log="build-fuzz/fuzz_$t.log"
  rc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build-fuzz/fuzz/fuzz_"$t" "$work" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix=build-fuzz/findings/"$t"- -print_final_stats=1 >"$log" 2>&1 || rc=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY|artifact_prefix)' "$log" || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$rc" != 0 ] || ls build-fuzz/findings/"$t"-* >/dev/null 2>&1; then
    echo "fuzz_$t failed (exit status $rc): see $log and build-fuzz/findings/" >&2
    exit 1
  fi
  if [ -z "$runs" ] || [ "$runs" -eq 0 ]; then
    echo "fuzz_$t ran no input: see $log" >&2
    exit 1
  fi
done
echo "fuzzing: no findings"
