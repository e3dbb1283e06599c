#!/usr/bin/env bash
# Walks a newcomer's path through README.md in a fresh clone of this
# repository's HEAD: the two commands of the page (the main job, then the
# tests), taken from the README as written, and what the page says they
# leave behind.  Not part of the test run: it builds and tests everything
# once more, as long as CI takes.
#
# Usage: scripts/check-readme.sh [--in DIR] [--no-tests]
#        scripts/check-readme.sh [--in DIR] --blocks [--match REGEX] [README...]
#   --in DIR    use (or make) the clone in DIR instead of a new temporary one;
#               an existing clone is moved to this HEAD first, its builds kept.
#   --no-tests  the main job and its outputs only, not the test command.
#   --blocks    instead of the path, run every ```sh block of the READMEs
#               (default README.md) in order, each from the clone's root
#               with bash -e;
#   --match REGEX  only the blocks with a line that matches (grep -E), say
#               'run-example|flow.sh|simrun' for the main job and a design of
#               one's own; the others are listed as not run.
#
# The path: the package list (checked, not run: it needs root and the
# network; CHECK_README_INSTALL=1 runs it), the main job's command (the
# first other ```sh block of "## Quick start"), the files it promises (the
# names in backquotes in the folder named after "Everything lands in"), the
# picture a PNG of sane size and of the size the README shows, the list
# file's time column headed with the unit the README names and its first
# lines as the README shows them (its ```text block), the README's
# wvdoc and (with --headless) hdlworks commands on its outputs, then the
# test command (the first ```sh block of "## Tests") ending with no failure
# in its "total:" line.  At the end the clone must hold no file that git
# does not ignore.  Status 0 when every check passed.
set -euo pipefail
# One compound command, read whole before it runs: editing this file while
# it runs (it may take an hour) changes nothing of the run.
{
src=$(cd "$(dirname "$0")/.." && pwd)
head=$(git -C "$src" rev-parse HEAD)

usage() { sed -n '8,9p' "$0" | sed 's/^# //'; }
dir="" match="" mode=path tests=1
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --in) [ $# -ge 2 ] || { echo "check-readme: --in needs a folder" >&2; usage >&2; exit 2; }
          dir=$2; shift 2 ;;
    --match) [ $# -ge 2 ] || { echo "check-readme: --match needs a pattern" >&2; usage >&2; exit 2; }
             match=$2; mode=blocks; shift 2 ;;
    --blocks) mode=blocks; shift ;;
    --no-tests) tests=0; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0"; exit 0 ;;
    -*) echo "check-readme: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
