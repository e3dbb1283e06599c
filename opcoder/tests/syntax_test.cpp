// Source syntax: tokens, labels, db lines, directives, names with numbers,
// and the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers.h"
#include "scanner.h"
#include "tables.h"

namespace {

using opctest::AssembleLines;
using opctest::Bytes;
using opctest::Hex;

TEST(Syntax, TokensOfALine) {
    const auto t = opcoder::ScanLine("  Lab: mov EAX , (8)[ebx][esi*4] 10h 42 ?; rest");
    std::vector<opcoder::Tok> kinds;
    for (const auto& k : t) kinds.push_back(k.kind);
    using opcoder::Tok;
    const std::vector<Tok> expect{
        Tok::kName,   Tok::kColon,    Tok::kMnemonic, Tok::kRegister, Tok::kComma,    Tok::kLParen,   Tok::kNumber,
        Tok::kRParen, Tok::kLBracket, Tok::kRegister, Tok::kRBracket, Tok::kLBracket, Tok::kRegister, Tok::kStar,
        Tok::kNumber, Tok::kRBracket, Tok::kIllegal,  Tok::kNumber,   Tok::kIllegal,  Tok::kComment,  Tok::kEnd};
    EXPECT_EQ(kinds, expect);
    EXPECT_EQ(t[16].text, "10h");
    EXPECT_EQ(t[17].value, 42u);
}

TEST(Syntax, Directives) {
    using opcoder::Tok;
    EXPECT_EQ(opcoder::ScanLine(";UNIT")[0].kind, Tok::kUnit);
    EXPECT_EQ(opcoder::ScanLine(";Src 1 2")[0].kind, Tok::kSource);
    EXPECT_EQ(opcoder::ScanLine(";$i_1_2 4")[0].kind, Tok::kData);
    EXPECT_EQ(opcoder::ScanLine(";$i_1_2 4")[0].text, "i_1_2");
    EXPECT_EQ(opcoder::ScanLine(";units")[0].kind, Tok::kComment);
    EXPECT_EQ(opcoder::ScanLine(";source 1 2")[0].kind, Tok::kComment);
    EXPECT_EQ(opcoder::ScanLine("; unit")[0].kind, Tok::kComment);
}

TEST(Syntax, CaseDoesNotMatterForMnemonicsAndRegisters) {
    EXPECT_EQ(Bytes("mov eax, ebx"), Bytes("MOV EAX,EBX"));
    EXPECT_EQ(Bytes("Mov Eax,dword ptr (8)[Ebx]"), Bytes("MOV EAX,DWORD PTR (8)[EBX]"));
}

TEST(Syntax, Labels) {
    // A label followed by a comment is a label; one followed by code is 1003.
    opcoder::Assembly a = AssembleLines({";unit", "NOP", "here: ; a comment", "JMP here"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(Hex({a.units[0].code.begin() + 1, a.units[0].code.begin() + 6}), "E9 FB FF FF FF");
    // Labels are case-sensitive names.
    a = AssembleLines({";unit", "Here:", "JMP here"});
    EXPECT_EQ(opctest::ErrorList(a), (std::vector<std::pair<int, int>>{{1001, 3}}));
    // A register used as a label is reported and still defined.
    a = AssembleLines({";unit", "ESI:", "JMP ESI"});
    EXPECT_EQ(opctest::ErrorList(a), (std::vector<std::pair<int, int>>{{1002, 2}, {1016, 3}}));
    // The same label in two units: each unit uses its own.
    a = AssembleLines({";unit", "NOP", "l:", "JMP l", ";unit", "JMP l", "l:", "RET"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(Hex({a.units[1].code.begin(), a.units[1].code.begin() + 5}), "E9 00 00 00 00");
}

TEST(Syntax, DbLines) {
    EXPECT_EQ(Hex(Bytes("db 0f 85")), "0F 85");
    EXPECT_EQ(Hex(Bytes("DB 0f, 85 ; comment")), "0F 85");
    EXPECT_EQ(Hex(Bytes("db 1234 ff 12345")), "34 12 FF 45 23 01 00");
    EXPECT_EQ(Hex(Bytes("db AAA")), "AA 0A");  // a mnemonic's text is hex too
}

TEST(Syntax, Operands) {
    // (8) then EBX in brackets: a one-byte displacement.
    EXPECT_EQ(Hex(Bytes("MOV EAX,(8)[EBX]")), "8B 43 08");
    // EBX, then ESI*4 in a second bracket: base, index and scale.
    EXPECT_EQ(Hex(Bytes("MOV EAX,[EBX][ESI*4]")), "8B 04 B3");
    // -1 as an immediate is a four-byte value; 255 fits a byte.
    EXPECT_EQ(Hex(Bytes("MOV ECX,-1")), "B9 FF FF FF FF");
    EXPECT_EQ(Hex(Bytes("MOV CL,255")), "B1 FF");
    // The displacement prefix takes a sign, the bracket a number to add.
    EXPECT_EQ(Hex(Bytes("MOV EAX,(-4)[EBP]")), "8B 45 FC");
    EXPECT_EQ(Hex(Bytes("MOV EAX,(+4)[EBP]")), "8B 45 04");
    EXPECT_EQ(Hex(Bytes("MOV EAX,(4)[16]")), "A1 14 00 00 00");
}

TEST(Syntax, NamesWithNumbers) {
    const struct {
        const char* name;
        int result;
        uint32_t first, second;
    } cases[] = {
        {"c_1050837_VerilogProcessLoop", 1, 1050837, 0},
        {"i_0x4000001_16", 1, 0x4000001, 16},
        {"i_12_0x1F", 1, 12, 0x1F},
        {"xi_4", 1, 4, 0},
        {"i__", 1, 0, 0},
        {"plain", 0, 0, 0},
        {"c_4294967296_x", -1, 0, 0},
        {"i_0x100000000_1", -1, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t a = 7, b = 7;
        EXPECT_EQ(opcoder::NameNumbers(c.name, a, b), c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(a, c.first) << c.name;
            EXPECT_EQ(b, c.second) << c.name;
        }
    }
}

TEST(Syntax, CallTargets) {
    // A name whose first number is no link code is taken as a label.
    opcoder::Assembly a = AssembleLines({";unit", "CALL sub_1", "RET", "sub_1:", "RET"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.units[0].records.size(), 2u);  // header and end: no routine record
    EXPECT_EQ(Hex({a.units[0].code.begin(), a.units[0].code.begin() + 5}), "E8 01 00 00 00");
    // A label defined before the call.
    a = AssembleLines({";unit", "helper:", "RET", "CALL helper"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(Hex({a.units[0].code.begin() + 1, a.units[0].code.begin() + 6}), "E8 FA FF FF FF");
}

TEST(Syntax, Tables) {
    size_t n = 0;
    const opcoder::MnemonicRow* rows = opcoder::MnemonicTable(n);
    ASSERT_EQ(n, 292u);
    int classes[5] = {};
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            EXPECT_LT(std::strcmp(rows[i - 1].name, rows[i].name), 0) << rows[i].name;
        }
        ++classes[rows[i].operandClass];
        EXPECT_EQ(opcoder::FindMnemonic(rows[i].name), &rows[i]);
    }
    EXPECT_EQ(classes[0], 96);
    EXPECT_EQ(classes[1], 129);
    EXPECT_EQ(classes[2], 66);
    EXPECT_EQ(classes[4], 1);
    EXPECT_EQ(opcoder::FindMnemonic("movzx")->opcode, 0x0FB70FB6u);
    EXPECT_EQ(opcoder::FindMnemonic("MOVZ"), nullptr);
    EXPECT_EQ(opcoder::FindRegister("esp")->number, 4);
    EXPECT_EQ(opcoder::FindRegister("ah")->size, 1);
    EXPECT_EQ(opcoder::FindRegister("CS"), nullptr);
}

TEST(Syntax, LineEndsAndBlankLines) {
    const opcoder::Assembly a = opcoder::Assemble(";unit\r\n\r\n  NOP\r\n\tRET");
    ASSERT_TRUE(a.ok());
    ASSERT_EQ(a.listing.size(), 2u);
    EXPECT_EQ(a.listing[0].line, 3);
    EXPECT_EQ(a.listing[1].line, 4);
}

}  // namespace
