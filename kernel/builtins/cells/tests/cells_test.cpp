// The built-in cell library as the reader sees it: each cell's signals,
// variables and processes at the positions the kernel's routines address,
// with the value sizes those positions must have, and binary code whose
// process code carries the built-in marker with the cell's entry numbers.
#include <elbfetch/elbfetch.h>
#include <fmt/format.h>
#include <librarian/librarian.h>
#include <testsupport/testsupport.h>

#include <algorithm>
#include <map>

#include "cells.h"

namespace {

// What the library test expects of one cell. It does not draw on cells::Table(), so a slip in that
// table shows up as a difference instead of being copied into the expectation.
struct Expect {
    std::string name;
    int number;
    // The order counts: input k is signal 1 + k, its delayed copy is signal 1 + n + k, and process
    // k drives that copy.
    std::vector<std::string> inputs;
};

// The cell table as its rules give it: gates of 2..8, 16 and 32 inputs,
// the buffers, inverter, tri-state buffer, flip-flop and latch, numbered in
// the order of their names.
std::vector<Expect> Cells() {
    // Three gate kinds times nine widths make 27 cells; the six single ones bring the list to the
    // 33 that the library test asserts.
    std::vector<Expect> v;
    for (const char* g : {"AND", "OR", "XOR"})
        for (int n : {2, 3, 4, 5, 6, 7, 8, 16, 32}) {
            Expect e{fmt::format("X_{}{}", g, n), 0, {}};
            for (int i = 0; i < n; ++i) e.inputs.push_back(fmt::format("I{}", i));
            v.push_back(e);
        }
    v.push_back({"X_BUF", 0, {"I"}});
    v.push_back({"X_BUF_ALT", 0, {"I"}});
    v.push_back({"X_INV", 0, {"I"}});
    v.push_back({"X_TRI", 0, {"I", "CTL"}});
    v.push_back({"X_FF", 0, {"I", "CLK", "CE", "RST", "SET"}});
    v.push_back({"X_LATCH", 0, {"I", "CLK", "RST", "SET"}});
    // The sort compares characters, not widths: X_AND16 gets 0, X_AND2 gets 1, X_AND3 gets 2,
    // X_AND32 gets 3 and X_AND4 gets 4. A new cell shifts the number of each cell sorted after it,
    // and so the markers expected in their code.
    std::sort(v.begin(), v.end(), [](const Expect& a, const Expect& b) { return a.name < b.name; });
    for (size_t i = 0; i < v.size(); ++i) v[i].number = static_cast<int>(i);
    return v;
}

// Value words of a type as the records describe it.
class Sizes {
public:
    // A global type index counts through the packages in chain order, and through each package's
    // types in their own order, so the list must be filled the same way.
    Sizes() {
        // Global type index -> the package handle and its local index.
        for (ELB_Handle p = ELB_GetELBPackage(nullptr); p; p = ELB_GetELBPackage(p)) {
            int32_t n = 0;
            ELB_GetTypes(p, &n);
            for (int32_t i = 0; i < n; ++i) global_.push_back({p, i});
        }
    }
    // Words of the type `ref` of unit `u` (-1 when open).
    int Words(ELB_Handle u, int32_t ref) {
        // A negative reference points into the unit's table of external types. Clearing the
        // ELB_EXTERNAL_REF bit leaves the row, which holds the global index; global_ turns that
        // into a package and a local index, and the second call reads the package's own types.
        if (ref < 0) {
            int32_t n = 0;
            ER_ExtObject* x = ELB_GetExtTypes(u, &n);
            uint32_t e = static_cast<uint32_t>(ref) & ~ELB_EXTERNAL_REF;
            // No expectation uses -100, so a reference outside the table fails the size check
            // instead of reading past the end.
            if (e >= static_cast<uint32_t>(n)) return -100;
            auto [p, local] = global_.at(static_cast<size_t>(x[e].global));
            return Words(p, local);
        }
        int32_t n = 0;
        ER_Type* t = &ELB_GetTypes(u, &n)[ref];
        switch (t->kind) {
        case 1:
        case 8:
        case 16:
        case 128: return 2;
        case 2:
        case 4:
        case 256: return 1;
        case 32: {
            // An array takes its element's words times the length of each dimension: with one-word
            // elements, 3 downto 0 gives 3 - 0 + 1 = 4. Flag bit 0 selects the ascending form of
            // the length; bit 2 marks an open dimension, which ends the count with -1.
            int words = Words(u, t->elementType);
            for (int32_t d = 0; d < t->constraintCount; ++d) {
                const ER_Range& r = t->constraint[d];
                if (r.flags & 4) return -1;
                words *= static_cast<int>((r.flags & 1) ? r.right - r.left + 1 : r.left - r.right + 1);
            }
            return words;
        }
        case 64: {
            int words = 0;
            for (int32_t m = 0; m < t->members->count; ++m) words += Words(u, t->members->entries[m].type);
            return words;
        }
        }
        return -100;
    }

private:
    std::vector<std::pair<ELB_Handle, int32_t>> global_;
};

std::string Name(ELB_Handle u, int32_t kind, int32_t i) {
    const char *path, *name;
    int32_t line;
    // A failed lookup gives "?", which matches no expected name, and name is then not read while
    // unset.
    return ELB_GetCodePath(u, kind, &path, &line, &name, i) ? name : "?";
}

class CellLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(libs_.LoadStandardLibraries(&error)) << error;
    }
    // An ASSERT leaves a test body at once, before any reset of its own, so the design is cleared
    // here too, and before libs_, which it was loaded through, is destroyed.
    void TearDown() override { elbfetch::SetCurrentDesign(nullptr); }
    librarian::Librarian libs_;
};

