#!/usr/bin/env bash
# The main job on a fresh checkout: builds everything, then converts the
# example EDIF netlist of a 4-bit counter (written by yosys) into VHDL and
# ELB units with the netlist converter, and says where the output went.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default

out=build/example/counter
mkdir -p "$out"
conv=build/default/netxlate/netxlate
$conv -v examples/netxlate/counter.edf examples/netxlate/map.ini
$conv -e examples/netxlate/counter.edf examples/netxlate/map.ini "$out/"

echo
echo "VHDL:        examples/netxlate/counter.vhd (log: examples/netxlate/counter.log)"
echo "ELB units:   $(ls "$out"/*.elb | tr '\n' ' ')"
echo "interfaces:  $(ls "$out"/*.itf | tr '\n' ' ')"
echo "unit list:   $(ls "$out"/*.mod | tr '\n' ' ')"
echo
sed -n '1,40p' examples/netxlate/counter.vhd
