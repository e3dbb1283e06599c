; cp: process (a, b) begin y <= (a and b) xor inv; end process;  a, b and y
; are the unit's signals 0 to 2, inv its generic 0.
;$i_0x8300000_0 4
;$i_0x8300001_0 4
;$i_0x8300002_8 4
;$i_0x8200000_0 4
;unit
cp:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 11
  db 00 00 00 00
  MOV EAX, DWORD PTR (i_0x8300000_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  MOV ECX, DWORD PTR (i_0x8300001_0)[EBX]
  AND EAX, DWORD PTR [ECX]
  MOV ECX, DWORD PTR (i_0x8200000_0)[EBX]
  XOR EAX, DWORD PTR [ECX]
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 0
  PUSH -1
  PUSH DWORD PTR (i_0x8300002_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0xB4D5_0
  JMP cp
