#!/usr/bin/env bash
# Builds the Windows programs build-win/bin/Veldrune2009.exe (the desktop
# program, Win32) and Veldrune2009CL.exe (the console program), 64-bit and
# statically linked (they need only the system's own DLLs), with Debian's
# MinGW-w64, installing the cross compiler when it is missing, the zip for
# Windows users build-win/Veldrune2009-<version>-windows-x64.zip and the
# Windows Installer package build-win/Veldrune2009-<version>-x64.msi (per user,
# no administrator rights; made with wixl of Debian's msitools). SQLite
# (and zlib, libxlsxwriter) come from Debian's source packages, built once
# into <build folder>/deps by scripts/windows-deps.sh.
# Usage: scripts/windows-build.sh [build folder]      (default: build-win)
# VELDRUNE_MSI_VERSION makes the package claim another version (x.y.z) than the
# build's own: the Windows tests make a "newer" package to upgrade to.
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

# The zip for Windows users: both programs (without their symbol tables), a
# README, the example scripts (their folders relative to the unpacked folder;
# modern.vdr writes into a folder of its own) and the sample databases.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=Veldrune2009-$version-windows-x64
stage=$build/zip/$name
rm -rf "$build/zip" "$build/$name.zip"
mkdir -p "$stage/out/modern"
# (-p keeps the link's time stamp in the file: the same build gives the same bytes.)
for exe in Veldrune2009.exe Veldrune2009CL.exe; do
  x86_64-w64-mingw32-strip -p -o "$stage/$exe" "$build/bin/$exe"
done
cp -r "$root/examples/sample" "$stage/sample"
# Windows' own line ends for Notepad.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/windows/README-Windows.txt" > "$stage/README.txt"
for script in "$root"/examples/*.vdr; do
  output='out\\'
  [ "$(basename "$script")" = modern.vdr ] && output='out\\modern\\'
  sed -e 's|@DATABASE@|sample\\|' -e "s|@OUTPUT@|$output|" -e '/run-sample.sh/d' -e 's/$/\r/' "$script" \
    > "$stage/$(basename "$script")"
done
(cd "$build/zip" && zip -q -r -X "$build/$name.zip" "$name")
echo "Made $build/$name.zip"

# The Windows Installer package of the same files: scripts/windows-msi.py
# writes its WiX source, wixl builds it (in the folder of the files: it takes
# relative names only), and msibuild adds what wixl cannot write: the option
# ADDTOPATH=1 (off by default) that puts the program folder on the user's PATH,
# as the Environment table, its component's condition and its two actions. The
# condition holds at removal too (REMOVE=ALL), so that removal, and the removal
# of the older package in an upgrade, takes the folder off PATH again.
msiversion=${VELDRUNE_MSI_VERSION:-$version}
msi=$build/Veldrune2009-$msiversion-x64.msi
rm -rf "$build/msi" "$msi"
mkdir -p "$build/msi"
cp "$root/packaging/icons/com.quenlow.Veldrune2009.ico" "$build/msi/Veldrune2009.ico"
/usr/bin/python3 "$root/scripts/windows-msi.py" "$stage" "$msiversion" ../../msi/Veldrune2009.ico >"$build/msi/Veldrune2009.wxs"
(cd "$stage" && wixl -a x64 -o "$msi" "$build/msi/Veldrune2009.wxs")
queries=()
while IFS= read -r query; do queries+=(-q "$query"); done <<'SQL'
UPDATE `Component` SET `Condition` = 'ADDTOPATH = "1" OR REMOVE ~= "ALL"' WHERE `Component` = 'PathOption'
CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)
INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PathEntry', '=-Path', '[~];[INSTALLDIR]', 'PathOption')
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)
SQL
msibuild "$msi" "${queries[@]}"
echo "Made $msi"
