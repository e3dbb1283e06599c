// Edge and level event controls, and an or list of items.
module always_edge(input clk, input rst, input d, output reg q, output reg r);
  always @(posedge clk) q <= d;
  always @(negedge clk or posedge rst) r <= ~d;
  always @(d or rst) r = d | rst;
endmodule
