#!/usr/bin/env bash
# Reopens sessions that use the plug-in in Ardour 7 headless (SessionReopen.lua beside this
# script): the program "Slow Motion" chosen from Ardour's presets, Spray and Punch then edited,
# saved, reopened in a new Ardour; with the plug-in's lanes in no automation mode, in Touch, in
# Latch and in Write. Ardour runs with a home folder of its own, into which the bundle is copied
# and scanned, so nothing of the user's is read or written.
#   reopen-in-ardour.sh path/to/Dravo.vst3    exit 0 pass, 1 fail, 77 skipped (no ardour7-lua)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bundle=$(cd "${1:?usage: reopen-in-ardour.sh path/to/Dravo.vst3}" && pwd) || exit 2
lua=$(command -v ardour7-lua) || { echo "ardour7-lua is not installed: skipped"; exit 77; }
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "$scanner is not installed: skipped"; exit 77; }

home=$(mktemp -d "${TMPDIR:-/tmp}/dravo-ardour.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.vst3"
cp -R "$bundle" "$home/.vst3/Dravo.vst3"
# Ardour takes the scanner's findings only when they are newer than the bundle (to the second).
find "$home/.vst3/Dravo.vst3" -exec touch -d '1 hour ago' {} +
HOME=$home LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$home/.vst3/Dravo.vst3" || { echo "the scanner refused the bundle"; exit 1; }

bad=0
for mode in plain touch latch write; do
  for phase in create reopen; do
    out=$(HOME=$home timeout 300 "$lua" "$here/SessionReopen.lua" "$phase" "$home/session-$mode" "$mode" 2>&1)
    printf '%s\n' "$out" | grep -E "^(FAIL|RESULT)|: the (host shows|plug-in holds)|lanes whose" | sed "s/^/$mode $phase: /"
    if ! printf '%s\n' "$out" | grep -q "^RESULT pass$"; then
      bad=1
      printf '%s\n' "$out" | grep -q "^RESULT" || printf '%s\n' "$out" | tail -n 5 | sed "s/^/$mode $phase (no result): /"
      break
    fi
  done
done
[ $bad -eq 0 ] && echo "Ardour: every session reopened with its saved values" || echo "Ardour: FAILED"
exit $bad
