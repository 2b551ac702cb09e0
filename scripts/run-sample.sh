#!/usr/bin/env bash
# The main job: installs what is missing, builds the console program and exports
# the bundled sample database (examples/sample/) with the script examples/sample.vdr.
# The output files go to out/sample/ in the project folder; the log is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh" core
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELDRUNE_DESKTOP=OFF -DVELDRUNE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target Veldrune2009CL

out="$root/out/sample"
mkdir -p "$out"
# The script names the folders; fill in this checkout's absolute paths.
script="$root/out/sample.vdr"
sed -e "s|@DATABASE@|$root/examples/sample/|" -e "s|@OUTPUT@|$out/|" examples/sample.vdr > "$script"

status=0
build/bin/Veldrune2009CL "$script" </dev/null || status=$?

log="${XDG_DATA_HOME:-$HOME/.local/share}/VeldruneCL.log"
echo "---- log ($log)"
cat "$log"
echo "---- exit status $status; files written to $out/:"
ls -l "$out"
first=$(ls "$out"/*.csv 2>/dev/null | head -n 1)
if [ -n "$first" ]; then
  echo "---- first lines of $first:"
  head -n 5 "$first"
fi
exit "$status"
