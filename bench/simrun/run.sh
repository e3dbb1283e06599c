#!/bin/bash
# The main job as a timed command, against iverilog, ghdl (mcode and llvm
# back ends) and Verilator on the same design, each on its natural netlist:
#   bench/simrun/run.sh [--jobs N] [--only LIST] [--reuse] [--table] [--limit S]
#                       [--verilator-limit S] [BLOCKS [CYCLES]]
# BLOCKS copies of a 16x16 multiply-accumulate unit with a synchronous reset
# and a 2-bit operation select, flattened and XOR-reduced to one output
# (2,460 to 2,850 cells a block: 40 blocks make 98,476), clocked for
# CYCLES cycles (2000) with pseudo-random inputs that repeat every 64
# cycles.  Every simulator samples the output once a cycle; the checksums of
# the samples must agree.  Prints the wall time of each step, a table of the
# times, peak memory and the ratios of each peer's times to simrun's.
# iverilog and Verilator simulate yosys's own flattened gate netlist
# (synth -flatten; abc -g AND,OR,XOR,MUX), ghdl netxlate's VHDL of the
# mapped netlist; iverilog-mapped and verilator-mapped the mapped netlist
# with the cells' Verilog models; simrun-all is simrun tracing every signal.
#
#   --jobs N    run the simulators (after the conversion) N at a time (1);
#               they then share the machine, which the table says
#   --only LIST comma-separated simulators to run, of simrun, simrun-all,
#               iverilog, iverilog-mapped, ghdl-mcode, ghdl-llvm, verilator,
#               verilator-mapped (all)
#   --reuse     keep the design already generated and converted in the
#               work folder and the other simulators' figures: simulate again
#               only those that --only names
#   --table     print the table of the last run in the work folder again
#   --limit S   stop any simulator's step after S seconds (none); the table
#               says which did not finish
#   --verilator-limit S   the same for Verilator's compile alone
# 4 blocks make about 10k cells, 40 about 100k, 160 about 400k.
# Environment: BUILD (build folder), WORK (work folder), SIMRUN_OPTS (more
# simrun options, e.g. --levelised-gates), VL_FLAGS (Verilator's
# options beyond --binary --timing and the files; -O3 and more by default),
# CPUS (a taskset list every step runs on, e.g. 2-7; none by default).
# A peer that is not installed gets "not installed" in the table.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage() {
  echo "usage: run.sh [--jobs N] [--only LIST] [--reuse] [--table] [--limit S] [--verilator-limit S] [BLOCKS [CYCLES]]" >&2
  exit 2
}
jobs=1
all=simrun,simrun-all,iverilog,iverilog-mapped,ghdl-mcode,ghdl-llvm,verilator,verilator-mapped
only=$all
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
  -h | --help) sed -n '2,36p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
  case ,$all, in *",$p,"*) ;;
  *) echo "run.sh: unknown simulator '$p' in --only" >&2; usage ;;
  esac
done
[ -z "$table" ] || only=
wanted() { case ",$only," in *",$1,"*) return 0 ;; esac; return 1; }
blocks=${1:-4}
cycles=${2:-2000}
build=${BUILD:-$root/build/default}
work=${WORK:-$build/bench/simrun/b$blocks}
vlflags=${VL_FLAGS:--O3 --x-assign fast --x-initial fast --build-jobs 3 -Wno-fatal -Wno-lint -Wno-style -MAKEFLAGS OPT_FAST=-O3}
simrun=$build/simrun/simrun
netxlate=$build/netxlate/netxlate
for f in "$simrun" "$netxlate" "$build/lib/simprim/simprim.mod"; do
  [ -e "$f" ] || { echo "run.sh: $f is missing: build the default preset first" >&2; exit 1; }
done
command -v yosys > /dev/null || { echo "run.sh: yosys is not installed: it makes every simulator's netlist" >&2; exit 1; }
if [ -n "${CPUS:-}" ]; then
  command -v taskset > /dev/null || { echo "run.sh: CPUS needs taskset, which is not installed" >&2; exit 1; }
  pin() { taskset -c "$CPUS" "$@"; }
else
  pin() { "$@"; }
fi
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
# system) and peak memory (KiB) to a file: limited CPUFILE SECONDS
# COMMAND...; status 124 when the limit ended it.
limited() {
  local cpu=$1 s=$2
  shift 2
  if [ -n "$s" ]; then set -- timeout "$s" "$@"; fi
  pin /usr/bin/time -f '%U %S %M' -a -o "$cpu" "$@"
}
# cpu NAME: the processor seconds of a simulator's steps (not ghdl's run
# stopped at 0 fs, which the full run repeats).
cpu() {
  cat "$work"/res/"$1".cpu-* 2>/dev/null | awk '/^[0-9.]+ [0-9.]+ [0-9]+$/ { t += $1 + $2; n++ } END { if (n) print t }'
}
# mem NAME: the peak memory of a simulator's run in MiB (the whole process).
mem() {
  awk '/^[0-9.]+ [0-9.]+ [0-9]+$/ { if ($3 > m) m = $3 } END { if (m) printf "%.0f", m / 1024 }' \
    "$work/res/$1.cpu-run" 2>/dev/null
}
# res NAME KEY VALUE: one figure of a simulator, read back for the table.
res() { echo "$3" > "res/$1.$2"; }
get() { cat "res/$1.$2" 2>/dev/null || true; }

