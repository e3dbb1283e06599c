// A set-reset latch of two cross-coupled gates, logic behind it and a
// flip-flop that samples that logic.  The latch is a loop of zero-delay
// gates: those stay processes of their own while the gates around them are
// evaluated level by level.  m is kept by name so that a stimulator can
// drive it.
module latchloop(input clk, input s_n, input r_n, input a, input b, output y, output z);
  wire q, q_n;
  assign q = ~(s_n & q_n);
  assign q_n = ~(r_n & q);
  (* keep *) wire m = (a | b) & ~q;
  assign y = m ^ (a & b);
  reg z_r;
  always @(posedge clk) z_r <= y | (q & b);
  assign z = z_r;
endmodule
