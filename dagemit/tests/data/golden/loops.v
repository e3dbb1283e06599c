// The four loop forms and a delay control in an always block.
module loops;
  reg [3:0] r;
  integer i;
  always #5 r = r + 1;
  initial begin
    repeat (3) r = r - 1;
    while (r != 0) r = r >> 1;
    for (i = 0; i < 4; i = i + 1) r = i;
    forever #10 r = 0;
  end
endmodule
