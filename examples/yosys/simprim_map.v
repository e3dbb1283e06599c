// techmap file: yosys's internal gate, flip-flop and latch cells onto the
// kernel's built-in cells (library simprim).  Ports the cell does not use
// stay open: the cells' RST and SET default to '0' and CE to '1'.
// Used by simprim.ys after dfflegalize has brought every flip-flop and latch
// to one of the forms below.
module \$_AND_ (input A, input B, output Y); X_AND2 _TECHMAP_REPLACE_ (.O(Y), .I0(A), .I1(B)); endmodule
module \$_OR_ (input A, input B, output Y); X_OR2 _TECHMAP_REPLACE_ (.O(Y), .I0(A), .I1(B)); endmodule
module \$_XOR_ (input A, input B, output Y); X_XOR2 _TECHMAP_REPLACE_ (.O(Y), .I0(A), .I1(B)); endmodule
module \$_NOT_ (input A, output Y); X_INV _TECHMAP_REPLACE_ (.O(Y), .I(A)); endmodule
module \$_BUF_ (input A, output Y); X_BUF _TECHMAP_REPLACE_ (.O(Y), .I(A)); endmodule
module \$_TBUF_ (input A, input E, output Y); X_TRI _TECHMAP_REPLACE_ (.O(Y), .I(A), .CTL(E)); endmodule
module \$_DFF_P_ (input D, input C, output Q); X_FF _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(C)); endmodule
module \$_DFFE_PP_ (input D, input C, input E, output Q); X_FF _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(C), .CE(E)); endmodule
module \$_DFF_PP0_ (input D, input C, input R, output Q); X_FF _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(C), .RST(R)); endmodule
module \$_DFF_PP1_ (input D, input C, input R, output Q); X_FF _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(C), .SET(R)); endmodule
module \$_DFFE_PP0P_ (input D, input C, input R, input E, output Q); X_FF _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(C), .CE(E), .RST(R)); endmodule
module \$_DFFE_PP1P_ (input D, input C, input R, input E, output Q); X_FF _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(C), .CE(E), .SET(R)); endmodule
module \$_DFFSR_PPP_ (input D, input C, input S, input R, output Q); X_FF _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(C), .SET(S), .RST(R)); endmodule
module \$_DFFSRE_PPPP_ (input D, input C, input S, input R, input E, output Q); X_FF _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(C), .CE(E), .SET(S), .RST(R)); endmodule
module \$_DLATCH_P_ (input D, input E, output Q); X_LATCH _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(E)); endmodule
module \$_DLATCH_PP0_ (input D, input E, input R, output Q); X_LATCH _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(E), .RST(R)); endmodule
module \$_DLATCH_PP1_ (input D, input E, input R, output Q); X_LATCH _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(E), .SET(R)); endmodule
module \$_DLATCHSR_PPP_ (input D, input E, input S, input R, output Q); X_LATCH _TECHMAP_REPLACE_ (.O(Q), .I(D), .CLK(E), .SET(S), .RST(R)); endmodule
