// Constants that survive synthesis: outputs tied to 0 and 1, a vector with
// constant bits, a register loaded with a constant, and a sub-module (not
// flattened) whose output is partly constant.
module low_pad(input [1:0] d, output [3:0] q);
  assign q = {1'b0, d, 1'b1};
endmodule

module consts(input clk, input rst, input [1:0] a, output one, output zero, output [3:0] k,
              output reg done, output reg [1:0] cnt, output [3:0] p);
  assign one = 1'b1;
  assign zero = 1'b0;
  assign k = 4'b1010;
  always @(posedge clk)
    if (rst) begin cnt <= 0; done <= 1'b1; end
    else begin cnt <= cnt + a[0]; if (cnt == 2) done <= 1'b0; end
  low_pad pad(.d(a), .q(p));
endmodule
