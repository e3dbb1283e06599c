// Constant drivers for simprim.ys: hilomap's tie cells become buffers
// whose input is the constant (the built-in cells have no tie cell).
module \$__HDL_TIEHI (output Y);
  X_BUF _TECHMAP_REPLACE_ (.I(1'b1), .O(Y));
endmodule

module \$__HDL_TIELO (output Y);
  X_BUF _TECHMAP_REPLACE_ (.I(1'b0), .O(Y));
endmodule
