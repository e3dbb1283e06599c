#!/bin/sh
# wvdoc: N "set" edits at distinct times of one signal, one undo step each.
# An edit costs what it touches (the segments it makes and the ones after
# them), so the time grows about linearly with N.
#
#   bench/tracepad/edit_scaling.sh [N...]        (default: 500 1000 2000 4000 8000)
# BUILD selects the build folder (default build/default).
set -eu
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/default}
wvdoc="$BUILD/tracepad/model/tools/wvdoc/wvdoc"
[ -x "$wvdoc" ] && [ -x /usr/bin/time ] || { echo "edit_scaling.sh: $wvdoc or /usr/bin/time is missing" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
[ $# -gt 0 ] || set -- 500 1000 2000 4000 8000
for n in "$@"; do
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "set top/a %dns %dns %d\n", i, i + 1, i % 2 }' > "$dir/s.txt"
  /usr/bin/time -f "$n edits: %e s, %M KB" "$wvdoc" tracepad/model/tests/golden/document.sbw -s "$dir/s.txt" > /dev/null
done
