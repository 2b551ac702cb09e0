#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and is missing.
# Usage: scripts/setup.sh [core|desktop|test|windows|package|icons|bench|all]   (default: all)
set -euo pipefail
what=${1:-all}
core=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libsqlite3-dev nettle-dev libxlsxwriter-dev zlib1g-dev pkg-config
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas)
desktop=(qt6-base-dev xvfb xauth)
# The sharded rescue on batch engines (scripts/batch-test.sh): a private Slurm
# cluster with its own munge (ss, of iproute2, shows what it listens on), GNU
# parallel, and the YAML of the Kubernetes Jobs. LibreOffice (headless) reads
# the workbooks back beside openpyxl and pandas.
test=(clang libclang-rt-14-dev postgresql sqlite3 python3-openpyxl python3-pytest slurmctld slurmd slurm-client munge iproute2 parallel python3-yaml
  libreoffice-calc-nogui)
# The Windows build also makes SQLite, zlib and libxlsxwriter from Debian's
# source packages (scripts/windows-deps.sh: apt-get source, dpkg-source, tclsh
# for SQLite's amalgamation; sqlite3 and the -dev packages, whose versions it
# takes, for the comparison with Linux) and the Windows Installer package (wixl
# builds it, msitools reads it back).
windows=(g++-mingw-w64-x86-64-posix wine64 zip dpkg-dev tcl sqlite3 zlib1g-dev libxlsxwriter-dev xvfb wixl msitools)
# The Debian package: shlibdeps, lintian, AppStream and desktop entry checks, man.
package=(dpkg-dev file lintian appstream desktop-file-utils man-db)
icons=(librsvg2-bin)
# The workbook benchmark's comparison with LibreOffice's own conversion (bench/xlsx_bench).
bench=(libreoffice-calc-nogui)
case "$what" in
  core) want=("${core[@]}") ;;
  desktop) want=("${core[@]}" "${desktop[@]}") ;;
  test) want=("${core[@]}" "${desktop[@]}" "${test[@]}") ;;
  windows) want=("${core[@]}" "${windows[@]}") ;;
  package) want=("${core[@]}" "${desktop[@]}" "${package[@]}") ;;
  icons) want=("${icons[@]}") ;;
  bench) want=("${core[@]}" "${bench[@]}") ;;
  all) want=("${core[@]}" "${desktop[@]}" "${test[@]}" "${windows[@]}" "${package[@]}") ;;
  *) echo "usage: $0 [core|desktop|test|windows|package|icons|bench|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
