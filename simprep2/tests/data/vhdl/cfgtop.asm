; cfgtop's processes (cfgtop.vhd).  clk is the unit's signal 0, q its
; signal 1.
;$i_0x8300000_0 4
;$i_0x8300000_8 4
;$i_0x8300001_0 4
;$i_0x8300001_8 4
;unit
; gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
gen:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 41
  db 00 00 00 00
  MOV EAX, DWORD PTR (i_0x8300000_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  XOR EAX, 1
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 5000
  PUSH -1
  PUSH DWORD PTR (i_0x8300000_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0xB4D5_0
  JMP gen
;unit
; qgen: process begin q <= not q after 7 ns; wait on q; end process;
qgen:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 42
  db 00 00 00 00
  MOV EAX, DWORD PTR (i_0x8300001_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  XOR EAX, 1
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 7000
  PUSH -1
  PUSH DWORD PTR (i_0x8300001_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0xB4D5_0
  JMP qgen
