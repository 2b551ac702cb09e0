#!/usr/bin/env bash
# Builds the C libraries the Windows programs link statically -- SQLite, zlib
# and libxlsxwriter -- from Debian's own source packages, the same versions as
# the machine's libsqlite3-dev, zlib1g-dev and libxlsxwriter-dev, with MinGW-w64.
#
# The sources come from apt-get source through a source entry derived at run
# time from the machine's own apt sources (each "deb" entry read as "deb-src"),
# with apt's lists and cache in a private folder: the machine's apt
# configuration and package lists stay as they are. apt checks the files
# against the signed Release files as for any package.
#
# Usage: scripts/windows-deps.sh [deps folder]         (default: build-win/deps)
# Result: <deps>/prefix with include/, lib/ (libsqlite3.a, libz.a,
# libxlsxwriter.a) and lib/pkgconfig/ (sqlite3.pc, zlib.pc, xlsxwriter.pc).
# A second run with the same versions does nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${1:-$root/build-win/deps}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
prefix=$deps/prefix
jobs=${VELDRUNE_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
cc=$host-gcc-posix

# The source package and version of each installed -dev package.
source_of() {
  dpkg-query -W -f='${source:Package}=${source:Version}' "$1" 2>/dev/null ||
    { echo "$1 is not installed (scripts/setup.sh windows installs it)" >&2; exit 1; }
}
sqlite=$(source_of libsqlite3-dev)
zlib=$(source_of zlib1g-dev)
xlsxwriter=$(source_of libxlsxwriter-dev)
want="$sqlite $zlib $xlsxwriter"
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$want" ]; then
  exit 0
fi

# ---- the sources ------------------------------------------------------------------
apt_dir=$deps/apt
src=$deps/src

apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "Acquire::Languages=none"
  # No hook of the machine's (they would refresh the machine's own metadata).
  -c "$apt_dir/etc/apt.conf"
)

# Each "deb" entry of the machine's sources, one-line or deb822, as "deb-src".
derive_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
  done >"$apt_dir/etc/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Stanzas are separated by blank lines; "Types:" keeps only deb-src, and a
    # stanza without "deb" (or disabled) is dropped.
    awk '
      function flush() {
        if (n && keep && !off) { if (out) print ""; for (i = 1; i <= n; i++) print s[i]; out = 1 }
        n = 0; keep = 0; off = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      tolower($1) == "types:" {
        for (i = 2; i <= NF; i++) if ($i == "deb") keep = 1
        s[++n] = "Types: deb-src"; next
      }
      tolower($1) == "enabled:" && tolower($2) == "no" { off = 1 }
      { s[++n] = $0 }
      END { flush() }' "$f" >"$apt_dir/etc/sources.list.d/$(basename "$f")"
  done
}

