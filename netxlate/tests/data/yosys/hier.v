// Hierarchy with parameters and generate loops: the same modules
// instantiated with different parameters (yosys names them $paramod\...).
// clocks: clk
module stage #(parameter W = 2, parameter INV = 0) (input clk, input [W-1:0] d, output reg [W-1:0] q);
  always @(posedge clk) q <= INV ? ~d : d;
endmodule

module adder #(parameter W = 4) (input [W-1:0] a, input [W-1:0] b, output [W:0] s);
  wire [W:0] c;
  assign c[0] = 1'b0;
  genvar i;
  generate
    for (i = 0; i < W; i = i + 1) begin : bits
      assign s[i] = a[i] ^ b[i] ^ c[i];
      assign c[i + 1] = (a[i] & b[i]) | (c[i] & (a[i] ^ b[i]));
    end
  endgenerate
  assign s[W] = c[W];
endmodule

module top(input clk, input [3:0] x, input [3:0] y, output [4:0] sum, output [2:0] sum3, output [2:0] r3,
           output [1:0] r2, output [1:0] dly);
  adder #(4) add4(.a(x), .b(y), .s(sum));
  adder #(2) add2(.a(x[1:0]), .b(y[3:2]), .s(sum3));
  stage #(3, 0) s3(.clk(clk), .d(x[2:0]), .q(r3));
  stage #(2, 1) s2(.clk(clk), .d(y[1:0]), .q(r2));
  genvar k;
  generate
    for (k = 0; k < 2; k = k + 1) begin : pipe
      stage #(1, 0) st(.clk(clk), .d(x[k + 2] ^ y[k]), .q(dly[k]));
    end
  endgenerate
endmodule
