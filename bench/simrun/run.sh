#!/bin/bash
# The main job as a timed command, against iverilog, ghdl (mcode and llvm
# back ends) and Verilator on the same netlist:
#   bench/simrun/run.sh [--jobs N] [--only LIST] [--reuse] [--table] [--limit S]
#                       [--verilator-limit S] [BLOCKS [CYCLES]]
# BLOCKS copies of a 16x16 multiply-accumulate unit with a synchronous reset
# and a 2-bit operation select, flattened and XOR-reduced to one output
# (2,460 to 2,850 cells a block: 40 blocks make 98,476), clocked for
# CYCLES cycles (2000) with pseudo-random inputs that repeat every 64
# cycles.  Every simulator samples the output once a cycle; the checksums of
# the samples must agree.  Prints the wall time of each step, a table of the
# times and the ratios of each peer's times to simrun's.
#
#   --jobs N    run the simulators (after the conversion) N at a time (1);
#               they then share the machine, which the table says
#   --only LIST comma-separated simulators to run, of simrun, iverilog,
#               ghdl-mcode, ghdl-llvm, verilator (all)
#   --reuse     keep the design already generated and converted in the
#               work folder and the other simulators' figures: simulate again
#               only those that --only names
#   --table     print the table of the last run in the work folder again
#   --limit S   stop any simulator's step after S seconds (none); the table
#               says which did not finish
#   --verilator-limit S   the same for Verilator's compile alone
# Environment: BUILD (build folder), WORK (work folder), SIMRUN_OPTS (more
# simrun options, e.g. --levelised-gates), VL_FLAGS (Verilator's
# options beyond --binary --timing and the files).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage() {
  echo "usage: run.sh [--jobs N] [--only LIST] [--reuse] [--table] [--limit S] [--verilator-limit S] [BLOCKS [CYCLES]]" >&2
  exit 2
}
jobs=1
only=simrun,iverilog,ghdl-mcode,ghdl-llvm,verilator
reuse=
table=
limit=
vllimit=
while [ $# -gt 0 ]; do
  case $1 in
  --jobs) jobs=${2:?--jobs needs a number}; shift ;;
  --only) only=${2:?--only needs a list}; shift ;;
  --limit) limit=${2:?--limit needs seconds}; shift ;;
  --verilator-limit) vllimit=${2:?--verilator-limit needs seconds}; shift ;;
  --reuse) reuse=yes ;;
  --table) table=yes reuse=yes ;;
  -h | --help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "run.sh: unknown option $1" >&2; usage ;;
  *) break ;;
  esac
  shift
done
[ $# -le 2 ] || usage
for n in "$jobs" "${limit:-1}" "${vllimit:-1}" "${1:-1}" "${2:-1}"; do
  case $n in '' | *[!0-9]*) echo "run.sh: '$n' is not a number" >&2; usage ;; esac
done
for p in ${only//,/ }; do
  case $p in simrun | iverilog | ghdl-mcode | ghdl-llvm | verilator) ;;
  *) echo "run.sh: unknown simulator '$p' in --only" >&2; usage ;;
  esac
done
[ -z "$table" ] || only=
wanted() { case ",$only," in *",$1,"*) return 0 ;; esac; return 1; }
blocks=${1:-4}
cycles=${2:-2000}
build=${BUILD:-$root/build/default}
work=${WORK:-$build/bench/simrun/b$blocks}
vlflags=${VL_FLAGS:---x-assign fast --build-jobs 3 -Wno-fatal -Wno-lint -Wno-style}
simrun=$build/host/simrun/simrun
netxlate=$build/netxlate/netxlate
for f in "$simrun" "$netxlate"; do
  [ -x "$f" ] || { echo "run.sh: $f is missing: build the default preset first" >&2; exit 1; }
