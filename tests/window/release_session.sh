#!/usr/bin/env bash
# The smoke test's part inside the virtual display for the program as users run it (see
# smoke_test.sh), which reports nothing on its output: its window opens at 1280 x 850, the page draws
# itself in it, start-up writes no file of the vault, and closing the window ends the program with exit
# code 0.
set -uo pipefail
program=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
probe=$program
source "$here/session_common.sh"

start_probe
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --name '^Vesmar$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.2
done
[ -n "$window" ] || fail "no window titled Vesmar"
geometry=$(xdotool getwindowgeometry "$window")
[[ $geometry == *"1280x850"* ]] || fail "the window did not open at 1280 x 850: $geometry"

# The empty web view is one colour; the page's text and controls are many.
painted=no
for _ in $(seq 1 600); do
  if python3 "$here/page_painted.py" "$window"; then painted=yes; break; fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its page was drawn"
  sleep 0.2
done
[ "$painted" = yes ] || fail "the window never showed its page"

for file in vault.json vault.lock interface-language.v1; do
  [ ! -e "$data/$file" ] || fail "start-up wrote $file"
done
close_and_expect_exit
[ -d "$data/webview" ] || fail "the web view keeps its data elsewhere"
echo "window smoke test of the program: passed"
