// Constant outputs, constant bits in a bus, and an output nothing drives.
module top(input a, output zero, output one, output [3:0] k, output [3:0] mixed, output floating);
  assign zero = 1'b0;
  assign one = 1'b1;
  assign k = 4'b1010;
  assign mixed = {a, 1'b0, ~a, 1'b1};
endmodule
