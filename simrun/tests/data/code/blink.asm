; gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
; std_logic '0' and '1' are 2 and 3, so flipping bit 0 inverts them.
; The declaration part gives clk's value address and its signal record.
; The same code is toggler.gen's (o <= not o after 5 ns; wait on o;): o is
; that unit's signal 0, a port.
;$i_0x8300000_0 4
;$i_0x8300000_8 4
;unit
top:
; The statement of line 9: the kernel's statement hook (a flag test and an
; indirect call through the hook cell), its position at the cell's field.
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 9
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
  JMP top
