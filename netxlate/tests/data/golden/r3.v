// An input passed through to an element of an output array, and inverted
// into the other element.
module top(input a, output [1:0] x);
  assign x[0] = a;
  assign x[1] = ~a;
endmodule
