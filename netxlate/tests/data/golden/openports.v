// A sub-module whose inout port is left open and whose inout and output
// arrays are connected in part.
module top(input a, input e, output y);
  wire io = e ? a : 1'bz;
  assign y = ~io;
endmodule
