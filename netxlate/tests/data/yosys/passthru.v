// Pass-throughs: an input on several outputs, a bus straight through, an
// input on an element of an output bus, through a sub-module too.
module split(input i, output o1, output o2);
  assign o1 = i;
  assign o2 = i;
endmodule

module top(input a, input [3:0] b, output x, output y, output [3:0] c, output [1:0] d, output e, output f,
           output g);
  assign x = a;
  assign y = a;
  assign c = b;
  assign d = {b[3], a};
  assign e = ~a;
  split s(.i(b[0]), .o1(f), .o2(g));
endmodule
