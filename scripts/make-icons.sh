#!/usr/bin/env bash
# Remakes the PNG sizes of the program's icon from its SVG (packaging/icons/),
# with rsvg-convert (Debian's librsvg2-bin), and the Windows .ico from them. Run
# it after changing the SVG and commit the PNGs and the .ico: the build itself
# needs no SVG renderer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" icons
icons="$root/packaging/icons"
svg="$icons/com.quenlow.Veldrune2009.svg"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$icons/com.quenlow.Veldrune2009-$size.png" "$svg"
done
ls -l "$icons"

# The Windows icon: the PNG sizes up to 256 in one .ico file (PNG-compressed
# entries, which Windows reads since Vista), for the Windows program's resources.
python3 - "$icons" <<'PY'
import struct, sys
icons = sys.argv[1]
sizes = [16, 24, 32, 48, 64, 128, 256]
images = [open(f"{icons}/com.quenlow.Veldrune2009-{s}.png", "rb").read() for s in sizes]
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for s, data in zip(sizes, images):
    out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(f"{icons}/com.quenlow.Veldrune2009.ico", "wb").write(out + b"".join(images))
PY
