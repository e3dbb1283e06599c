// A flat design with buses: an 8-bit CRC register with an enable, a byte
// input and a parity output.
module crc(input clk, input rst, input en, input [7:0] d, output reg [7:0] c, output p);
  wire [7:0] x = c ^ d;
  always @(posedge clk)
    if (rst) c <= 8'hFF;
    else if (en) c <= {x[6:0], 1'b0} ^ (x[7] ? 8'h07 : 8'h00);
  assign p = ^c;
endmodule
