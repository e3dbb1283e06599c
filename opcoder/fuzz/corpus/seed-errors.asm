;unit
start:
  MOV EAX,EBX
  FOO EAX
  MOV EAX,BL
  JMP nowhere
  MUL EAX,EBX
  MOV EAX
  ADD EAX,BYTE [EBX]
EAX:
  10h
  JE nowhere
