// Encodings judged by an independent disassembler (objdump) and assembler
// (GNU as): every accepted instruction form must disassemble to itself, be
// exactly as long as objdump decodes it, and, where GNU as picks the same
// form, carry the same bytes.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace {

using opctest::Bytes;
using opctest::Hex;

// One row serves two tests. The source is assembled by the code under test; the other text is what
// objdump must print for the result, and is also what GNU as is given to assemble. A new row
// therefore needs text that objdump prints, that as accepts, and for which as picks the same
// encoding, or SameBytesAsGnuAs stops at that row.
struct Form {
    // Uses the assembler's own syntax, with decimal numbers and a displacement in parentheses
    // before the brackets: MOV EAX,(8)[EBX] stands beside mov eax,DWORD PTR [ebx+0x8].
    const char* source;
    // This is not always the source in other letters: POPA comes back as popaw, POPAD as popa, and
    // XCHG EAX,EBX with its operands exchanged.
    const char* disassembly;  // objdump -M intel, spacing normalised
};

// Every operand form the encoders accept, with the text objdump gives back.
const Form kForms[] = {
    {"AAA", "aaa"},
    {"AAD", "aad 0xa"},
    {"AAM", "aam 0xa"},
    {"AAS", "aas"},
    {"CBW", "cbw"},
    {"CDQ", "cdq"},
    {"CLC", "clc"},
    {"CLD", "cld"},
    {"CLI", "cli"},
    {"CLTS", "clts"},
    {"CMC", "cmc"},
    {"CMPSB", "cmps BYTE PTR ds:[esi],BYTE PTR es:[edi]"},
    {"CMPSD", "cmps DWORD PTR ds:[esi],DWORD PTR es:[edi]"},
    {"CMPSW", "cmps WORD PTR ds:[esi],WORD PTR es:[edi]"},
    {"CWD", "cwd"},
    {"CWDE", "cwde"},
    {"DAA", "daa"},
    {"DAS", "das"},
    {"F2XM1", "f2xm1"},
    {"FABS", "fabs"},
    {"FCHS", "fchs"},
    {"FCLEX", "fclex"},
    {"FCOMPP", "fcompp"},
    {"FCOS", "fcos"},
    {"FDECSTP", "fdecstp"},
    {"FINCSTP", "fincstp"},
    {"FINIT", "finit"},
    {"FLD1", "fld1"},
    {"FLDL2E", "fldl2e"},
    {"FLDL2T", "fldl2t"},
    {"FLDLG2", "fldlg2"},
    {"FLDLN2", "fldln2"},
    {"FLDPI", "fldpi"},
    {"FLDZ", "fldz"},
    {"FNCLEX", "fnclex"},
    {"FNINIT", "fninit"},
    {"FNOP", "fnop"},
    {"FPATAN", "fpatan"},
    {"FPREM", "fprem"},
    {"FPREM1", "fprem1"},
    {"FPTAN", "fptan"},
    {"FRNDINT", "frndint"},
    {"FSCALE", "fscale"},
    {"FSIN", "fsin"},
    {"FSINCOS", "fsincos"},
    {"FSQRT", "fsqrt"},
    {"FTST", "ftst"},
    {"FUCOMPP", "fucompp"},
    {"FXAM", "fxam"},
    {"FXTRACT", "fxtract"},
    {"FYL2X", "fyl2x"},
    {"FYL2XP1", "fyl2xp1"},
    {"HLT", "hlt"},
    {"INSB", "ins BYTE PTR es:[edi],dx"},
    {"INSD", "ins DWORD PTR es:[edi],dx"},
    {"INSW", "ins WORD PTR es:[edi],dx"},
    {"INTO", "into"},
    {"INVD", "invd"},
    {"IRET", "iretw"},
    {"IRETD", "iret"},
    {"LAHF", "lahf"},
    {"LEAVE", "leave"},
    {"LODSB", "lods al,BYTE PTR ds:[esi]"},
    {"LODSD", "lods eax,DWORD PTR ds:[esi]"},
    {"LODSW", "lods ax,WORD PTR ds:[esi]"},
    {"MOVSB", "movs BYTE PTR es:[edi],BYTE PTR ds:[esi]"},
    {"MOVSD", "movs DWORD PTR es:[edi],DWORD PTR ds:[esi]"},
    {"MOVSW", "movs WORD PTR es:[edi],WORD PTR ds:[esi]"},
    {"NOP", "nop"},
    {"OUTSB", "outs dx,BYTE PTR ds:[esi]"},
    {"OUTSD", "outs dx,DWORD PTR ds:[esi]"},
    {"OUTSW", "outs dx,WORD PTR ds:[esi]"},
    {"POPA", "popaw"},
    {"POPAD", "popa"},
    {"POPF", "popfw"},
    {"POPFD", "popf"},
    {"PUSHA", "pushaw"},
    {"PUSHAD", "pusha"},
    {"PUSHF", "pushfw"},
    {"PUSHFD", "pushf"},
    {"RET", "ret"},
    {"SAHF", "sahf"},
    {"SCASB", "scas al,BYTE PTR es:[edi]"},
    {"SCASD", "scas eax,DWORD PTR es:[edi]"},
    {"SCASW", "scas ax,WORD PTR es:[edi]"},
    {"STC", "stc"},
    {"STD", "std"},
    {"STI", "sti"},
    {"STOSB", "stos BYTE PTR es:[edi],al"},
    {"STOSD", "stos DWORD PTR es:[edi],eax"},
    {"STOSW", "stos WORD PTR es:[edi],ax"},
    {"WBINVD", "wbinvd"},
    {"XLATB", "xlat BYTE PTR ds:[ebx]"},
    {"ADD AL,BL", "add al,bl"},
    {"ADD EAX,EBX", "add eax,ebx"},
    {"ADD AX,BX", "add ax,bx"},
    {"ADD BYTE PTR [EBX],CL", "add BYTE PTR [ebx],cl"},
    {"ADD [EBX],CL", "add BYTE PTR [ebx],cl"},
    {"ADD DWORD PTR [EBX],ECX", "add DWORD PTR [ebx],ecx"},
    {"ADD WORD PTR [EBX],CX", "add WORD PTR [ebx],cx"},
    {"ADD CL,BYTE PTR [ESI]", "add cl,BYTE PTR [esi]"},
    {"ADD ECX,[ESI]", "add ecx,DWORD PTR [esi]"},
    {"ADD CX,[ESI]", "add cx,WORD PTR [esi]"},
    {"ADD AL,5", "add al,0x5"},
    {"ADD AL,200", "add al,0xc8"},
    {"ADD AX,1000", "add ax,0x3e8"},
    {"ADD AX,5", "add ax,0x5"},
    {"ADD EAX,1000", "add eax,0x3e8"},
    {"ADD EAX,5", "add eax,0x5"},
    {"ADD EAX,200", "add eax,0xc8"},
    {"ADD BL,7", "add bl,0x7"},
    {"ADD EBX,5", "add ebx,0x5"},
    {"ADD EBX,200", "add ebx,0xc8"},
    {"ADD EBX,127", "add ebx,0x7f"},
    {"ADD EBX,128", "add ebx,0x80"},
    {"ADD EBX,-128", "add ebx,0xffffff80"},
    {"ADD EBX,-129", "add ebx,0xffffff7f"},
    {"ADD EBX,4294967295", "add ebx,0xffffffff"},
    {"ADD BX,1000", "add bx,0x3e8"},
    {"ADD BX,65535", "add bx,0xffff"},
    {"ADD BYTE PTR [EBX],9", "add BYTE PTR [ebx],0x9"},
    {"ADD WORD PTR [EBX],300", "add WORD PTR [ebx],0x12c"},
    {"ADD DWORD PTR [EBX],100000", "add DWORD PTR [ebx],0x186a0"},
    {"ADD [EBX],100000", "add DWORD PTR [ebx],0x186a0"},
    {"OR ECX,EDX", "or ecx,edx"},
    {"ADC ECX,EDX", "adc ecx,edx"},
    {"SBB ECX,EDX", "sbb ecx,edx"},
    {"AND ECX,EDX", "and ecx,edx"},
    {"SUB ECX,EDX", "sub ecx,edx"},
    {"XOR ECX,EDX", "xor ecx,edx"},
    {"CMP ECX,EDX", "cmp ecx,edx"},
    {"OR EAX,1", "or eax,0x1"},
    {"ADC BYTE PTR [EDI],1", "adc BYTE PTR [edi],0x1"},
    {"SBB WORD PTR [EDI],1", "sbb WORD PTR [edi],0x1"},
    {"AND DWORD PTR [EDI],65280", "and DWORD PTR [edi],0xff00"},
    {"SUB AL,1", "sub al,0x1"},
    {"XOR AX,255", "xor ax,0xff"},
    {"CMP EDX,0", "cmp edx,0x0"},
    {"MOV AL,BL", "mov al,bl"},
    {"MOV EAX,EBX", "mov eax,ebx"},
    {"MOV AX,BX", "mov ax,bx"},
    {"MOV [EBX],AL", "mov BYTE PTR [ebx],al"},
    {"MOV [EBX],EAX", "mov DWORD PTR [ebx],eax"},
    {"MOV [EBX],AX", "mov WORD PTR [ebx],ax"},
    {"MOV CL,[EBX]", "mov cl,BYTE PTR [ebx]"},
    {"MOV ECX,[EBX]", "mov ecx,DWORD PTR [ebx]"},
    {"MOV CX,[EBX]", "mov cx,WORD PTR [ebx]"},
    {"MOV AL,[1000]", "mov al,ds:0x3e8"},
    {"MOV AX,[1000]", "mov ax,ds:0x3e8"},
    {"MOV EAX,[1000]", "mov eax,ds:0x3e8"},
    {"MOV [1000],AL", "mov ds:0x3e8,al"},
    {"MOV [1000],EAX", "mov ds:0x3e8,eax"},
    {"MOV ECX,[1000]", "mov ecx,DWORD PTR ds:0x3e8"},
    {"MOV [1000],ECX", "mov DWORD PTR ds:0x3e8,ecx"},
    {"MOV CL,255", "mov cl,0xff"},
    {"MOV CX,65535", "mov cx,0xffff"},
    {"MOV ECX,4294967295", "mov ecx,0xffffffff"},
    {"MOV ECX,-1", "mov ecx,0xffffffff"},
    {"MOV BYTE PTR [EBX],255", "mov BYTE PTR [ebx],0xff"},
    {"MOV WORD PTR [EBX],1000", "mov WORD PTR [ebx],0x3e8"},
    {"MOV DWORD PTR [EBX],1000", "mov DWORD PTR [ebx],0x3e8"},
    {"MOV [EBX],7", "mov DWORD PTR [ebx],0x7"},
    {"MOV DWORD PTR [1000],7", "mov DWORD PTR ds:0x3e8,0x7"},
    {"MOV EAX,(8)[EBX]", "mov eax,DWORD PTR [ebx+0x8]"},
    {"MOV EAX,(-8)[EBP]", "mov eax,DWORD PTR [ebp-0x8]"},
    {"MOV EAX,(+200)[EBX]", "mov eax,DWORD PTR [ebx+0xc8]"},
    {"MOV EAX,(1000)[EBX]", "mov eax,DWORD PTR [ebx+0x3e8]"},
    {"MOV EAX,[EBP]", "mov eax,DWORD PTR [ebp+0x0]"},
    {"MOV EAX,[ESP]", "mov eax,DWORD PTR [esp]"},
    {"MOV EAX,(4)[ESP]", "mov eax,DWORD PTR [esp+0x4]"},
    {"MOV EAX,[EBX][ESI]", "mov eax,DWORD PTR [ebx+esi*1]"},
    {"MOV EAX,[EBX][ESI*2]", "mov eax,DWORD PTR [ebx+esi*2]"},
    {"MOV EAX,[EBX][ESI*4]", "mov eax,DWORD PTR [ebx+esi*4]"},
    {"MOV EAX,[EBX][ESI*8]", "mov eax,DWORD PTR [ebx+esi*8]"},
    {"MOV EAX,(8)[EBX][ESI*4]", "mov eax,DWORD PTR [ebx+esi*4+0x8]"},
    {"MOV EAX,(1000)[EBX][ESI*4]", "mov eax,DWORD PTR [ebx+esi*4+0x3e8]"},
    {"MOV EAX,[EBP][EDI]", "mov eax,DWORD PTR [ebp+edi*1+0x0]"},
    {"MOV EAX,[ESP][EDI*2]", "mov eax,DWORD PTR [esp+edi*2]"},
    {"MOV EAX,[1000][ESI*4]", "mov eax,DWORD PTR [esi*4+0x3e8]"},
    {"MOV AX,[BX]", "mov ax,WORD PTR [bx]"},
    {"MOV AX,[SI]", "mov ax,WORD PTR [si]"},
    {"MOV AX,[DI]", "mov ax,WORD PTR [di]"},
    {"MOV AX,[BP]", "mov ax,WORD PTR [bp+0x0]"},
    {"MOV AX,(8)[BX]", "mov ax,WORD PTR [bx+0x8]"},
    {"MOV AX,(1000)[BX]", "mov ax,WORD PTR [bx+0x3e8]"},
    {"MOV AX,[BX][SI]", "mov ax,WORD PTR [bx+si]"},
    {"MOV AX,[BX][DI]", "mov ax,WORD PTR [bx+di]"},
    {"MOV AX,[BP][SI]", "mov ax,WORD PTR [bp+si]"},
    {"MOV AX,[BP][DI]", "mov ax,WORD PTR [bp+di]"},
    {"MOV AX,(4)[BP][DI]", "mov ax,WORD PTR [bp+di+0x4]"},
    {"MOV EAX,[BX][SI]", "mov eax,DWORD PTR [bx+si]"},
    {"ROL AL,1", "rol al,1"},
    {"ROR AX,1", "ror ax,1"},
    {"RCL EAX,1", "rcl eax,1"},
    {"RCR BYTE PTR [EBX],1", "rcr BYTE PTR [ebx],1"},
    {"SHL DWORD PTR [EBX],1", "shl DWORD PTR [ebx],1"},
    {"SAL ECX,4", "shl ecx,0x4"},
    {"SHR CL,4", "shr cl,0x4"},
    {"SAR WORD PTR [EBX],3", "sar WORD PTR [ebx],0x3"},
    {"SHL EAX,CL", "shl eax,cl"},
    {"SHR BL,CL", "shr bl,cl"},
    {"SAR DX,CL", "sar dx,cl"},
    {"BT EAX,5", "bt eax,0x5"},
    {"BTS WORD PTR [EBX],5", "bts WORD PTR [ebx],0x5"},
    {"BTR DWORD PTR [EBX],31", "btr DWORD PTR [ebx],0x1f"},
    {"BTC AX,1", "btc ax,0x1"},
    {"BT EAX,EBX", "bt eax,ebx"},
    {"BTS [EBX],ECX", "bts DWORD PTR [ebx],ecx"},
    {"BTR CX,DX", "btr cx,dx"},
    {"BTC [EBX],SI", "btc WORD PTR [ebx],si"},
    {"BSF EAX,EBX", "bsf eax,ebx"},
    {"BSR CX,[EBX]", "bsr cx,WORD PTR [ebx]"},
    {"BSF EAX,[EBX]", "bsf eax,DWORD PTR [ebx]"},
    {"ARPL [EBX],AX", "arpl WORD PTR [ebx],ax"},
    {"ARPL CX,DX", "arpl cx,dx"},
    {"MOVSX EAX,BL", "movsx eax,bl"},
    {"MOVSX AX,BL", "movsx ax,bl"},
    {"MOVSX EAX,BX", "movsx eax,bx"},
    {"MOVSX EAX,BYTE PTR [EBX]", "movsx eax,BYTE PTR [ebx]"},
    {"MOVSX EAX,WORD PTR [EBX]", "movsx eax,WORD PTR [ebx]"},
    {"MOVZX ECX,DL", "movzx ecx,dl"},
    {"MOVZX CX,BYTE PTR [EDI]", "movzx cx,BYTE PTR [edi]"},
    {"MOVZX EDX,WORD PTR [ESI]", "movzx edx,WORD PTR [esi]"},
    {"INC EAX", "inc eax"},
    {"INC CX", "inc cx"},
    {"INC AL", "inc al"},
    {"INC BYTE PTR [EBX]", "inc BYTE PTR [ebx]"},
    {"INC WORD PTR [EBX]", "inc WORD PTR [ebx]"},
    {"INC DWORD PTR [EBX]", "inc DWORD PTR [ebx]"},
    {"DEC EDI", "dec edi"},
    {"DEC SI", "dec si"},
    {"DEC DH", "dec dh"},
    {"DEC [EBX]", "dec DWORD PTR [ebx]"},
    {"NEG EAX", "neg eax"},
    {"NEG BL", "neg bl"},
    {"NEG WORD PTR [EBX]", "neg WORD PTR [ebx]"},
    {"NOT ECX", "not ecx"},
    {"NOT BYTE PTR [EBX]", "not BYTE PTR [ebx]"},
    {"NOT DX", "not dx"},
    {"PUSH EAX", "push eax"},
    {"PUSH BX", "push bx"},
    {"PUSH DWORD PTR [EBX]", "push DWORD PTR [ebx]"},
    {"PUSH WORD PTR [EBX]", "push WORD PTR [ebx]"},
    {"PUSH 5", "push 0x5"},
    {"PUSH 200", "push 0xc8"},
    {"PUSH 100000", "push 0x186a0"},
    {"PUSH -1", "push 0xffffffff"},
    {"POP ECX", "pop ecx"},
    {"POP DI", "pop di"},
    {"POP DWORD PTR [EBX]", "pop DWORD PTR [ebx]"},
    {"POP WORD PTR [EBX]", "pop WORD PTR [ebx]"},
    {"SETA AL", "seta al"},
    {"SETAE BL", "setae bl"},
    {"SETB CL", "setb cl"},
    {"SETBE DL", "setbe dl"},
    {"SETC AH", "setb ah"},
    {"SETE BH", "sete bh"},
    {"SETG CH", "setg ch"},
    {"SETGE DH", "setge dh"},
    {"SETL AL", "setl al"},
    {"SETLE AL", "setle al"},
    {"SETNA AL", "setbe al"},
    {"SETNAE AL", "setb al"},
    {"SETNB AL", "setae al"},
    {"SETNBE AL", "seta al"},
    {"SETNC AL", "setae al"},
    {"SETNE AL", "setne al"},
    {"SETNG AL", "setle al"},
    {"SETNGE AL", "setl al"},
    {"SETNL AL", "setge al"},
    {"SETNLE AL", "setg al"},
    {"SETNO AL", "setno al"},
    {"SETNP AL", "setnp al"},
    {"SETNS AL", "setns al"},
    {"SETNZ AL", "setne al"},
    {"SETO AL", "seto al"},
    {"SETP AL", "setp al"},
    {"SETPE AL", "setp al"},
    {"SETPO AL", "setnp al"},
    {"SETS AL", "sets al"},
    {"SETZ BYTE PTR [EBX]", "sete BYTE PTR [ebx]"},
    {"SETE [ESI]", "sete BYTE PTR [esi]"},
    {"LGDT [EBX]", "lgdtd [ebx]"},
    {"LIDT [EBX]", "lidtd [ebx]"},
    {"SGDT [EBX]", "sgdtd [ebx]"},
    {"SIDT [EBX]", "sidtd [ebx]"},
    {"LLDT AX", "lldt ax"},
    {"LTR WORD PTR [EBX]", "ltr WORD PTR [ebx]"},
    {"SLDT AX", "sldt ax"},
    {"SLDT EAX", "sldt eax"},
    {"STR [EBX]", "str WORD PTR [ebx]"},
    {"VERR CX", "verr cx"},
    {"VERW [EBX]", "verw WORD PTR [ebx]"},
    {"LMSW AX", "lmsw ax"},
    {"SMSW EAX", "smsw eax"},
    {"SMSW WORD PTR [EBX]", "smsw WORD PTR [ebx]"},
    {"BSWAP EAX", "bswap eax"},
    {"BSWAP EDI", "bswap edi"},
    {"INT 3", "int3"},
    {"INT 33", "int 0x21"},
    {"INT 255", "int 0xff"},
    // TEST, LEA, XCHG and the two-operand IMUL.
    {"TEST AL,BL", "test al,bl"},
    {"TEST EAX,EBX", "test eax,ebx"},
    {"TEST CX,DX", "test cx,dx"},
    {"TEST [EBX],ECX", "test DWORD PTR [ebx],ecx"},
    {"TEST ECX,[EBX]", "test DWORD PTR [ebx],ecx"},
    {"TEST BYTE PTR [EBX],AL", "test BYTE PTR [ebx],al"},
    {"TEST AL,5", "test al,0x5"},
    {"TEST AX,5", "test ax,0x5"},
    {"TEST EAX,5", "test eax,0x5"},
    {"TEST EAX,100000", "test eax,0x186a0"},
    {"TEST BL,200", "test bl,0xc8"},
    {"TEST ECX,1", "test ecx,0x1"},
    {"TEST WORD PTR [EBX],1000", "test WORD PTR [ebx],0x3e8"},
    {"TEST DWORD PTR (8)[EBX],1", "test DWORD PTR [ebx+0x8],0x1"},
    {"LEA EAX,(8)[EBX]", "lea eax,[ebx+0x8]"},
    {"LEA ESI,[EBX][ECX*4]", "lea esi,[ebx+ecx*4]"},
    {"LEA CX,(4)[EBP]", "lea cx,[ebp+0x4]"},
    {"XCHG EAX,EBX", "xchg ebx,eax"},
    {"XCHG ECX,EAX", "xchg ecx,eax"},
    {"XCHG AX,BX", "xchg bx,ax"},
    {"XCHG ECX,EDX", "xchg edx,ecx"},
    {"XCHG AL,BL", "xchg bl,al"},
    {"XCHG [EBX],ECX", "xchg DWORD PTR [ebx],ecx"},
    {"XCHG ECX,[EBX]", "xchg DWORD PTR [ebx],ecx"},
    {"IMUL EAX,EBX", "imul eax,ebx"},
    {"IMUL CX,DX", "imul cx,dx"},
    {"IMUL ECX,(8)[EBP]", "imul ecx,DWORD PTR [ebp+0x8]"},
    // Mnemonics and registers in any case.
    {"mov eax,ebx", "mov eax,ebx"},
    {"Add Ecx , 5", "add ecx,0x5"},
};

