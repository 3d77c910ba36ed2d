#!/usr/bin/env bash
# Starts the real window on a virtual display with an empty home folder and runs one session script
# inside it (smoke_session.sh by default): the page loads from the app scheme in a secure context, the
# bridge answers app_info, and closing the window ends the program with exit code 0, the host having
# written no file of its own.
set -euo pipefail
probe=$1
session=${2:-smoke_session.sh}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
# GTK and WebKit keep caches until the process ends; the leak report would only list theirs.
# -noreset: an X server resets when its last client leaves and refuses connections meanwhile, so a
# program started right after another has ended could find no display.
env -i PATH=/usr/bin:/bin HOME="$work/home" ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- bash "$here/$session" "$probe" "$work"
