#!/usr/bin/env bash
# The smoke test's part inside the virtual display (see smoke_test.sh).
set -uo pipefail
probe=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_common.sh"

start_probe
wait_for '^probe: reply app_info ok$'
wait_for '^probe: loaded '
loaded=$(grep -m1 '^probe: loaded ' "$out")
for expected in '"href":"vesmar://localhost/index.html"' '"secure":true' '"uuid":true' '"bridge":true' '"lang":"en"'; do
  [[ $loaded == *"$expected"* ]] || fail "page state lacks $expected: $loaded"
done

window=$(xdotool search --name '^Vesmar$' | head -n1)
[ -n "$window" ] || fail "no window titled Vesmar"
geometry=$(xdotool getwindowgeometry "$window")
[[ $geometry == *"1280x850"* ]] || fail "the window did not open at 1280 x 850: $geometry"

for file in vault.json vault.lock interface-language.v1; do
  [ ! -e "$data/$file" ] || fail "start-up wrote $file"
done

close_and_expect_exit
for file in vault.json vault.lock interface-language.v1; do
  [ ! -e "$data/$file" ] || fail "the program wrote $file"
done
# The page's local storage (its one key, the interface language) is kept in the data folder.
[ -d "$data/webview" ] || fail "the web view keeps its data elsewhere: $(find "$HOME" -maxdepth 4 -type d | head -n 20)"
echo "window smoke test: passed"
