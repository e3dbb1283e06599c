// The same counter in Verilog.
module counter(input clk, input rst, output reg [3:0] q);
  /* counts on every rising edge,
     back to zero on reset */
  always @(posedge clk)
    if (rst) q <= 4'b0000;
    else q <= q + 1;
endmodule
