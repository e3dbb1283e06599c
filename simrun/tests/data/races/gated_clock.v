// A gated clock through two buffers, clocking flip-flops whose data (from a
// flip-flop on the ungated clock) passes 0 to 3 buffers: the data of q0 and
// q1 arrives before the gated clock edge, that of q2 with it, that of q3
// after it.
module gated_clock(input clk, input en, input din, input rst, output q0, output q1, output q2, output q3);
  wire en_q, s, g, g1, gclk, s1, s2a, s2, s3a, s3b, s3;
  X_FF fe(.O(en_q), .I(en), .CLK(clk), .RST(rst));
  X_FF fs(.O(s), .I(din), .CLK(clk), .RST(rst));
  X_AND2 ga(.O(g), .I0(clk), .I1(en_q));
  X_BUF gb1(.O(g1), .I(g));
  X_BUF gb2(.O(gclk), .I(g1));
  X_BUF d1(.O(s1), .I(s));
  X_BUF d2a(.O(s2a), .I(s));
  X_BUF d2(.O(s2), .I(s2a));
  X_BUF d3a(.O(s3a), .I(s));
  X_BUF d3b(.O(s3b), .I(s3a));
  X_BUF d3(.O(s3), .I(s3b));
  X_FF f0(.O(q0), .I(s), .CLK(gclk), .RST(rst));
  X_FF f1(.O(q1), .I(s1), .CLK(gclk), .RST(rst));
  X_FF f2(.O(q2), .I(s2), .CLK(gclk), .RST(rst));
  X_FF f3(.O(q3), .I(s3), .CLK(gclk), .RST(rst));
endmodule
