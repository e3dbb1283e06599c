; One unit with jumps ahead and behind, two source files and a routine call
; between them.
;$i_0x8000003_16 4
;unit
;src 0x10 1
loop_top:
  MOV ECX,(i_0x8000003_16)[EBP]
  CMP ECX,0
  JE finish
;src 0x10 2
  DEC ECX
  JNE loop_top
;src 0x11 40
  CALL c_1050837_VerilogProcessLoop
  JMP finish
  JMP loop_top
finish:
  RET
