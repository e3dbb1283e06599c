// Drives the Verilog counter with the stimulus of tb_counter.vhd.
module tb_counter;
  reg clk = 0, en = 0, rst = 0;
  wire [3:0] q;
  counter dut(.clk(clk), .rst(rst), .en(en), .q(q));
  reg [8*38-1:0] pattern = {"RR", "EEEEEEEEEEEEEEEEEEEE", "---", "EEEEE", "R", "EEE", "-E-E"};
  integer i;
  reg [7:0] c;
  initial begin
    for (i = 37; i >= 0; i = i - 1) begin
      c = pattern[i*8 +: 8];
      rst = (c == "R");
      en = (c == "E");
      #5 clk = 1;
      #5 clk = 0;
      $display("q=%0d", q);
    end
  end
endmodule
