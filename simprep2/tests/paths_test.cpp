// The path block and the design variables; source files and line
// breakpoints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena.h"
#include "paths.h"
#include "simprep2/simprep2.h"
#include "sources.h"
#include "state.h"

namespace {

// Reads the list back through E2_GetWorkingPath. An empty string is both a valid element and the
// answer past the end, so the loop stops on one only once i has reached the stored count: for
// C:\a;;C:\b the empty element 1 is kept and index 3 ends the loop.
std::vector<std::string> Folders() {
    std::vector<std::string> f;
    for (int i = 0;; ++i) {
        std::string p = E2_GetWorkingPath(i);
        if (p.empty() && i >= int(e2::Paths().Folders().size())) break;
        f.push_back(p);
    }
    return f;
}

// One block of text as E2_SetMSDosPaths takes it, and the folders expected from it in order, each
// non-empty one closed with a backslash.
struct PathCase {
    const char* block;
    std::vector<std::string> folders;
};

TEST(PathList, FolderLines) {
    const PathCase cases[] = {
        {"PATH = C:\\a;D:\\b\\", {"C:\\a\\", "D:\\b\\"}},
        {"C:\\a;;C:\\b", {"C:\\a\\", "", "C:\\b\\"}},
        {"path=C:\\x;", {"C:\\x\\"}},                  // no empty element after the last ';'
        {"LIB=C:\\x", {"LIB C:\\x\\"}},                // another first word: its delimiter becomes a blank
        {"PATH = /a/b;/c  \r\n", {"/a/b\\", "/c\\"}},  // the line end and trailing blanks go
        {"PATH = a\nPATH = b\n\n", {"a\\", "b\\"}},    // lines accumulate
        {"", {}},
    };
    for (const auto& c : cases) {
        // Definitions add up from call to call, so without this each case would also see the
        // folders of those before it.
        E2_Clear();
        E2_SetMSDosPaths(c.block);
        EXPECT_EQ(Folders(), c.folders) << c.block;
    }
    // An index below zero gives an empty string, not null.
    EXPECT_STREQ(E2_GetWorkingPath(-1), "");
    E2_Clear();
    // Calls accumulate.
    E2_SetMSDosPaths("PATH = a");
    E2_SetMSDosPaths("PATH = b");
    EXPECT_EQ(Folders(), (std::vector<std::string>{"a\\", "b\\"}));
    E2_Clear();
}

TEST(PathList, VariablesAndExpansion) {
    E2_Clear();
    // A name without '=' is still defined, with an empty value; for $work2 the second '=' and the
    // blanks around it are dropped, which leaves "x y".
    E2_SetMSDosPaths("$work = C:\\designs\n$empty\n$SKIP_BUS_PORT_VALUE=true\n$work2 =  = x y\n");
    EXPECT_STREQ(E2_GetEnvVarValue("$WORK"), "C:\\designs");
    EXPECT_STREQ(E2_GetEnvVarValue("$work"), "C:\\designs");
    EXPECT_STREQ(E2_GetEnvVarValue("$EMPTY"), "");
    EXPECT_STREQ(E2_GetEnvVarValue("$WORK2"), "x y");
    EXPECT_STREQ(E2_GetEnvVarValue("$none"), "");
    // Only the leading name is replaced; the separator after it stays as written, backslash or
    // slash.
    EXPECT_STREQ(E2_ConvertToExpandedPath("$Work\\top.txt"), "C:\\designs\\top.txt");
    EXPECT_STREQ(E2_ConvertToExpandedPath("$work/top.txt"), "C:\\designs/top.txt");
    EXPECT_STREQ(E2_ConvertToExpandedPath("$work"), "C:\\designs");
    // A variable that is undefined or empty leaves the text as it was, while text without a
    // variable, or null, gives an empty string. A caller must therefore keep its own path when the
    // result is empty.
    EXPECT_STREQ(E2_ConvertToExpandedPath("$undefined\\a.txt"), "$undefined\\a.txt");
    EXPECT_STREQ(E2_ConvertToExpandedPath("$empty\\a.txt"), "$empty\\a.txt");
    EXPECT_STREQ(E2_ConvertToExpandedPath("plain.txt"), "");
    EXPECT_STREQ(E2_ConvertToExpandedPath(nullptr), "");
    // A later definition replaces the earlier value.
    E2_SetMSDosPaths("$WORK=D:\\other");
    EXPECT_STREQ(E2_GetEnvVarValue("$work"), "D:\\other");
    // The dump puts PATH first, then the variables in upper case and in name order, not in the
    // order of definition.
    EXPECT_STREQ(E2_DumpEnvVars(),
                 "PATH = \n$EMPTY = \n$SKIP_BUS_PORT_VALUE = true\n$WORK = D:\\other\n$WORK2 = x y\n");
    E2_SetMSDosPaths("PATH = p1;p2");
    EXPECT_STREQ(E2_DumpEnvVars(),
                 "PATH = p1\\; p2\\\n$EMPTY = \n$SKIP_BUS_PORT_VALUE = true\n$WORK = D:\\other\n$WORK2 = x y\n");
    E2_Clear();
    EXPECT_STREQ(E2_DumpEnvVars(), "PATH = \n");
}

TEST(Sources, NumbersAndBreakpoints) {
    E2_Clear();
    auto& s = e2::Sources();
    EXPECT_EQ(s.Register("C:\\a.vhd"), 0);
    EXPECT_EQ(s.Register("c:\\b.vhd"), 1);
    EXPECT_EQ(s.Register("C:\\A.VHD"), 0);  // letter case does not count
    EXPECT_EQ(GetSourceFileNumber("c:\\B.vhd"), 1);
    EXPECT_EQ(GetSourceFileNumber("x.vhd"), -1);
    EXPECT_STREQ(E2_GetSource(1), "c:\\b.vhd");
    EXPECT_EQ(E2_GetSource(2), nullptr);  // the count itself
    EXPECT_EQ(E2_GetSource(-1), nullptr);
    // Line instructions of the current file, in any order.
    auto* macros = static_cast<MacroInstr*>(kpe::ModelArena().Allocate(4 * sizeof(MacroInstr)));
    macros[0] = {0xF4D5, 0, 0};
    macros[1] = {0x1AD5, 0, 30};
    macros[2] = {0x1AD5, 0, 10};
    macros[3] = {0x1AD5, 0, 20};
    KP_MemoryStructure ms{};
    ms.w[KP_MemoryStructure::MacroTable] = kpe::Word(macros);
    e2::Module().model = &ms;
    // Line instructions go to the file registered last, which was number 0 until here; the lookups
    // below find them under b.vhd and not under a.vhd.
    s.Register("C:\\B.VHD");  // the current file again
    for (uint32_t i = 1; i <= 3; ++i) s.AddLineInstruction(i);
    s.Finish(macros, 4);
    EXPECT_EQ(E2_GetSourceMI(20, "C:\\B.vhd"), &macros[3]);
    EXPECT_EQ(E2_GetSourceMI(10, "c:\\b.vhd"), &macros[2]);
    EXPECT_EQ(E2_GetSourceMI(30, "c:\\b.vhd"), &macros[1]);
    // The line must match exactly; 15 does not fall back to 10 or 20.
    EXPECT_EQ(E2_GetSourceMI(15, "c:\\b.vhd"), nullptr);
    EXPECT_EQ(E2_GetSourceMI(10, "c:\\a.vhd"), nullptr);
    EXPECT_EQ(E2_IsBreakpoint(20, "c:\\b.vhd"), 0);
    EXPECT_EQ(E2_ToggleBreakpoint(20, "c:\\b.vhd"), 1);
    // A toggle flips both bits at once: 0x1AD5 becomes 0x9ED5.
    EXPECT_EQ(macros[3].code, 0x1AD5u ^ 0x8400u);
    EXPECT_EQ(E2_IsBreakpoint(20, "c:\\b.vhd"), 1);
    EXPECT_EQ(E2_ToggleBreakpoint(20, "c:\\b.vhd"), 1);
    EXPECT_EQ(macros[3].code, 0x1AD5u);  // toggling twice restores the word
    macros[2].code |= 0x0400;            // one of the two bits is enough
    EXPECT_EQ(E2_IsBreakpoint(10, "c:\\b.vhd"), 1);
    EXPECT_EQ(E2_ToggleBreakpoint(11, "c:\\b.vhd"), 0);
    E2_ToggleBreakpoint(30, "c:\\b.vhd");
    // Clearing is not toggling: macros[2] holds only 0x0400 of the two bits, and a toggle would
    // turn 0x1ED5 into 0x9AD5 instead of restoring it.
    E2_ClearAllBreakpoints();
    EXPECT_EQ(macros[1].code, 0x1AD5u);
    EXPECT_EQ(macros[2].code, 0x1AD5u);
    // ms is a local, so the module must let go of its address before the test returns.
    e2::Module().model = nullptr;
    E2_Clear();
    EXPECT_EQ(E2_GetSource(0), nullptr);
    kpe::ModelArena().Free(macros);
}

}  // namespace
