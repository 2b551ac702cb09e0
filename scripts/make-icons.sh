#!/usr/bin/env bash
# Remakes the PNG sizes of the program's icon from its SVG (packaging/icons/),
# with rsvg-convert (Debian's librsvg2-bin). Run it after changing the SVG and
# commit the PNGs: the build itself needs no SVG renderer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" icons
icons="$root/packaging/icons"
svg="$icons/com.quenlow.Veldrune2009.svg"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$icons/com.quenlow.Veldrune2009-$size.png" "$svg"
done
ls -l "$icons"
