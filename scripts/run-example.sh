#!/usr/bin/env bash
# The main job on a fresh checkout: builds everything, synthesizes an 8-bit
# counter with yosys onto the built-in cells, converts the netlist into ELB
# units with netxlate -e, and simulates it with simrun driven by clock,
# reset and enable stimulators; says where the event stream, the list file
# and the picture of the waveform went, and ends with how to look at them.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default

out=build/example/upcount
rm -rf "$out"
mkdir -p "$out"
examples/yosys/flow.sh upcount "$out" examples/control/netlists/upcount.v
build/default/simrun/simrun -q --lib "$out/lib" --top upcount --time 3us \
  --stim "upcount/clk=0 0ns, 1 5ns -r 10ns" \
  --stim "upcount/rst=1 0ns, 0 22ns" \
  --stim "upcount/en=1 0ns, 0 83ns, 1 117ns" \
  --trace upcount/clk --trace upcount/rst --trace upcount/en --trace upcount/q --trace upcount/carry \
  --events "$out/upcount.evs" --list "$out/upcount.lst"
build/default/tracepad/model/tools/wvdoc/wvdoc "$out/upcount.evs" --vcd "$out/upcount.vcd" \
  --png "$out/upcount.png" --to 400ns --width 1000 >/dev/null

echo
echo "netlist:      $out/upcount.edf (yosys), $out/upcount.mapped.v (the same in Verilog)"
echo "ELB units:    $out/lib/"
echo "event stream: $out/upcount.evs (text)"
echo "as VCD:       $out/upcount.vcd (gtkwave $out/upcount.vcd)"
echo "list file:    $out/upcount.lst (one column per traced signal, one row per time point in ps):"
echo
cut -c1-60 "$out/upcount.lst" | sed -n '1,12p'
echo
echo "To look at it:"
echo "  the picture of the first 400 ns (drawn by wvdoc --png): $out/upcount.png"
echo "  the values at 100 ns: build/default/tracepad/model/tools/wvdoc/wvdoc $out/upcount.evs -t 100ns"
echo "  on a desktop, in the waveform editor: build/default/hdlworks/hdlworks $out/upcount.evs"
