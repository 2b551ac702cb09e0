#!/usr/bin/env bash
# Checks that includes run downwards only: common/ -> delib/ -> export/ ->
# console/, python/ and desktop/logic/ -> desktop/qt/, desktop/win32/ and desktop/tools/
# (the windows and tools over the desktop's toolkit-free logic, never one over
# another), and inside export/ by the ranks below (a file may
# include one of its own rank or lower), in every subfolder of each (for
# example desktop/win32 and desktop/tools) too. Two files of one rank (the
# same rank of export/, or the same folder elsewhere) may not include each
# other both ways: a header and its .cpp count as one. Lists every include it
# checks with -v. Exits 1 on an include that runs upwards, on two files that
# include each other, or on an export file without a rank (give it one below).
# Usage: scripts/include-graph.sh [-v] [source folder]
set -euo pipefail

verbose=0
if [ "${1:-}" = "-v" ]; then
  verbose=1
  shift
fi
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

declare -A layer=([common]=0 [delib]=1 [export]=2 [console]=3 [python]=3 [desktop/logic]=3 [desktop/qt]=4 [desktop/win32]=4 [desktop/tools]=5)

# The files of export/, lowest first: the stored values and text helpers, the
# column plan, the decoders and writers, the loop over the rows, the export of
# a form, and what runs forms.
declare -A rank
rank_of() {
  local r=$1
  shift
  for name in "$@"; do rank[$name]=$r; done
}
rank_of 0 exportoptions value textbuffer numberformat linechunks tableentry sqlrowencoders bytescan
rank_of 1 columnplan
rank_of 2 storeddecoder
rank_of 2 fieldvalue recorddecoder writer sqlschema outputguard schemadocument zipcheck
rank_of 3 teewriter originalwriter losslesswriter sqlwriter pgscriptwriter sqlitewriter makewriter xlsxwriter
rank_of 4 rowloop
rank_of 5 blockpipeline
rank_of 6 formoutput
rank_of 7 formpreview exportrun formchoice
rank_of 8 rescuemanifest rescuefiles
rank_of 9 rescuewalk rescuedatabase rescuemerge rescuereport rescueverify rescuebag
rank_of 10 rescue

# Where each header of the library and the programs lives.
declare -A home
# The sources of a layer, its subfolders included.
sources() { find "$root/$1" \( -name '*.h' -o -name '*.cpp' \) -type f | sort; }
for dir in "${!layer[@]}"; do
  for h in $(sources "$dir" | grep '\.h$'); do
    name=$(basename "$h")
    if [ -n "${home[$name]:-}" ] && [ "${home[$name]}" != "$dir" ]; then
      echo "include-graph: $name is in both ${home[$name]}/ and $dir/" >&2
      exit 1
    fi
    home[$name]=$dir
  done
done

failures=0
declare -A edge  # "a b": a file of unit a includes a header of unit b, both of one rank
for dir in "${!layer[@]}"; do
  for f in $(sources "$dir"); do
    base=$(basename "$f")
    stem=${base%.*}
    if [ "$dir" = export ] && [ -z "${rank[$stem]:-}" ]; then
      echo "include-graph: export/$base has no rank in scripts/include-graph.sh" >&2
      failures=$((failures + 1))
      continue
    fi
    while IFS= read -r inc; do
      # Includes name their file bare ("x.h") or with its folder ("delib/x.h").
      name=$(basename "$inc")
      target=${home[$name]:-}
      [ -n "$target" ] || continue  # not ours
      [ "$verbose" = 1 ] && echo "$dir/$base -> $target/$name"
      if [ "${layer[$target]}" -gt "${layer[$dir]}" ] || { [ "${layer[$target]}" = "${layer[$dir]}" ] && [ "$target" != "$dir" ]; }; then
        echo "include-graph: $dir/$base includes $target/$name, a layer above it" >&2
        failures=$((failures + 1))
      elif [ "$target" = "$dir" ]; then
        tstem=${name%.h}
        if [ "$dir" != export ] || [ "${rank[$tstem]:-x}" = "${rank[$stem]:-y}" ]; then
          [ "$tstem" != "$stem" ] && edge["$dir/$stem $dir/$tstem"]=1
        fi
      fi
      if [ "$dir" = export ] && [ "$target" = export ]; then
        tstem=${name%.h}
        if [ -z "${rank[$tstem]:-}" ]; then
          :  # reported as a file without a rank
        elif [ "${rank[$tstem]}" -gt "${rank[$stem]}" ]; then
          echo "include-graph: export/$base (rank ${rank[$stem]}) includes export/$name (rank ${rank[$tstem]})" >&2
          failures=$((failures + 1))
        fi
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
  done
done

# Two units of one rank that include each other.
for pair in "${!edge[@]}"; do
  a=${pair% *}
  b=${pair#* }
  if [ -n "${edge["$b $a"]:-}" ] && [[ "$a" < "$b" ]]; then
    echo "include-graph: $a and $b include each other" >&2
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "include-graph: $failures include(s) out of order" >&2
  exit 1
fi
echo "include-graph: every include runs downwards"
