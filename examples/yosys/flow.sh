#!/bin/sh
# flow.sh [-flatten] TOP OUTDIR FILE.v...
# Synthesizes the Verilog files with yosys onto the built-in cells
# (simprim.ys), writes OUTDIR/TOP.edf and converts it with netxlate -e into
# the library folder OUTDIR/lib/ (ELB units, interface files, unit list).
# netxlate is taken from $NETXLATE, else from the build tree (run from the
# source tree), else from the bin/ of the installed tree (run from
# share/hdlworks/examples/yosys), else from PATH.
set -e
here=$(cd "$(dirname "$0")" && pwd)
flatten=
if [ "$1" = "-flatten" ]; then flatten=-flatten; shift; fi
top=${1:?top module}
out=${2:?output folder}
shift 2
[ $# -gt 0 ] || { echo "flow.sh: no Verilog files" >&2; exit 1; }
mkdir -p "$out/lib"
out=$(cd "$out" && pwd)
files=
for f in "$@"; do files="$files $(cd "$(dirname "$f")" && pwd)/$(basename "$f")"; done
netxlate=netxlate
for candidate in "${NETXLATE:-}" "$here/../../build/default/netxlate/netxlate" "$here/../../../../bin/netxlate"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ] && [ ! -d "$candidate" ]; then
    netxlate=$(cd "$(dirname "$candidate")" && pwd)/$(basename "$candidate")
    break
  fi
done
cd "$here"
yosys -q -l "$out/$top.yosys.log" -p "read_verilog $files; hierarchy -top $top; proc; tribuf; \
synth -top $top -noabc $flatten; write_rtlil $out/$top.il; tee -q -o $out/$top.modules ls"
# A parameterised module becomes one module per parameter set, named
# \$paramod\NAME\PARAM=VALUE...: those get plain names, NAME_p1, NAME_p2, ...
# (instances follow), which simprim.ys's check for yosys cells and netxlate
# accept.
awk '/^  \$paramod/ { n = $1; split(n, p, "\\"); c[p[2]]++; m = p[2] "_p" c[p[2]];
  printf "rename %s %s\nchtype -map %s %s\n", n, m, n, m }' "$out/$top.modules" > "$out/$top.rename.ys"
yosys -q -l "$out/$top.map.log" -p "read_rtlil $out/$top.il; script $out/$top.rename.ys; script simprim.ys; \
write_edif $out/$top.edf; write_verilog -noattr $out/$top.mapped.v"
# From the output folder, so that the units name their netlist without a path.
cd "$out"
"$netxlate" -e "$top.edf" "$here/simprim.ini" lib/
rm -f "lib/$top.log"
