// A Moore machine that finds the pattern 1011 in a serial input (overlaps
// allowed), with a synchronous reset; found is high for one cycle after the
// pattern's last bit, and state shows the machine's state.
module seqdet(input clk, input rst, input x, output found, output reg [2:0] state);
  localparam S0 = 3'd0, S1 = 3'd1, S10 = 3'd2, S101 = 3'd3, S1011 = 3'd4;
  always @(posedge clk)
    if (rst) state <= S0;
    else case (state)
      S0: state <= x ? S1 : S0;
      S1: state <= x ? S1 : S10;
      S10: state <= x ? S101 : S0;
      S101: state <= x ? S1011 : S10;
      S1011: state <= x ? S1 : S10;
      default: state <= S0;
    endcase
  assign found = state == S1011;
endmodule
