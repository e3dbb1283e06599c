// A flat design: a counter with synchronous reset and enable, a comparison
// and a parity.
// yosys: synth -flatten -top top
// clocks: clk
module top(input clk, input rst, input en, input [3:0] limit, output reg [3:0] count, output hit,
           output parity);
  always @(posedge clk)
    if (rst) count <= 4'd0;
    else if (en) count <= count + 4'd1;
  assign hit = count == limit;
  assign parity = ^count;
endmodule
