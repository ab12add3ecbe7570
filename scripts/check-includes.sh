#!/usr/bin/env bash
# Checks that no file of src/ includes a layer above its own (lowest first):
#   base, dsp, loop, playback, core (each its folder), and on top the processor
#   (core/DravoProcessor*), the export runner (playback/PrintRunner.*) and the editor (ui/).
# Prints every include that points upwards and exits 1 when there is one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/src"

names=(base dsp loop playback core top)

rank() {
    case "$1" in
        base/*) echo 0 ;;
        dsp/*) echo 1 ;;
        loop/*) echo 2 ;;
        playback/PrintRunner.*) echo 5 ;;
        playback/*) echo 3 ;;
        core/DravoProcessor*) echo 5 ;;
        core/*) echo 4 ;;
        *) echo 5 ;;
    esac
}

faults=0
while IFS= read -r -d '' file; do
    file="${file#./}"
    own=$(rank "$file")

    while IFS= read -r included; do
        [[ -e "$included" ]] || continue
        other=$(rank "$included")
        if (( other > own )); then
            echo "$file (${names[$own]}) includes $included (${names[$other]})"
            faults=$((faults + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if (( faults > 0 )); then
    echo "$faults include(s) point to a higher layer." >&2
    exit 1
fi

echo "Includes follow the layers."
