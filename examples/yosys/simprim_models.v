// Models of the kernel's built-in cells for Verilog simulators, without
// delays (generated from the cell table by cellgen --verilog; do not edit).
// An open CE is 1 and an open RST or SET 0, as in the cells' units.
module X_AND16(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15);
  assign O = &{I0, I1, I2, I3, I4, I5, I6, I7, I8, I9, I10, I11, I12, I13, I14, I15};
endmodule
module X_AND2(output O, input I0, input I1);
  assign O = &{I0, I1};
endmodule
module X_AND3(output O, input I0, input I1, input I2);
  assign O = &{I0, I1, I2};
endmodule
module X_AND32(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15, input I16, input I17, input I18, input I19, input I20, input I21, input I22, input I23, input I24, input I25, input I26, input I27, input I28, input I29, input I30, input I31);
  assign O = &{I0, I1, I2, I3, I4, I5, I6, I7, I8, I9, I10, I11, I12, I13, I14, I15, I16, I17, I18, I19, I20, I21, I22, I23, I24, I25, I26, I27, I28, I29, I30, I31};
endmodule
module X_AND4(output O, input I0, input I1, input I2, input I3);
  assign O = &{I0, I1, I2, I3};
endmodule
module X_AND5(output O, input I0, input I1, input I2, input I3, input I4);
  assign O = &{I0, I1, I2, I3, I4};
endmodule
module X_AND6(output O, input I0, input I1, input I2, input I3, input I4, input I5);
  assign O = &{I0, I1, I2, I3, I4, I5};
endmodule
module X_AND7(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6);
  assign O = &{I0, I1, I2, I3, I4, I5, I6};
endmodule
module X_AND8(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7);
  assign O = &{I0, I1, I2, I3, I4, I5, I6, I7};
endmodule
module X_BUF(output O, input I);
  assign O = I === 1'b1 ? 1'b1 : I === 1'b0 ? 1'b0 : 1'bx;
endmodule
module X_BUF_ALT(output O, input I);
  assign O = I === 1'b1 ? 1'b1 : I === 1'b0 ? 1'b0 : 1'bx;
endmodule
module X_FF(output O, input I, input CLK, input CE, input RST, input SET);
  wire ce = CE === 1'bz ? 1'b1 : CE, rst = RST === 1'bz ? 1'b0 : RST, set = SET === 1'bz ? 1'b0 : SET;
  reg q;
  assign O = q;
  always @(posedge CLK) if (rst === 1'b0 && set === 1'b0 && ce === 1'b1) q <= I;
  always @(rst or set) if (rst === 1'b1) q <= 1'b0; else if (set === 1'b1) q <= 1'b1;
endmodule
module X_INV(output O, input I);
  assign O = ~I;
endmodule
module X_LATCH(output O, input I, input CLK, input RST, input SET);
  wire rst = RST === 1'bz ? 1'b0 : RST, set = SET === 1'bz ? 1'b0 : SET;
  reg q;
  assign O = q;
  always @* if (rst === 1'b1) q = 1'b0; else if (set === 1'b1) q = 1'b1; else if (CLK === 1'b1) q = I;
endmodule
module X_OR16(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15);
  assign O = |{I0, I1, I2, I3, I4, I5, I6, I7, I8, I9, I10, I11, I12, I13, I14, I15};
endmodule
module X_OR2(output O, input I0, input I1);
  assign O = |{I0, I1};
endmodule
module X_OR3(output O, input I0, input I1, input I2);
  assign O = |{I0, I1, I2};
endmodule
module X_OR32(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15, input I16, input I17, input I18, input I19, input I20, input I21, input I22, input I23, input I24, input I25, input I26, input I27, input I28, input I29, input I30, input I31);
  assign O = |{I0, I1, I2, I3, I4, I5, I6, I7, I8, I9, I10, I11, I12, I13, I14, I15, I16, I17, I18, I19, I20, I21, I22, I23, I24, I25, I26, I27, I28, I29, I30, I31};
endmodule
module X_OR4(output O, input I0, input I1, input I2, input I3);
  assign O = |{I0, I1, I2, I3};
endmodule
module X_OR5(output O, input I0, input I1, input I2, input I3, input I4);
  assign O = |{I0, I1, I2, I3, I4};
endmodule
module X_OR6(output O, input I0, input I1, input I2, input I3, input I4, input I5);
  assign O = |{I0, I1, I2, I3, I4, I5};
endmodule
module X_OR7(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6);
  assign O = |{I0, I1, I2, I3, I4, I5, I6};
endmodule
module X_OR8(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7);
  assign O = |{I0, I1, I2, I3, I4, I5, I6, I7};
endmodule
module X_TRI(output O, input I, input CTL);
  assign O = CTL === 1'b1 ? (I === 1'b1 ? 1'b1 : I === 1'b0 ? 1'b0 : 1'bx) : CTL === 1'b0 ? 1'bz : 1'bx;
endmodule
module X_XOR16(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15);
  assign O = ^{I0, I1, I2, I3, I4, I5, I6, I7, I8, I9, I10, I11, I12, I13, I14, I15};
endmodule
module X_XOR2(output O, input I0, input I1);
  assign O = ^{I0, I1};
endmodule
module X_XOR3(output O, input I0, input I1, input I2);
  assign O = ^{I0, I1, I2};
endmodule
module X_XOR32(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15, input I16, input I17, input I18, input I19, input I20, input I21, input I22, input I23, input I24, input I25, input I26, input I27, input I28, input I29, input I30, input I31);
  assign O = ^{I0, I1, I2, I3, I4, I5, I6, I7, I8, I9, I10, I11, I12, I13, I14, I15, I16, I17, I18, I19, I20, I21, I22, I23, I24, I25, I26, I27, I28, I29, I30, I31};
endmodule
module X_XOR4(output O, input I0, input I1, input I2, input I3);
  assign O = ^{I0, I1, I2, I3};
endmodule
module X_XOR5(output O, input I0, input I1, input I2, input I3, input I4);
  assign O = ^{I0, I1, I2, I3, I4};
endmodule
module X_XOR6(output O, input I0, input I1, input I2, input I3, input I4, input I5);
  assign O = ^{I0, I1, I2, I3, I4, I5};
endmodule
module X_XOR7(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6);
  assign O = ^{I0, I1, I2, I3, I4, I5, I6};
endmodule
module X_XOR8(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7);
  assign O = ^{I0, I1, I2, I3, I4, I5, I6, I7};
endmodule
