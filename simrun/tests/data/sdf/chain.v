// Every kind of built-in cell in paths without reconvergence (so that no
// glitch depends on how a simulator filters pulses): gates, an inverter,
// buffers, a tri-state buffer, a flip-flop and a latch, for SDF
// back-annotation against ghdl.
module chain(input a, input b, input c, input d, input e, input en, input clk, input rst,
             output y1, output y2, output y3, output t, output q, output l);
  wire n1, n2, n3;
  X_AND3 g1(.O(n1), .I0(a), .I1(b), .I2(c));
  X_OR2 g2(.O(n2), .I0(n1), .I1(d));
  X_XOR2 g3(.O(y1), .I0(n2), .I1(e));
  X_INV g4(.O(n3), .I(n1));
  X_BUF g5(.O(y2), .I(n3));
  X_BUF_ALT g6(.O(y3), .I(b));
  X_TRI g7(.O(t), .I(a), .CTL(en));
  X_FF f1(.O(q), .I(y1), .CLK(clk), .RST(rst));
  X_LATCH l1(.O(l), .I(c), .CLK(en), .RST(rst));
endmodule
