#!/bin/sh
# Elaboration of netlists of built-in cells at about 10k, 100k and 1M cells,
# against ghdl elaborating the same designs.
#
#   bench/simprep2/netlists.sh [--no-ghdl] [--repeat N] [--init-log DIR]
#
# The 10k and 100k netlists are the yosys netlists of bench/elb (made once by
# bench/elb/make_netlist.sh into build/default/bench/elb/data/, shared with
# bench/elb/run.sh; yosys needs some minutes for the large one).  The 1M
# design is made without yosys: replicate.py puts ten copies of the 100k
# netlist under a new top cell and netxlate converts it (five copies too:
# 500k cells).  For each design
# simprep2_netlist_bench times the elaboration in-process (the fastest of N
# rounds) and /usr/bin/time gives the whole process's wall time and peak.
# ghdl gets netxlate's -v output of the same netlist with VHDL models of the
# cells (cells_vhdl.py); its elaboration is `ghdl -r TOP --stop-time=0fs`
# less the same command on a design of one cell (the start-up), with the
# default back end, and `ghdl-llvm -e` where that is installed.  Everything
# but the cached yosys netlists is written to a temporary folder that is
# removed on every exit; --init-log keeps elaboration's statistics of each
# design in DIR/<size>/init.log.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/default}
here=$root/bench/simprep2
ghdl=yes
repeat=3
initlog=
while [ $# -gt 0 ]; do
  case $1 in
  --no-ghdl) ghdl=no ;;
  --repeat) repeat=${2:?--repeat needs a number}; shift ;;
  --init-log) initlog=${2:?--init-log needs a folder}; shift ;;
  *) echo "usage: netlists.sh [--no-ghdl] [--repeat N] [--init-log DIR]" >&2; exit 2 ;;
  esac
  shift
done
bench=$build/bench/simprep2/simprep2_netlist_bench
netxlate=$build/netxlate/netxlate
for f in "$bench" "$netxlate"; do
  [ -x "$f" ] || { echo "netlists.sh: $f is missing: build the default preset first" >&2; exit 1; }
done
data=$build/bench/elb/data
mkdir -p "$data"
export NETXLATE="$netxlate"
for blocks in 24 237; do
  if [ ! -f "$data/mac$blocks/lib/big.elb" ]; then
    echo "making $data/mac$blocks with yosys (this takes a while)" >&2
    "$root/bench/elb/make_netlist.sh" "$blocks" "$data/mac$blocks" >/dev/null
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/simprep2_netlists_XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

# Designs of COPIES copies of the 100k netlist under a cell of their own,
# converted by netxlate -e into the library folder $work/huge$COPIES/lib.
replicated() { # COPIES
  d=$work/huge$1
  mkdir -p "$d/lib"
  python3 "$here/replicate.py" "$data/mac237/big.edf" "$1" "huge$1" "$d/huge$1.edf"
  (cd "$d" && "$netxlate" -e "huge$1.edf" "$root/examples/yosys/simprim.ini" lib/ >/dev/null)
}

measure() { # NAME TOP EDF LIBFOLDER CELLS
  name=$1 top=$2 edf=$3 lib=$4 cells=$5
  printf 'work = %s\n' "$lib" > "$work/$name.lst"
  echo "== $name: $top, $cells cells"
  [ -z "$initlog" ] || mkdir -p "$initlog/$name"
  /usr/bin/time -f "  whole process: %e s wall, peak %M KB" "$bench" --repeat "$repeat" ${initlog:+--init-log "$initlog/$name"} "$work/$name.lst" work "$top" 2>&1 |
    sed 's/^/  /'
  [ $ghdl = yes ] || return 0
  g=$work/ghdl_$name
  mkdir -p "$g"
  ln -s "$edf" "$g/$top.edf"
  # The cells' components for the generated entities.
  { cat "$root/examples/yosys/simprim.ini"
    # shellcheck disable=SC2016 # the section name is literal
    printf '[$INCLUDE$]\nline1=library ieee;\nline2=use ieee.std_logic_1164.all;\nline3=use work.simprim_cells.all;\n'
  } > "$g/vhdl.ini"
  (cd "$g" && "$netxlate" -v "$top.edf" vhdl.ini >/dev/null)
  python3 "$here/cells_vhdl.py" "$root/examples/yosys/simprim_cells.v" > "$g/cells.vhd"
  printf 'library ieee;\nuse ieee.std_logic_1164.all;\nuse work.simprim_cells.all;\nentity one is end;\narchitecture s of one is\n  signal a, b, c : std_logic;\nbegin\n  u : X_AND2 port map (O => c, I0 => a, I1 => b);\nend;\n' > "$g/one.vhd"
  (cd "$g" && /usr/bin/time -f "  ghdl -a: %e s wall, peak %M KB ($(du -h "$top.vhd" | cut -f1) of VHDL)" \
    ghdl -a cells.vhd one.vhd "$top.vhd")
  (cd "$g" && ghdl -e one && ghdl -e "$top")
  start=$(cd "$g" && /usr/bin/time -f "%e %M" ghdl -r one --stop-time=0fs 2>&1 >/dev/null | tail -1)
  full=$(cd "$g" && /usr/bin/time -f "%e %M" ghdl -r "$top" --stop-time=0fs 2>&1 >/dev/null | tail -1)
  echo "$start $full" | awk '{ printf "  ghdl -r --stop-time=0fs: %.2f s wall, peak %d KB; start-up (one cell) %.2f s, %d KB; elaboration %.2f s\n", $3, $4, $1, $2, $3 - $1 }'
  if command -v ghdl-llvm >/dev/null 2>&1; then
    l=$work/llvm_$name
    mkdir -p "$l"
    cp "$g/cells.vhd" "$g/$top.vhd" "$l/"
    (cd "$l" && ghdl-llvm -a cells.vhd "$top.vhd" &&
      /usr/bin/time -f "  ghdl-llvm -e: %e s wall, peak %M KB" ghdl-llvm -e "$top")
  fi
  rm -rf "$g"
}

cells24=$(grep -c _instantiation "$data/mac24/lib/big.elb")
cells237=$(grep -c _instantiation "$data/mac237/lib/big.elb")
measure 10k big "$data/mac24/big.edf" "$data/mac24/lib" "$cells24"
measure 100k big "$data/mac237/big.edf" "$data/mac237/lib" "$cells237"
# 500k and 1M: copies of the 100k netlist.
for copies in 5 10; do
  replicated $copies
  size=${copies}00k
  [ "$copies" != 10 ] || size=1M
  measure "$size" "huge$copies" "$work/huge$copies/huge$copies.edf" "$work/huge$copies/lib" "$((cells237 * copies))"
  rm -rf "$work/huge$copies"
done