TEST_F(CellLibrary, EveryCellHasItsObjectsWhereTheRoutinesLook) {
    std::vector<Expect> all = Cells();
    ASSERT_EQ(all.size(), 33u);
    for (const Expect& c : all) {
        SCOPED_TRACE(c.name);
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs_, "simprim", c.name));
        ELB_Handle u = ELB_GetELBFile(nullptr);
        const int n = static_cast<int>(c.inputs.size());
        // Signals: the output, the inputs, the delayed inputs.
        int32_t ns = 0;
        ER_Signal* sig = ELB_GetSignals(u, &ns);
        // With n inputs, O is 0, the inputs are 1 to n and the delayed ones n + 1 to 2n. For
        // X_TRI, positions 0 to 4 are O, I, CTL, I_ipd and CTL_ipd. The count is an ASSERT because
        // sig is indexed up to 2n below.
        ASSERT_EQ(ns, 1 + 2 * n);
        EXPECT_EQ(Name(u, ELB_TOKEN_SIGNAL, 0), "O");
        EXPECT_TRUE(sig[0].flags & ELB_SIG_OUT);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(Name(u, ELB_TOKEN_SIGNAL, 1 + k), c.inputs[static_cast<size_t>(k)]);
            EXPECT_TRUE(sig[1 + k].flags & ELB_SIG_PORT_IN);
            EXPECT_EQ(Name(u, ELB_TOKEN_SIGNAL, 1 + n + k), c.inputs[static_cast<size_t>(k)] + "_ipd");
            EXPECT_EQ(sig[1 + n + k].flags & (ELB_SIG_PORT_IN | ELB_SIG_OUT), 0u);
        }
        // Variables: the four common ones, then the cell's own.
        Sizes sizes;
        int32_t nv = 0;
        ER_Variable* var = ELB_GetVariables(u, &nv);
        auto words = [&](int p) { return sizes.Words(u, var[p].type); };
        EXPECT_EQ(Name(u, ELB_TOKEN_VARIABLE, 0), "TimingChecksOn");
        EXPECT_EQ(Name(u, ELB_TOKEN_VARIABLE, 1), "InstancePath");
        EXPECT_EQ(Name(u, ELB_TOKEN_VARIABLE, 2), "Xon");
        EXPECT_EQ(Name(u, ELB_TOKEN_VARIABLE, 3), "MsgOn");
        for (int p : {0, 2, 3}) EXPECT_EQ(words(p), 1) << p;
        EXPECT_EQ(words(1), -1);  // a string: its length is its value's
        if (c.name == "X_FF") {
            ASSERT_EQ(nv, 49);
            // Positions 2 to 48 as one block of words from XOn on.
            const std::map<int, int> offsets = {
                {2, 0},    {3, 1},    {4, 2},    {5, 6},    {6, 10},   {7, 14},   {8, 16},   {9, 18},
                {10, 20},  {11, 22},  {12, 24},  {13, 26},  {14, 28},  {15, 30},  {16, 32},  {17, 34},
                {18, 36},  {19, 38},  {20, 40},  {21, 42},  {22, 44},  {23, 46},  {24, 50},  {25, 54},
                {26, 58},  {27, 62},  {28, 66},  {29, 67},  {30, 84},  {31, 85},  {32, 102}, {33, 103},
                {34, 120}, {35, 121}, {36, 138}, {37, 139}, {38, 145}, {39, 146}, {40, 152}, {41, 153},
                {42, 159}, {43, 160}, {44, 167}, {45, 168}, {46, 169}, {47, 170}, {48, 171}};
            int at = 0;
            for (int p = 2; p <= 48; ++p) {
                // Here at is the sum of the sizes before p, so a wrong size shows at the next
                // position. Position 4 starts at 2 and must take 4 words, as position 5 starts at
                // 6. The last size has no successor, hence the total after the loop: 177 - 171 =
                // 6.
                EXPECT_EQ(at, offsets.at(p)) << "position " << p;
                at += words(p);
            }
            EXPECT_EQ(at, 177);  // the glitch record is six words
        } else if (c.name == "X_LATCH") {
            ASSERT_EQ(nv, 41);
            for (int p = 4; p <= 7; ++p) EXPECT_EQ(words(p), 4) << p;    // path delays
            for (int p = 8; p <= 19; ++p) EXPECT_EQ(words(p), 2) << p;   // checks and pulse widths
            for (int p = 20; p <= 23; ++p) EXPECT_EQ(words(p), 4) << p;  // wire delays
            for (int p : {24, 26, 28, 30, 32, 34, 36, 38, 39}) EXPECT_EQ(words(p), 1) << p;
            for (int p : {25, 27, 29}) EXPECT_EQ(words(p), 17) << p;  // timing records
            for (int p : {31, 33, 35}) EXPECT_EQ(words(p), 6) << p;   // period records
            EXPECT_EQ(words(37), 4);                                  // PreviousDataIn
            EXPECT_EQ(words(40), 6);                                  // glitch record
            EXPECT_EQ(Name(u, ELB_TOKEN_VARIABLE, 39), "O_zd");
        } else {
            // Four common variables, two delays per input and three more. X_TRI has 11: path
            // delays at 4 and 5, wire delays at 6 and 7, the computed output at 9 and the glitch
            // record at 10.
            ASSERT_EQ(nv, 7 + 2 * n);
            for (int j = 0; j < n; ++j) {
                int expect = c.name == "X_TRI" && j == 1 ? 12 : 4;  // the enable's delay is a 01Z delay
                EXPECT_EQ(words(4 + j), expect) << "path delay " << j;
                EXPECT_EQ(words(4 + n + j), 4) << "wire delay " << j;
                EXPECT_EQ(Name(u, ELB_TOKEN_VARIABLE, 4 + n + j), "tipd_" + c.inputs[static_cast<size_t>(j)]);
            }
            EXPECT_EQ(words(5 + 2 * n), 1);  // the computed output
            EXPECT_EQ(words(6 + 2 * n), 6);  // its glitch record
        }
        // Processes: one wire delay per input, then the cell's behaviour.
        int32_t np = 0;
        ER_Process* p = ELB_GetProcess(u, &np);
        // Process k carries input 1 + k to its delayed copy 1 + n + k; the last process waits for
        // the delayed copies alone and drives O. For X_TRI the signals go 1 to 3, 2 to 4, then 3
        // and 4 to 0.
        ASSERT_EQ(np, n + 1);
        for (int k = 0; k <= n; ++k) {
            EXPECT_EQ(p[k].codeIndex, k);
            EXPECT_EQ(p[k].flags, ELB_PROC_ORDINARY);
            if (k < n) {
                ASSERT_EQ(p[k].waits.count, 1);
                EXPECT_EQ(p[k].waits.entries[0].reference, 1 + k);
                ASSERT_EQ(p[k].assigned.count, 1);
                EXPECT_EQ(p[k].assigned.entries[0].reference, 1 + n + k);
            } else {
                ASSERT_EQ(p[k].waits.count, n);
                for (int j = 0; j < n; ++j) EXPECT_EQ(p[k].waits.entries[j].reference, 1 + n + j);
                ASSERT_EQ(p[k].assigned.count, 1);
                EXPECT_EQ(p[k].assigned.entries[0].reference, 0);
            }
        }
        // The binary code: three records per process, the marker third.
        ER_ModelTable* m = ELB_GetModel(u);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::string(m->key), "simprim");
        ASSERT_EQ(m->blockCount, n + 1);
        std::filesystem::path file;
        uint32_t offset = 1;
        ASSERT_TRUE(libs_.GetBinaryFile(m->key, m->name, m->second, &file, &offset));
        std::vector<uint32_t> blockSizes, code;
        std::string error;
        ASSERT_TRUE(librarian::ReadCode(file, offset, static_cast<uint32_t>(m->blockCount), &blockSizes, &code, &error))
            << error;
        for (int k = 0; k <= n; ++k) {
            EXPECT_EQ(blockSizes[static_cast<size_t>(k)], 3u);
            // A block is three records of three words, so block k starts at word 9k. The marker
            // record starts at b[6], and its second word is the entry number.
            const uint32_t* b = &code[static_cast<size_t>(k) * 9];
            EXPECT_EQ(b[0], 0xF4D5u);
            EXPECT_EQ(b[6], 0x130D5u);
            // X_TRI is cell 23, so its processes carry 2300, 2301 and 2302. The widest gates have
            // 33 processes, so their numbers stay inside the cell's own hundred.
            EXPECT_EQ(b[7], static_cast<uint32_t>(100 * c.number + k));
        }
        elbfetch::SetCurrentDesign(nullptr);
    }
}

