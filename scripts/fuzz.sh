#!/usr/bin/env bash
# Runs every libFuzzer target for a given time (soak runs, outside CI).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 60 seconds, every target)
#
# Builds the "fuzz" preset (clang, libclang-rt-14-dev), then runs each target
# on its corpus (the folder named in build/fuzz/fuzz-targets/<target>).  New
# inputs go to a scratch corpus under build/fuzz/fuzz-work/<target>/; those
# that reach new code are merged into the target's corpus afterwards.  An
# input that crashes, leaks, runs out of memory or times out is copied into
# the corpus too (named crash-*, leak-*, oom-*, timeout-*), so that the
# corpus replay tests of the normal builds (<target>_corpus) keep failing
# until the fault is mended, and keep the reproducer afterwards.  The script
# exits 1 when any target found something.
#
# HDL_FUZZ_JOBS: build jobs (default 3).  HDL_FUZZ_ARGS: more libFuzzer
# options (e.g. "-max_len=8192").
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${HDL_FUZZ_JOBS:-3}"

found=()
ran=0
for manifest in build/fuzz/fuzz-targets/*; do
  [ -f "$manifest" ] || continue
  name=$(basename "$manifest")
  if [ $# -gt 0 ]; then
    wanted=0
    for t in "$@"; do [ "$t" = "$name" ] && wanted=1; done
    [ $wanted = 1 ] || continue
  fi
  exe=$(sed -n 1p "$manifest")
  corpus=$(sed -n 2p "$manifest")
  [ -x "$exe" ] || { echo "== $name: $exe is not built" >&2; found+=("$name (not built)"); continue; }
  work=build/fuzz/fuzz-work/$name
  findings=$work/findings
  rm -rf "$work"
  mkdir -p "$work/new" "$findings" "$corpus"
  echo "== $name: ${seconds}s on $corpus"
  status=0
  # Reads the kept corpus, writes new inputs to the scratch one only.
  # shellcheck disable=SC2086
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" ${HDL_FUZZ_ARGS:-} "$work/new" "$corpus" \
      >"$work/log.txt" 2>&1 || status=$?
  ran=$((ran + 1))
  tail -n 12 "$work/log.txt" | grep -E '^(stat::|#|==|SUMMARY)' || true
  # Keep what reached new code.
  "$exe" -merge=1 "$corpus" "$work/new" >>"$work/log.txt" 2>&1 || true
  kept=0
  for f in "$findings"/*; do
    [ -f "$f" ] || continue
    cp "$f" "$corpus/"
    kept=$((kept + 1))
  done
  if [ $status -ne 0 ] || [ $kept -gt 0 ]; then
    echo "== $name: FOUND a fault (status $status); reproducers copied into $corpus; log: $work/log.txt"
    found+=("$name")
  fi
done

if [ $ran = 0 ] && [ ${#found[@]} = 0 ]; then
  echo "no fuzz target ran (names: $(ls build/fuzz/fuzz-targets 2>/dev/null | tr '\n' ' '))" >&2
  exit 2
fi
if [ ${#found[@]} -gt 0 ]; then
  echo "faults found in: ${found[*]}"
  exit 1
fi
echo "$ran fuzz targets ran ${seconds}s each; nothing found"
