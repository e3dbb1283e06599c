// One inverter output on elements of two output arrays (member 0 of an
// array is its left-most element).
module top(input a, output [1:0] x, output [1:0] y);
  assign x[1] = ~a;
  assign y[1] = ~a;
endmodule
