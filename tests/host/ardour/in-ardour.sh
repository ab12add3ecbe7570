#!/usr/bin/env bash
# Runs the plug-in in Ardour 7 headless, with a home folder of its own into which the bundle is
# copied and scanned, so nothing of the user's is read or written.
#   in-ardour.sh path/to/Dravo.vst3 sessions   SessionReopen.lua beside this script: the program
#       "Slow Motion" chosen from Ardour's presets, Spray and Punch then edited, saved, reopened in
#       a new Ardour; with the plug-in's lanes in no automation mode, in Touch, in Latch and in Write.
#   in-ardour.sh path/to/Dravo.vst3 presets    PresetLoad.lua beside this script: a preset saved
#       with Ardour's own preset interface loads back, and Ardour goes on answering.
# Exit 0 pass, 1 fail, 77 skipped (no ardour7-lua).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bundle=$(cd "${1:?usage: in-ardour.sh path/to/Dravo.vst3 sessions|presets}" && pwd) || exit 2
check=${2:?usage: in-ardour.sh path/to/Dravo.vst3 sessions|presets}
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

# run LABEL SCRIPT ARGS...: one Ardour; its findings printed, labelled; false unless it passed.
run() {
  local label=$1; shift
  local out
  out=$(HOME=$home timeout 300 "$lua" "$@" 2>&1)
  printf '%s\n' "$out" | grep -E "^(FAIL|RESULT)|: the (host shows|plug-in holds)|lanes whose| after |apart from" | sed "s/^/$label: /"
  printf '%s\n' "$out" | grep -q "^RESULT pass$" && return 0
  printf '%s\n' "$out" | grep -q "^RESULT" || printf '%s\n' "$out" | tail -n 5 | sed "s/^/$label (no result): /"
  return 1
}

bad=0
case $check in
  sessions)
    for mode in plain touch latch write; do
      run "$mode create" "$here/SessionReopen.lua" create "$home/session-$mode" "$mode" \
        && run "$mode reopen" "$here/SessionReopen.lua" reopen "$home/session-$mode" "$mode" || bad=1
    done
    [ $bad -eq 0 ] && echo "Ardour: every session reopened with its saved values" || echo "Ardour: FAILED" ;;
  presets)
    run "preset" "$here/PresetLoad.lua" "$home/session-presets" || bad=1
    [ $bad -eq 0 ] && echo "Ardour: its own preset loaded back" || echo "Ardour: FAILED" ;;
  *) echo "unknown check $check (sessions or presets)"; exit 2 ;;
esac
exit $bad
