#!/usr/bin/env bash
# Tests the Windows build under Wine:
#   1. cross-builds both programs and the unit tests with MinGW-w64
#      (build-win/) and runs test_common, test_delib, test_export and
#      test_desktop (the desktop's logic) under Wine;
#   2. runs the console program twice on every example script and the sample
#      databases, natively on Linux and as Veldrune2009CL.exe under Wine, and
#      compares the output files byte for byte and the logs line for line
#      (all but the command line and the "Processed: " stamp; paths are
#      replaced by placeholders before the comparison);
#   3. exports the sample databases and the generated test databases
#      (tools/make_testdbs) as SQLite on both sides and compares the
#      "sqlite3 FILE .dump" of the two files, the exit statuses and the logs,
#      and as Excel workbooks, whose parts must be the same but for the time
#      stamps of docProps/core.xml;
#   4. a smoke run of the desktop program Veldrune2009.exe on a virtual X
#      display (Xvfb): it opens each sample database from its command line,
#      ticks every form and exports through its window (--export-all), the
#      files equal the desktop logic's default export on Linux
#      (desktop_default_export), and closing the window ends the process;
#      once more from a folder whose name the ANSI code page cannot hold, where
#      the console program also runs a script and a rescue (step 2's folder
#      section);
#   5. the Windows Installer package (scripts/windows-build.sh) in a fresh
#      prefix: installed, run, upgraded by a newer package and removed.
# Usage: scripts/windows-test.sh
# VELDRUNE_NATIVE_BUILD names the native build to take the Linux program and
# make_sample from (default: build/ when configured, else build-winhost/);
# VELDRUNE_WINE_SUITES the test programs to run under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
win=$root/build-win
jobs=${VELDRUNE_JOBS:-$(nproc)}
started=$(date +%s)

step() { printf '\n==== %s (%ds)\n' "$*" "$(($(date +%s) - started))"; }

# ---- packages ----------------------------------------------------------------
"$root/scripts/setup.sh" windows
"$root/scripts/windows-deps.sh" "$win/deps"

wine_loader() {
  local c
  for c in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    [ -n "$c" ] && [ -x "$c" ] && { echo "$c"; return; }
  done
  echo "Wine not found" >&2
  exit 1
}
wine_server() {
  local c
  for c in /usr/lib/wine/wineserver64 "$(command -v wineserver || true)" /usr/lib/wine/wineserver; do
    [ -n "$c" ] && [ -x "$c" ] && { echo "$c"; return; }
  done
  echo "wineserver not found" >&2
  exit 1
}
WINE=$(wine_loader)
WINESERVER=$(wine_server)

