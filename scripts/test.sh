#!/usr/bin/env bash
# Builds everything and runs every test, first in the optimised build with
# assertions, then under AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: scripts/test.sh [default|asan]   (no argument: both)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan)

for p in "${presets[@]}"; do
  echo "== ${p}: configure"
  cmake --preset "$p" >/dev/null
  echo "== ${p}: build"
  cmake --build --preset "$p"
  echo "== ${p}: test"
  ctest --preset "$p"
done
