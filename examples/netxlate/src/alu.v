// A small hierarchy with buses: two 4-bit ripple adders built from full
// adders, and a selector between their sums.
module fa(input a, input b, input ci, output s, output co);
  assign s = a ^ b ^ ci;
  assign co = (a & b) | (ci & (a ^ b));
endmodule

module add4(input [3:0] a, input [3:0] b, input ci, output [3:0] s, output co);
  wire [4:0] c;
  assign c[0] = ci;
  genvar i;
  generate for (i = 0; i < 4; i = i + 1) begin : bit
    fa u(.a(a[i]), .b(b[i]), .ci(c[i]), .s(s[i]), .co(c[i+1]));
  end endgenerate
  assign co = c[4];
endmodule

module alu(input [3:0] x, input [3:0] y, input sub, output [3:0] r, output carry);
  wire [3:0] sum, diff;
  wire c1, c2;
  add4 plus(.a(x), .b(y), .ci(1'b0), .s(sum), .co(c1));
  add4 minus(.a(x), .b(~y), .ci(1'b1), .s(diff), .co(c2));
  assign r = sub ? diff : sum;
  assign carry = sub ? c2 : c1;
endmodule
