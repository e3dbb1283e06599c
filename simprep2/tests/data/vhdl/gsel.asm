; cp: process begin o <= g(g'left + 1); wait; end process;  g is the unit's
; generic 0 (its second element the second value word), o its signal 0.
;$i_0x8200000_0 4
;$i_0x8300000_8 4
;unit
cp:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 10
  db 00 00 00 00
  MOV EAX, DWORD PTR (i_0x8200000_0)[EBX]
  MOV EAX, DWORD PTR (4)[EAX]
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 0
  PUSH -1
  PUSH DWORD PTR (i_0x8300000_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0x123D5_0
