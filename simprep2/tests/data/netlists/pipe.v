// A hierarchy with buses: registered stages joined by whole buses, by a
// bus in reversed bit order (a port whose actual is not one contiguous
// run of bits) and by slices.
module stage(input clk, input rst_n, input [7:0] d, output reg [7:0] q);
  always @(posedge clk or negedge rst_n)
    if (!rst_n) q <= 8'h00;
    else q <= d + 8'd1;
endmodule

module half(input [3:0] a, input [3:0] b, output [3:0] y);
  assign y = a ^ b;
endmodule

module pipe(input clk, input rst_n, input [7:0] d, output [7:0] q, output [3:0] h);
  wire [7:0] a, b;
  stage s0(.clk(clk), .rst_n(rst_n), .d(d), .q(a));
  stage s1(.clk(clk), .rst_n(rst_n), .d({a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]}), .q(b));
  stage s2(.clk(clk), .rst_n(rst_n), .d(b), .q(q));
  half x(.a(b[7:4]), .b(a[3:0]), .y(h));
endmodule
