// Array ports named by their rename texts, which are not VHDL identifiers.
module top(input [1:0] \my-bus , output [1:0] _y);
  assign _y[1] = ~\my-bus [1];
endmodule
