#!/usr/bin/env bash
# Runs the commands of README files, as a newcomer would copy them, in a
# fresh clone of this repository's HEAD, and says which failed.
#
# Usage: scripts/check-readme.sh [--in DIR] [--match REGEX] [README...]
#   README   files whose ```sh blocks are run, in order (default: README.md);
#            each block runs from the clone's root with bash -e.
#   --in DIR use (or make) the clone in DIR instead of a new temporary one;
#            an existing clone is moved to this HEAD first, its builds kept.
#   --match REGEX  run only the blocks with a line that matches (grep -E),
#            say 'run-example|flow.sh|simrun' for the main job and a design
#            of one's own; the others are listed as not run.
#
# The apt-get block needs root and the network: it is checked instead (the
# list is .ci/run's, and every package on it is installed), unless
# CHECK_README_INSTALL=1 asks to run it.  At the end the clone must hold no
# file that git does not ignore.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
head=$(git -C "$src" rev-parse HEAD)

dir=""
match=""
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --in) dir=$2; shift 2 ;;
    --match) match=$2; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check-readme: unknown option $1" >&2; sed -n '4,4p' "$0" | sed 's/^# //' >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
[ ${#files[@]} -gt 0 ] || files=(README.md)

if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/check-readme.XXXXXX")
fi
if [ -d "$dir/.git" ]; then
  git -C "$dir" fetch -q "$src" "$head"
  git -C "$dir" checkout -q --detach "$head"
else
  git clone -q "$src" "$dir"
  git -C "$dir" checkout -q --detach "$head"
fi
echo "check-readme: clone of ${head:0:12} in $dir"

# The ```sh blocks of a file, each ending with a NUL.
blocks() {
  awk '/^```sh[[:space:]]*$/ {on=1; next} /^```/ && on {on=0; printf "%c", 0; next} on {print}' "$1"
}

passed=0 failed=0
for f in "${files[@]}"; do
  while IFS= read -r -d '' block; do
    echo
    echo "== $f:"
    printf '%s\n' "$block" | sed 's/^/   $ /'
    if grep -q 'apt-get install' <<<"$block" && [ "${CHECK_README_INSTALL:-0}" != 1 ]; then
      pkgs=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' <<<"$block" | grep 'apt-get install' |
        sed -E 's/.*apt-get install//' | tr -s ' \t' '\n' | grep -vE '^(-.*|)$')
      missing=$(for p in $pkgs; do dpkg -s "$p" >/dev/null 2>&1 || echo "$p"; done)
      if (cd "$dir" && scripts/check-packages.sh "$f") && [ -z "$missing" ]; then
        echo "-- checked, not run: every package is installed"
        passed=$((passed + 1))
      else
        echo "-- FAILED: packages not installed: ${missing:-none} (or the list differs from .ci/run's)"
        failed=$((failed + 1))
      fi
      continue
    fi
    if [ -n "$match" ] && ! grep -qE -- "$match" <<<"$block"; then
      echo "-- not run (no line matches '$match')"
      continue
    fi
    start=$(date +%s)
    if (cd "$dir" && bash -e -o pipefail -c "$block" </dev/null); then
      echo "-- ok ($(($(date +%s) - start)) s)"
      passed=$((passed + 1))
    else
      echo "-- FAILED ($(($(date +%s) - start)) s)"
      failed=$((failed + 1))
    fi
  done < <(blocks "$dir/$f")
done

echo
left=$(git -C "$dir" status --porcelain --untracked-files=all)
if [ -n "$left" ]; then
  echo "check-readme: the commands left files that git does not ignore:"
  echo "$left" | sed 's/^/  /'
  failed=$((failed + 1))
else
  passed=$((passed + 1))
  echo "check-readme: the commands left no file that git does not ignore."
fi
echo "readme: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
