;unit
start:
  MOV EAX,EBX
  FOO EAX
  MOV EAX,BL
  JMP nowhere
  TEST EAX,EAX
  MOV EAX
  ADD EAX,BYTE [EBX]
EAX:
  10h
  JE nowhere
