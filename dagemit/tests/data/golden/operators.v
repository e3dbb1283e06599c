// Every operator of the model once.
module operators(input [3:0] a, input [3:0] b, output [3:0] v, output y);
  wire [3:0] w1, w2, w3, w4, w5, w6, w7;
  wire z1, z2, z3, z4, z5, z6, z7, z8, z9, z10, z11, z12, z13, z14, z15;
  assign w1 = a + b;
  assign w2 = a - b;
  assign w3 = -a;
  assign w4 = a * b;
  assign w5 = a / b;
  assign w6 = a % b;
  assign w7 = (a << 1) | (b >> 2) ^ ~a & b ~^ a;
  assign z1 = |a;
  assign z2 = ~|a;
  assign z3 = ^a;
  assign z4 = ~^a;
  assign z5 = &a;
  assign z6 = ~&a;
  assign z7 = a == b;
  assign z8 = a != b;
  assign z9 = a === b;
  assign z10 = a !== b;
  assign z11 = a < b;
  assign z12 = a <= b;
  assign z13 = a > b;
  assign z14 = a >= b;
  assign z15 = !(a && b) || a;
  assign v = w1;
  assign y = z1;
endmodule
