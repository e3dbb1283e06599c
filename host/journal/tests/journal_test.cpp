/*
 * Exercises the logging calls through a CaptureSink, and once through the default stderr output.
 * Tests declare the sink before the ScopedSink, so the scope is destroyed first and does not
 * outlive the sink it was given.
 */
#include "journal/journal.h"

#include <thread>

#include "testsupport/testsupport.h"

namespace {

TEST(Journal, CaptureSinkSeesEveryCall) {
    journal::CaptureSink sink;
    journal::ScopedSink scope(&sink);
    Q27log_PrintFormattedString(1, "Kernel:", "", "notice");
    Q27log_PrintMessage("KERNEL", "log line");
    Q27log_PrintFormattedMessage("run-time error", "KERNEL", journal::MessageId("KERNEL", 33).c_str(), 0,
                                 "TXED.TXEDPLUGIN.1", "/src/a.vhd", "", "-L=12 -C=0", "", "");
    auto e = sink.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].level, 1);
    EXPECT_EQ(e[0].source, "Kernel:");
    EXPECT_EQ(e[1].kind, journal::Entry::Kind::Message);
    EXPECT_EQ(e[2].identifier, "KERNEL_0033");
    EXPECT_EQ(e[2].file, "/src/a.vhd");
    EXPECT_EQ(e[2].position, "-L=12 -C=0");
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"notice", "log line", "run-time error"}));
    // Four digits is a minimum width, so a longer number is not cut.
    EXPECT_EQ(journal::MessageId("M", 12345), "M_12345");
}

TEST(Journal, ProgressCanBeStopped) {
    journal::CaptureSink sink;
    journal::ScopedSink scope(&sink);
    long h = Q27log_CreateProgress("SDF loading: reading generics", 1, 100);
    // The limit is tied to h: updates one and two continue, the third asks to stop.
    sink.StopProgressAfter(h, 3);
    EXPECT_EQ(Q27log_UpdateProgress(h, 1), 1);
    EXPECT_EQ(Q27log_UpdateProgress(h, 2), 1);
    EXPECT_EQ(Q27log_UpdateProgress(h, 3), 0);
    Q27log_DestroyProgress(h);
    long other = Q27log_CreateProgress("x", 0, 1);
    EXPECT_NE(other, h);
    // The stop applies to h alone, so another meter still continues.
    EXPECT_EQ(Q27log_UpdateProgress(other, 1), 1);
}

TEST(Journal, SafeFromManyThreads) {
    journal::CaptureSink sink;
    journal::ScopedSink scope(&sink);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([] {
            for (int i = 0; i < 500; ++i) Q27log_PrintFormattedString(7, "Kernel", "", "line");
        });
    // All threads must finish before the count: 4 threads times 500 lines make 2000 entries.
    for (auto& t : ts) t.join();
    EXPECT_EQ(sink.Entries().size(), 2000u);
}

TEST(Journal, StandardErrorByDefault) {
    testing::internal::CaptureStderr();
    Q27log_PrintFormattedString(2, "SDF", "", "a warning");
    // Level 9 lies above the default sink's limit, so the expected output holds just the first
    // line.
    Q27log_PrintFormattedString(9, "KERNEL", "", "too detailed");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "SDF: a warning\n");
}

}  // namespace