# ---- cross build -------------------------------------------------------------
step "Cross build (MinGW-w64)"
read -r -a suites <<<"${VELDRUNE_WINE_SUITES-test_common test_delib test_export test_desktop}"
((${#suites[@]})) || { echo "no test suite to run under Wine" >&2; exit 1; }
cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVELDRUNE_TESTS=ON -DVELDRUNE_WINDEPS="$win/deps/prefix" >/dev/null
cmake --build "$win" -j"$jobs" --target Veldrune2009CL Veldrune2009 "${suites[@]}"
# Both programs need only the system's own DLLs.
for exe in Veldrune2009CL Veldrune2009; do
  if x86_64-w64-mingw32-objdump -p "$win/bin/$exe.exe" | grep "DLL Name" |
    grep -viE 'kernel32|user32|gdi32|advapi32|bcrypt|shell32|shlwapi|comctl32|comdlg32|ole32|oleaut32|uxtheme|msvcrt'; then
    echo "$exe.exe needs a DLL beyond the system's" >&2
    exit 1
  fi
done

# ---- native build (the Linux side of the comparison) ---------------------------
step "Native build"
native=${VELDRUNE_NATIVE_BUILD:-}
if [ -z "$native" ]; then
  if [ -f "$root/build/CMakeCache.txt" ]; then native=$root/build; else native=$root/build-winhost; fi
fi
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVELDRUNE_DESKTOP=OFF -DVELDRUNE_TESTS=OFF >/dev/null
fi
cmake --build "$native" -j"$jobs" --target Veldrune2009CL make_sample make_testdbs desktop_default_export

# ---- Wine --------------------------------------------------------------------
step "Wine prefix"
export WINEPREFIX=$win/wineprefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="  # no Mono or Gecko installer
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -p  # one server for every Wine process of this run
trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT
timeout 300 "$WINE" wineboot -i </dev/null >/dev/null 2>&1
# The short date of the C locale on the Linux side (month/day/four-digit year),
# so that day-count dates read the same on both sides.
intl='HKCU\Control Panel\International'
for kv in "sShortDate=MM/dd/yyyy" "sDate=/" "sTime=:"; do
  timeout 60 "$WINE" reg add "$intl" /v "${kv%%=*}" /t REG_SZ /d "${kv#*=}" /f </dev/null >/dev/null 2>&1
done

# ---- unit tests under Wine -------------------------------------------------------
step "Unit tests under Wine"
regex="^($(IFS='|'; echo "${suites[*]}"))\$"
ctest --test-dir "$win" -R "$regex" -j"$jobs" --output-on-failure --timeout 600 --no-tests=error </dev/null

# ---- end-to-end comparison -------------------------------------------------------
step "Console program: Linux and Wine on the same scripts"
e2e=$win/e2e
rm -rf "$e2e"
mkdir -p "$e2e"
db=$root/examples/sample
if ! compgen -G "$db/[rR][dD][rR][rR]?[aA][aA][aA].[dD][bB][mM]" >/dev/null; then
  db=$e2e/db
  "$native/tools/make_sample" "$db" >/dev/null
fi
db=${db%/}/

winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# Replaces each literal FROM by TO (pairs of arguments) in standard input.
replace_all() {
  PAIRS="$(printf '%s\n' "$@")" awk '
    BEGIN { n = split(ENVIRON["PAIRS"], a, "\n"); for (i = 1; i + 1 <= n; i += 2) { from[++k] = a[i]; to[k] = a[i + 1] } }
    { line = $0
      for (j = 1; j <= k; j++) {
        out = ""
        while ((p = index(line, from[j])) > 0) { out = out substr(line, 1, p - 1) to[j]; line = substr(line, p + length(from[j])) }
        line = out line
      }
      print line }'
}

applog=""
failures=0
fail() { echo "FAIL $name: $*"; failures=$((failures + 1)); }
wdb=$(winpath "$db")
for vdr in "$root"/examples/*.vdr; do
  name=$(basename "$vdr" .vdr)
  dir=$e2e/$name
  mkdir -p "$dir/linux/out" "$dir/linux/data" "$dir/wine/out"

  # Linux
  sed -e "s|@DATABASE@|$db|" -e "s|@OUTPUT@|$dir/linux/out/|" "$vdr" >"$dir/linux/script.vdr"
  lrc=0
  XDG_DATA_HOME=$dir/linux/data LC_ALL=C.UTF-8 timeout 120 \
    "$native/bin/Veldrune2009CL" "$dir/linux/script.vdr" </dev/null >"$dir/linux/stdout" 2>&1 || lrc=$?

  # Wine: the same script with Windows paths and line ends
  wout=$(winpath "$dir/wine/out/")
  wscript=$(winpath "$dir/wine/script.vdr")
  sed -e "s|@DATABASE@|${wdb//\\/\\\\}|" -e "s|@OUTPUT@|${wout//\\/\\\\}|" -e 's/$/\r/' "$vdr" >"$dir/wine/script.vdr"
  find "$WINEPREFIX/drive_c/users" -name VeldruneCL.log -delete 2>/dev/null || true
  wrc=0
  timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$wscript" </dev/null >"$dir/wine/stdout" 2>&1 || wrc=$?
  applog=$(find "$WINEPREFIX/drive_c/users" -name VeldruneCL.log | head -n 1)
  [ -n "$applog" ] && cp "$applog" "$dir/wine/VeldruneCL.log"

  [ "$lrc" = "$wrc" ] || fail "exit status $lrc on Linux, $wrc under Wine"
  (cd "$dir/linux/out" && ls -1) >"$dir/linux/files"
  (cd "$dir/wine/out" && ls -1) >"$dir/wine/files"
  if ! cmp -s "$dir/linux/files" "$dir/wine/files"; then
    fail "different output files:"
    diff "$dir/linux/files" "$dir/wine/files" || true
  fi
  [ -s "$dir/linux/files" ] || fail "no output file"
  while read -r f; do
    [ -f "$dir/wine/out/$f" ] || continue
    cmp "$dir/linux/out/$f" "$dir/wine/out/$f" || fail "output file $f differs"
  done <"$dir/linux/files"

  if [ ! -f "$dir/wine/VeldruneCL.log" ]; then
    fail "no log under Wine"
  else
    # Line 1 is the command line; "Processed: " carries the time; paths differ.
    sed -n '2,$p' "$dir/linux/data/VeldruneCL.log" | grep -v '^Processed: ' |
      replace_all "$dir/linux/script.vdr" "@SCRIPT@" "$db" "@DATABASE@" "$dir/linux/out/" "@OUTPUT@" \
      >"$dir/linux/log.cmp"
    sed -n '2,$p' "$dir/wine/VeldruneCL.log" | tr -d '\r' | grep -v '^Processed: ' |
      replace_all "$wscript" "@SCRIPT@" "$wdb" "@DATABASE@" "$wout" "@OUTPUT@" \
      >"$dir/wine/log.cmp"
    if ! diff -u "$dir/linux/log.cmp" "$dir/wine/log.cmp"; then fail "logs differ"; fi
    grep -q '^Processed: ' "$dir/wine/VeldruneCL.log" || fail "no Processed: line under Wine"
  fi
  echo "$name: exit $lrc/$wrc, $(wc -l <"$dir/linux/files") output files, $(cat "$dir/linux/log.cmp" 2>/dev/null | wc -l) log lines compared"
done

# An output folder that does not exist: every table reports "IO Error: " with
# the system's code (2 = ENOENT on Linux, 3 = ERROR_PATH_NOT_FOUND on Windows)
# on standard error, since no one is at a console to answer a message box.
dir=$e2e/missing-output
mkdir -p "$dir/linux/data" "$dir/wine"
sed -e "s|@DATABASE@|$db|" -e "s|@OUTPUT@|$dir/no such folder/|" "$root/examples/sample.vdr" >"$dir/linux/script.vdr"
lrc=0
XDG_DATA_HOME=$dir/linux/data LC_ALL=C.UTF-8 timeout 120 \
  "$native/bin/Veldrune2009CL" "$dir/linux/script.vdr" </dev/null >"$dir/linux/stdout" 2>"$dir/linux/stderr" || lrc=$?
wout=$(winpath "$dir/no such folder/")
sed -e "s|@DATABASE@|${wdb//\\/\\\\}|" -e "s|@OUTPUT@|${wout//\\/\\\\}|" -e 's/$/\r/' \
  "$root/examples/sample.vdr" >"$dir/wine/script.vdr"
wrc=0
timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$(winpath "$dir/wine/script.vdr")" </dev/null \
  >"$dir/wine/stdout" 2>"$dir/wine/stderr" || wrc=$?
name=missing-output
[ "$lrc" = "$wrc" ] || fail "exit status $lrc on Linux, $wrc under Wine"
lio=$(grep -c '^IO Error: 2$' "$dir/linux/stderr" || true)
wio=$(tr -d '\r' <"$dir/wine/stderr" | grep -c '^IO Error: 3$' || true)
[ "$lio" -gt 0 ] && [ "$lio" = "$wio" ] || fail "IO Error lines: $lio on Linux (code 2), $wio under Wine (code 3)"
echo "$name: exit $lrc/$wrc, $wio \"IO Error: 3\" lines under Wine"

# Data safety where letter case does not tell files apart: an output folder
# that is the database folder and FileType=DBM would make Orders.DBM, which is
# ORDERS.DBM there. The entry is refused (status 2, both files named), every
# database file keeps its bytes; and "ORDERS=All" after "Orders=Live" would
# replace the first entry's file, so it is refused too.
name=data-safety
dir=$e2e/$name
mkdir -p "$dir/db" "$dir/out"
cp "$db"* "$dir/db/"
wdir=$(winpath "$dir/db/")
printf '[Database]\r\nPath=%s\r\nName=Harbour Supplies\r\n[Output]\r\nPath=%s\r\nFileType=DBM\r\n[Tables]\r\nOrders=Live\r\nCustomers=Live\r\n' \
  "$wdir" "$wdir" >"$dir/dbm.vdr"
printf '[Database]\r\nPath=%s\r\nName=Harbour Supplies\r\n[Output]\r\nPath=%s\r\n[Tables]\r\nOrders=Live\r\nORDERS=All\r\n' \
  "$wdir" "$(winpath "$dir/out/")" >"$dir/twice.vdr"
wrc=0
timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$(winpath "$dir/dbm.vdr")" </dev/null >"$dir/dbm.out" 2>&1 || wrc=$?
[ "$wrc" = 2 ] || fail "FileType=DBM into the database folder: exit status $wrc, not 2"
for f in "$db"*; do
  cmp -s "$f" "$dir/db/$(basename "$f")" || fail "database file $(basename "$f") was changed"
done
tr -d '\r' <"$dir/dbm.out" | grep -qi "Orders.DBM would replace the database file .*ORDERS.DBM: entry Orders=Live" ||
  fail "no message naming Orders.DBM and ORDERS.DBM: $(cat "$dir/dbm.out")"
wrc=0
timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$(winpath "$dir/twice.vdr")" </dev/null >"$dir/twice.out" 2>&1 || wrc=$?
[ "$wrc" = 2 ] || fail "Orders=Live and ORDERS=All: exit status $wrc, not 2"
tr -d '\r' <"$dir/twice.out" | grep -q "is already the output of the entry Orders=Live: entry ORDERS=All" ||
  fail "no message naming both entries: $(cat "$dir/twice.out")"
echo "$name: refused under Wine, database files unchanged"

# ---- names Windows does not allow in a file name -------------------------------------
# The sample with its form Customers renamed "Cust:mer?" (the same length, in the
# dictionary alone): under Wine the script exports it to Custmer.csv, the same
# bytes as Linux's Customers.csv, and the log says which file; --make-script
# writes the entry with a note and a warning; an output folder that does not
# exist gives "IO Error: 3" and a line naming the form and the file.
forbidden_names_step() {
  name=forbidden-names
  local dir=$e2e/$name wdir out rc
  mkdir -p "$dir/db" "$dir/out"
  cp "$db"* "$dir/db/"
  LC_ALL=C sed -i 's/Customers/Cust:mer?/' "$dir/db/RDRRAAAA.DBM"
  wdir=$(winpath "$dir/db/")
  printf '[Database]\r\nPath=%s\r\nName=Harbour Supplies\r\n[Output]\r\nPath=%s\r\n[Tables]\r\nCust:mer?=All\r\n' \
    "$wdir" "$(winpath "$dir/out/")" >"$dir/script.vdr"
  find "$WINEPREFIX/drive_c/users" -name VeldruneCL.log -delete 2>/dev/null || true
  rc=0
  timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$(winpath "$dir/script.vdr")" </dev/null >"$dir/run.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "exit status $rc: $(cat "$dir/run.out")"
  cmp -s "$e2e/sample/linux/out/Customers.csv" "$dir/out/Custmer.csv" ||
    fail "Custmer.csv is not Linux's Customers.csv: $(ls "$dir/out")"
  applog=$(find "$WINEPREFIX/drive_c/users" -name VeldruneCL.log | head -n 1)
  tr -d '\r' <"$applog" | grep -qxF 'Output file: Custmer.csv (the characters " * ? : < > | are left out of file names on Windows)' ||
    fail "the log does not name Custmer.csv: $(cat "$applog")"
  rc=0
  timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" --make-script "$wdir" "Harbour Supplies" "$(winpath "$dir/out/")" \
    </dev/null >"$dir/made.vdr" 2>"$dir/made.err" || rc=$?
  [ "$rc" = 0 ] || fail "--make-script ended with status $rc"
  tr -d '\r' <"$dir/made.vdr" | grep -qF '; Cust:mer?: written to Custmer.csv' || fail "--make-script has no note on Cust:mer?"
  tr -d '\r' <"$dir/made.err" | grep -qF 'Warning: the form Cust:mer? is written to Custmer.csv' ||
    fail "--make-script gave no warning: $(cat "$dir/made.err")"
  printf '[Database]\r\nPath=%s\r\nName=Harbour Supplies\r\n[Output]\r\nPath=%s\r\n[Tables]\r\nOrders=Live\r\n' \
    "$wdir" "$(winpath "$dir/no folder/")" >"$dir/missing.vdr"
  rc=0
  timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$(winpath "$dir/missing.vdr")" </dev/null >"$dir/missing.out" 2>&1 || rc=$?
  [ "$rc" = 2 ] || fail "an output folder that does not exist: exit status $rc, not 2"
  tr -d '\r' <"$dir/missing.out" | grep -qF "Error: Orders: the output file $(winpath "$dir/no folder/")Orders.csv cannot be created: " ||
    fail "no line naming the form and the file: $(cat "$dir/missing.out")"
  echo "$name: Cust:mer? exported to Custmer.csv and said so; --make-script notes it"
}
forbidden_names_step

# ---- folders beyond the ANSI code page ---------------------------------------------
# The sample database in a folder whose name the ANSI code page cannot hold
# (Greek letters): (1) a UTF-8 script in such a folder, named on the command
# line, exports it into such a folder, the files equal Linux's; (2) so does the
# script that --make-script makes with that folder on its command line; (3) --rescue of
# a tree holding it: the manifest's databases (statuses, forms, records, the
# files and their SHA-256) equal Linux's rescue of the same tree.
step "Folders beyond the ANSI code page"
wide=$e2e/wide
widename='Δεδομένα Müller'
rm -rf "$wide"
mkdir -p "$wide/tree/$widename" "$wide/linux/out" "$wide/linux/data" "$wide/wine/$widename/out"
cp "$db"* "$wide/tree/$widename/"
widedb=$wide/tree/$widename/
wwidedb=$(winpath "$widedb")

name=wide-script
sed -e "s|@DATABASE@|$db|" -e "s|@OUTPUT@|$wide/linux/out/|" "$root/examples/sample.vdr" >"$wide/linux/script.vdr"
lrc=0
XDG_DATA_HOME=$wide/linux/data LC_ALL=C.UTF-8 timeout 120 \
  "$native/bin/Veldrune2009CL" "$wide/linux/script.vdr" </dev/null >"$wide/linux/stdout" 2>&1 || lrc=$?
wout=$(winpath "$wide/wine/$widename/out/")
sed -e "s|@DATABASE@|${wwidedb//\\/\\\\}|" -e "s|@OUTPUT@|${wout//\\/\\\\}|" -e 's/$/\r/' \
  "$root/examples/sample.vdr" >"$wide/wine/$widename/script.vdr"
wrc=0
LC_ALL=C.UTF-8 timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$(winpath "$wide/wine/$widename/script.vdr")" \
  </dev/null >"$wide/wine/stdout" 2>&1 || wrc=$?
[ "$lrc" = "$wrc" ] || fail "exit status $lrc on Linux, $wrc under Wine: $(cat "$wide/wine/stdout")"
(cd "$wide/linux/out" && ls -1) >"$wide/linux/files"
(cd "$wide/wine/$widename/out" && ls -1) >"$wide/wine/files"
[ -s "$wide/linux/files" ] || fail "no output file on Linux"
cmp -s "$wide/linux/files" "$wide/wine/files" || { fail "different output files:"; diff "$wide/linux/files" "$wide/wine/files" || true; }
while read -r f; do
  [ -f "$wide/wine/$widename/out/$f" ] && { cmp "$wide/linux/out/$f" "$wide/wine/$widename/out/$f" || fail "output file $f differs"; }
done <"$wide/linux/files"
echo "$name: exit $lrc/$wrc, $(wc -l <"$wide/linux/files") output files the same"

# The database's folder on the command line: --make-script for it, then the script it made.
name=wide-make-script
mkdir -p "$wide/linux/made" "$wide/wine/$widename/made"
lrc=0
LC_ALL=C.UTF-8 "$native/bin/Veldrune2009CL" --make-script "$db" "Harbour Supplies" "$wide/linux/made/" \
  </dev/null >"$wide/linux/made.vdr" 2>&1 || lrc=$?
[ "$lrc" = 0 ] && XDG_DATA_HOME=$wide/linux/data LC_ALL=C.UTF-8 timeout 120 \
  "$native/bin/Veldrune2009CL" "$wide/linux/made.vdr" </dev/null >"$wide/linux/made.out" 2>&1 || lrc=$?
wrc=0
LC_ALL=C.UTF-8 timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" --make-script "$wwidedb" "Harbour Supplies" \
  "$(winpath "$wide/wine/$widename/made/")" </dev/null >"$wide/wine/$widename/made.vdr" 2>&1 || wrc=$?
[ "$wrc" = 0 ] && LC_ALL=C.UTF-8 timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" \
  "$(winpath "$wide/wine/$widename/made.vdr")" </dev/null >"$wide/wine/made.out" 2>&1 || wrc=$?
[ "$lrc" = "$wrc" ] || fail "exit status $lrc on Linux, $wrc under Wine: $(tr -d '\r' <"$wide/wine/made.out" 2>/dev/null)"
(cd "$wide/linux/made" && ls -1) >"$wide/linux/made.files"
(cd "$wide/wine/$widename/made" && ls -1) >"$wide/wine/made.files"
[ -s "$wide/linux/made.files" ] || fail "no output file on Linux"
cmp -s "$wide/linux/made.files" "$wide/wine/made.files" || { fail "different output files:"; diff "$wide/linux/made.files" "$wide/wine/made.files" || true; }
while read -r f; do
  [ -f "$wide/wine/$widename/made/$f" ] && { cmp "$wide/linux/made/$f" "$wide/wine/$widename/made/$f" || fail "output file $f differs"; }
done <"$wide/linux/made.files"
echo "$name: exit $lrc/$wrc, $(wc -l <"$wide/linux/made.files") output files the same"

name=wide-rescue
lrc=0
LC_ALL=C.UTF-8 timeout 300 "$native/bin/Veldrune2009CL" --rescue "$wide/tree" "$wide/linux/rescued" \
  </dev/null >"$wide/linux/rescue.out" 2>&1 || lrc=$?
wrc=0
LC_ALL=C.UTF-8 timeout 300 "$WINE" "$win/bin/Veldrune2009CL.exe" --rescue "$(winpath "$wide/tree")" \
  "$(winpath "$wide/wine/rescued")" </dev/null >"$wide/wine/rescue.out" 2>&1 || wrc=$?
[ "$lrc" = "$wrc" ] || fail "exit status $lrc on Linux, $wrc under Wine: $(tr -d '\r' <"$wide/wine/rescue.out")"
python3 - "$wide/linux/rescued/manifest.json" "$wide/wine/rescued/manifest.json" "$widename" <<'PY' || fail "the manifests differ"
import json, sys
# What the rescue found and wrote; times, the tree's absolute path and the
# program's own build are left out.
def facts(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    return {"totals": doc["totals"], "walkProblems": doc["walkProblems"], "databases": doc["databases"]}
linux, wine = facts(sys.argv[1]), facts(sys.argv[2])
folders = [d["folder"] for d in linux["databases"]]
if sys.argv[3] not in folders:
    sys.exit(f"the folder {sys.argv[3]} is not among the rescued ones: {folders}")
if linux != wine:
    for key in linux:
        if linux[key] != wine[key]:
            print(f"{key}:\n  Linux {json.dumps(linux[key], ensure_ascii=False)[:2000]}\n  Wine  {json.dumps(wine[key], ensure_ascii=False)[:2000]}")
    sys.exit(1)
print(f"{len(linux['databases'])} database(s), {linux['totals']['forms']} forms, the same files and SHA-256")
PY
echo "$name: exit $lrc/$wrc"

# ---- SQLite output -----------------------------------------------------------------
# Every form of each database, all records, as one SQLite file: the script is
# the one --make-script --lossless makes, with Format=SQLite and =All; under
# Wine the same script with Windows paths and line ends.
step "SQLite output: Linux and Wine on the same databases"
sq=$e2e/sqlite
mkdir -p "$sq/db"
# The Windows library has the compile options of the machine's own (Debian's),
# but for the mutexes, the compiler and what configure finds on Linux.
name=sqlite-options
cat >"$sq/options.c" <<'C'
#include <stdio.h>
#include <sqlite3.h>
int main(void) {
  for (int i = 0; sqlite3_compileoption_get(i); ++i) puts(sqlite3_compileoption_get(i));
  return 0;
}
C
x86_64-w64-mingw32-gcc-posix -I"$win/deps/prefix/include" "$sq/options.c" "$win/deps/prefix/lib/libsqlite3.a" \
  -static -o "$sq/options.exe"
other='^(COMPILER=|MUTEX_|HAVE_|ATOMIC_INTRINSICS)'
sqlite3 :memory: 'PRAGMA compile_options' | grep -v -E "$other" >"$sq/options.linux"
timeout 60 "$WINE" "$sq/options.exe" </dev/null | tr -d '\r' | grep -v -E "$other" >"$sq/options.wine" || true
diff -u "$sq/options.linux" "$sq/options.wine" || fail "SQLite's compile options differ"
echo "$name: $(wc -l <"$sq/options.linux") options compared"
"$native/tools/make_testdbs" "$sq/db" >"$sq/db/list"
{
  printf '%s\t%s\n' "$db" "Harbour Supplies" "$db" "Old Ledger"
  while IFS=$'\t' read -r folder title _; do printf '%s\t%s\n' "$sq/db/$folder/" "$title"; done <"$sq/db/list"
} >"$sq/databases"
i=0
while IFS=$'\t' read -r dbdir title; do
  for cp in "" 850; do
    # The generated 5.x database once more read as code page 850.
    [ -z "$cp" ] || [ "$title" = "Kinds Five" ] || continue
    i=$((i + 1))
    name="sqlite-$i ($title${cp:+, code page $cp})"
    dir=$sq/$i
    mkdir -p "$dir/linux/out" "$dir/linux/data" "$dir/wine/out"
    XDG_DATA_HOME=$dir/linux/data LC_ALL=C.UTF-8 "$native/bin/Veldrune2009CL" --make-script "$dbdir" "$title" \
      "$dir/linux/out/" --lossless </dev/null >"$dir/made.vdr" || { fail "--make-script failed"; continue; }
    sed -e 's/^; Format=SQLite$/Format=SQLite/' -e '/^\[Tables\]/,$ s/=Live$/=All/' \
      ${cp:+-e "s/^CodePage=.*/CodePage=$cp/"} "$dir/made.vdr" >"$dir/linux/script.vdr"
    grep -q '^Format=SQLite$' "$dir/linux/script.vdr" || { fail "no Format=SQLite in the script"; continue; }
    lrc=0
    XDG_DATA_HOME=$dir/linux/data LC_ALL=C.UTF-8 timeout 120 \
      "$native/bin/Veldrune2009CL" "$dir/linux/script.vdr" </dev/null >"$dir/linux/stdout" 2>&1 || lrc=$?

    wdbdir=$(winpath "$dbdir")
    wout=$(winpath "$dir/wine/out/")
    wscript=$(winpath "$dir/wine/script.vdr")
    sed -e "s|^Path=$dbdir\$|Path=${wdbdir//\\/\\\\}|" -e "s|^Path=$dir/linux/out/\$|Path=${wout//\\/\\\\}|" \
      -e 's/$/\r/' "$dir/linux/script.vdr" >"$dir/wine/script.vdr"
    find "$WINEPREFIX/drive_c/users" -name VeldruneCL.log -delete 2>/dev/null || true
    wrc=0
    timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$wscript" </dev/null >"$dir/wine/stdout" 2>&1 || wrc=$?
    applog=$(find "$WINEPREFIX/drive_c/users" -name VeldruneCL.log | head -n 1)
    [ -n "$applog" ] && cp "$applog" "$dir/wine/VeldruneCL.log"

    [ "$lrc" = "$wrc" ] || fail "exit status $lrc on Linux, $wrc under Wine"
    (cd "$dir/linux/out" && ls -1) >"$dir/linux/files"
    (cd "$dir/wine/out" && ls -1) >"$dir/wine/files"
    cmp -s "$dir/linux/files" "$dir/wine/files" || { fail "different output files:"; diff "$dir/linux/files" "$dir/wine/files" || true; }
    grep -q '\.sqlite$' "$dir/linux/files" || fail "no SQLite file on Linux"
    while read -r f; do
      [ -f "$dir/wine/out/$f" ] || continue
      sqlite3 "$dir/linux/out/$f" .dump >"$dir/linux/$f.dump" 2>&1 || fail "sqlite3 cannot read Linux's $f"
      sqlite3 "$dir/wine/out/$f" .dump >"$dir/wine/$f.dump" 2>&1 || fail "sqlite3 cannot read Wine's $f"
      diff -q "$dir/linux/$f.dump" "$dir/wine/$f.dump" >/dev/null || fail "the .dump of $f differs"
      [ "$(sqlite3 "$dir/wine/out/$f" 'PRAGMA integrity_check')" = ok ] || fail "Wine's $f fails the integrity check"
    done <"$dir/linux/files"
    if [ ! -f "$dir/wine/VeldruneCL.log" ]; then
      fail "no log under Wine"
    else
      sed -n '2,$p' "$dir/linux/data/VeldruneCL.log" | grep -v '^Processed: ' |
        replace_all "$dir/linux/script.vdr" "@SCRIPT@" "$dbdir" "@DATABASE@" "$dir/linux/out/" "@OUTPUT@" \
        >"$dir/linux/log.cmp"
      sed -n '2,$p' "$dir/wine/VeldruneCL.log" | tr -d '\r' | grep -v '^Processed: ' |
        replace_all "$wscript" "@SCRIPT@" "$wdbdir" "@DATABASE@" "$wout" "@OUTPUT@" >"$dir/wine/log.cmp"
      diff -u "$dir/linux/log.cmp" "$dir/wine/log.cmp" || fail "logs differ"
    fi
    echo "$name: exit $lrc/$wrc, $(cat "$dir"/linux/*.dump 2>/dev/null | grep -c '^INSERT') rows compared"
  done
done <"$sq/databases"

# ---- Excel workbooks ---------------------------------------------------------------
# The same scripts with Format=XLSX: the workbooks of Linux and Wine hold the same
# parts, byte for byte, but for the time stamps of docProps/core.xml and the
# folder and time on the last sheet, Export.
step "Excel workbooks: Linux and Wine on the same databases"
i=0
while IFS=$'\t' read -r dbdir title; do
  i=$((i + 1))
  name="xlsx-$i ($title)"
  dir=$sq/xlsx-$i
  mkdir -p "$dir/linux/out" "$dir/linux/data" "$dir/wine/out"
  XDG_DATA_HOME=$dir/linux/data LC_ALL=C.UTF-8 "$native/bin/Veldrune2009CL" --make-script "$dbdir" "$title" \
    "$dir/linux/out/" --lossless </dev/null >"$dir/made.vdr" || { fail "--make-script failed"; continue; }
  sed -e 's/^; Format=SQLite$/Format=XLSX/' -e '/^\[Tables\]/,$ s/=Live$/=All/' "$dir/made.vdr" >"$dir/linux/script.vdr"
  grep -q '^Format=XLSX$' "$dir/linux/script.vdr" || { fail "no Format=XLSX in the script"; continue; }
  lrc=0
  XDG_DATA_HOME=$dir/linux/data LC_ALL=C.UTF-8 timeout 120 \
    "$native/bin/Veldrune2009CL" "$dir/linux/script.vdr" </dev/null >"$dir/linux/stdout" 2>&1 || lrc=$?
  wdbdir=$(winpath "$dbdir")
  wout=$(winpath "$dir/wine/out/")
  wscript=$(winpath "$dir/wine/script.vdr")
  sed -e "s|^Path=$dbdir\$|Path=${wdbdir//\\/\\\\}|" -e "s|^Path=$dir/linux/out/\$|Path=${wout//\\/\\\\}|" \
    -e 's/$/\r/' "$dir/linux/script.vdr" >"$dir/wine/script.vdr"
  wrc=0
  timeout 120 "$WINE" "$win/bin/Veldrune2009CL.exe" "$wscript" </dev/null >"$dir/wine/stdout" 2>&1 || wrc=$?
  [ "$lrc" = "$wrc" ] || fail "exit status $lrc on Linux, $wrc under Wine"
  (cd "$dir/linux/out" && ls -1) >"$dir/linux/files"
  (cd "$dir/wine/out" && ls -1) >"$dir/wine/files"
  cmp -s "$dir/linux/files" "$dir/wine/files" || { fail "different output files:"; diff "$dir/linux/files" "$dir/wine/files" || true; }
  grep -q '\.xlsx$' "$dir/linux/files" || fail "no workbook on Linux"
  while read -r f; do
    [ -f "$dir/wine/out/$f" ] || continue
    python3 - "$dir/linux/out/$f" "$dir/wine/out/$f" <<'PY' || fail "the workbooks $f differ"
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])
names = sorted(a.namelist())
if names != sorted(b.namelist()):
    sys.exit(f"parts differ: {names} / {sorted(b.namelist())}")
# The last sheet, "Export", names the run's folder and time: the same rows,
# but those two cells differ between the systems.
sheets = sorted((n for n in names if n.startswith("xl/worksheets/sheet")),
                key=lambda n: int(n[len("xl/worksheets/sheet"):-len(".xml")]))
last = sheets[-1] if sheets else None
for n in names:
    if n == "docProps/core.xml":
        continue  # the time stamps of its making
    if n == last:
        if a.read(n).count(b"<row ") != b.read(n).count(b"<row "):
            sys.exit(f"part {n} (the Export sheet) has other rows")
        continue
    if a.read(n) != b.read(n):
        sys.exit(f"part {n} differs")
print(f"{len(names)} parts the same (the Export sheet by its rows)")
PY
  done <"$dir/linux/files"
  echo "$name: exit $lrc/$wrc, $(grep -c '\.xlsx$' "$dir/linux/files") workbook compared"
done <"$sq/databases"

# ---- the desktop program -----------------------------------------------------------
step "Desktop program: a smoke run under Wine on a virtual display"
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w >/dev/null 2>&1 || true
xvfb_pid=""
stop_display() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}
trap '"$WINESERVER" -k >/dev/null 2>&1 || true; stop_display' EXIT
displayfile=$e2e/display
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
[ -s "$displayfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=:$(head -n 1 "$displayfile")
# The sample, then its copy in the folder beyond the ANSI code page.
for source in "$db" "$widedb"; do
  for dictionary in $(cd "$source" && ls -1 | grep -iE '^rdrr.aaa\.dbm$'); do
    name=desktop-$dictionary
    [ "$source" = "$db" ] || name=desktop-$dictionary-wide
    wsource=$(winpath "$source")
    dir=$e2e/$name
    mkdir -p "$dir/app" "$dir/linux" "$dir/wine"
    cp "$win/bin/Veldrune2009.exe" "$dir/app/"
    # The settings beside the program: the destination, as a user would have picked it.
    printf '[paths]\r\ndestination=%s\r\nsource=%s\r\n' "$(winpath "$dir/wine/")" "$wsource" >"$dir/app/veldrune.ini"
    lrc=0
    LC_ALL=C.UTF-8 "$native/tools/desktop_default_export" "$db" "$dictionary" "$dir/linux/" >"$dir/linux.summary" 2>&1 || lrc=$?
    wrc=0
    DISPLAY=$display LC_ALL=C.UTF-8 timeout 300 "$WINE" "$dir/app/Veldrune2009.exe" --open "$wsource" "$dictionary" \
      --export-all "$(winpath "$dir/wine.summary")" </dev/null >"$dir/wine.out" 2>&1 || wrc=$?
    [ "$wrc" = 0 ] || fail "Veldrune2009.exe ended with status $wrc (124: it did not end after closing)"
    [ "$lrc" = 0 ] || fail "desktop_default_export ended with status $lrc: $(cat "$dir/linux.summary")"
    (cd "$dir/linux" && ls -1) >"$dir/linux.files"
    (cd "$dir/wine" && ls -1) >"$dir/wine.files"
    [ -s "$dir/linux.files" ] || fail "no output file on Linux"
    cmp -s "$dir/linux.files" "$dir/wine.files" || { fail "different output files:"; diff "$dir/linux.files" "$dir/wine.files" || true; }
    while read -r f; do
      [ -f "$dir/wine/$f" ] && { cmp "$dir/linux/$f" "$dir/wine/$f" || fail "output file $f differs"; }
    done <"$dir/linux.files"
    heading=$(head -n 1 "$dir/linux.summary")
    [ -f "$dir/wine.summary" ] && [ "$(head -n 1 "$dir/wine.summary" | tr -d '\r')" = "$heading" ] ||
      fail "summary: \"$(head -n 1 "$dir/wine.summary" 2>/dev/null)\", not \"$heading\""
    # Closing wrote the settings file beside the program.
    grep -qi '^source=' "$dir/app/veldrune.ini" && grep -qi '^\[options\]' "$dir/app/veldrune.ini" ||
      fail "the settings file was not written at close"
    echo "$name: exit $wrc, $(wc -l <"$dir/linux.files") output files the same, \"$heading\""
  done
done
# The database dialog and the summary dialog themselves: "Find Database" looks in
# the remembered folder, where the dialog preselects the first database and Enter
# chooses it; the export's summary is the text its dialog shows, form names and all.
first=$(cd "$db" && ls -1 | grep -iE '^rdrr.aaa\.dbm$' | head -n 1)
dir=$e2e/desktop-find
mkdir -p "$dir/app" "$dir/wine"
cp "$win/bin/Veldrune2009.exe" "$dir/app/"
printf '[paths]\r\ndestination=%s\r\nsource=%s\r\n' "$(winpath "$dir/wine/")" "$(winpath "$db")" >"$dir/app/veldrune.ini"
wrc=0
DISPLAY=$display LC_ALL=C.UTF-8 timeout 300 "$WINE" "$dir/app/Veldrune2009.exe" --find \
  --export-all "$(winpath "$dir/wine.summary")" </dev/null >"$dir/wine.out" 2>&1 || wrc=$?
[ "$wrc" = 0 ] || fail "Veldrune2009.exe --find ended with status $wrc"
(cd "$dir/wine" && ls -1) >"$dir/wine.files"
cmp -s "$e2e/desktop-$first/linux.files" "$dir/wine.files" || fail "Find Database did not export $first"
# The summary dialog's lines name the same forms as the logic's summary on Linux.
names() { tr -d '\r' <"$1" | sed -n '2,$s/: .*//p'; }
[ "$(names "$dir/wine.summary")" = "$(names "$e2e/desktop-$first/linux.summary")" ] &&
  [ "$(head -n 1 "$dir/wine.summary" | tr -d '\r')" = "$(head -n 1 "$e2e/desktop-$first/linux.summary")" ] ||
  fail "the summary dialog shows \"$(tr -d '\r' <"$dir/wine.summary" 2>/dev/null)\""
echo "desktop-find: the dialog chose $first, the summary dialog shows $(($(wc -l <"$dir/wine.summary") - 1)) form lines"
"$WINESERVER" -k >/dev/null 2>&1 || true
stop_display

# ---- the Windows Installer package ---------------------------------------------------
# The MSI that scripts/windows-build.sh makes, in a fresh Wine prefix: installed
# with msiexec /qn (ADDTOPATH=1: the program folder goes on the user's PATH), its
# files are the zip's; the installed console prints its version and exports the
# installed sample with the installed script, as on Linux; the installed desktop
# program opens the installed sample on a virtual display, exports through its
# window and writes veldrune.ini beside itself; the Start menu entry points at it;
# a newer package replaces it in place (one entry under installed apps, the new
# version; PATH left as it was, the option being off by default); removal takes
# every file, shortcut and registry value it installed and leaves the user's
# exports and veldrune.ini.
msi_step() {
  local version newer msi newmsi stage prefix_users appdir wappdir menu out f rc display_file xvfb key
  name=msi-build
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
  newer=${version%.*}.$((${version##*.} + 1))
  VELDRUNE_JOBS=$jobs "$root/scripts/windows-build.sh" "$win" >"$e2e/msi-build.out" 2>&1 &&
    VELDRUNE_MSI_VERSION=$newer "$root/scripts/windows-build.sh" "$win" >>"$e2e/msi-build.out" 2>&1 ||
    { fail "scripts/windows-build.sh failed: $(tail -n 5 "$e2e/msi-build.out")"; return; }
  msi=$win/Veldrune2009-$version-x64.msi
  newmsi=$win/Veldrune2009-$newer-x64.msi
  stage=$win/zip/Veldrune2009-$version-windows-x64
  [ -f "$msi" ] && [ -f "$newmsi" ] || { fail "no package $msi and $newmsi"; return; }
  # Per user, without administrator rights: summary word count bit 8 (no
  # elevation asked), no ALLUSERS property.
  name=msi-package
  local words
  words=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
  [ -n "$words" ] && (((words & 8) == 8)) || fail "the package asks for elevation (word count ${words:-none})"
  ! msiinfo export "$msi" Property | grep -q '^ALLUSERS' || fail "the package sets ALLUSERS"
  msiinfo export "$msi" Property | tr -d '\r' | grep -qx "ProductVersion	$version" || fail "ProductVersion is not $version"

  export WINEPREFIX=$win/msiprefix
  local overrides=$WINEDLLOVERRIDES
  # No menu entries of the host from Wine's menu builder.
  export WINEDLLOVERRIDES="$overrides;winemenubuilder.exe=d"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 300 "$WINE" wineboot -i </dev/null >/dev/null 2>&1
  for kv in "sShortDate=MM/dd/yyyy" "sDate=/" "sTime=:"; do
    timeout 60 "$WINE" reg add "$intl" /v "${kv%%=*}" /t REG_SZ /d "${kv#*=}" /f </dev/null >/dev/null 2>&1
  done
  reg_query() { timeout 60 "$WINE" reg query "$@" </dev/null 2>/dev/null | tr -d '\r'; }
  # The installed apps named "Veldrune 2009": "<key> <version> <uninstall command>" a line.
  installed_apps() {
    { reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s || true
      reg_query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s || true; } |
      awk '/^HKEY_/ { key = $0 } $1 == "DisplayName" && $0 ~ /REG_SZ +Veldrune 2009$/ { app[key] = 1 }
           $1 == "DisplayVersion" { ver[key] = $3 } $1 == "UninstallString" { un[key] = $0 }
           END { for (k in app) print k, ver[k], (un[k] != "" ? "removable" : "not-removable") }'
  }

  name=msi-install
  rc=0
  timeout 300 "$WINE" msiexec /i "$(winpath "$msi")" /qn ADDTOPATH=1 </dev/null >"$e2e/msi-install.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { fail "msiexec /i ended with status $rc"; return; }
  prefix_users=$WINEPREFIX/drive_c/users
  appdir=$(find "$prefix_users" -maxdepth 5 -type d -path '*/AppData/Local/Programs/Veldrune 2009' | head -n 1)
  [ -n "$appdir" ] || { fail "nothing installed under AppData\\Local\\Programs\\Veldrune 2009"; return; }
  (cd "$stage" && find . -type f | sort) >"$e2e/msi-files"
  (cd "$appdir" && find . -type f | sort) >"$e2e/msi-installed"
  diff -u "$e2e/msi-files" "$e2e/msi-installed" || fail "the installed files are not the zip's"
  while read -r f; do cmp -s "$stage/$f" "$appdir/$f" || fail "installed $f differs from the zip's"; done <"$e2e/msi-files"
  [ -d "$appdir/out/modern" ] || fail "no folder out\\modern for modern.vdr"
  installed_apps >"$e2e/msi-apps"
  [ "$(wc -l <"$e2e/msi-apps")" = 1 ] && grep -q " $version removable\$" "$e2e/msi-apps" ||
    fail "installed apps: $(cat "$e2e/msi-apps"), not one Veldrune 2009 $version with its removal"
  wappdir='C:\users\'"$(basename "$(dirname "$(dirname "$(dirname "$(dirname "$appdir")")")")")"'\AppData\Local\Programs\Veldrune 2009'
  reg_query 'HKCU\Environment' /v Path | grep -qiF "$wappdir" || fail "ADDTOPATH=1 did not put the folder on PATH"
  echo "$name: $(wc -l <"$e2e/msi-installed") files in $wappdir, $(cat "$e2e/msi-apps")"

  # The console, as a user runs it from the program folder.
  name=msi-console
  out=$(cd "$appdir" && timeout 60 "$WINE" Veldrune2009CL.exe --version </dev/null 2>&1 | tr -d '\r') || true
  [ "$out" = "Veldrune2009CL $version" ] || fail "--version says \"$out\""
  rc=0
  (cd "$appdir" && timeout 120 "$WINE" Veldrune2009CL.exe sample.vdr </dev/null >"$e2e/msi-console.out" 2>&1) || rc=$?
  [ "$rc" = 0 ] || fail "sample.vdr ended with status $rc: $(cat "$e2e/msi-console.out")"
  (cd "$e2e/sample/linux/out" && ls -1) >"$e2e/msi-linux-out"
  (cd "$appdir/out" && find . -maxdepth 1 -type f -printf '%f\n' | sort) >"$e2e/msi-wine-out"
  [ -s "$e2e/msi-linux-out" ] && cmp -s <(sort "$e2e/msi-linux-out") "$e2e/msi-wine-out" ||
    fail "files of sample.vdr: $(tr '\n' ' ' <"$e2e/msi-wine-out"), on Linux $(tr '\n' ' ' <"$e2e/msi-linux-out")"
  while read -r f; do
    [ -f "$appdir/out/$f" ] && { cmp -s "$e2e/sample/linux/out/$f" "$appdir/out/$f" || fail "$f differs from Linux's"; }
  done <"$e2e/msi-linux-out"
  echo "$name: $out; sample.vdr wrote $(wc -l <"$e2e/msi-wine-out") files, the same as on Linux"

  # The desktop program on a virtual display, its settings beside it. (A Wine
  # session started without a display keeps none: the desktop program starts a new one.)
  name=msi-desktop
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  display_file=$e2e/msi-display
  rm -rf "$display_file" "$e2e/msi-exports"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  mkdir -p "$e2e/msi-exports"
  printf '[paths]\r\ndestination=%s\r\n' "$(winpath "$e2e/msi-exports/")" >"$appdir/veldrune.ini"
  rc=0
  (cd "$appdir" && DISPLAY=:$(head -n 1 "$display_file") timeout 300 "$WINE" Veldrune2009.exe \
    --open "$wappdir\\sample\\" RDRRAAAA.DBM --export-all "$(winpath "$e2e/msi-desktop.summary")" \
    </dev/null >"$e2e/msi-desktop.out" 2>&1) || rc=$?
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true
  [ "$rc" = 0 ] || fail "the installed Veldrune2009.exe ended with status $rc"
  [ -n "$(ls -A "$e2e/msi-exports")" ] || fail "the installed desktop program exported nothing"
  grep -qi '^\[options\]' "$appdir/veldrune.ini" || fail "veldrune.ini beside the installed program was not written"
  echo "$name: exit $rc, $(ls "$e2e/msi-exports" | wc -l) files exported, veldrune.ini written beside it"

  # The Start menu entries: the desktop program and the README.
  name=msi-shortcut
  menu=$(find "$prefix_users" -type d -path '*/Start Menu/Programs/Veldrune 2009' | head -n 1)
  [ -n "$menu" ] && [ -f "$menu/Veldrune 2009.lnk" ] && [ -f "$menu/Veldrune 2009 README.lnk" ] ||
    fail "no Start menu entries: $(ls "$menu" 2>/dev/null)"
  /usr/bin/python3 - "$menu/Veldrune 2009.lnk" "$wappdir\\Veldrune2009.exe" <<'PY' || fail "the shortcut does not point at the installed program"
import sys
# A shell link names its target in its LinkInfo (ANSI) and its string data (UTF-16).
data = open(sys.argv[1], "rb").read()
target = sys.argv[2].lower()
texts = (data.decode("latin-1").lower(), data.decode("utf-16-le", "replace").lower(),
         data[1:].decode("utf-16-le", "replace").lower())
if not any(target in t for t in texts):
    sys.exit(f"{sys.argv[1]} does not name {sys.argv[2]}")
PY

  # A newer package over it: one entry, the new version, the user's files kept.
  name=msi-upgrade
  rc=0
  timeout 300 "$WINE" msiexec /i "$(winpath "$newmsi")" /qn </dev/null >"$e2e/msi-upgrade.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "msiexec /i of $newer ended with status $rc"
  installed_apps >"$e2e/msi-apps"
  [ "$(wc -l <"$e2e/msi-apps")" = 1 ] && grep -q " $newer removable\$" "$e2e/msi-apps" ||
    fail "installed apps after the upgrade: $(cat "$e2e/msi-apps"), not one Veldrune 2009 $newer"
  while read -r f; do cmp -s "$stage/$f" "$appdir/$f" || fail "$f missing or changed after the upgrade"; done <"$e2e/msi-files"
  grep -qi '^\[options\]' "$appdir/veldrune.ini" 2>/dev/null || fail "the upgrade lost veldrune.ini"
  ! reg_query 'HKCU\Environment' /v Path | grep -qiF "$wappdir" || fail "PATH keeps the folder without ADDTOPATH=1"
  echo "$name: $(cat "$e2e/msi-apps")"

  # Removal: none of its files, shortcuts or registry values; the user's own stay.
  name=msi-remove
  rc=0
  timeout 300 "$WINE" msiexec /x "$(winpath "$newmsi")" /qn </dev/null >"$e2e/msi-remove.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "msiexec /x ended with status $rc"
  while read -r f; do [ ! -e "$appdir/$f" ] || fail "$f is left after removal"; done <"$e2e/msi-files"
  [ ! -e "$menu" ] || fail "the Start menu folder is left: $(ls "$menu")"
  [ -z "$(installed_apps)" ] || fail "still listed under installed apps: $(installed_apps)"
  ! reg_query 'HKCU\Software\Quenlow' >/dev/null || fail "registry values left under HKCU\\Software\\Quenlow"
  [ -f "$appdir/veldrune.ini" ] || fail "removal took the user's veldrune.ini"
  while read -r f; do [ -f "$appdir/out/$f" ] || fail "removal took the user's export $f"; done <"$e2e/msi-wine-out"
  echo "$name: left $(cd "$appdir" 2>/dev/null && find . -type f | wc -l) files of the user's own"
  "$WINESERVER" -k >/dev/null 2>&1 || true
  export WINEDLLOVERRIDES=$overrides
}
step "Windows Installer package: install, run, upgrade and remove under Wine"
msi_step

step "Wine tests done"
if ((failures)); then
  echo "$failures end-to-end difference(s); see $e2e" >&2
  exit 1
fi
echo "End-to-end: Linux and Wine agree on every example script and every SQLite output."
