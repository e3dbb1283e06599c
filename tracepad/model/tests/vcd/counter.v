// The counter that vcd_test.cpp builds as an event stream by hand.
`timescale 1ns/1ps
module top;
  reg clk = 1'b0;
  reg rst = 1'b1;
  reg [3:0] count = 4'b0000;
  integer n = 0;
  always #5 clk = ~clk;
  initial #12 rst = 1'b0;
  always @(posedge clk)
    if (rst) begin
      count <= 4'b0000;
      n <= 0;
    end else begin
      count <= count + 4'b0001;
      n <= n + 3;
    end
  initial begin
    $dumpfile("iverilog.vcd");
    $dumpvars(0, top);
    #100 $finish;
  end
endmodule
