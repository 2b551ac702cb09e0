#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh: lintian without error), installs
# it with apt-get, runs the installed programs from their installed paths (the
# sample export through a script written outside the source tree, the folder
# rules, the desktop program offscreen), then purges the package and checks that
# nothing is left behind. Needs root; leaves the machine as it found it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
pkg=veldrune2009

fail() { echo "package-test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "must run as root (it installs the package)"
for f in /etc/veldrune2009 /usr/bin/Environment.ini /usr/bin/logs; do
  [ ! -e "$f" ] || fail "$f exists already: this test does not touch it"
done

deb=$("$root/scripts/package.sh" "$build" | tail -n 1)
[ -f "$deb" ] || fail "no package built"
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DOCUMENTS_DIR

work=$(mktemp -d /tmp/veldrune-package-XXXXXX)
# Whether dpkg knows the package in any state but "not installed" (config files left count).
known() {
  local s
  s=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  case "$s" in "" | *" not-installed") return 1 ;; *) return 0 ;; esac
}
purge() { if known; then apt-get purge -y -qq "$pkg" >/dev/null; fi; }
cleanup() {
  purge || true
  rm -rf /etc/veldrune2009 /usr/bin/Environment.ini /usr/bin/logs "$work"
}
trap cleanup EXIT
purge || true  # a copy left by an earlier run

# What the package holds, and which of those paths exist without it (shared folders).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' | sort > "$work/paths"
while read -r p; do [ -e "$p" ] && echo "$p"; done < "$work/paths" > "$work/shared" || true
snapshot() { find /usr/local /var/lib /etc -xdev 2>/dev/null | grep -v -e '^/var/lib/dpkg' -e '^/var/lib/apt' -e '^/etc/ld.so.cache$' | sort; }
snapshot > "$work/before"

echo "==== install $deb"
apt-get install -y -qq "$deb" >/dev/null
[ "$(command -v Veldrune2009CL)" = /usr/bin/Veldrune2009CL ] || fail "Veldrune2009CL is not /usr/bin/Veldrune2009CL"
[ "$(command -v Veldrune2009)" = /usr/bin/Veldrune2009 ] || fail "Veldrune2009 is not /usr/bin/Veldrune2009"

echo "==== Veldrune2009CL --version"
version=$(dpkg-query -W -f='${Version}' "$pkg")
out=$(/usr/bin/Veldrune2009CL --version)
echo "$out"
[ "$out" = "Veldrune2009CL $version" ] || fail "--version says '$out'"

echo "==== man pages"
for page in Veldrune2009CL Veldrune2009; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page" 2>&1)"
  MANWIDTH=80 man "$page" 2>/dev/null | grep -q "^NAME" || fail "man $page shows no page"
done

echo "==== the Python package veldrune, from Python's own package folder"
where=$(cd "$work" && PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "import veldrune; print(veldrune.__file__)") || fail "python3 -c 'import veldrune' fails"
[ "$where" = /usr/lib/python3/dist-packages/veldrune/__init__.py ] || fail "veldrune is imported from $where"
(cd "$work" && PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "
import veldrune
with veldrune.open('/usr/share/doc/$pkg/examples/sample', 'Harbour Supplies') as db:
    df, meta = db.read_form('Customers')
assert len(df) == 6 and str(df['Status'].dtype) == 'category', df
print(df.head(3))
") || fail "the installed veldrune cannot read the sample"

echo "==== the sample export, by a script outside the source tree, with a fresh home folder"
cd "$work"
home="$work/home"
mkdir -p "$home" out-installed out-build
cp -r /usr/share/doc/$pkg/examples/sample db
status=0
for name in sample ledger; do
  for run in installed build; do
    sed -e "s|@DATABASE@|$work/db/|" -e "s|@OUTPUT@|$work/out-$run/|" \
      "/usr/share/doc/$pkg/examples/$name.vdr" > "$work/$name-$run.vdr"
  done
  HOME="$home" /usr/bin/Veldrune2009CL "$work/$name-installed.vdr" </dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$name.vdr: exit status $status"
  grep -q "^Exporting Table: " "$home/.local/share/VeldruneCL.log" || fail "$name.vdr: nothing exported (log: $(cat "$home/.local/share/VeldruneCL.log"))"
  HOME="$work/buildhome" "$build/bin/Veldrune2009CL" "$work/$name-build.vdr" </dev/null
done
ls -l out-installed
[ "$(ls out-installed | wc -l)" -ge 4 ] || fail "too few output files"
diff -r out-build out-installed || fail "the installed program writes other files than the built one"
head -n 3 out-installed/Customers.csv

echo "==== folders: /H with a fresh home folder makes the log's folder alone"
rm -rf "$home" && mkdir "$home"
HOME="$home" /usr/bin/Veldrune2009CL /H </dev/null >/dev/null
made=$(cd "$home" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$made" = "./.local ./.local/share ./.local/share/VeldruneCL.log " ] || fail "/H made in the home folder: $made"
[ -d /var/lib/Quenlow/Pellmoor ] || fail "the package did not make /var/lib/Quenlow/Pellmoor"

echo "==== folders: Environment.ini beside the program, then in ~/.config/veldrune2009, then in /etc/veldrune2009"
mkdir -p /etc/veldrune2009 "$home/.config/veldrune2009"
printf '[Paths]\nUserAppDataPath=%s/etc-logs\n' "$work" > /etc/veldrune2009/Environment.ini
mkdir -p "$work/etc-logs" "$work/user-logs"
HOME="$home" /usr/bin/Veldrune2009CL /H </dev/null >/dev/null
[ -f "$work/etc-logs/VeldruneCL.log" ] || fail "/etc/veldrune2009/Environment.ini was not read"
printf '[Paths]\nUserAppDataPath=%s/user-logs\n' "$work" > "$home/.config/veldrune2009/Environment.ini"
HOME="$home" /usr/bin/Veldrune2009CL /H </dev/null >/dev/null
[ -f "$work/user-logs/VeldruneCL.log" ] || fail "~/.config/veldrune2009/Environment.ini did not come before /etc"
printf '[Paths]\nUserAppDataPath=$logs\n' > /usr/bin/Environment.ini  # "$": the program's folder
mkdir -p /usr/bin/logs
HOME="$home" /usr/bin/Veldrune2009CL /H </dev/null >/dev/null
[ -f /usr/bin/logs/VeldruneCL.log ] || fail "Environment.ini beside the program did not come first"
rm -rf /etc/veldrune2009 /usr/bin/Environment.ini /usr/bin/logs

echo "==== the desktop program, offscreen"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
HOME="$home" /usr/bin/Veldrune2009 --open "$work/db" RDRRAAAA.DBM --screenshot "$work/window.png" </dev/null
file "$work/window.png" | grep -q "PNG image data" || fail "no picture of the window"
status=0
HOME="$home" timeout 4 /usr/bin/Veldrune2009 --open "$work/db" RDRRAAAA.DBM </dev/null || status=$?
[ "$status" -eq 124 ] || fail "the desktop program ended within 4 s (status $status)"
echo "ran for 4 s"

echo "==== purge"
cd /
apt-get purge -y -qq "$pkg" >/dev/null
! known || fail "still known to dpkg: $(dpkg-query -W -f='${Status}' "$pkg")"
left=$(comm -23 "$work/paths" "$work/shared" | while read -r p; do [ -e "$p" ] && echo "$p"; done || true)
[ -z "$left" ] || fail "left behind: $left"
snapshot > "$work/after"
diff "$work/before" "$work/after" || fail "files changed under /usr/local, /var/lib or /etc"
echo "package test passed"
