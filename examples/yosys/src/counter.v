// A flat design: a 4-bit counter with synchronous reset, load and enable,
// a register with an asynchronous clear, a latch and a tri-state output.
module counter(input clk, input rst, input en, input load, input [3:0] d, input aclr, input g, input oe,
               output reg [3:0] q, output reg [3:0] r, output reg l, output t);
  always @(posedge clk) if (rst) q <= 4'd0; else if (load) q <= d; else if (en) q <= q + 4'd1;
  always @(posedge clk or posedge aclr) if (aclr) r <= 4'd0; else r <= q ^ r;
  always @* if (g) l = q[0];
  assign t = oe ? r[3] : 1'bz;
endmodule
