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
    window=$(xdotool search --onlyvisible --name '^Vesmar$' 2>/dev/null | tail -n1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.2
  done
  [ -n "$window" ] || fail "no window titled Vesmar"
  # Without a window manager the focus is given directly.
  xdotool windowfocus "$window" 2>/dev/null || true
}

stop_window() {
  python3 "$here/../window/close_window.py" "$window" 2>/dev/null || kill "$pid"
  wait "$pid" 2>/dev/null
}

# The page paints a moment after its modules load or change; a fixed pause is the only signal from
# outside. A program that ended meanwhile would leave its last picture on the screen: check it lives.
capture() {
  local name=$1 width=$2 height=$3
  sleep 1.5
  kill -0 "$pid" 2>/dev/null || fail "the program ended before the $name screen was captured"
  python3 "$here/capture_window.py" "$window" "$out_dir/window-$name-${width}x${height}.png" || fail "capture of $name"
  kill -0 "$pid" 2>/dev/null || fail "the program ended while the $name screen was captured"
}

# The web view lays the page out anew a moment after the window's size changed.
resize() {
  xdotool windowsize --sync "$window" "$1" "$2" 2>/dev/null || xdotool windowsize "$window" "$1" "$2"
  sleep 1.5
}

keys() {
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.3
  done
}

# One screen per start of the program, so that each run stays short.
screen() {
  local name=$1 width=$2 height=$3
  shift 3
  start_window
  # GTK sets its own size when the window first maps; resize once the page is up.
  sleep 4
  resize "$width" "$height"
  [ "$#" -gt 0 ] && keys "$@"
  capture "$name" "$width" "$height"
  stop_window
}

mkdir -p "$out_dir" "$data"
printf 'nl' >"$data/interface-language.v1"

for size in "1280 850" "375 600"; do
  screen setup $size
  # Tab to "Een nieuwe kluis maken" (the second control) and press it.
  screen create $size Tab Tab Return
done

# A stored vault, written through the host's own commands.
python3 "$here/store_vault.py" "$testhost" "$data" "koperen lamp in de werkkamer" || fail "no stored vault"
[ -s "$data/vault.json" ] || fail "the vault was not stored"

for size in "1280 850" "375 600"; do
  screen locked $size
  screen locked-password $size Tab Return
done
echo "window screens: saved in $out_dir"
