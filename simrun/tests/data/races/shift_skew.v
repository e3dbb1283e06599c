// A shift register whose stage clocks pass 0, 2, 1 and 4 buffers or
// inverters: stage 1's clock comes after stage 0's output changed (it takes
// the new value), stage 2's before stage 1's output (the old one).
module shift_skew(input clk, input din, input rst, output q0, output q1, output q2, output q3);
  wire w0, w1, w2, c1a, c1, c2, c3a, c3b, c3c, c3;
  X_INV i1a(.O(c1a), .I(clk));
  X_INV i1(.O(c1), .I(c1a));
  X_BUF b2(.O(c2), .I(clk));
  X_BUF b3a(.O(c3a), .I(clk));
  X_INV i3b(.O(c3b), .I(c3a));
  X_INV i3c(.O(c3c), .I(c3b));
  X_BUF b3(.O(c3), .I(c3c));
  X_FF s0(.O(w0), .I(din), .CLK(clk), .RST(rst));
  X_FF s1(.O(w1), .I(w0), .CLK(c1), .RST(rst));
  X_FF s2(.O(w2), .I(w1), .CLK(c2), .RST(rst));
  X_FF s3(.O(q3), .I(w2), .CLK(c3), .RST(rst));
  X_BUF o0(.O(q0), .I(w0));
  X_BUF o1(.O(q1), .I(w1));
  X_BUF o2(.O(q2), .I(w2));
endmodule
