// As r5, with a sub-module whose name holds a backslash.
module top(input a, output y);
  assign y = ~a;
endmodule
