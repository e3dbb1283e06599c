; Data symbols of the file: an object group and the "xi" area.
;$i_0x4000001_16 4
;$xi 8
;$tmp 4
;unit
;$i_0x4000002_1 4
;src 1 10
  PUSH EBP
  MOV EBP,ESP
  CALL c_1050837_VerilogProcessLoop
;src 1 11
  MOV EAX,(c_1016021_VerilogScratchCell1)[EBX]
  MOV ECX,(i_0x4000002_1)[EBP]
  MOV EDX,(xi_4)[EBP]
;src 2 3
  POP EBP
  RET
;unit
;src 2 7
  CALL c_1050837_VerilogProcessLoop
  RET
