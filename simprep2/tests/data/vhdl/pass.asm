; cp: process (a) begin y <= a; end process;  a is the unit's signal 0, y
; its signal 1.
;$i_0x8300000_0 4
;$i_0x8300001_8 4
;unit
cp:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 10
  db 00 00 00 00
  MOV EAX, DWORD PTR (i_0x8300000_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 0
  PUSH -1
  PUSH DWORD PTR (i_0x8300001_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0xB4D5_0
  JMP cp