[ ${#files[@]} -gt 0 ] || files=(README.md)
if [ "$mode" = path ] && [ "${files[*]}" != README.md ]; then
  echo "check-readme: the newcomer's path is README.md's; name other files with --blocks" >&2
  exit 2
fi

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

passed=0 failed=0
ok() { echo "-- ok: $*"; passed=$((passed + 1)); }
bad() { echo "-- FAILED: $*"; failed=$((failed + 1)); }

# The ```sh blocks of a file, each ending with a NUL.
blocks() {
  awk '/^```sh[[:space:]]*$/ {on=1; next} /^```/ && on {on=0; printf "%c", 0; next} on {print}' "$1"
}
# The ```sh blocks of one "## " section of a file (its heading starts with $2).
section_blocks() {
  awk -v h="## $2" 'index($0, h) == 1 {in_s=1; next} /^## / {in_s=0}
    in_s && /^```sh[[:space:]]*$/ {on=1; next} in_s && /^```/ && on {on=0; printf "%c", 0; next}
    in_s && on {print}' "$1"
}
# The text of one "## " section.
section_text() { awk -v h="## $2" 'index($0, h) == 1 {in_s=1; next} /^## / {in_s=0} in_s' "$1"; }

show() { printf '%s\n' "${1%$'\n'}" | sed 's/^/   $ /'; }

# The apt-get block: checked instead of run, unless asked.
check_packages() {
  local f=$1 block=$2 pkgs missing
  pkgs=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' <<<"$block" | grep 'apt-get install' |
    sed -E 's/.*apt-get install//' | tr -s ' \t' '\n' | grep -vE '^(-.*|)$')
  missing=$(for p in $pkgs; do dpkg -s "$p" >/dev/null 2>&1 || echo "$p"; done)
  if (cd "$dir" && scripts/check-packages.sh "$f" >/dev/null) && [ -z "$missing" ]; then
    ok "packages checked, not run: the list is .ci/run's and every package is installed"
  else
    bad "packages not installed: ${missing:-none} (or the list differs from .ci/run's)"
  fi
}

# Runs a block from the clone's root; its output goes to the terminal and
# to $2.  Status: the block's.
run_block() {
  local block=$1 log=$2 start rc
  start=$SECONDS
  set +e
  (cd "$dir" && bash -e -o pipefail -c "$block" </dev/null) 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  elapsed=$((SECONDS - start))
  return "$rc"
}

# Width and height of a PNG file ("W H"), or nothing when it is not one.
png_size() {
  local sig
  sig=$(od -An -tx1 -N8 "$1" 2>/dev/null | tr -d ' \n')
  [ "$sig" = 89504e470d0a1a0a ] || return 0
  od -An -tu1 -j16 -N8 "$1" | awk '{printf "%d %d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8}'
}

run_path() {
  local readme=$dir/README.md logs=$dir/build/check-readme
  local quick block mainjob="" testcmd="" text flat out names shown unit
  mkdir -p "$logs"
  quick=$(awk '/^## Quick start/ {sub(/^## /, ""); print; exit}' "$readme")
  [ -n "$quick" ] || { bad "README.md has no '## Quick start' section"; return; }

  echo
  echo "== README.md, $quick"
  while IFS= read -r -d '' block; do
    if grep -q 'apt-get install' <<<"$block"; then
      if [ "${CHECK_README_INSTALL:-0}" = 1 ]; then
        show "$block"
        if run_block "$block" "$logs/install.log"; then ok "packages installed"; else bad "package installation"; fi
      else
        check_packages README.md "$block"
      fi
    elif [ -z "$mainjob" ]; then
      mainjob=$block
    fi
  done < <(section_blocks "$readme" "$quick")
  [ -n "$mainjob" ] || { bad "no main-job command in '## $quick'"; return; }

  echo
  echo "== the main job"
  show "$mainjob"
  if run_block "$mainjob" "$logs/main-job.log"; then
    ok "the main job ($elapsed s)"
  else
    bad "the main job ended with a failure ($elapsed s)"
  fi

  # What the page says the main job leaves: the paragraph after its block.
  text=$(section_text "$readme" "$quick" |
    awk -v first="$(head -1 <<<"$mainjob")" 'seen && /^```sh/ {exit} seen {print} $0 == first {seen=1}')
  flat=$(tr '\n' ' ' <<<"$text")
  out=$(grep -oE 'Everything lands in `[^`]+`' <<<"$flat" | head -1 | sed -E 's/.*`(.*)`/\1/; s#/$##')
  echo
  echo "== what the README says it leaves${out:+ in $out}"
  if [ -z "$out" ]; then
    bad "the README does not say where the main job's files land ('Everything lands in \`FOLDER\`')"
    return
  fi
  names=$(grep -oE '`[A-Za-z0-9_.-]+\.[a-z]+`' <<<"$text" | tr -d '`' | sort -u)
  [ -n "$names" ] || bad "the README names no file of the main job"
  for n in $names; do
    if [ -s "$dir/$out/$n" ]; then ok "$out/$n ($(stat -c %s "$dir/$out/$n") bytes)"
    else bad "$out/$n is missing or empty"; fi
  done

  local size w h
  for n in $(grep '\.png$' <<<"$names"); do
    size=$(png_size "$dir/$out/$n")
    read -r w h <<<"${size:-0 0}"
    if [ -z "$size" ]; then
      bad "$out/$n is not a PNG file"
    elif [ "$w" -lt 200 ] || [ "$w" -gt 8000 ] || [ "$h" -lt 40 ] || [ "$h" -gt 4000 ] ||
         [ "$(stat -c %s "$dir/$out/$n")" -lt 2000 ]; then
      bad "$out/$n is a PNG of unlikely size (${w}x${h}, $(stat -c %s "$dir/$out/$n") bytes)"
    else
      ok "$out/$n is a ${w}x${h} PNG"
    fi
    # The picture the README shows should be the one the job draws.
    shown=$(grep -oE '!\[[^]]*\]\([^)]+\.png\)' "$readme" | head -1 | sed -E 's/.*\((.*)\)/\1/')
    if [ -n "$shown" ] && [ -n "$size" ]; then
      if [ "$(png_size "$dir/$shown")" = "$size" ]; then ok "$shown, the README's picture, has the same size"
      else bad "$shown, the README's picture, is $(png_size "$dir/$shown" | tr ' ' x), the job's ${w}x${h}"; fi
    fi
  done

  # The list file's time column is headed with the unit the README gives.
  unit=$(grep -oE 'one row per time point in +[a-z]+' <<<"$flat" | awk '{print $NF}' | head -1)
  for n in $(grep '\.lst$' <<<"$names"); do
    [ -s "$dir/$out/$n" ] || continue
    local col
    col=$(awk 'NF {print $1; exit}' "$dir/$out/$n")
    if [ -z "$unit" ]; then
      bad "the README does not say the unit of $n's times ('one row per time point in UNIT')"
    elif [ "$col" = "$unit" ]; then
      ok "$n's time column is headed '$col', as the README says"
    else
      bad "$n's time column is headed '$col', the README says '$unit'"
    fi
  done

  # The list file's first lines as the README shows them (a ```text block).
  local sample lst
  sample=$(awk '/^```text[[:space:]]*$/ {on=1; next} /^```/ && on {exit} on' <<<"$text")
  lst=$(grep '\.lst$' <<<"$names" | head -1)
  if [ -n "$sample" ] && [ -n "$lst" ] && [ -s "$dir/$out/$lst" ]; then
    local have
    have=$(sed 's/\r$//; s/[[:space:]]*$//' "$dir/$out/$lst" | head -n "$(wc -l <<<"$sample")")
    if [ "$have" = "$(sed 's/[[:space:]]*$//' <<<"$sample")" ]; then
      ok "$lst begins as the README shows"
    else
      diff <(sed 's/[[:space:]]*$//' <<<"$sample") <(echo "$have") | sed 's/^/   /' || true
      bad "$lst does not begin as the README shows (< README, > file)"
    fi
  fi

  # The README's commands on the outputs, from the clone's root (hdlworks
  # with --headless, which opens the files and ends).
  local cmd
  cmd=$(grep -oE '`build/default/[^`]*wvdoc [^`]*`' <<<"$flat" | head -1 | tr -d '`')
  if [ -n "$cmd" ]; then
    show "$cmd"
    if (cd "$dir" && eval "$cmd") >"$logs/wvdoc.log" 2>&1 && [ -s "$logs/wvdoc.log" ]; then
      sed 's/^/   /' "$logs/wvdoc.log" | head -8
      ok "wvdoc prints the values"
    else
      sed 's/^/   /' "$logs/wvdoc.log" | head -8
      bad "the README's wvdoc command"
    fi
  fi
  cmd=$(section_text "$readme" "$quick" | tr '\n' ' ' |
    grep -oE '`build/default/hdlworks/hdlworks [^`]*`' | head -1 | tr -d '`')
  if [ -n "$cmd" ]; then
    show "$cmd --headless"
    # The user's own settings stay untouched.
    if (cd "$dir" && HDLWORKS_REGISTRY=:memory: eval "$cmd --headless") >"$logs/hdlworks.log" 2>&1; then
      ok "hdlworks opens the main job's files (headless)"
    else
      sed 's/^/   /' "$logs/hdlworks.log" | tail -8
      bad "hdlworks could not open the main job's files"
    fi
  fi

  [ "$tests" = 1 ] || { echo; echo "== the test command: not run (--no-tests)"; return; }
  while IFS= read -r -d '' block; do testcmd=$block; break; done < <(section_blocks "$readme" "Tests")
  echo
  echo "== the test command"
  [ -n "$testcmd" ] || { bad "no test command in '## Tests'"; return; }
  show "$testcmd"
  local rc=0 total
  run_block "$testcmd" "$logs/tests.log" || rc=$?
  total=$(grep -E '^total: [0-9]+ test cases passed, [0-9]+ skipped; [0-9]+ of [0-9]+ test runs failed$' \
    "$logs/tests.log" | tail -1 || true)
  if [ "$rc" -eq 0 ] && [ -n "$total" ] && grep -qE '; 0 of ' <<<"$total" && ! grep -qE '^total: 0 test' <<<"$total"; then
    ok "the tests ($elapsed s): $total"
  else
    bad "the tests ($elapsed s, status $rc): ${total:-no 'total:' line}"
  fi
}

run_blocks() {
  local f block
  for f in "${files[@]}"; do
    while IFS= read -r -d '' block; do
      echo
      echo "== $f:"
      show "$block"
      if grep -q 'apt-get install' <<<"$block" && [ "${CHECK_README_INSTALL:-0}" != 1 ]; then
        check_packages "$f" "$block"
        continue
      fi
      if [ -n "$match" ] && ! grep -qE -- "$match" <<<"$block"; then
        echo "-- not run (no line matches '$match')"
        continue
      fi
      mkdir -p "$dir/build/check-readme"
      if run_block "$block" "$dir/build/check-readme/block.log"; then
        ok "($elapsed s)"
      else
        bad "($elapsed s)"
      fi
    done < <(blocks "$dir/$f")
  done
}

if [ "$mode" = path ]; then run_path; else run_blocks; fi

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
exit
}
