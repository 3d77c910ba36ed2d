#!/usr/bin/env bash
# Inside the virtual display (see screens_test.sh): the real window on the setup screen, the create
# form and the locked screen, each captured at 1280 × 850 and at 375 × 600.
set -uo pipefail
program=$1
testhost=$2
out_dir=$3
work=$4
here=$(cd "$(dirname "$0")" && pwd)
data=$HOME/.local/share/nl.vesmar.desktop

fail() {
  echo "window screens: $*" >&2
  tail -n 40 "$work/err.txt" >&2 || true
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  exit 1
}

start_window() {
  "$program" >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  window=""
  for _ in $(seq 1 300); do
    window=$(xdotool search --name '^Vesmar$' 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.2
  done
  [ -n "$window" ] || fail "no window titled Vesmar"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}

stop_window() {
  python3 "$here/../window/close_window.py" "$window" 2>/dev/null || kill "$pid"
  wait "$pid" 2>/dev/null
}

# The page paints a moment after its modules load; a fixed pause is the only signal from outside.
capture() {
  local name=$1 width=$2 height=$3
  xdotool windowsize --sync "$window" "$width" "$height" 2>/dev/null || xdotool windowsize "$window" "$width" "$height"
  sleep 2
  python3 "$here/capture_window.py" "$window" "$out_dir/window-$name-${width}x${height}.png" || fail "capture of $name"
}

keys() {
  for key in "$@"; do
    xdotool key --window "$window" "$key"
    sleep 0.3
  done
}

mkdir -p "$out_dir" "$data"
printf 'nl' >"$data/interface-language.v1"

for size in "1280 850" "375 600"; do
  start_window
  sleep 3
  capture setup $size
  # Tab to "Een nieuwe kluis maken" (the second control) and press it.
  keys Tab Tab Return
  capture create $size
  stop_window
done

# A stored vault, written through the host's own commands.
python3 "$here/store_vault.py" "$testhost" "$data" "koperen lamp in de werkkamer" || fail "no stored vault"
[ -s "$data/vault.json" ] || fail "the vault was not stored"

for size in "1280 850" "375 600"; do
  start_window
  sleep 3
  capture locked $size
  keys Tab Return
  capture locked-password $size
  stop_window
done
echo "window screens: saved in $out_dir"
