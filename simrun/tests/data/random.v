// Small designs for random inputs, compared with iverilog on this source.

// A Mealy detector of 1101 with an asynchronous reset.
module fsm(input clk, input rst, input x, output reg [1:0] state, output found);
  always @(posedge clk or posedge rst)
    if (rst) state <= 0;
    else case (state)
      0: state <= x ? 1 : 0;
      1: state <= x ? 2 : 0;
      2: state <= x ? 2 : 3;
      3: state <= 0;
    endcase
  assign found = state == 3 && x;
endmodule

// A four-deep FIFO of 4-bit words; a push when full and a pop when empty
// are ignored.
module fifo(input clk, input rst, input push, input pop, input [3:0] din, output [3:0] dout,
            output empty, output full);
  reg [3:0] mem0, mem1, mem2, mem3;
  reg [1:0] rd, wr;
  reg [2:0] count;
  assign empty = count == 0;
  assign full = count == 4;
  assign dout = rd == 0 ? mem0 : rd == 1 ? mem1 : rd == 2 ? mem2 : mem3;
  wire doPush = push && !full, doPop = pop && !empty;
  always @(posedge clk or posedge rst)
    if (rst) begin
      rd <= 0; wr <= 0; count <= 0;
      mem0 <= 0; mem1 <= 0; mem2 <= 0; mem3 <= 0;
    end else begin
      if (doPush) begin
        case (wr) 0: mem0 <= din; 1: mem1 <= din; 2: mem2 <= din; 3: mem3 <= din; endcase
        wr <= wr + 1;
      end
      if (doPop) rd <= rd + 1;
      count <= count + doPush - doPop;
    end
endmodule

// A registered multiply-add and a comparison.
module arith(input clk, input rst, input [3:0] a, input [3:0] b, input [3:0] c, output reg [7:0] y,
             output less);
  always @(posedge clk or posedge rst)
    if (rst) y <= 0;
    else y <= a * b + c;
  assign less = a < b;
endmodule

// Two registered drivers of a tri-state bus, enabled by inputs.
module tribus(input clk, input rst, input [1:0] d0, input [1:0] d1, input e0, input e1, output [1:0] q);
  reg [1:0] r0, r1;
  always @(posedge clk or posedge rst)
    if (rst) begin r0 <= 0; r1 <= 3; end
    else begin r0 <= d0; r1 <= d1; end
  assign q = e0 ? r0 : 2'bz;
  assign q = e1 ? r1 : 2'bz;
endmodule
