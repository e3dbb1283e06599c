// System tasks: $display with strings and values, $write, $finish, a task
// the back end does not know, a user task; a named block with a variable.
module tasks;
  reg [7:0] r;
  real x;
  initial begin : named
    reg [3:0] t;
    $display("r=%b", r, "t=%h", t);
    $write("x");
    $monitor(r);
    mytask;
    x = 1;
    $finish;
  end
endmodule
