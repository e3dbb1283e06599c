#!/bin/sh
# Comparing two event streams against reading both: for streams of 1 M and
# 10 M value changes over 1000 signals (two seeds, so the streams differ
# everywhere), the wall time and peak memory (/usr/bin/time) of reading
# every event of both streams and of computing their difference intervals.
#
#   bench/tracepad/compare.sh [EVENTS...]      (default: 1000000 10000000)
# BUILD selects the build folder (default build/default); the streams go to
# a temporary folder that is removed at the end.
set -eu
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/default}
make="$BUILD/bench/tracepad/tracepad_make_stream"
cmp="$BUILD/bench/tracepad/tracepad_compare_streams"
for p in "$make" "$cmp" /usr/bin/time; do
  [ -x "$p" ] || { echo "compare.sh: $p is missing (build the default preset)" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
[ $# -gt 0 ] || set -- 1000000 10000000
printf '%-10s %-8s %10s %12s %12s\n' events run "wall s" "peak MB" "streams MB"
for n in "$@"; do
  "$make" "$n" "$dir/a.evs" --seed 1
  "$make" "$n" "$dir/b.evs" --seed 2
  size=$(( $(stat -c %s "$dir/a.evs") + $(stat -c %s "$dir/b.evs") ))
  for run in read compare; do
    /usr/bin/time -f '%e %M' -o "$dir/t" "$cmp" "$run" "$dir/a.evs" "$dir/b.evs" >/dev/null
    read -r wall kb < "$dir/t"
    awk -v n="$n" -v r="$run" -v w="$wall" -v kb="$kb" -v size="$size" 'BEGIN {
      printf "%-10s %-8s %10s %12.1f %12.1f\n", n, r, w, kb / 1024, size / 1048576 }'
  done
  rm -f "$dir/a.evs" "$dir/b.evs"
done
