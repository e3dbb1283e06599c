// Several instances of one built-in cell kind, all with their generics'
// defaults: gates, whose later instances share their generics' value words,
// and flip-flops, which keep their own.
module copies(input a, input clk, output y1, output y2, output y3, output y4, output y5,
              output q1, output q2, output q3);
  X_BUF b1(.O(y1), .I(a));
  X_BUF b2(.O(y2), .I(a));
  X_BUF b3(.O(y3), .I(a));
  X_BUF b4(.O(y4), .I(a));
  X_BUF b5(.O(y5), .I(a));
  X_FF f1(.O(q1), .I(a), .CLK(clk));
  X_FF f2(.O(q2), .I(a), .CLK(clk));
  X_FF f3(.O(q3), .I(a), .CLK(clk));
endmodule
