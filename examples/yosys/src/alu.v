// A hierarchy with buses: full adders, a 4-bit ripple adder built from
// them, and an adder/subtracter with a registered result.
module fa(input a, input b, input ci, output s, output co);
  assign s = a ^ b ^ ci;
  assign co = (a & b) | (ci & (a ^ b));
endmodule

module add4(input [3:0] a, input [3:0] b, input ci, output [3:0] s, output co);
  wire [3:1] c;
  fa f0(.a(a[0]), .b(b[0]), .ci(ci), .s(s[0]), .co(c[1]));
  fa f1(.a(a[1]), .b(b[1]), .ci(c[1]), .s(s[1]), .co(c[2]));
  fa f2(.a(a[2]), .b(b[2]), .ci(c[2]), .s(s[2]), .co(c[3]));
  fa f3(.a(a[3]), .b(b[3]), .ci(c[3]), .s(s[3]), .co(co));
endmodule

module alu(input clk, input sub, input [3:0] x, input [3:0] y, output reg [3:0] r, output reg carry);
  wire [3:0] sum;
  wire co;
  add4 u(.a(x), .b(y ^ {4{sub}}), .ci(sub), .s(sum), .co(co));
  always @(posedge clk) begin
    r <= sum;
    carry <= co;
  end
endmodule
