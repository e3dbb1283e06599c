// A sub-module (kept as a module) that passes inputs straight to its
// outputs and joins two of its ports, while the parent's own logic reads
// the same nets: the nets its connections make must keep every reader.
module pass(input [1:0] d, input e, output [1:0] q, output r, output s);
  assign q = d;
  assign r = e;
  assign s = e;
endmodule

module feedthrough(input clk, input rst, input [1:0] a, input b, output reg [1:0] cnt,
                   output [1:0] p, output r, output s, output reg t);
  always @(posedge clk)
    if (rst) begin cnt <= 0; t <= 0; end
    else begin cnt <= cnt + a[0]; t <= t ^ (r & a[1]); end
  pass through(.d(a), .e(b), .q(p), .r(r), .s(s));
endmodule
