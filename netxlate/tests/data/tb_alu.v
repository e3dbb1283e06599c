// Applies every input of the Verilog alu with the order of tb_alu.vhd.
module tb_alu;
  reg [3:0] x, y;
  reg sub;
  wire [3:0] r;
  wire carry;
  alu dut(.x(x), .y(y), .sub(sub), .r(r), .carry(carry));
  integer s, i, j;
  initial begin
    for (s = 0; s < 2; s = s + 1)
      for (i = 0; i < 16; i = i + 1)
        for (j = 0; j < 16; j = j + 1) begin
          x = i; y = j; sub = s;
          #1 $display("%0d %0d", r, carry);
        end
  end
endmodule
