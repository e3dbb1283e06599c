// Port names that VHDL reserves or cannot spell.
module top(input \signal , input \in , input \a-b , input \x.y , input _u, input v_, input a__b,
           input [1:0] \bus$ , output \out , output \end , output [1:0] \q-bus , output \$o , output \3state );
  assign \out = \signal & \in ;
  assign \end = \a-b | \x.y ;
  assign \q-bus = \bus$ ^ {_u, v_};
  assign \$o = a__b;
  assign \3state = ~a__b;
endmodule
