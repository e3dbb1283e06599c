#!/bin/sh
# Comparing two event streams against reading both: for streams of 1 M and
# 10 M value changes over 1000 signals, the wall time and peak memory
# (/usr/bin/time) of reading every event of both streams ("read"), of
# computing the difference intervals of two streams made with two seeds,
# which differ almost everywhere ("compare"), and of two equal streams
# ("same").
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
  cp "$dir/a.evs" "$dir/c.evs"
  size=$(( $(stat -c %s "$dir/a.evs") + $(stat -c %s "$dir/b.evs") ))
  for run in read compare same; do
    case $run in
      same) set_args="compare $dir/a.evs $dir/c.evs" ;;
      *) set_args="$run $dir/a.evs $dir/b.evs" ;;
    esac
    # shellcheck disable=SC2086
    /usr/bin/time -f '%e %M' -o "$dir/t" "$cmp" $set_args >"$dir/out"
    read -r wall kb < "$dir/t"
    awk -v n="$n" -v r="$run" -v w="$wall" -v kb="$kb" -v size="$size" 'BEGIN {
      printf "%-10s %-8s %10s %12.1f %12.1f", n, r, w, kb / 1024, size / 1048576 }'
    # the pass alone, as the program times it after opening both streams
    sed 's/.* in \([0-9.]*\) s$/   pass \1 s/' "$dir/out"
  done
  rm -f "$dir/a.evs" "$dir/b.evs" "$dir/c.evs"
done