if [ -z "$reuse" ]; then
  t0=$(now)
  NETXLATE=$netxlate pin "$root/examples/yosys/flow.sh" -flatten bench "$work" bench.v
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
  (cd vhdl && pin "$netxlate" -v bench.edf vhdl.ini >/dev/null)
  res vhdl conversion "$(lap "$t" "$(now)")"
  echo "netxlate -v: $(fmt "$(get vhdl conversion)") s ($(du -h vhdl/bench.vhd | cut -f1) of VHDL)"
  python3 "$root/bench/simprep2/cells_vhdl.py" "$root/examples/yosys/simprim_cells.v" > vhdl/cells.vhd
fi

# iverilog's and Verilator's natural input: yosys's own flattened gate
# netlist of the design (its AND, OR, XOR and MUX gates and its flip-flops
# written as Verilog expressions and always blocks), made once.
if [ ! -f bench.gates.v ] && { wanted iverilog || wanted verilator; }; then
  t=$(now)
  pin yosys -q -l gates.log -p "read_verilog bench.v; synth -flatten -top bench; abc -g AND,OR,XOR,MUX; opt_clean; \
stat; write_verilog -noattr bench.gates.v"
  res gates conversion "$(lap "$t" "$(now)")"
  awk '/Number of cells:/ { n = $4 } END { print n }' gates.log > res/gates.cells
  echo "gate netlist: $(fmt "$(get gates conversion)") s (yosys), $(get gates cells) cells"
fi

# simrun NAME TRACE: a simrun run; TRACE names the one signal traced, none
# traces every signal (simrun's default).
run_simrun() {
  local name=$1 trace=$2 t stims st=0
  stims=$(cat stims.txt)
  t=$(now)
  # shellcheck disable=SC2086
  eval "limited \"$work/res/$name.cpu-run\" \"$limit\" \"$simrun\" $SIMRUN_OPTS -q --timing --lib lib --top bench --time ${cycles}0ns \
    ${trace:+--trace $trace} --events $name.evs $stims" 2> "$name.err" || st=$?
  res "$name" total "$(lap "$t" "$(now)")"
  if [ $st != 0 ]; then
    res "$name" status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"
    tail -3 "$name.err" >&2
    return
  fi
  # "timing: elaboration X s, simulation Y s"
  res "$name" elab "$(sed -n 's/.*elaboration \([0-9.]*\) s.*/\1/p' "$name.err")"
  res "$name" sim "$(sed -n 's/.*simulation \([0-9.]*\) s.*/\1/p' "$name.err")"
  res "$name" stream "$(du -m "$name.evs" | cut -f1)"
  res "$name" checksum "$(python3 "$here/checksum.py" "$name.evs" "$cycles" "${trace:-bench/y}")"
  rm -f "$name.evs"
}

# iverilog NAME FILES...: compile, then vvp.
run_iverilog() {
  local name=$1 t st=0
  shift
  command -v iverilog > /dev/null && command -v vvp > /dev/null || { res "$name" status "not installed"; return; }
  t=$(now)
  limited "$work/res/$name.cpu-compile" "$limit" iverilog -o "$name.vvp" tb.v "$@" > "$name.log" 2>&1 || st=$?
  res "$name" compile "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res "$name" status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  t=$(now)
  limited "$work/res/$name.cpu-run" "$limit" vvp -n "$name.vvp" > "$name.run.log" 2>&1 || st=$?
  res "$name" sim "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res "$name" status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  res "$name" checksum "$(sed -n 's/^checksum //p' "$name.run.log")"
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

# verilator NAME FILES...: compile (the limit is --verilator-limit's), then
# the binary.
run_verilator() {
  local name=$1 t st=0 vl_limit=${vllimit:-$limit}
  shift
  command -v verilator > /dev/null || { res "$name" status "not installed"; return; }
  t=$(now)
  # shellcheck disable=SC2086 # the flags are words
  limited "$work/res/$name.cpu-compile" "$vl_limit" verilator --binary --timing $vlflags --top-module tb -Mdir "$name.obj" \
    -o vtb tb.v "$@" > "$name.log" 2>&1 || st=$?
  res "$name" compile "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res "$name" status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  t=$(now)
  limited "$work/res/$name.cpu-run" "$limit" "./$name.obj/vtb" > "$name.run.log" 2>&1 || st=$?
  res "$name" sim "$(lap "$t" "$(now)")"
  [ $st = 0 ] || { res "$name" status "$([ $st = 124 ] && echo "limit" || echo "failed ($st)")"; return; }
  res "$name" checksum "$(sed -n 's/^checksum //p' "$name.run.log")"
}

# Verilator on the mapped netlist: Verilator has no high-impedance inputs,
# so the cells' open CE, RST and SET become their constants, which is right
# only while no instance connects them (dfflegalize leaves plain flip-flops
# here).
run_verilator_mapped() {
  if grep -q '\.\(CE\|RST\|SET\)(' bench.mapped.v; then
    res verilator-mapped status "skipped (connected CE, RST or SET)"
    return
  fi
  sed -e "s/CE === 1'bz ? 1'b1 : CE/1'b1/" -e "s/RST === 1'bz ? 1'b0 : RST/1'b0/" \
    -e "s/SET === 1'bz ? 1'b0 : SET/1'b0/" "$root/examples/yosys/simprim_models.v" > models_vl.v
  run_verilator verilator-mapped bench.mapped.v models_vl.v
}

# The simulators, the longest first when they run side by side.
order="verilator-mapped verilator ghdl-llvm iverilog-mapped iverilog simrun-all simrun ghdl-mcode"
start() {
  case $1 in
  simrun) run_simrun simrun bench/y ;;
  simrun-all) run_simrun simrun-all '' ;;
  iverilog) run_iverilog iverilog bench.gates.v ;;
  iverilog-mapped) run_iverilog iverilog-mapped bench.mapped.v "$root/examples/yosys/simprim_models.v" ;;
  ghdl-mcode) run_ghdl ghdl-mcode ghdl-mcode ;;
  ghdl-llvm) run_ghdl ghdl-llvm ghdl-llvm ;;
  verilator) run_verilator verilator bench.gates.v ;;
  verilator-mapped) run_verilator_mapped ;;
  esac
}
vconv=$(get vhdl conversion)
if [ -z "$table" ]; then
  uptime | sed 's/.*load average: //' > res/machine.load-before
  echo "$jobs" > res/machine.jobs
