// Relocation of compiled code, on code tables assembled by opcoder: the
// relocated link records against a golden listing, the machine code under
// the byte sums checked unchanged with objdump, and a byte sum that differs
// by one failing with its message.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <journal/journal.h>
#include <opcoder/opcoder.h>
#include <testsupport/testsupport.h>

#include <cstring>
#include <string>
#include <vector>

#include "access.h"
#include "heaps.h"
#include "e2model.h"
#include "simprep2/chain.h"

namespace {

using namespace e2;

// The code table of an assembled file, loaded into a model's macro table
// and described by one unit record.
class Relocation : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text = testsupport::ReadFile(testsupport::SourcePath("simprep2/tests/data/relocate.asm"));
        asmResult = opcoder::Assemble(text);
        ASSERT_TRUE(asmResult.ok());
        const auto& img = asmResult.image;
        uint32_t blocks = uint32_t(asmResult.units.size());
        sizes.resize(blocks);
        std::memcpy(sizes.data(), img.data(), 4 * blocks);
        uint32_t total = 0;
        for (uint32_t s : sizes) total += s;
        ASSERT_EQ(img.size(), 4 * blocks + 12 * size_t(total));
        m.macros.Init(total);
        std::memcpy(m.macros.Take(total), img.data() + 4 * blocks, 12 * size_t(total));
        starts.resize(blocks);
        for (uint32_t b = 0, at = 0; b < blocks; at += sizes[b++]) starts[b] = at;
        table = ER_ModelTable{0, "work", "top", "rtl", int32_t(blocks), total, sizes.data(), starts.data()};
        UnitRecord u;
        u.model = &table;
        u.desc.level = 1;
        u.lists[kSignals] = {nullptr, 5, 0, 5};
        u.lists[kVariables] = {nullptr, 3, 0, 3};
        u.subprogramTableBase = 7;
        m.Units().records.assign(1, u);
        ModelTestAccess::Unit(m) = &m.Units().records[0];
        int32_t* bases = ModelTestAccess::Bases(m);
        bases[C_E2_Model::kSignalsBase] = 100;
        bases[C_E2_Model::kVariablesBase] = 200;
        ModelTestAccess::SourcePair(m)[0] = 4;
        ModelTestAccess::SourcePair(m)[1] = 9;
        original.assign(m.macros.Data(), m.macros.Data() + total);
    }

    std::string Listing() const {
        std::string s;
        for (uint32_t b = 0; b < starts.size(); ++b) {
            s += fmt::format("block {}\n", b);
            for (uint32_t j = starts[b]; j < starts[b] + sizes[b]; ++j) {
                const MacroInstr& x = m.macros.Data()[j];
                const MacroInstr& o = original[j];
                s += fmt::format("  {:3} {:08X} {:08X} {:08X}{}\n", j, x.code, x.arg1, x.arg2,
                                 (x.code != o.code || x.arg1 != o.arg1 || x.arg2 != o.arg2)
                                     ? fmt::format("   was {:08X} {:08X} {:08X}", o.code, o.arg1, o.arg2)
                                     : "");
            }
        }
        return s;
    }
    // The machine code of a unit: the records after its byte-sum record.
    std::vector<uint8_t> Code(uint32_t block) const {
        const MacroInstr* x = m.macros.Data() + starts[block];
        uint32_t at = 0;
        while (at < sizes[block] && x[at].code != 0xF6D5) ++at;
        std::vector<uint8_t> bytes(12 * size_t(sizes[block] - at - 1));
        std::memcpy(bytes.data(), x + at + 1, bytes.size());
        return bytes;
    }

    opcoder::Assembly asmResult;
    C_E2_Model m;
    ER_ModelTable table{};
    std::vector<uint32_t> sizes, starts;
    std::vector<MacroInstr> original;
    journal::CaptureSink sink;
    journal::ScopedSink scoped{&sink};
};

TEST_F(Relocation, PackageAndDesignUnitGoldens) {
    ASSERT_EQ(m.RelocateCode(&table, true), 1);
    std::string out = "package:\n" + Listing() + fmt::format("entry index {}\n", m.EntryIndex());
    // The same code in a design unit: its local references become scope
    // references (level 1 in bits 26 to 31).
    std::memcpy(m.macros.Data(), original.data(), original.size() * sizeof(MacroInstr));
    ASSERT_EQ(m.RelocateCode(&table, false), 1);
    out += "design unit:\n" + Listing() + fmt::format("entry index {}\n", m.EntryIndex());
    testsupport::ExpectGolden(testsupport::SourcePath("simprep2/tests/golden/relocate.golden"), out);
    // The unit's code entry is its first instruction.
    EXPECT_EQ(globalEntry, 0);
}