done
if [ -n "$reuse" ]; then
  if [ ! -f "$work/lib/bench.elb" ] || [ ! -f "$work/res/design.conversion" ]; then
    echo "run.sh: --reuse: $work holds no converted design" >&2
    exit 1
  fi
  [ "$(cat "$work/res/design")" = "$blocks $cycles" ] ||
    { echo "run.sh: --reuse: $work holds a design of $(cat "$work/res/design") (blocks, cycles)" >&2; exit 1; }
  cd "$work"
  for p in ${only//,/ }; do rm -f res/"$p".*; done
else
  rm -rf "$work"
  mkdir -p "$work/res"
  cd "$work"
  python3 "$here/gen.py" "$blocks" "$cycles" "$work"
fi
now() { date +%s.%N; }
lap() { echo "$2 - $1" | bc; }
fmt() { if [ -n "$1" ]; then printf '%.2f' "$1"; else printf -- '-'; fi; }
# Runs a command under the time limit and adds its processor time (user and
# system) to a file: limited CPUFILE SECONDS COMMAND...; status 124 when the
# limit ended it.
limited() {
  local cpu=$1 s=$2
  shift 2
  if [ -n "$s" ]; then set -- timeout "$s" "$@"; fi
  /usr/bin/time -f '%U %S' -a -o "$cpu" "$@"
}
# cpu NAME: the processor seconds of a simulator's steps (not ghdl's run
# stopped at 0 fs, which the full run repeats).
cpu() {
  cat "$work"/res/"$1".cpu-* 2>/dev/null | awk '/^[0-9.]+ [0-9.]+$/ { t += $1 + $2; n++ } END { if (n) print t }'
}
# res NAME KEY VALUE: one figure of a simulator, read back for the table.
res() { echo "$3" > "res/$1.$2"; }
get() { cat "res/$1.$2" 2>/dev/null || true; }

if [ -z "$reuse" ]; then
  t0=$(now)
  NETXLATE=$netxlate "$root/examples/yosys/flow.sh" -flatten bench "$work" bench.v
  res design conversion "$(lap "$t0" "$(now)")"
  echo "$blocks $cycles" > res/design
fi
conversion=$(get design conversion)
cells=$(grep -c '^ *X_' bench.mapped.v || true)
echo "conversion: $(fmt "$conversion") s (yosys and netxlate -e), $cells cells"

# ghdl's input: netxlate's VHDL of the same netlist, whose entities see the
# cells' components through the mapping file's include lines, and VHDL
# models of the cells made like the cells' units.
# A reused design may have been converted by a run without ghdl: make the
# VHDL then.
if { [ -z "$reuse" ] || [ ! -f vhdl/bench.vhd ]; } && { wanted ghdl-mcode || wanted ghdl-llvm; }; then
  mkdir -p vhdl
  ln -sf ../bench.edf vhdl/bench.edf
  { cat "$root/examples/yosys/simprim.ini"
    # shellcheck disable=SC2016 # the section name is literal
    printf '[$INCLUDE$]\nline1=library ieee;\nline2=use ieee.std_logic_1164.all;\nline3=use work.simprim_cells.all;\n'
  } > vhdl/vhdl.ini
  t=$(now)
  (cd vhdl && "$netxlate" -v bench.edf vhdl.ini >/dev/null)
  res vhdl conversion "$(lap "$t" "$(now)")"
  echo "netxlate -v: $(fmt "$(get vhdl conversion)") s ($(du -h vhdl/bench.vhd | cut -f1) of VHDL)"
  python3 "$root/bench/simprep2/cells_vhdl.py" "$root/examples/yosys/simprim_cells.v" > vhdl/cells.vhd
fi

run_simrun() {
  local t stims st=0
  stims=$(cat stims.txt)
  t=$(now)
  # shellcheck disable=SC2086
  eval "limited \"$work/res/simrun.cpu-run\" \"$limit\" \"$simrun\" $SIMRUN_OPTS -q --timing --lib lib --top bench --time ${cycles}0ns --trace bench/y \
    --events bench.evs $stims" 2> simrun.err || st=$?
  res simrun total "$(lap "$t" "$(now)")"
  if [ $st != 0 ]; then
    res simrun status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"
    tail -3 simrun.err >&2
    return
  fi
  # "timing: elaboration X s, simulation Y s"
  res simrun elab "$(sed -n 's/.*elaboration \([0-9.]*\) s.*/\1/p' simrun.err)"
  res simrun sim "$(sed -n 's/.*simulation \([0-9.]*\) s.*/\1/p' simrun.err)"
  res simrun checksum "$(python3 "$here/checksum.py" bench.evs "$cycles")"
}

run_iverilog() {
  local t st=0
  t=$(now)
  limited "$work/res/iverilog.cpu-compile" "$limit" iverilog -o tb.vvp tb.v bench.mapped.v "$root/examples/yosys/simprim_models.v" \
    > iverilog.log 2>&1 || st=$?
  res iverilog compile "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res iverilog status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  t=$(now)
  limited "$work/res/iverilog.cpu-run" "$limit" vvp -n tb.vvp > vvp.log 2>&1 || st=$?
  res iverilog sim "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res iverilog status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  res iverilog checksum "$(sed -n 's/^checksum //p' vvp.log)"
}

# ghdl NAME BINARY: analysis and elaboration, then a run that stops at 0 fs
# (the start and elaboration) and the full run.
run_ghdl() {
  local name=$1 ghdl=$2 t st=0 d=$1 stop=$((cycles * 10 + 10))ns
  command -v "$ghdl" > /dev/null || { res "$name" status "not installed"; return; }
  mkdir -p "$d"
  t=$(now)
  (cd "$d" && limited "$work/res/$name.cpu-compile" "$limit" "$ghdl" -a ../vhdl/cells.vhd ../vhdl/bench.vhd ../tb.vhd &&
    limited "$work/res/$name.cpu-compile" "$limit" "$ghdl" -e tb) > "$d/compile.log" 2>&1 || st=$?
  res "$name" compile "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res "$name" status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  t=$(now)
  (cd "$d" && limited "$work/res/$name.elab-cpu" "$limit" "$ghdl" -r tb --stop-time=0fs) > "$d/elab.log" 2>&1 || st=$?
  res "$name" elab "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res "$name" status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  t=$(now)
  (cd "$d" && limited "$work/res/$name.cpu-run" "$limit" "$ghdl" -r tb --stop-time=$stop) > "$d/run.log" 2>&1 || st=$?
  res "$name" run "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res "$name" status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  res "$name" sim "$(echo "$(get "$name" run) - $(get "$name" elab)" | bc)"
  res "$name" checksum "$(sed -n 's/^checksum //p' "$d/run.log")"
}

run_verilator() {
  local t st=0 vl_limit=${vllimit:-$limit}
  command -v verilator > /dev/null || { res verilator status "not installed"; return; }
  # Verilator has no high-impedance inputs: the cells' open CE, RST and SET
  # become their constants, which is right only while no instance connects
  # them (dfflegalize leaves plain flip-flops here).
  if grep -q '\.\(CE\|RST\|SET\)(' bench.mapped.v; then
    res verilator status "skipped (connected CE, RST or SET)"
    return
  fi
  sed -e "s/CE === 1'bz ? 1'b1 : CE/1'b1/" -e "s/RST === 1'bz ? 1'b0 : RST/1'b0/" \
    -e "s/SET === 1'bz ? 1'b0 : SET/1'b0/" "$root/examples/yosys/simprim_models.v" > models_vl.v
  t=$(now)
  # shellcheck disable=SC2086 # the flags are words
  limited "$work/res/verilator.cpu-compile" "$vl_limit" verilator --binary --timing $vlflags --top-module tb -Mdir vl -o vtb \
    tb.v bench.mapped.v models_vl.v > vl.log 2>&1 || st=$?
  res verilator compile "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res verilator status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  t=$(now)
  limited "$work/res/verilator.cpu-run" "$limit" ./vl/vtb > vtb.log 2>&1 || st=$?
  res verilator sim "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res verilator status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  res verilator checksum "$(sed -n 's/^checksum //p' vtb.log)"
}

# The simulators, the longest first when they run side by side.
order="verilator ghdl-llvm iverilog simrun ghdl-mcode"
start() {
  case $1 in
  simrun) run_simrun ;;
  iverilog) run_iverilog ;;
  ghdl-mcode) run_ghdl ghdl-mcode ghdl-mcode ;;
  ghdl-llvm) run_ghdl ghdl-llvm ghdl-llvm ;;
  verilator) run_verilator ;;
  esac
}
vconv=$(get vhdl conversion)
if [ -z "$table" ]; then
  uptime | sed 's/.*load average: //' > res/machine.load-before
  echo "$jobs" > res/machine.jobs
