// Continuous assignments: to a bit (the bit routine) and to a vector, with a
// bit select and a part select on the right.
module assign_ops(input [3:0] a, input [3:0] b, input c, output y, output [1:0] v);
  assign y = c & a[2];
  assign v = a[1:0] ^ b[3:2];
endmodule
