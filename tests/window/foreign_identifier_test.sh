#!/usr/bin/env bash
# A build under another identifier ends at once with exit code 101 and its text, before any window
# exists and before it touches a single file.
set -uo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
env -i PATH=/usr/bin:/bin HOME="$work/home" ASAN_OPTIONS=detect_leaks=0 DISPLAY=:none \
  "$probe" >"$work/out.txt" 2>"$work/err.txt"
status=$?
expected="Deze Vesmar-build vereist zijn eigen app-id. Start een proefbuild nooit als je gewone Vesmar."
if [ "$status" -ne 101 ]; then echo "exit code $status, not 101" >&2; cat "$work/err.txt" >&2; exit 1; fi
grep -qF "Vesmar build isolation" "$work/err.txt" || { echo "no isolation heading" >&2; exit 1; }
grep -qF "$expected" "$work/err.txt" || { echo "no isolation text" >&2; cat "$work/err.txt" >&2; exit 1; }
left=$(find "$work/home" -mindepth 1 | head -n 5)
if [ -n "$left" ]; then echo "the build touched: $left" >&2; exit 1; fi
[ ! -s "$work/out.txt" ] || { echo "the build printed: $(cat "$work/out.txt")" >&2; exit 1; }
echo "foreign identifier test: passed"