fi
[ -z "$reuse" ] || [ -n "$table" ] || [ "$only" = simrun,iverilog,ghdl-mcode,ghdl-llvm,verilator ] ||
  echo "(--reuse: only $only simulated in this run; the other figures are from an earlier one)"
running=0
for p in $order; do
  wanted "$p" || continue
  if [ "$jobs" -le 1 ]; then
    echo "running $p" >&2
    start "$p"
  else
    while [ $running -ge "$jobs" ]; do
      wait -n || true
      running=$((running - 1))
    done
    echo "starting $p" >&2
    start "$p" &
    running=$((running + 1))
  fi
done
wait
[ -n "$table" ] || uptime | sed 's/.*load average: //' > res/machine.load-after

# The table: the times of each simulator and their ratios to simrun's.
ratio() { # PEER OURS
  if [ -n "$1" ] && [ -n "$2" ] && [ "$(echo "$2 > 0" | bc)" = 1 ]; then
    printf '%.3g' "$(echo "scale=6; $1 / $2" | bc)"
  else
    printf -- '-'
  fi
}
ours_sim=$(get simrun sim)
ours_total=$(get simrun total)
[ -z "$(get simrun status)" ] || { ours_total=''; ours_cpu=''; }
ours_sum=$(get simrun checksum)
ours_cpu=$(cpu simrun)
echo
echo "design:     $blocks blocks, $cells cells, $cycles cycles; conversion $(fmt "$conversion") s (yosys and netxlate -e)${vconv:+, netxlate -v $(fmt "$vconv") s}"
jobs=$(get machine jobs)
echo "machine:    $(nproc) cores, load average $(get machine load-before) before the simulators," \
  "$(get machine load-after) after; $([ "${jobs:-1}" -le 1 ] && echo "one simulator" || echo "$jobs simulators") at a time"
