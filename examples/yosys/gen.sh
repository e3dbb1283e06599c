#!/bin/sh
# Regenerates the example netlists and their ELB libraries from src/ with
# flow.sh (yosys and a built netxlate).  The results are committed, so the
# examples can be read without yosys.
set -e
cd "$(dirname "$0")"
rm -rf counter alu
./flow.sh -flatten counter counter src/counter.v
./flow.sh alu alu src/alu.v
rm -f counter/*.yosys.log alu/*.yosys.log
