#!/usr/bin/env bash
# The smoke test's part inside the virtual display (see smoke_test.sh).
set -uo pipefail
probe=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$work/out.txt
data=$HOME/.local/share/nl.vesmar.desktop

fail() {
  echo "window smoke test: $*" >&2
  echo "--- probe output" >&2; cat "$out" >&2 || true
  echo "--- probe errors" >&2; tail -n 40 "$work/err.txt" >&2 || true
  kill "$pid" 2>/dev/null || true
  exit 1
}

# Waits for a line of the probe's report; the probe ending first is a failure.
wait_for() {
  local pattern=$1
  for _ in $(seq 1 600); do
    if grep -qE "$pattern" "$out"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended before: $pattern"
    sleep 0.2
  done
  fail "no line matching: $pattern"
}

"$probe" >"$out" 2>"$work/err.txt" &
pid=$!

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

python3 "$here/close_window.py" "$window" || fail "could not ask the window to close"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "closing the window ended the program with exit code $status"
for file in vault.json vault.lock interface-language.v1; do
  [ ! -e "$data/$file" ] || fail "the program wrote $file"
done
# The page's local storage (its one key, the interface language) is kept in the data folder.
[ -d "$data/webview" ] || fail "the web view keeps its data elsewhere: $(find "$HOME" -maxdepth 4 -type d | head -n 20)"
echo "window smoke test: passed"
