; ftop's processes (ftop.vhd).  clk is the unit's signal 0, n its signal 1;
; rd's l and v its variables 0 and 1, wr's l its variable 2; src and dst
; its files 0 and 1 (text files: one byte per element).  TEXTIO's
; procedures are the built-ins READLINE 768, READ(integer) 778, WRITELINE
; 785 and WRITE(integer) 790, whose arguments are pushed in declaration
; order (the last one nearest the return address) and which remove them.
;$i_0x8300000_0 4
;$i_0x8300000_8 4
;$i_0x8300001_0 4
;$i_0x8300001_8 4
;$i_0x8200000_0 4
;$i_0x8200001_0 4
;$i_0x8200002_0 4
;$i_0x8100000_1 4
;$i_0x8100001_1 4
;unit
; gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
gen:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 16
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
; rd: process (clk) begin readline(src, l); read(l, v); n <= v; end process;
rd:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 21
  db 00 00 00 00
  PUSH DWORD PTR (i_0x8100000_1)[EBX]
  PUSH DWORD PTR (i_0x8200000_0)[EBX]
  CALL c_0x117D5_768
  PUSH DWORD PTR (i_0x8200000_0)[EBX]
  PUSH DWORD PTR (i_0x8200001_0)[EBX]
  CALL c_0x117D5_778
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
  JMP rd
;unit
; wr: process (n) begin write(l, n); writeline(dst, l); end process;
wr:
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 0 28
  db 00 00 00 00
  MOV EAX, DWORD PTR (i_0x8300001_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  PUSH DWORD PTR (i_0x8200002_0)[EBX]
  PUSH EAX
  PUSH 0
  PUSH 0
  CALL c_0x117D5_790
  PUSH DWORD PTR (i_0x8100001_1)[EBX]
  PUSH DWORD PTR (i_0x8200002_0)[EBX]
  CALL c_0x117D5_785
  CALL c_0xB4D5_0
  JMP wr
