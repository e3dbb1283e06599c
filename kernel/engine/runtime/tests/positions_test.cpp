// Source positions of code addresses and the texts of 'PATH_NAME and
// 'INSTANCE_NAME.
#include <gtest/gtest.h>

#include <cstring>

#include "context.h"
#include "helpers.h"
#include "runtime/heap.h"
#include "runtime/positions.h"
#include "testing/standin.h"

using namespace kpe;

namespace {
class Positions : public ::testing::Test {
protected:
    void TearDown() override { KP_ReleaseLinkRecords(); }
};
}  // namespace

TEST_F(Positions, ExactSiteOrTheNearestBelow) {
    rtt::FakeDesign d;
    d.sources[2] = "/src/a.vhd";
    KP_AddPositionRecord(0x40000100, 2, 10);
    KP_AddPositionRecord(0x40000200, 2, 11);
    KP_AddPositionRecord(0x40000100, 2, 99);  // a site keeps its first record
    struct Case {
        uint32_t address, line;
    } cases[] = {{0x40000100, 10},
                 {0x40000101, 10},
                 {0x400001FF, 10},
                 {0x40000200, 11},
                 {0x40009999, 11},
                 {0x400000FF, 0},
                 {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(KP_FindSourceLineByAddress(c.address), c.line) << std::hex << c.address;
    EXPECT_STREQ(KP_FindSourceFileByAddress(0x40000150), "/src/a.vhd");
    EXPECT_EQ(KP_FindSourceFileByAddress(0x10), nullptr);
    std::string f;
    uint32_t line = 0;
    EXPECT_TRUE(KP_GetSourceLineOf(&line, 0x40000201));
    EXPECT_EQ(line, 11u);
    EXPECT_TRUE(KP_GetSourceFileOf(f, 0x40000201));
    EXPECT_EQ(f, "/src/a.vhd");
    EXPECT_FALSE(KP_GetSourceFileOf(f, 0x400000FF));
}

TEST_F(Positions, SitesAboveTwoGigabytesAreFound) {
    KP_AddPositionRecord(0x90000000u, 1, 5);
    EXPECT_EQ(KP_FindSourceLineByAddress(0x90000010u), 5u);
}

TEST_F(Positions, AProcessStoppedAtAStatementAnswersThatStatement) {
    // A statement site: cmp byte [flag], 0; je +6; call [hook] (15 bytes).
    auto* code = static_cast<uint8_t*>(RuntimeHeap().Allocate(64));
    const uint8_t site[15] = {0x80, 0x3D, 0, 0, 0, 0, 0x00, 0x74, 0x06, 0xFF, 0x15, 0, 0, 0, 0};
    std::memcpy(code, site, 15);
    std::memcpy(code + 15, site, 15);
    uint32_t first = WordOf(code), second = WordOf(code + 15);
    // The model first: the linker records the sites of a built model, and a
    // model's release forgets them.
    standin::ModelBuilder b;
    b.AddCodeProcess("p");
    b.Build();
    KP_AddPositionRecord(first, 1, 7);
    KP_AddPositionRecord(second, 1, 8);
    // Stopped by a hook at the second statement: the resume address is the
    // site's end, which is the start of... nothing known; one byte back it
    // lies inside the second site.
    EXPECT_TRUE(KP_IsStatementHookReturn(second + 15));
    EXPECT_FALSE(KP_IsStatementHookReturn(second + 14));
    engine.tables.processes[0].resume.resumeAddress = second + 15;
    EXPECT_EQ(KP_GetProcessSourceLine(0), 8u);
    // The first statement's hook return is the second statement's start: the
    // process answers the first statement, where it stopped.
    engine.tables.processes[0].resume.resumeAddress = first + 15;
    EXPECT_EQ(KP_GetProcessSourceLine(0), 7u);
    EXPECT_EQ(KP_GetProcessSourceLine(5), 0u);  // no such process
    standin::ReleaseModel();
    RuntimeHeap().Free(code);
}

TEST(HierarchyNames, DropLevels) {
    struct Case {
        const char* text;
        uint32_t levels;
        const char* want;
    } cases[] = {
        {":top:u1:p1:", 1, ":top:u1:p1"}, {":top:u1:p1", 1, ":top:u1"},
        {":top:u1:p1", 2, ":top"},        {":top:u1:p1", 9, ""},
        {":top:u1:p1", 0, ":top:u1:p1"},  {":top:\\A:B\\", 1, ":top"},
        {":top:\\A\\\\B\\:x", 2, ":top"}, {"", 3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DropHierarchyLevels(c.text, c.levels), c.want) << c.text << " " << c.levels;
}

TEST(HierarchyNames, LowerCaseOutsideExtendedIdentifiers) {
    EXPECT_EQ(LowerOutsideExtendedIdentifiers(":TOP:\\Ab\\\\C\\:U1"), ":top:\\Ab\\\\C\\:u1");
    EXPECT_EQ(LowerOutsideExtendedIdentifiers(":X:\\KEEP"), ":x:\\KEEP");
}

TEST(HierarchyNames, ServiceWritesTheResultWithSuffix) {
    rtt::FakeDesign d;
    d.instances[3] = {":TB:U1:", ":TB(A):U1@E(RTL):"};
    engine.run.elaborationFlag = false;
    engine.process.current = 3;
    const uint32_t suffix[] = {'S', 'I', 'G'};
    KP_GetHierarchyName(0x80000000u, 3, suffix);
    const uint32_t* r = Ptr<uint32_t>(Cells().resultBuffer);
    std::string got;
    for (uint32_t i = 0; i < Cells().resultRange[0]; ++i) got.push_back(char(r[i]));
    EXPECT_EQ(got, ":tb(a):u1@e(rtl):sig");
    EXPECT_EQ(Cells().resultRange[1], 1u);
    EXPECT_EQ(Cells().resultRange[2], 0u);
    EXPECT_EQ(HierarchyNameText(1, ""), ":tb:u1");
    engine.process.current = 4;  // no instance: the suffix alone
    EXPECT_EQ(HierarchyNameText(0, "X"), "x");
    // During elaboration the instance comes from elaboration's holder.
    engine.run.elaborationFlag = true;
    const void* holder = &d.instances[3];
    KP_SetSimprep2CurrentInstanceHolderAddress(const_cast<void**>(&holder));
    EXPECT_EQ(HierarchyNameText(0, ""), ":tb:u1:");
    KP_SetSimprep2CurrentInstanceHolderAddress(nullptr);
    EXPECT_EQ(HierarchyNameText(0, ""), "");
    engine.process.current = 0;
}
