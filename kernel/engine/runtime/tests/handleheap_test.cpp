// The handle heap of the built-in primitives: handle numbering, growth, the
// data address past a block's header, and the failures for the null handle
// (message 7) and a handle beyond those handed out (message 6).
#include <gtest/gtest.h>

#include "context.h"
#include "kernel/enginemessages.h"
#include "helpers.h"
#include "runtime/handleheap.h"

using namespace kpe;

TEST(HandleHeap, HandlesCountFromA00000AndResolvePastTheHeader) {
    KP_HandleHeap h;
    void* b0 = nullptr;
    void* b1 = nullptr;
    EXPECT_EQ(h.Allocate(8, &b0), 0xA00000u);
    EXPECT_EQ(h.Allocate(4, &b1), 0xA00001u);
    static_cast<uint32_t*>(b0)[0] = 1;  // one three-word record in the header
    EXPECT_EQ(h.Resolve(0xA00000), static_cast<char*>(b0) + 16);
    EXPECT_EQ(h.Resolve(0xA00001), static_cast<char*>(b1) + 4);
    // Only the low 20 bits name the entry.
    EXPECT_EQ(h.Resolve(1), h.Resolve(0xA00001));
    EXPECT_EQ(h.Resolve(0x7300001), h.Resolve(0xA00001));
    void* none = nullptr;
    uint32_t empty = h.Allocate(0, &none);
    EXPECT_EQ(h.Resolve(empty), nullptr);
}

TEST(HandleHeap, TheThousandAndFirstAllocationGrowsTheTableAndKeepsHandles) {
    KP_HandleHeap h;
    std::vector<void*> blocks(1001);
    for (uint32_t i = 0; i < 1000; ++i) h.Allocate(1, &blocks[i]);
    EXPECT_EQ(h.Capacity(), 1000u);
    EXPECT_EQ(h.Allocate(1, &blocks[1000]), 0xA00000u + 1000);
    EXPECT_EQ(h.Capacity(), 2000u);
    for (uint32_t i : {0u, 500u, 999u, 1000u})
        EXPECT_EQ(h.Resolve(0xA00000 + i), static_cast<char*>(blocks[i]) + 4) << i;
}

TEST(HandleHeap, BadHandlesAreReportedAndEndTheRun) {
    KP_HandleHeap h;
    void* b = nullptr;
    h.Allocate(2, &b);
    struct Case {
        uint32_t handle;
        const char* id;
        const char* words;
    } cases[] = {
        {0xFFFFF, "KERNEL_0007", "null handle"},
        {0xA00001, "KERNEL_0006", "0xA00001"},
        {0xA0FFFE, "KERNEL_0006", "0xA0FFFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        rtt::Journal j;
        engine.process.status = 0;
        EXPECT_THROW(h.Resolve(c.handle), C_FatalError);
        EXPECT_EQ(engine.process.status, uint32_t(pstatus::ErrorStop));
        auto entries = j.Entries();
        ASSERT_GE(entries.size(), 1u);
        EXPECT_EQ(entries[0].identifier, c.id);
        // No source and no process: the message links nothing.
        EXPECT_EQ(entries[0].file, "");
        EXPECT_NE(entries[0].text.find(c.words), std::string::npos) << entries[0].text;
    }
    engine.process.status = 0;
}

TEST(HandleHeap, AHeaderLongerThanItsBlockIsRefused) {
    KP_HandleHeap h;
    void* b = nullptr;
    uint32_t handle = h.Allocate(3, &b);
    static_cast<uint32_t*>(b)[0] = 5;
    rtt::Journal j;
    EXPECT_THROW(h.Resolve(handle), C_FatalError);
    engine.process.status = 0;
}