// Pairs the assembled table with a copy of its code bytes; the offsets and sizes in the assembly's
// listing are used to cut single instructions out of that copy.
struct Laid {
    opcoder::Assembly assembly;
    std::vector<uint8_t> code;
};

Laid LayOut() {
    std::vector<std::string> lines{";unit"};
    for (const Form& f : kForms) lines.emplace_back(std::string("  ") + f.source);
    lines.emplace_back("  NOP");  // so that the last form has a successor
    Laid l;
    l.assembly = opctest::AssembleLines(lines);
    // The unit count is checked before units[0] is read; with no unit, or more than one, code
    // stays empty.
    if (l.assembly.units.size() == 1) l.code = l.assembly.units[0].code;
    return l;
}

// Checks text and length separately. The instruction objdump finds at a form's offset must read as
// expected, and the following one must start where the listing says the form ends. The second
// check is what catches an encoding whose text is right but whose recorded size is not.
TEST(Encoding, EveryFormDisassemblesToItsSource) {
    HDL_REQUIRE_TOOL("objdump");
    const Laid l = LayOut();
    // The streamed operands are evaluated only when the assertion fails, so errors[0] is not
    // touched after a successful assembly.
    ASSERT_TRUE(l.assembly.ok()) << l.assembly.errors[0].Message() << " line " << l.assembly.errors[0].line;
    const size_t n = std::size(kForms);
    // One entry is expected for each form and one for the closing NOP, while the unit directive
    // adds none. With any other count the loop below would pair forms with the wrong entries.
    ASSERT_EQ(l.assembly.listing.size(), n + 1);
    // Keyed by offset and ordered, which both the exact find and the upper_bound below depend on.
    const auto dis = opctest::Disassemble(l.code);
    for (size_t i = 0; i < n; ++i) {
        const opcoder::ListingEntry& e = l.assembly.listing[i];
        // Ties entry i to row i before anything is compared. It is an ASSERT because a shift here
        // would make each later message name the wrong form.
        ASSERT_EQ(e.line, static_cast<int>(i) + 2);
        const std::vector<uint8_t> bytes(l.code.begin() + e.offset, l.code.begin() + e.offset + e.size);
        auto it = dis.find(e.offset);
        // An instruction must begin at exactly this offset. If an earlier form has a byte too many
        // or too few, objdump may read across the boundary and have no entry here, so the first
        // failing form can be the one after the culprit.
        ASSERT_NE(it, dis.end()) << kForms[i].source << ": objdump has no instruction at 0x" << std::hex << e.offset
                                 << " (" << Hex(bytes) << ")";
        // The expected text has to go through Normalise: the table keeps objdump's upper-case BYTE
        // PTR, while the disassembly map holds lower case, as the "dword ptr" in the LOCK test
        // shows.
        EXPECT_EQ(it->second, opctest::Normalise(kForms[i].disassembly))
            << kForms[i].source << " encoded as " << Hex(bytes);
        // objdump's next instruction starts where ours does: no byte of the
        // following code was taken in, none was left over.
        auto next = dis.upper_bound(e.offset);
        // This holds for the last form too, thanks to the NOP behind it, and it must be known
        // before next is dereferenced.
        ASSERT_NE(next, dis.end());
        // For ADD AL,BL, two bytes long, the next key has to be e.offset + 2. EXPECT lets the loop
        // go on, so one run lists all forms with a wrong length.
        EXPECT_EQ(next->first, e.offset + e.size) << kForms[i].source << " encoded as " << Hex(bytes);
    }
}

