#!/usr/bin/env bash
# The hostile page's part inside the virtual display (see smoke_test.sh and probe_main.cpp): no request
# without the bridge's secret reaches a command, and the view never commits to a document other than
# the app's index, whatever the page asks for; of the links a user clicks, only website links reach the
# browser, each as one whole address.
set -uo pipefail
probe=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_common.sh"

# The user's browser, as far as this session goes: it writes down every address it is handed.
launched=$work/launched.txt
mkdir -p "$HOME/.local/share/applications" "$HOME/.config"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$launched" > "$work/browser"
chmod +x "$work/browser"
printf '[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n' \
  "$work/browser" > "$HOME/.local/share/applications/test-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\nx-scheme-handler/mailto=test-browser.desktop\n' \
  > "$HOME/.config/mimeapps.list"

start_probe
wait_for '^probe: reply app_info ok$'
wait_for '^probe: hostile steps done$'

for step in frame-handler main-handler; do
  line=$(grep -m1 "^probe: step $step " "$out")
  [[ $line == *'niet toegestaan'* ]] || fail "a request without the bridge's secret was not refused: $line"
done
! grep -q '^probe: reply biometric_status' "$out" || fail "a forged request reached the dispatcher"
grep -q '^probe: step window-open "refused"$' "$out" || fail "window.open was not refused"
if grep -q '^probe: committed ' "$out"; then
  fail "the view left the app's index: $(grep '^probe: committed ' "$out" | tr '\n' ' ')"
fi
final=$(grep -m1 '^probe: final ' "$out")
for expected in '"href":"vesmar://localhost/index.html"' '"bridge":true'; do
  [[ $final == *"$expected"* ]] || fail "the page ended elsewhere: $final"
done

# Clicks on the three bands: only the two website links reach the browser, each as one whole address.
window=$(xdotool search --name '^Vesmar$' | head -n1)
for y in 140 420 700; do
  xdotool mousemove --window "$window" 640 "$y" click 1 || fail "could not click at $y"
  sleep 1
done
for _ in $(seq 1 25); do [ "$(wc -l < "$launched" 2>/dev/null || echo 0)" -ge 2 ] && break; sleep 0.2; done
expected=$'https://example.invalid/a?b=1&c=$(id)\nhttp://example.invalid/in-place'
[ "$(cat "$launched" 2>/dev/null)" = "$expected" ] || fail "the browser was handed: $(cat "$launched" 2>/dev/null)"
if grep -q '^probe: committed ' "$out"; then fail "a link moved the view: $(grep '^probe: committed ' "$out")"; fi

close_and_expect_exit
echo "window hostile page test: passed"