# Fetches and unpacks one source package into $src and prints name=version.
# When that exact version cannot be fetched (a mirror without the security
# pool, a version no longer listed), the newest Debian revision of the same
# upstream version that can be is taken instead, and said.
fetch_source() {
  local name=$1 version=$2 v upstream log=$src/apt-get-source-$1.log
  echo "Fetching the source package $name $version" >&2
  if (cd "$src" && apt-get "${apt_opts[@]}" -q source --only-source "$name=$version") >"$log" 2>&1; then
    echo "$name=$version"
    return
  fi
  upstream=${version#*:}
  upstream=${upstream%-*}
  for v in $(apt-cache "${apt_opts[@]}" showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V); do
    [ "$v" != "$version" ] || continue
    v_up=${v#*:}
    [ "${v_up%-*}" = "$upstream" ] || continue
    if (cd "$src" && apt-get "${apt_opts[@]}" -q source --only-source "$name=$v") >>"$log" 2>&1; then
      echo "warning: $name $version could not be fetched; took $v, the same upstream version" >&2
      echo "$name=$v"
      return
    fi
  done
  cat "$log" >&2
  echo "apt-get source $name=$version failed" >&2
  exit 1
}

if [ ! -f "$src/.fetched" ] || [ "$(head -n 1 "$src/.fetched")" != "$want" ]; then
  rm -rf "$apt_dir" "$src"
  mkdir -p "$apt_dir/etc/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src"
  derive_sources
  [ -s "$apt_dir/etc/sources.list" ] || compgen -G "$apt_dir/etc/sources.list.d/*" >/dev/null ||
    { echo "no deb entry in the machine's apt sources to derive a source entry from" >&2; exit 1; }
  cat >"$apt_dir/etc/apt.conf" <<'CONF'
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
CONF
  # apt downloads as the user _apt when run as root; it must reach the folders.
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src" 2>/dev/null || true
  fi
  apt-get "${apt_opts[@]}" -qq update
  fetched=()
  for pkg in $want; do
    f=$(fetch_source "${pkg%%=*}" "${pkg#*=}")
    fetched+=("$f")
  done
  printf '%s\n' "$want" "${fetched[*]}" >"$src/.fetched"
fi
read -r -a fetched < <(sed -n 2p "$src/.fetched")

# ---- building ---------------------------------------------------------------------
# Prints the unpacked tree of name=version.
tree_of() {
  local name=${1%%=*} upstream=${1#*=}
  upstream=${upstream#*:}
  upstream=${upstream%-*}
  [ -d "$src/$name-$upstream" ] || { echo "no unpacked source $src/$name-$upstream" >&2; exit 1; }
  echo "$src/$name-$upstream"
}
for pkg in "${fetched[@]}"; do
  case $pkg in
    sqlite3=*) sqlite_src=$(tree_of "$pkg") ;;
    zlib=*) zlib_src=$(tree_of "$pkg") ;;
    libxlsxwriter=*) xlsxwriter_src=$(tree_of "$pkg") ;;
  esac
done

work=$deps/work
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib/pkgconfig"

# ---- SQLite -----------------------------------------------------------------------
# The amalgamation sqlite3.c is made by SQLite's own build on this machine (it
# needs tclsh), then compiled with MinGW with the options Debian builds its
# library with: those of debian/rules and those its configure call turns on
# (FTS4, FTS5, the math functions), so the Windows library behaves as Linux's.
echo "Building SQLite from $(basename "$sqlite_src")"
mkdir -p "$work/sqlite"
(cd "$work/sqlite" && "$sqlite_src/configure" --disable-tcl --enable-amalgamation >configure.log 2>&1 &&
  make sqlite3.c >make.log 2>&1) || { tail -n 30 "$work/sqlite"/*.log >&2; echo "the SQLite amalgamation was not made" >&2; exit 1; }
mapfile -t sqlite_defs < <(grep -o -E -- '-DSQLITE_[A-Z0-9_]+(=[0-9]+)?' "$sqlite_src/debian/rules" | sort -u)
sqlite_defs+=(-DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_MATH_FUNCTIONS)
printf '%s\n' "${sqlite_defs[@]}" >"$prefix/sqlite3-options.txt"
"$cc" -O2 -fno-strict-aliasing "${sqlite_defs[@]}" -c "$work/sqlite/sqlite3.c" -o "$work/sqlite/sqlite3.o"
"$host-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite/sqlite3.o"
cp "$work/sqlite/sqlite3.h" "$work/sqlite/sqlite3ext.h" "$prefix/include/"
sqlite_version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$prefix/include/sqlite3.h")
cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $sqlite_version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC

# ---- zlib -------------------------------------------------------------------------
# zlib's configure changes its tree, so it builds in a copy.
echo "Building zlib from $(basename "$zlib_src")"
cp -r "$zlib_src" "$work/zlib"
(cd "$work/zlib" && CHOST=$host CC=$cc AR=$host-ar RANLIB=$host-ranlib CFLAGS="-O3 -D_REENTRANT" \
  ./configure --static --prefix="$prefix" >configure.log 2>&1 &&
  make -j"$jobs" libz.a >make.log 2>&1 && make install >install.log 2>&1) ||
  { tail -n 30 "$work/zlib"/*.log >&2; echo "zlib was not built" >&2; exit 1; }
rm -rf "$prefix/share"

# ---- libxlsxwriter ----------------------------------------------------------------
# Static, with its own minizip (on the zlib above) and its own MD5, with
# MinGW's C99 printf so that numbers are written as on Linux.
echo "Building libxlsxwriter from $(basename "$xlsxwriter_src")"
cmake -S "$xlsxwriter_src" -B "$work/xlsxwriter" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVELDRUNE_WINDEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DCMAKE_C_FLAGS="-D__USE_MINGW_ANSI_STDIO=1" >"$work/xlsxwriter.log" 2>&1 &&
  cmake --build "$work/xlsxwriter" -j"$jobs" >>"$work/xlsxwriter.log" 2>&1 &&
  cmake --install "$work/xlsxwriter" >>"$work/xlsxwriter.log" 2>&1 ||
  { tail -n 30 "$work/xlsxwriter.log" >&2; echo "libxlsxwriter was not built" >&2; exit 1; }

printf '%s\n' "${fetched[*]}" >"$prefix/VERSIONS"
echo "$want" >"$prefix/.built"
rm -rf "$work"
echo "Built $prefix: ${fetched[*]}"
