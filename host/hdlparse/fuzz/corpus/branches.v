// if with and without else, and case with several labels and a default.
module branches(input [1:0] s, input a, output reg y);
  always @(s or a) begin
    if (a) y = 1'b0;
    if (s == 2'b00) y = a; else y = ~a;
    case (s)
      2'b01: y = 1'b1;
      2'b10, 2'b11: y = a;
      default: y = 1'bx;
    endcase
  end
endmodule
