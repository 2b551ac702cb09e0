#!/usr/bin/env bash
# The main job: installs what is missing, builds the console program and exports
# the bundled sample databases (examples/sample/): "Harbour Supplies" (DataEase 5.x)
# with the script examples/sample.vdr, then "Old Ledger" (DataEase 4.x) with
# examples/ledger.vdr. The output files go to out/sample/; the logs are printed.
# Then "Harbour Supplies" again with examples/modern.vdr (UTF-8, RFC 4180, ISO
# dates, a deleted column) into out/modern/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh" core
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELDRUNE_DESKTOP=OFF -DVELDRUNE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target Veldrune2009CL

out="$root/out/sample"
mkdir -p "$out"
log="${XDG_DATA_HOME:-${HOME:-~}/.local/share}/VeldruneCL.log"
status=0
mkdir -p "$root/out/modern"
for name in sample ledger modern; do
  # The script names the folders; fill in this checkout's absolute paths.
  script="$root/out/$name.vdr"
  target=$out
  [ "$name" = modern ] && target=$root/out/modern
  sed -e "s|@DATABASE@|$root/examples/sample/|" -e "s|@OUTPUT@|$target/|" "examples/$name.vdr" > "$script"
  build/bin/Veldrune2009CL "$script" </dev/null || status=$?
  echo "==== log of $name.vdr ($log):"
  cat "$log"
  echo
done

echo "==== exit status $status; files written to $out/:"
ls -l "$out"
for f in "$out"/Customers.csv "$out"/Accounts.txt "$root"/out/modern/Customers.csv; do
  echo "==== first lines of $f:"
  head -n 4 "$f"
done
exit "$status"
