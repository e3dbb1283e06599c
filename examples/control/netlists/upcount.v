// An 8-bit counter with a synchronous reset and an enable, and a carry that
// is high while the count is at its last value.
module upcount(input clk, input rst, input en, output reg [7:0] q, output carry);
  always @(posedge clk) if (rst) q <= 8'd0; else if (en) q <= q + 8'd1;
  assign carry = &q;
endmodule
