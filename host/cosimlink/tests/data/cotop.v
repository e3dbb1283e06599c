// A region (u1) and logic around it that reads its outputs.
module sub(input clk, input a, input b, input [1:0] d, output y, output reg q, output [1:0] s);
  assign y = a ^ b;
  assign s = {d[1] & a, d[0] | b};
  always @(posedge clk) q <= y;
endmodule

module cotop(input clk, input a, input b, input [1:0] d, output y, output q, output z, output [1:0] s);
  sub u1(.clk(clk), .a(a), .b(b), .d(d), .y(y), .q(q), .s(s));
  assign z = q & a;
endmodule
