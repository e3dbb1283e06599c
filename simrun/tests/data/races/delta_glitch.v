// Pulses that last one delta: AND(t, not t) when t rises and XOR(t, t
// through a buffer) at every edge of t, each into the asynchronous reset of
// a flip-flop that the clock sets again; XOR(clk, clk through a buffer) as
// the clock of a toggling flip-flop, which toggles at every edge of clk.
module delta_glitch(input clk, input t, input hi, input set, output qa, output qb, output qc);
  wire nt, r1, bt, r2, bclk, pclk, nqc, wc;
  X_INV i1(.O(nt), .I(t));
  X_AND2 a1(.O(r1), .I0(t), .I1(nt));
  X_BUF b1(.O(bt), .I(t));
  X_XOR2 x1(.O(r2), .I0(t), .I1(bt));
  X_BUF b2(.O(bclk), .I(clk));
  X_XOR2 x2(.O(pclk), .I0(clk), .I1(bclk));
  X_INV i2(.O(nqc), .I(wc));
  X_FF fa(.O(qa), .I(hi), .CLK(clk), .RST(r1));
  X_FF fb(.O(qb), .I(hi), .CLK(clk), .RST(r2));
  X_FF fc(.O(wc), .I(nqc), .CLK(pclk), .SET(set));
  X_BUF oc(.O(qc), .I(wc));
endmodule