TEST_F(CellLibrary, OpenControlInputsOfTheSequentialCellsAreInactive) {
    for (const char* cell : {"X_FF", "X_LATCH"}) {
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs_, "simprim", cell));
        ELB_Handle u = ELB_GetELBFile(nullptr);
        int32_t n = 0;
        ER_Signal* s = ELB_GetSignals(u, &n);
        for (int32_t i = 0; i < n; ++i) {
            std::string name = Name(u, ELB_TOKEN_SIGNAL, i);
            char want = name == "CE" ? 3 : (name == "RST" || name == "SET") ? 2 : -1;  // '1' and '0'
            // The full name is compared, so CE_ipd and the other delayed signals belong here and
            // must have no initial value. X_LATCH has no CE and is checked for RST and SET alone.
            if (want < 0) {
                EXPECT_EQ(s[i].value, nullptr) << cell << " " << name;
                continue;
            }
            ASSERT_NE(s[i].value, nullptr) << cell << " " << name;
            EXPECT_EQ(static_cast<ER_AggregateItem*>(s[i].value->items)->literal->lo, static_cast<uint32_t>(want));
        }
    }
}

// The Verilog files of the yosys flow are the ones the table makes.
TEST(CellVerilog, ExamplesMatchTheTable) {
    // The texts are compared whole, so a change to the cell table or to the Verilog generator
    // needs both example files written anew.
    EXPECT_EQ(testsupport::ReadFile(testsupport::SourcePath("examples/yosys/simprim_cells.v")),
              cells::VerilogBlackboxes());
    EXPECT_EQ(testsupport::ReadFile(testsupport::SourcePath("examples/yosys/simprim_models.v")),
              cells::VerilogModels());
}

}  // namespace

