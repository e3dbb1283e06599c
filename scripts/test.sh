#!/usr/bin/env bash
# Builds everything and runs every test, first in the optimised build with
# assertions, then under AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: scripts/test.sh [default|asan]...   (no argument: both)
#
# Parallelism: CMAKE_BUILD_PARALLEL_LEVEL for the build and
# CTEST_PARALLEL_LEVEL for the tests, each by default the number of cores
# this process may use (so `taskset -c 0,1 scripts/test.sh` uses two).
# Test cases that skipped because an independent checking tool (ghdl, yosys,
# iverilog, ...) is missing are counted and named at the end;
# REQUIRE_ORACLES=1 (set by CI) makes them failures instead.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan)
cores=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}
jobs=${CTEST_PARALLEL_LEVEL:-$cores}

runs=0 passed=0 failed=0 skipped=0 oracles=0 status=0
notes=()
timings=()
# Wall and processor time of one phase, kept for the table printed at the
# end.  Processor time (every child's user and system time) is what a
# machine with fewer cores pays: on two cores a phase takes about half of it.
phase_start=0 phase_cpu=0
# cpu_now: seconds of processor time used so far by this script's finished
# children.  `times` must run in this shell: in a command substitution's
# subshell it would count only that subshell's children.
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
cpu_now=0
read_cpu() {
  times >"$cpu_file"
  cpu_now=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t }' "$cpu_file")
}
begin_phase() { echo "== $1"; phase_start=$SECONDS; read_cpu; phase_cpu=$cpu_now; }
end_phase() {
  read_cpu
  timings+=("$(printf '%-20s %5d s   %6d s' "$1" $((SECONDS - phase_start)) $((cpu_now - phase_cpu)))")
}
for p in "${presets[@]}"; do
  begin_phase "${p}: configure"
  cmake --preset "$p" >/dev/null
  end_phase "${p}: configure"
  begin_phase "${p}: build"
  cmake --build --preset "$p"
  end_phase "${p}: build"
  begin_phase "${p}: test (${jobs} at a time)"
  out=build/$p/Testing/test-sh.out
  mkdir -p "build/$p/Testing"
  set +e
  ctest --preset "$p" -j "$jobs" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  set -e
  end_phase "${p}: test"

  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1 || true)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  nfail=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  # CTest runs a test program's suite at a time; the cases are counted from
  # GoogleTest's own lines in the log of the run.  A skipped case prints
  # "<file>:<line>: Skipped" and its reason on the next line.
  log=build/$p/Testing/Temporary/LastTest.log
  reasons=$(awk '/^[0-9]+\/[0-9]+ Test: / {split($3, a, "."); program = a[1]}
                 /^\[ RUN      \] / {name = program "." $4}
                 /: Skipped$/ {getline r; print name "\t" r}' "$log")
  nskip=0
  [ -z "$reasons" ] || nskip=$(wc -l <<<"$reasons")
  ncases=$(awk '/^\[       OK \] / {n++} END {print n + 0}' "$log")
  if [ -n "$summary" ]; then
    runs=$((runs + total))
    passed=$((passed + ncases))
    failed=$((failed + nfail))
    skipped=$((skipped + nskip))
  fi
  if [ "$nskip" -gt 0 ]; then
    oracle=$(grep -c "checking tool '.*' is not installed" <<<"$reasons" || true)
    oracles=$((oracles + oracle))
    if [ "$oracle" -gt 0 ]; then
      tools=$(grep -o "checking tool '[^']*'" <<<"$reasons" | sed -E "s/checking tool '(.*)'/\1/" | sort -u |
        paste -sd, - | sed 's/,/, /g')
      notes+=("${p}: ORACLE CHECKS SKIPPED: ${oracle} test cases did not run their independent check;" \
        "  not installed: ${tools} (install them, or set REQUIRE_ORACLES=1 to make that a failure)")
    fi
    if [ "$nskip" -gt "$oracle" ]; then
      notes+=("${p}: $((nskip - oracle)) other test cases skipped:")
      while IFS=$'\t' read -r name why; do
        notes+=("  ${name}: ${why}")
      done < <(grep -v "checking tool '.*' is not installed" <<<"$reasons" || true)
    fi
  fi
  if [ "$rc" -ne 0 ] || [ -z "$summary" ]; then
    status=1
    break
  fi
done

echo
echo "time on $(nproc) cores:      wall   processor"
printf '  %s\n' "${timings[@]}"
[ ${#notes[@]} -eq 0 ] || printf '%s\n' "${notes[@]}"
[ "$oracles" -gt 0 ] || echo "Every independent check ran: no checking tool was missing."
echo "total: ${passed} test cases passed, ${skipped} skipped; ${failed} of ${runs} test runs failed"
exit "$status"
