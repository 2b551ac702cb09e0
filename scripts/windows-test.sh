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
#      section).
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
# parts, byte for byte, but for the time stamps of docProps/core.xml.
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
for n in names:
    if n == "docProps/core.xml":
        continue  # the time stamps of its making
    if a.read(n) != b.read(n):
        sys.exit(f"part {n} differs")
print(f"{len(names)} parts the same")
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

step "Wine tests done"
if ((failures)); then
  echo "$failures end-to-end difference(s); see $e2e" >&2
  exit 1
fi
echo "End-to-end: Linux and Wine agree on every example script and every SQLite output."