namespace {

// The flow's mapping and the cells' meaning agree: a design simulated by
// iverilog as written and as yosys maps it onto the cells (with the cells'
// Verilog models) gives the same outputs for the same random inputs.
struct FlowCase {
    // The name in top also names the mapped netlist's file. The bench may use only the ports of
    // top, since it drives both the source and the mapped design.
    std::string top, source, bench;
};

TEST(CellVerilog, MappedNetlistsSimulateLikeTheirSource) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("iverilog");
    HDL_REQUIRE_TOOL("vvp");
    // The seeds are fixed, so both runs of a bench draw the same stimuli. Neither bench calls
    // $finish: a run ends when its loop is done and no event is left.
    const std::vector<FlowCase> cases = {
        {"counter", "examples/yosys/src/counter.v",
         "module tb;\n"
         "  reg clk = 0, rst = 1, en = 0, load = 0, aclr = 1, g = 0, oe = 0; reg [3:0] d = 0;\n"
         "  wire [3:0] q, r; wire l, t; integer i, seed = 7;\n"
         "  counter dut(.clk(clk), .rst(rst), .en(en), .load(load), .d(d), .aclr(aclr), .g(g), .oe(oe), .q(q), .r(r), "
         ".l(l), .t(t));\n"
         "  initial begin\n"
         "    #1 clk = 1; #1 clk = 0; rst = 0; aclr = 0; g = 1; #1 g = 0;\n"
         "    for (i = 0; i < 300; i = i + 1) begin\n"
         "      {en, load, g, oe} = $random(seed); d = $random(seed); aclr = ($random(seed) % 16) == 0; rst = "
         "($random(seed) % 32) == 0;\n"
         "      #1 clk = 1; #1 clk = 0; #1 $display(\"%0d %b %b %b %b\", i, q, r, l, t);\n"
         "    end\n"
         "  end\n"
         "endmodule\n"},
        {"alu", "examples/yosys/src/alu.v",
         "module tb;\n"
         "  reg clk = 0, sub = 0; reg [3:0] x = 0, y = 0; wire [3:0] r; wire carry; integer i, seed = 3;\n"
         "  alu dut(.clk(clk), .sub(sub), .x(x), .y(y), .r(r), .carry(carry));\n"
         "  initial for (i = 0; i < 300; i = i + 1) begin\n"
         "    {sub, x, y} = $random(seed); #1 clk = 1; #1 clk = 0; #1 $display(\"%0d %b %b\", i, r, carry);\n"
         "  end\n"
         "endmodule\n"},
    };
    testsupport::ScratchDir dir;
    const std::filesystem::path flow = testsupport::SourcePath("examples/yosys");
    for (const FlowCase& c : cases) {
        std::string src = testsupport::SourcePath(c.source).string();
        std::string mapped = (dir / (c.top + "_mapped.v")).string();
        // Run in the flow directory, because simprim.ys is a relative name. proc comes before
        // tribuf, which looks for the multiplexers with a z input that proc makes. -noabc leaves
        // yosys's own simple gates for the script to map.
        auto y = testsupport::Run({"yosys", "-q", "-p",
                                   "read_verilog " + src + "; hierarchy -top " + c.top + "; proc; tribuf; synth -top " +
                                       c.top + " -noabc; script simprim.ys; write_verilog -noattr " + mapped},
                                  flow);
        ASSERT_EQ(y.exitCode, 0) << y.err;
        testsupport::WriteFile(dir / "tb.v", c.bench);
        // Both calls write the same simulation file, so they must run one after the other.
        // GoogleTest's ASSERT macros do not work in a function that returns a value, hence EXPECT.
        auto sim = [&](const std::vector<std::string>& files) {
            std::vector<std::string> argv{"iverilog", "-o", (dir / "sim").string(), (dir / "tb.v").string()};
            argv.insert(argv.end(), files.begin(), files.end());
            auto r = testsupport::Run(argv);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            auto v = testsupport::Run({"vvp", "-n", (dir / "sim").string()});
            EXPECT_EQ(v.exitCode, 0) << v.err;
            return v.out;
        };
        std::string want = sim({src});
        std::string got = sim({mapped, (flow / "simprim_models.v").string()});
        // Two empty outputs would compare equal, so a minimum length is asked for. The alu bench
        // prints 300 lines of 9 to 11 characters, 3190 in all.
        EXPECT_GT(want.size(), 1000u) << c.top;
        // This compares text, so an x or z printed by %b has to match as well.
        EXPECT_EQ(got, want) << c.top;
    }
}

}  // namespace
