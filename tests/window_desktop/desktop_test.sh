#!/usr/bin/env bash
# Starts the real window on a virtual display with an empty home folder and no desktop session beyond
# a private session bus; see desktop_session.py for what it shows.
set -euo pipefail
probe=$1
session=${2:-desktop_session.py}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
# GTK and WebKit keep caches until the process ends; the leak report would only list theirs.
# -noreset: an X server resets when its last client leaves and refuses connections meanwhile, so a
# program started right after another has ended could find no display.
exec env -i PATH=/usr/bin:/bin HOME="$work/home" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:suppressions="$here/ubsan.supp" \
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- /usr/bin/python3 "$here/$session" "$probe"
