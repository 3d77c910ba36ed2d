# What every session inside the virtual display shares: starting the probe, waiting for its report,
# failing with its output, and closing the window as a window manager would.
# Expects: $probe, $work; sets: $out, $pid, $data.
out=$work/out.txt
data=$HOME/.local/share/nl.vesmar.desktop

fail() {
  echo "window test: $*" >&2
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

start_probe() {
  "$probe" >"$out" 2>"$work/err.txt" &
  pid=$!
}

# Closes window `main` and expects the program to end with exit code 0.
close_and_expect_exit() {
  local window
  window=$(xdotool search --name '^Vesmar$' | head -n1)
  [ -n "$window" ] || fail "no window titled Vesmar"
  python3 "$here/close_window.py" "$window" || fail "could not ask the window to close"
  wait "$pid"
  local status=$?
  [ "$status" -eq 0 ] || fail "closing the window ended the program with exit code $status"
}