TEST_F(Relocation, MachineCodeStaysAsAssembled) {
    HDL_REQUIRE_TOOL("objdump");
    ASSERT_EQ(m.RelocateCode(&table, false), 1);
    for (uint32_t b = 0; b < 2; ++b) EXPECT_EQ(Code(b), asmResult.units[b].code) << b;
    testsupport::ScratchDir dir;
    auto disassemble = [&](uint32_t block) {
        std::vector<uint8_t> c = Code(block);
        testsupport::WriteFile(dir / "code.bin", std::string(c.begin(), c.end()));
        auto r =
            testsupport::Run({"objdump", "-D", "-b", "binary", "-m", "i386", "-M", "intel", "code.bin"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    std::string u0 = disassemble(0), u1 = disassemble(1);
    // The bytes that look like a link record are the instruction AAD (D5 D4)
    // and what follows; then the unit's own instructions.
    EXPECT_NE(u0.find("aad"), std::string::npos) << u0;
    EXPECT_NE(u0.find("mov    eax,0x5"), std::string::npos) << u0;
    EXPECT_NE(u0.find("add    eax,ebx"), std::string::npos) << u0;
    EXPECT_NE(u0.find("call"), std::string::npos) << u0;
    EXPECT_NE(u0.find("ret"), std::string::npos) << u0;
    EXPECT_NE(u1.find("mov    ecx,0x1"), std::string::npos) << u1;
    EXPECT_NE(u1.find("ret"), std::string::npos) << u1;
}

TEST_F(Relocation, ByteSumOffByOneFails) {
    // One code byte of the second unit changed: its sum differs by one.
    MacroInstr* x = m.macros.Data() + starts[1];
    uint32_t end = 0;
    while (x[end].code != 0xF6D5) ++end;
    reinterpret_cast<uint8_t*>(x + end + 1)[1] += 1;
    EXPECT_EQ(m.RelocateCode(&table, false), 0);
    ASSERT_FALSE(sink.Entries().empty());
    EXPECT_EQ(sink.Entries().back().identifier, "SIMPREP2_0030");
    EXPECT_EQ(sink.Entries().back().text, "Error while reading binary code for unit \"top\".");
}

TEST_F(Relocation, InstructionsOutsideTheTableAreInternalErrors) {
    starts[1] = m.macros.Count();  // a code entry beyond the macro table
    try {
        m.RelocateCode(&table, true);
        FAIL() << "no error";
    } catch (const C_InternalError& e) {
        EXPECT_EQ(e.source, "E2_Alloc");
        EXPECT_EQ(e.line, 310);
    }
    starts[1] = m.macros.Count() - 1;  // a code entry that runs past it
    EXPECT_THROW(m.RelocateCode(&table, true), C_InternalError);
}

// Hand-made instructions for the operations that carry references in other
// operands.
TEST(RelocationOperands, SubprogramSourceAndSpans) {
    C_E2_Model m;
    const std::vector<MacroInstr> code = {
        {0xF5D5, 0, 0},            // sets the entry pending
        {0xF4D5, 99, 0},           // operand 1 := the unit's code entry; the entry
        {0xDAD5, 0, 2},            // subprogram reference in operand 2: + base 7
        {0xDCD5, 0x4000001, 0},    // external subprogram 1 in operand 1
        {0x140D5, 0, 0xFFFFFFFF},  // none stays none
        {0xDAD5, 0, 0x10000200},   // a built-in stays as it is
        {0xF8D5, 0, 0x8300001},    // object reference in operand 2
        {0xF9D5, 1, 0},            // source 1 := the second of the pair
        {0x121D5, 0, 3},           // spans three entries; cells from word 3
        {5, 6, 0},                 //   next entry: subprogram 5, first cell at word 6
        {1002, 0, 0x8300000},      //   cell {1002, no next, an object reference}
        {0x13FD5, 0, 0},           // spans 3 + ceil(4 / 3) = 5 entries
        {0xFFFFFFFF, 0, 0},        //   no subprogram
        {1, 2, 3},                 //   four non-zero words ...
        {4, 0, 0},                 //   ... then zero
        {0xD4D5, 0x8300003, 0},    //   inside the span: not an instruction
        {0xD5D5, 0x8300004, 0},    // object reference in operand 1
    };
    m.macros.Init(uint32_t(code.size()));
    std::memcpy(m.macros.Take(uint32_t(code.size())), code.data(), code.size() * sizeof(MacroInstr));
    uint32_t size = uint32_t(code.size()), start = 0;
    ER_ModelTable t{0, "work", "u", "", 1, size, &size, &start};
    ER_ExtObject ext[2] = {{40}, {41}};
    UnitRecord u;
    u.model = &t;
    u.desc.level = 1;
    u.lists[kSignals] = {nullptr, 10, 0, 10};
    u.subprogramTableBase = 7;
    u.extSubprograms = ext;
    u.extSubprogramCount = 2;
    m.Units().records.assign(1, u);
    ModelTestAccess::Unit(m) = &m.Units().records[0];
    ModelTestAccess::Bases(m)[C_E2_Model::kSignalsBase] = 100;
    ModelTestAccess::SourcePair(m)[0] = 4;
    ModelTestAccess::SourcePair(m)[1] = 9;
    ASSERT_EQ(m.RelocateCode(&t, true), 1);
    const MacroInstr* x = m.macros.Data();
    EXPECT_EQ(x[1].arg1, 0u);  // globalEntry = the first instruction
    EXPECT_EQ(m.EntryIndex(), 1);
    EXPECT_EQ(x[2].arg2, 9u);
    EXPECT_EQ(x[3].arg1, 41u);
    EXPECT_EQ(x[4].arg2, 0xFFFFFFFFu);
    EXPECT_EQ(x[5].arg2, 0x10000200u);
    EXPECT_EQ(x[6].arg2, 0x300000u + 101);
    EXPECT_EQ(x[7].arg1, 9u);
    EXPECT_EQ(x[9].code, 12u);
    EXPECT_EQ(x[10].arg2, 0x300000u + 100);
    EXPECT_EQ(x[12].code, 0xFFFFFFFFu);
    EXPECT_EQ(x[15].arg1, 0x8300003u);  // inside the span, unchanged
    EXPECT_EQ(x[16].arg1, 0x300000u + 104);
}

}  // namespace
