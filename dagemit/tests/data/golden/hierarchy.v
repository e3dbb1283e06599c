// Instances with named and positional connections, an open port, parameter
// overrides, and a module without anything.
module leaf #(parameter W = 4, parameter D = 1) (input [3:0] i, input e, output o);
  assign o = i[0] & e;
endmodule
module empty;
endmodule
module top(input [3:0] x, input e, output y, output z);
  wire n;
  leaf #(8) u1 (.i(x), .e(e), .o(y));
  leaf #(.D(3)) u2 (x, , z);
  leaf u3 (.i(x), .o(n));
  empty u4 ();
endmodule
