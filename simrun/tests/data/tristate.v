// Nets with two or three tri-state drivers: on an output port, on an
// element of an output vector, inside the design, and on a net that also
// reaches two outputs.
module tri_port(input a, input b, input ea, input eb, output y);
  assign y = ea ? a : 1'bz;
  assign y = eb ? b : 1'bz;
endmodule

module tri_vec(input a, input b, input c, input ea, input eb, input ec, output [1:0] v);
  assign v[0] = ea ? ~a : 1'bz;
  assign v[0] = eb ? b : 1'bz;
  assign v[0] = ec ? c : 1'bz;
  assign v[1] = a & b;
endmodule

module tri_internal(input a, input b, input c, input ea, input eb, input ec, output y, output z);
  wire n;
  assign n = ea ? a : 1'bz;
  assign n = eb ? b : 1'bz;
  assign n = ec ? c : 1'bz;
  assign y = ~n;
  assign z = n ^ c;
endmodule

module tri_alias(input a, input b, input ea, input eb, output y, output [1:0] v);
  wire n;
  assign n = ea ? a : 1'bz;
  assign n = eb ? b : 1'bz;
  assign y = n;
  assign v[0] = ~a;
  assign v[1] = n;
endmodule
