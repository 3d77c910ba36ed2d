#!/usr/bin/env bash
# Starts one driven session of the real window (a Python script of this folder) on a virtual display
# with an empty home folder.
#   driven_test.sh SESSION.py PROBE [ARGUMENTS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
session=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
probe=$1
shift
# GTK and WebKit keep caches until the process ends; the leak report would only list theirs.
# -noreset: an X server resets when its last client leaves and refuses connections meanwhile, so a
# program started right after another has ended could find no display.
env -i PATH=/usr/bin:/bin HOME="$work/home" ASAN_OPTIONS=detect_leaks=0 PYTHONDONTWRITEBYTECODE=1 \
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- \
  python3 "$here/$session" "$probe" "$@" "$work" || {
    status=$?
    echo "--- program errors" >&2
    tail -n 40 "$work/err.txt" >&2 || true
    exit "$status"
  }
