; The processes of imptop (imptop.vhd).  clk is the unit's signal 0, d its
; signal 1, v its signal 2, ka its constant 1; the declaration part gives
; the value addresses of clk and ka and the first scalar records of clk, d
; and v.
;$i_0x8200001_0 4
;$i_0x8300000_0 4
;$i_0x8300000_8 4
;$i_0x8300001_8 4
;$i_0x8300002_8 4
;unit
; gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
gen:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 12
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
; tx: process (ca) begin d <= ka; end process;
tx:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 13
  db 00 00 00 00
  MOV EAX, DWORD PTR (i_0x8200001_0)[EBX]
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
  JMP tx
;unit
; vp: process (ca) begin v(0) <= ca; v(1) <= not ca; end process;
; v(1)'s scalar record follows v(0)'s (36 bytes each).
vp:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 14
  db 00 00 00 00
  MOV EAX, DWORD PTR (i_0x8300000_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 0
  PUSH -1
  PUSH DWORD PTR (i_0x8300002_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  MOV EAX, DWORD PTR (i_0x8300000_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  XOR EAX, 1
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 0
  PUSH -1
  MOV ECX, DWORD PTR (i_0x8300002_8)[EBX]
  ADD ECX, 36
  PUSH ECX
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0xB4D5_0
  JMP vp
