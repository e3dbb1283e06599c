// The kernel's built-in cells as yosys sees them (generated from the cell
// table by cellgen --verilog; do not edit).
(* blackbox *) module X_AND16(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15); endmodule
(* blackbox *) module X_AND2(output O, input I0, input I1); endmodule
(* blackbox *) module X_AND3(output O, input I0, input I1, input I2); endmodule
(* blackbox *) module X_AND32(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15, input I16, input I17, input I18, input I19, input I20, input I21, input I22, input I23, input I24, input I25, input I26, input I27, input I28, input I29, input I30, input I31); endmodule
(* blackbox *) module X_AND4(output O, input I0, input I1, input I2, input I3); endmodule
(* blackbox *) module X_AND5(output O, input I0, input I1, input I2, input I3, input I4); endmodule
(* blackbox *) module X_AND6(output O, input I0, input I1, input I2, input I3, input I4, input I5); endmodule
(* blackbox *) module X_AND7(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6); endmodule
(* blackbox *) module X_AND8(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7); endmodule
(* blackbox *) module X_BUF(output O, input I); endmodule
(* blackbox *) module X_BUF_ALT(output O, input I); endmodule
(* blackbox *) module X_FF(output O, input I, input CLK, input CE, input RST, input SET); endmodule
(* blackbox *) module X_INV(output O, input I); endmodule
(* blackbox *) module X_LATCH(output O, input I, input CLK, input RST, input SET); endmodule
(* blackbox *) module X_OR16(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15); endmodule
(* blackbox *) module X_OR2(output O, input I0, input I1); endmodule
(* blackbox *) module X_OR3(output O, input I0, input I1, input I2); endmodule
(* blackbox *) module X_OR32(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15, input I16, input I17, input I18, input I19, input I20, input I21, input I22, input I23, input I24, input I25, input I26, input I27, input I28, input I29, input I30, input I31); endmodule
(* blackbox *) module X_OR4(output O, input I0, input I1, input I2, input I3); endmodule
(* blackbox *) module X_OR5(output O, input I0, input I1, input I2, input I3, input I4); endmodule
(* blackbox *) module X_OR6(output O, input I0, input I1, input I2, input I3, input I4, input I5); endmodule
(* blackbox *) module X_OR7(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6); endmodule
(* blackbox *) module X_OR8(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7); endmodule
(* blackbox *) module X_TRI(output O, input I, input CTL); endmodule
(* blackbox *) module X_XOR16(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15); endmodule
(* blackbox *) module X_XOR2(output O, input I0, input I1); endmodule
(* blackbox *) module X_XOR3(output O, input I0, input I1, input I2); endmodule
(* blackbox *) module X_XOR32(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7, input I8, input I9, input I10, input I11, input I12, input I13, input I14, input I15, input I16, input I17, input I18, input I19, input I20, input I21, input I22, input I23, input I24, input I25, input I26, input I27, input I28, input I29, input I30, input I31); endmodule
(* blackbox *) module X_XOR4(output O, input I0, input I1, input I2, input I3); endmodule
(* blackbox *) module X_XOR5(output O, input I0, input I1, input I2, input I3, input I4); endmodule
(* blackbox *) module X_XOR6(output O, input I0, input I1, input I2, input I3, input I4, input I5); endmodule
(* blackbox *) module X_XOR7(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6); endmodule
(* blackbox *) module X_XOR8(output O, input I0, input I1, input I2, input I3, input I4, input I5, input I6, input I7); endmodule
