#!/usr/bin/env bash
# A long run of the differential test: many seeds of many sequences each.
# Usage: kernel/engine/x86/tests/soak.sh [seeds [cases per seed]]
#   (run from the repository root after building the default preset)
set -euo pipefail
seeds=${1:-20}
cases=${2:-50000}
test=build/default/kernel/engine/x86/tests/kernel_x86_diff_tests
[ -x "$test" ] || { echo "build first: cmake --build --preset default --target kernel_x86_diff_tests" >&2; exit 2; }
failed=0
for seed in $(seq 1 "$seeds"); do
  if X86_DIFF_SEED=$seed X86_DIFF_CASES=$cases "$test" >/tmp/x86-soak-$seed.log 2>&1; then
    echo "seed $seed: $cases sequences agree"
  else
    echo "seed $seed: FAILED (see /tmp/x86-soak-$seed.log)"
    failed=1
  fi
done
exit $failed