row='%-11s %9s %9s %9s %9s %9s  %-11s %9s %10s %8s  %s\n'
# shellcheck disable=SC2059 # the format is the row's
printf "$row" simulator compile elaborate simulate total cpu checksum "sim/ours" "total/ours" "cpu/ours" status
bad=0
for p in simrun iverilog ghdl-mcode ghdl-llvm verilator; do
  wanted "$p" || [ -n "$(ls res/"$p".* 2>/dev/null)" ] || continue
  c=$(get "$p" compile) e=$(get "$p" elab) s=$(get "$p" sim) st=$(get "$p" status) sum=$(get "$p" checksum)
  tot=$(get "$p" total)
  if [ "$p" != simrun ]; then
    tot=
    [ -z "$c" ] || tot=$c
    if [ -n "$(get "$p" run)" ]; then tot=$(echo "$tot + $(get "$p" run)" | bc)
    elif [ -n "$s" ]; then tot=$(echo "$tot + $s" | bc); fi
    [ -n "$st" ] && tot=
  fi
  if [ -z "$st" ]; then
    if [ -z "$sum" ]; then st="no checksum"; bad=1
    elif [ -n "$ours_sum" ] && [ "$sum" != "$ours_sum" ]; then st="disagrees with simrun"; bad=1
    else st=ok; fi
  else
    [ "$st" = limit ] && st="did not finish within the limit"
    case $st in failed*) bad=1 ;; esac
  fi
  u=$(cpu "$p")
  [ -z "$(get "$p" status)" ] || u=
  # shellcheck disable=SC2059 # the format is the row's
  printf "$row" "$p" "$(fmt "$c")" "$(fmt "$e")" "$(fmt "$s")" "$(fmt "$tot")" "$(fmt "$u")" "${sum:--}" \
    "$(ratio "$s" "$ours_sim")" "$(ratio "$tot" "$ours_total")" "$(ratio "$u" "$ours_cpu")" "$st"
done
echo "(seconds of wall time; ghdl's elaborate is a run stopped at 0 fs, its simulate the full run less that;"
echo " simrun's total is the whole process; cpu is the processor time (user and system) of the steps;"
echo " sim/ours, total/ours and cpu/ours are the peer's time over simrun's)"
[ $bad = 0 ] || { echo "run.sh: a simulator failed or the checksums disagree (logs in $work)" >&2; exit 1; }
