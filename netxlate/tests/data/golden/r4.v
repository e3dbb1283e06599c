// A tri-state buffer on an inout pad that an output reads back.
module top(input d, input oe, inout p, output q);
  assign p = oe ? d : 1'bz;
  assign q = p;
endmodule
