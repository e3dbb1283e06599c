// Inout pads with tri-state buffers, in the top and in a sub-module, read
// back by outputs; an open-drain pad.
// yosys: proc; tribuf; synth -top top
module pad(input d, input oe, inout p, output r);
  assign p = oe ? d : 1'bz;
  assign r = p;
endmodule

module top(input [1:0] d, input oe, inout [1:0] bus, inout p1, inout p2, output [1:0] rd, output r1, output r2);
  assign bus = oe ? d : 2'bzz;
  assign rd = bus;
  assign p1 = d[0] ? 1'bz : 1'b0;
  assign r1 = p1;
  pad u(.d(d[1]), .oe(~oe), .p(p2), .r(r2));
endmodule
