// One inverter output on two scalar outputs.
module top(input a, output x, output y);
  assign x = ~a;
  assign y = ~a;
endmodule
