; A unit's code as the Verilog back end writes it: a package signal as a
; file data symbol, a constant of the unit as one of the unit's own, a
; built-in call, and machine code under the unit's byte sum.  The first code
; bytes happen to read as a link record (0xD4D5 with an object reference):
; they are code, and relocation leaves them as they are.
;$i_0x8300002_0 4
;unit
;src 0 12
;$i_0x8200001_0 8
db d5 d4 00 00 02 00 30 08 00 00 00 00
mov eax, 5
add eax, ebx
CALL c_0x117D5_IEEE_RESOLVED
ret
;unit
;src 1 20
mov ecx, 1
ret
