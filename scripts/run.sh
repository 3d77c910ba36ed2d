#!/usr/bin/env bash
# Installs what Vesmar needs, builds the release program (only the program: the tests and benchmarks
# belong to the test command) and opens the window. Without a display (no DISPLAY and no
# WAYLAND_DISPLAY) the window opens on a virtual display instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target vesmar
program=build/release/app/vesmar
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Vesmar opens on a virtual display (Xvfb), where nobody can see it."
  echo "Stop it with Ctrl+C."
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$program"
fi
exec "$program"
