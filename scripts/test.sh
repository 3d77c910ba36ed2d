#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and the release configuration (every target: the program that
# scripts/run.sh builds, the benchmarks and the tests), runs the window test against the release
# program and then every test of the sanitizer build through ctest, as many at once as there are cores.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset debug-asan
cmake --preset release
cmake --build --preset debug-asan
cmake --build --preset release
ctest --preset release -j "$(nproc)"
ctest --preset debug-asan -j "$(nproc)"
