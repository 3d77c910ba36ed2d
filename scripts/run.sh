#!/usr/bin/env bash
# Installs what Vesmar needs, builds the release configuration and opens the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
if [ ! -x build/release/app/vesmar ]; then
  echo "The Vesmar window is not built yet: this checkout holds the vault core and its tests only."
  exit 1
fi
exec build/release/app/vesmar
