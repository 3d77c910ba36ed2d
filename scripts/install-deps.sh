#!/usr/bin/env bash
# Brings every package the build and the tests need onto a Debian 12 machine.
# Safe to run again: apt skips what is there, npm installs from the lock file.
set -euo pipefail

cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang-16 libclang-rt-16-dev clang-format
  # the linker of both configurations and the fuzzers (cmake/linker.cmake): /usr/bin/ld.lld
  lld
  # libraries
  libssl-dev nlohmann-json3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  # the window asks EGL what GL the machine offers, to draw without compositing on software GL
  libegl-dev
  libbrotli-dev libasio-dev libfmt-dev
  # AutoFill reads international host names as browsers do: ICU's UTS #46 mapping (vault core only)
  libicu-dev
  # spreadsheets: ZIP archives (their XML parts are read by the program's own parser)
  libzip-dev
  # pictures for items: PNG, JPEG and WebP
  libspng-dev libjpeg62-turbo-dev libwebp-dev
  # website icons: HTTPS (OpenSSL flavour), the link patterns, GIF icons
  libcurl4-openssl-dev libre2-dev libgif-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-cryptography
  # an independent reader of the exported workbooks
  python3-openpyxl
  # the picture fixtures and the independent area average
  python3-pil python3-numpy
  xvfb xauth xdotool dbus dbus-x11 chromium fonts-dejavu-core
  # the clipboard's targets read from outside under Xvfb
  xclip
  # the stand-in for logind and the screen saver on a private D-Bus, and a second X client
  python3-dbus python3-gi gir1.2-gtk-3.0
  # the window smoke test asks the window to close through libX11
  libx11-6
  # page build
  librsvg2-bin
  # screenshots of the real window in the page's tests
  python3-gi gir1.2-gtk-3.0
  # a printed page read back: its PDF's text and a picture of it
  poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from another source on a developer machine; only ask Debian when it is absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f package.json ]; then
  if [ -f package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  else
    npm install --no-audit --no-fund --loglevel=error
  fi
fi
