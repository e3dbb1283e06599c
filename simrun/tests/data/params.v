// A parameterised module used with two parameter sets, kept as modules.
module acc #(parameter W = 2) (input clk, input rst, input [W-1:0] d, output reg [W-1:0] q);
  always @(posedge clk or posedge rst)
    if (rst) q <= 0;
    else q <= q + d;
endmodule

module params(input clk, input rst, input [3:0] a, output [3:0] y, output [1:0] z);
  acc #(.W(4)) wide(.clk(clk), .rst(rst), .d(a), .q(y));
  acc #(.W(2)) narrow(.clk(clk), .rst(rst), .d(a[3:2]), .q(z));
endmodule
