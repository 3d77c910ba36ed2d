#!/usr/bin/env bash
# Screenshots of the entry screens in the real window on a virtual display, with an empty home folder.
#   screens_test.sh PROGRAM TESTHOST OUTPUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
# -noreset: an X server resets when its last client leaves and refuses connections meanwhile, so a
# program started right after another has ended could find no display.
exec env -i PATH=/usr/bin:/bin HOME="$work/home" ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- \
  bash "$here/screens_session.sh" "$1" "$2" "$3" "$work"
