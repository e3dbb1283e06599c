// A sub-module whose output array is used in part.
module top(input a, output y);
  assign y = ~a;
endmodule
