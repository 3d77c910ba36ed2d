#!/usr/bin/env bash
# The hostile page's part inside the virtual display (see smoke_test.sh and probe_main.cpp): no request
# without the bridge's secret reaches a command, and the view never commits to a document other than
# the app's index, whatever the page asks for.
set -uo pipefail
probe=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_common.sh"

start_probe
wait_for '^probe: reply app_info ok$'
wait_for '^probe: hostile steps done$'

for step in frame-handler main-handler; do
  line=$(grep -m1 "^probe: step $step " "$out")
  [[ $line == *'niet toegestaan'* ]] || fail "a request without the bridge's secret was not refused: $line"
done
[ "$(grep -c '^probe: reply app_info' "$out")" -eq 1 ] || fail "a forged request reached app_info"
grep -q '^probe: step window-open "refused"$' "$out" || fail "window.open was not refused"
if grep -q '^probe: committed ' "$out"; then
  fail "the view left the app's index: $(grep '^probe: committed ' "$out" | tr '\n' ' ')"
fi
final=$(grep -m1 '^probe: final ' "$out")
for expected in '"href":"vesmar://localhost/index.html"' '"bridge":true'; do
  [[ $final == *"$expected"* ]] || fail "the page ended elsewhere: $final"
done

close_and_expect_exit
echo "window hostile page test: passed"
