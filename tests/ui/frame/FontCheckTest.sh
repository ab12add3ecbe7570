#!/usr/bin/env bash
# The build's font check: a missing, truncated or different font file must stop it with a
# message that names the package the font comes from; the right file must pass.
#   FontCheckTest.sh <cmake> <DravoFonts.cmake> <font file> <sha256> <package text>
set -u

cmake=$1 script=$2 font=$3 sha256=$4 source=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 4096 "$font" > "$work/truncated.ttf"
printf 'not a font\n' > "$work/foreign.ttf"

passed=0 failed=0

check() { # name, file, expected exit (0 or 1), expected text
    local name=$1 file=$2 expected=$3 text=$4 output status
    output=$("$cmake" -DFONT_FILE="$file" -DFONT_SHA256="$sha256" -DFONT_SOURCE="$source" -P "$script" 2>&1)
    status=$?
    [ "$status" -ne 0 ] && status=1
    output=$(tr -s '[:space:]' ' ' <<< "$output")   # CMake wraps its messages

    if [ "$status" -eq "$expected" ] && grep -qF -- "$text" <<< "$output"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name (exit $status, expected $expected; wanted \"$text\" in:)"
        echo "$output"
    fi
}

check missing "$work/absent.ttf" 1 "is missing. It comes from $source"
check truncated "$work/truncated.ttf" 1 "(4096 bytes, SHA-256"
check truncated-names-package "$work/truncated.ttf" 1 "It comes from $source"
check foreign "$work/foreign.ttf" 1 "is not the one the editor is built with"
check good "$font" 0 ""

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
