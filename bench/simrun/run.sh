#!/bin/sh
# The main job as a timed command, against iverilog and Verilator on the same
# mapped netlist:
#   bench/simrun/run.sh [BLOCKS [CYCLES]]
# BLOCKS copies of a 16x16 multiply-accumulate unit with a synchronous reset
# and a 2-bit operation select, flattened and XOR-reduced to one output
# (about 2,400 cells a block: 40 blocks make about 100,000), clocked for
# CYCLES cycles (2000) with pseudo-random inputs that repeat every 64
# cycles.  Every simulator samples the output once a cycle; the checksums of
# the samples must agree.  Prints the wall time of each step and the ratios.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
blocks=${1:-4}
cycles=${2:-2000}
build=${BUILD:-$root/build/default}
work=${WORK:-$build/bench/simrun/b$blocks}
rm -rf "$work"
mkdir -p "$work"
cd "$work"

python3 "$here/gen.py" "$blocks" "$cycles" "$work"
now() { date +%s.%N; }
lap() { echo "$2 - $1" | bc; }

t0=$(now)
NETXLATE=$build/netxlate/netxlate "$root/examples/yosys/flow.sh" -flatten bench "$work" bench.v
t1=$(now)
stims=$(cat stims.txt)
# shellcheck disable=SC2086
eval "$build/host/simrun/simrun -q --timing --lib lib --top bench --time ${cycles}0ns --trace bench/y \
  --events bench.evs $stims" 2> simrun.err || { cat simrun.err; exit 1; }
t2=$(now)
ours=$(python3 "$here/checksum.py" bench.evs "$cycles")

iverilog -o tb.vvp tb.v bench.mapped.v "$root/examples/yosys/simprim_models.v"
t3=$(now)
iv=$(vvp -n tb.vvp | grep checksum)
t4=$(now)

vl=skipped
# Verilator has no high-impedance inputs: the cells' open CE, RST and SET
# become their constants, which is right only while no instance connects
# them (dfflegalize leaves plain flip-flops here).
if command -v verilator >/dev/null && ! grep -q '\.\(CE\|RST\|SET\)(' bench.mapped.v; then
  sed -e "s/CE === 1'bz ? 1'b1 : CE/1'b1/" -e "s/RST === 1'bz ? 1'b0 : RST/1'b0/" \
      -e "s/SET === 1'bz ? 1'b0 : SET/1'b0/" "$root/examples/yosys/simprim_models.v" > models_vl.v
  verilator --binary --timing -Wno-fatal -Wno-lint -Wno-style --top-module tb -Mdir vl -o vtb \
    tb.v bench.mapped.v models_vl.v >vl.log 2>&1 || { tail vl.log; exit 1; }
  t5=$(now)
  vl=$(./vl/vtb | grep checksum)
  t6=$(now)
fi

cells=$(grep -c '^ *X_' bench.mapped.v || true)
echo "design:     $blocks blocks, $cells cells, $cycles cycles"
echo "conversion: $(lap "$t0" "$t1") s (yosys and netxlate -e)"
echo "simrun:     $(lap "$t1" "$t2") s in all; $(grep timing simrun.err || sed -n '/elaboration/p' simrun.err)"
echo "iverilog:   compile $(lap "$t2" "$t3") s, run $(lap "$t3" "$t4") s"
[ "$vl" = skipped ] || echo "verilator:  compile $(lap "$t4" "$t5") s, run $(lap "$t5" "$t6") s"
echo "checksums:  simrun checksum $ours; iverilog $iv; verilator $vl"
[ "checksum $ours" = "$iv" ] || { echo "simrun and iverilog disagree" >&2; exit 1; }
[ "$vl" = skipped ] || [ "checksum $ours" = "$vl" ] || { echo "simrun and verilator disagree" >&2; exit 1; }