// Has GNU as assemble the disassembly column as one source, strips the result to raw bytes and
// walks it beside our own code. Only the forms' bytes are compared, with no offsets from the as
// side, so both streams must stay in step from the first form to the last.
TEST(Encoding, SameBytesAsGnuAs) {
    HDL_REQUIRE_TOOL("as");
    HDL_REQUIRE_TOOL("objcopy");
    const Laid l = LayOut();
    ASSERT_TRUE(l.assembly.ok());
    testsupport::ScratchDir dir;
    // The directive makes as read Intel operand order and registers without a percent sign, which
    // is how objdump's text in the table is written. The code goes into .text because that is the
    // section taken out below.
    std::string src = ".intel_syntax noprefix\n.text\n";
    // The disassembly is used, not the source, because as would not read the source as meant: to
    // objdump, and so in this column, popa is the 32-bit form, whereas the source name POPA means
    // the 16-bit one.
    for (const Form& f : kForms) src += std::string(f.disassembly) + "\n";
    testsupport::WriteFile(dir / "forms.s", src);
    // --32 is needed on a 64-bit host, where as would otherwise assemble for 64-bit mode and
    // reject or encode differently forms such as AAA and INC EAX.
    auto r = testsupport::Run(
        {"as", "--32", "-msyntax=intel", "-mnaked-reg", "-o", (dir / "forms.o").string(), (dir / "forms.s").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Writes the bare contents of .text without object file headers, so byte 0 of forms.bin is the
    // first byte of the first form.
    r = testsupport::Run(
        {"objcopy", "-O", "binary", "-j", ".text", (dir / "forms.o").string(), (dir / "forms.bin").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string gas = testsupport::ReadFile(dir / "forms.bin");
    // Compare form by form while the lengths agree.
    size_t at = 0;
    for (size_t i = 0; i < std::size(kForms); ++i) {
        const opcoder::ListingEntry& e = l.assembly.listing[i];
        const std::vector<uint8_t> ours(l.code.begin() + e.offset, l.code.begin() + e.offset + e.size);
        // Makes sure that as many bytes are left as our form has; the slice taken next would
        // otherwise run past the end of gas.
        ASSERT_LE(at + ours.size(), gas.size()) << kForms[i].source;
        const std::vector<uint8_t> theirs(gas.begin() + static_cast<long>(at),
                                          gas.begin() + static_cast<long>(at + ours.size()));
        // The walk moves on by our length, not by that of as. After one difference in length each
        // later slice would be cut at the wrong place, so the test ends at the first mismatch
        // instead of listing follow-on failures.
        ASSERT_EQ(Hex(ours), Hex(theirs)) << kForms[i].source << " (GNU as: " << kForms[i].disassembly << ")";
        at += ours.size();
    }
    // The bytes from as must be used up exactly. Our code has a closing NOP in addition, but the
    // loop does not reach it and it was not written to forms.s.
    EXPECT_EQ(at, gas.size());
}

// Mended encodings of 32-bit flat code, byte for byte.
TEST(Encoding, ThirtyTwoBitForms) {
    // In 32-bit code the plain opcode works on 32 bits and the 66 prefix selects 16, hence 99 for
    // CDQ and 66 99 for CWD. An immediate or displacement takes the one-byte form only if it fits
    // a signed byte: PUSH 127 is 6A 7F, but 200 would be read back as -56 and so needs 68 C8 00 00
    // 00. ADD EBX and MOV EAX,(n)[EBX] show the same limit.
    const struct {
        // A plain number after a jump is the displacement itself, not a target: JE 100 gives 74
        // 64, since 100 is 0x64, and JMP 0 goes to the instruction behind it. JE 1000 does not fit
        // a signed byte and takes the 0F 84 form. The 67 prefix makes JCXZ test CX where JECXZ
        // tests ECX.
        const char* source;
        // Compared as text with what Hex returns, so the pairs must be upper case with one space
        // between them. Multi-byte values stand low byte first: 70000 is 0x11170 and appears as 70
        // 11 01 00.
        const char* bytes;
    } cases[] = {
        {"CDQ", "99"},
        {"CWD", "66 99"},
        {"CWDE", "98"},
        {"CBW", "66 98"},
        {"MOVSD", "A5"},
        {"MOVSW", "66 A5"},
        {"STOSD", "AB"},
        {"LODSW", "66 AD"},
        {"IRETD", "CF"},
        {"FINIT", "9B DB E3"},
        {"FNINIT", "DB E3"},
        {"ADD AX,1000", "66 05 E8 03"},
        {"ADD EAX,1000", "05 E8 03 00 00"},
        {"ADD EBX,5", "83 C3 05"},
        {"ADD EBX,200", "81 C3 C8 00 00 00"},
        {"PUSH 200", "68 C8 00 00 00"},
        {"PUSH 127", "6A 7F"},
        {"MOV EAX,(200)[EBX]", "8B 83 C8 00 00 00"},
        {"MOV EAX,(127)[EBX]", "8B 43 7F"},
        {"MOV AL,[1000]", "A0 E8 03 00 00"},
        {"MOV EAX,[70000]", "A1 70 11 01 00"},
        {"INT 3", "CC"},
        {"INT 33", "CD 21"},
        {"JE 1000", "0F 84 E8 03 00 00"},
        {"JE 100", "74 64"},
        {"JMP 0", "E9 00 00 00 00"},
        {"LOOP 5", "E2 05"},
        {"JCXZ 1", "67 E3 01"},
        {"JECXZ 1", "E3 01"},
        {"LOCK", "F0"},
        {"FWAIT", "9B"},
        {"WAIT", "9B"},
    };
    // Each case is assembled by itself, so a wrong length in one cannot disturb the next.
    for (const auto& c : cases) EXPECT_EQ(Hex(Bytes(c.source)), c.bytes) << c.source;
}

// Prefix-like rows decode together with the instruction that follows.
TEST(Encoding, PrefixRowsJoinTheNextInstruction) {
    HDL_REQUIRE_TOOL("objdump");
    // LOCK is one byte at offset 0 and ADD [EBX],EAX two more, which puts FWAIT at offset 3 and
    // FXAM at 4. These rows are kept out of kForms because objdump shows each prefix and its
    // successor as one instruction, and the walk there expects one per listing entry.
    const opcoder::Assembly a = opctest::AssembleLines({";unit", "LOCK", "ADD [EBX],EAX", "FWAIT", "FXAM"});
    ASSERT_TRUE(a.ok());
    const auto dis = opctest::Disassemble(a.units[0].code);
    // The single text at offset 0 covers both source lines. Should objdump report nothing at an
    // offset, at throws and the test fails, whereas operator[] would quietly add an empty entry.
    EXPECT_EQ(dis.at(0), "lock add dword ptr [ebx],eax");
    EXPECT_EQ(dis.at(3), "fxam");  // 9B D9 E5: objdump folds the wait into fxam
}

// Jumps and calls to labels behind and ahead, short and near.
TEST(Encoding, JumpsReachTheirLabels) {
    HDL_REQUIRE_TOOL("objdump");
    const std::vector<std::string> lines{
        ";unit",
        "top:",
        "  NOP",
        "  JE top",     // short, backwards
        "  JMP ahead",  // E9, forwards
        "  JNE ahead",  // near Jcc, forwards
        "  LOOP top",
        "  JECXZ close",
        "  JCXZ close",
        "  CALL ahead",
        "  JG top",
        "close:",
        "  db 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90",
        "  db 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90",
        "  db 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90",
        "  db 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90",
        "  JL top",  // more than 128 bytes back: near
        "  JMP top",
        "ahead:",
        "  RET",
    };
    const opcoder::Assembly a = opctest::AssembleLines(lines);
    ASSERT_TRUE(a.ok()) << a.errors[0].Message();
    const auto dis = opctest::Disassemble(a.units[0].code);
    // Lets the checks name a source line and get the offset of its code. Reading a line that has
    // no listing entry yields 0, which is also the offset of top, so a wrong line number can look
    // like a valid target.
    std::map<int, uint32_t> at;  // line -> offset
    for (const auto& e : a.listing) at[e.line] = e.offset;
    // Writes an offset the way objdump prints a jump target, in lower-case hex after 0x. The
    // longest result is ten characters, well within the buffer.
    auto hex = [](uint32_t v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return std::string(buf);
    };
    const std::string toAhead = hex(at[20]);
    const std::string toClose = hex(at[13]);
    // The label top stands before the first instruction, so jumps to it show the target 0x0. JE
    // top lies at offset 1 and ends at 3, which makes its displacement -3.
    EXPECT_EQ(dis.at(at[4]), "je 0x0");
    EXPECT_EQ(dis.at(at[5]), "jmp " + toAhead);
    EXPECT_EQ(dis.at(at[6]), "jne " + toAhead);
    EXPECT_EQ(dis.at(at[7]), "loop 0x0");
    // JECXZ, JCXZ and LOOP exist only with a one-byte displacement. The two jumps to close
    // therefore show that a forward reference can be filled into a single byte as well as into
    // four.
    EXPECT_EQ(dis.at(at[8]), "jecxz " + toClose);
    EXPECT_EQ(dis.at(at[9]), "jcxz " + toClose);
    EXPECT_EQ(dis.at(at[10]), "call " + toAhead);
    EXPECT_EQ(dis.at(at[11]), "jg 0x0");
    EXPECT_EQ(dis.at(at[17]), "jl 0x0");
    EXPECT_EQ(dis.at(at[18]), "jmp 0x0");
    // The text checks above cannot tell a short jump from a near one, because objdump prints both
    // alike; the first opcode byte can. 74 is the short JE, and 0F opens the two-byte opcode of a
    // near conditional jump.
    EXPECT_EQ(a.units[0].code[at[4]], 0x74);   // short form
    // The distance to a label ahead is not known when the jump is encoded, so the long form is
    // expected whatever the distance turns out to be.
    EXPECT_EQ(a.units[0].code[at[6]], 0x0F);   // near form for a label ahead
    EXPECT_EQ(a.units[0].code[at[17]], 0x0F);  // near form beyond -128
}

// The distance to a label ahead counts from the end of the 5-byte JMP.
TEST(Encoding, JmpToLaterLabelIsPatched) {
    // JMP fills offsets 0 to 4 and the two NOPs 5 and 6, so done is at 7. The stored distance is 7
    // - 5 = 2, low byte first: 02 00 00 00.
    const opcoder::Assembly a = opctest::AssembleLines({";unit", "JMP done", "NOP", "NOP", "done:", "RET"});
    ASSERT_TRUE(a.ok());
    // Compares just the first eight bytes, up to and including RET; whatever the code vector holds
    // beyond them does not matter here.
    EXPECT_EQ(Hex({a.units[0].code.begin(), a.units[0].code.begin() + 8}), "E9 02 00 00 00 90 90 C3");
}

// Every reference to a label ahead is patched, not only the first.
TEST(Encoding, EveryForwardReferenceIsPatched) {
    // The jumps start at 0, 6, 12 and 17 and end at 6, 12, 17 and 23, where done lies. The
    // distances are thus 17, 11, 6 and 0, stored as 11, 0B, 06 and 00. The last jump goes to the
    // instruction right behind it and still has the six-byte form, because its label was not yet
    // defined.
    const opcoder::Assembly a =
        opctest::AssembleLines({";unit", "JE done", "JNE done", "JMP done", "JE done", "done:", "RET"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(Hex({a.units[0].code.begin(), a.units[0].code.begin() + 24}),
              "0F 84 11 00 00 00 0F 85 0B 00 00 00 E9 06 00 00 00 0F 84 00 00 00 00 C3");
}

// A label used as an immediate is its distance from the instruction's start,
// whether it is defined before or after.
TEST(Encoding, LabelImmediates) {
    // MOV EAX,back starts at offset 1 and back is at 0, giving -1, or FF FF FF FF. MOV ECX,fwd
    // starts at 6 and fwd is at 11, giving 5. A jump would count from the end of the instruction
    // and store 0 for fwd, so the two calculations must be kept apart.
    const opcoder::Assembly a =
        opctest::AssembleLines({";unit", "back:", "NOP", "MOV EAX,back", "MOV ECX,fwd", "fwd:", "RET"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(Hex({a.units[0].code.begin(), a.units[0].code.begin() + 12}), "90 B8 FF FF FF FF B9 05 00 00 00 C3");
}

}  // namespace