fi
[ -z "$reuse" ] || [ -n "$table" ] || [ "$only" = "$all" ] ||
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
gconv=$(get gates conversion)
echo "design:     $blocks blocks, $cells cells, $cycles cycles; conversion $(fmt "$conversion") s (yosys and netxlate -e)${vconv:+, netxlate -v $(fmt "$vconv") s}"
[ -z "$gconv" ] || echo "            yosys's gate netlist: $(get gates cells) cells, $(fmt "$gconv") s"
jobs=$(get machine jobs)
echo "machine:    $(nproc) cores, load average $(get machine load-before) before the simulators," \
  "$(get machine load-after) after; $([ "${jobs:-1}" -le 1 ] && echo "one simulator" || echo "$jobs simulators") at a time"
row='%-16s %9s %9s %9s %9s %9s %7s  %-11s %9s %10s %8s  %s\n'
# shellcheck disable=SC2059 # the format is the row's
printf "$row" simulator compile elaborate simulate total cpu MiB checksum "sim/ours" "total/ours" "cpu/ours" status
bad=0
for p in ${all//,/ }; do
  wanted "$p" || [ -n "$(ls res/"$p".* 2>/dev/null)" ] || continue
  c=$(get "$p" compile) e=$(get "$p" elab) s=$(get "$p" sim) st=$(get "$p" status) sum=$(get "$p" checksum)
  tot=$(get "$p" total)
  case $p in simrun*) ;; *)
    tot=
    [ -z "$c" ] || tot=$c
    if [ -n "$(get "$p" run)" ]; then tot=$(echo "$tot + $(get "$p" run)" | bc)
    elif [ -n "$s" ]; then tot=$(echo "$tot + $s" | bc); fi
    [ -n "$st" ] && tot=
    ;;
  esac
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
  printf "$row" "$p" "$(fmt "$c")" "$(fmt "$e")" "$(fmt "$s")" "$(fmt "$tot")" "$(fmt "$u")" "$(mem "$p")" "${sum:--}" \
    "$(ratio "$s" "$ours_sim")" "$(ratio "$tot" "$ours_total")" "$(ratio "$u" "$ours_cpu")" "$st"
done
echo "(seconds of wall time; ghdl's elaborate is a run stopped at 0 fs, its simulate the full run less that;"
echo " simrun's total is the whole process; cpu is the processor time (user and system) of the steps;"
echo " MiB is the peak memory of the simulation's process; simrun-all's event stream was $(get simrun-all stream) MB;"
echo " sim/ours, total/ours and cpu/ours are the peer's time over simrun's)"
for p in simrun simrun-all; do
  m=$(awk '/^[0-9.]+ [0-9.]+ [0-9]+$/ { if ($3 > m) m = $3 } END { print m }' "res/$p.cpu-run" 2>/dev/null) || true
  [ -z "$m" ] || [ -z "$cells" ] || [ "$cells" = 0 ] ||
    echo "$p: $(echo "scale=2; $m * 1024 / $cells / 1024" | bc) KiB a cell at its peak ($cells cells)"
done
[ $bad = 0 ] || { echo "run.sh: a simulator failed or the checksums disagree (logs in $work)" >&2; exit 1; }
