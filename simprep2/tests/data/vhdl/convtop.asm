; convtop's process and its two conversion functions (convtop.vhd).
;$i_0x8300000_0 4
;$i_0x8300000_8 4
;unit
; gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
gen:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 28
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
; f_in (x : bit) return small: 7 for '1', 3 for '0'.
  MOV EAX, DWORD PTR (4)[ESP]
  SHL EAX, 2
  ADD EAX, 3
  RET
;unit
; f_out (x : small) return bit: '1' from 4 up.
  MOV EAX, DWORD PTR (4)[ESP]
  SHR EAX, 2
  AND EAX, 1
  RET
