#!/usr/bin/env bash
# Builds the Debian package with CPack (its dependencies found by dpkg-shlibdeps)
# and checks it: lintian reports no error, the AppStream metadata and the
# desktop entry are valid. Installs what it needs through setup.sh.
# Usage: scripts/package.sh [build folder]      (default: build-package)
# The last line of output is the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
jobs=${VELDRUNE_JOBS:-$(nproc)}

"$root/scripts/setup.sh" package >&2

# Installed under /usr, so the system's folders are /etc and /var; no tests.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELDRUNE_DESKTOP=ON -DVELDRUNE_TESTS=OFF >&2
cmake --build "$build" -j"$jobs" >&2
if [ ! -x "$build/bin/Veldrune2009" ]; then
  echo "package.sh: the desktop program was not built (is qt6-base-dev installed?)" >&2
  exit 1
fi

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
debs=("$build"/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: cpack made no package" >&2
  exit 1
fi
deb=${debs[0]}

echo "==== checks of $deb" >&2
appstreamcli validate --no-net "$build/packaging/com.quenlow.Veldrune2009.metainfo.xml" >&2
desktop-file-validate "$root/packaging/linux/com.quenlow.Veldrune2009.desktop" >&2
dpkg-deb --info "$deb" >&2
lintian --fail-on error "$deb" >&2
echo "lintian: no error" >&2
echo "$deb"
