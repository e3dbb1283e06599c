#!/bin/sh
# VCD export against opening the same stream: wvdoc IN.evs (open only) and
# wvdoc IN.evs --vcd OUT.vcd, wall time and peak memory (/usr/bin/time),
# for streams of 1 M and 10 M value changes over 1000 signals.
#
#   bench/tracepad/vcd_export.sh [EVENTS...]      (default: 1000000 10000000)
# BUILD selects the build folder (default build/default); the streams and
# VCDs go to a temporary folder that is removed at the end.
set -eu
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/default}
make="$BUILD/bench/tracepad/tracepad_make_stream"
wvdoc="$BUILD/tracepad/model/tools/wvdoc/wvdoc"
for p in "$make" "$wvdoc" /usr/bin/time; do
  [ -x "$p" ] || { echo "vcd_export.sh: $p is missing (build the default preset)" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
[ $# -gt 0 ] || set -- 1000000 10000000
printf '%-10s %-8s %10s %12s %12s\n' events run "wall s" "peak MB" "VCD MB"
for n in "$@"; do
  "$make" "$n" "$dir/s.evs"
  /usr/bin/time -f '%e %M' -o "$dir/open.t" "$wvdoc" "$dir/s.evs" >/dev/null
  /usr/bin/time -f '%e %M' -o "$dir/vcd.t" "$wvdoc" "$dir/s.evs" --vcd "$dir/s.vcd" >/dev/null
  size=$(stat -c %s "$dir/s.vcd")
  read -r ow om < "$dir/open.t"
  read -r vw vm < "$dir/vcd.t"
  awk -v n="$n" -v ow="$ow" -v om="$om" -v vw="$vw" -v vm="$vm" -v size="$size" 'BEGIN {
    printf "%-10s %-8s %10s %12.1f %12s\n", n, "open", ow, om / 1024, "-"
    printf "%-10s %-8s %10s %12.1f %12.1f\n", n, "--vcd", vw, vm / 1024, size / 1048576 }'
  rm -f "$dir/s.evs" "$dir/s.vcd"
done
