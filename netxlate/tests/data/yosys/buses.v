// Buses declared [0:7] and [11:4], slices and concatenations across them.
module top(input [0:7] a, input [11:4] b, output [0:7] x, output [11:4] y, output [3:0] z, output [0:3] w);
  assign x = a ^ b;
  assign y = {a[0:3], b[11:8]};
  assign z = a[2:5];
  assign w = b[7:4] & a[4:7];
endmodule
