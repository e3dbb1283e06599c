/*
 * Pins the stream format down to single bytes, then drives the same writer and reader through
 * seeking, live reading, copying, damaged files and text listings. Nearly every test follows one
 * path: a Tape writes into its own scratch directory, its release appends the end record and
 * footer, and the finished file is compared byte by byte, reopened for reading or handed to
 * another program. So a writer has to be released before its file is read as complete, which is
 * why many writers sit in a block of their own. The expected offsets depend on the width of each
 * earlier record, so a layout change moves numbers in several tests at once.
 */
#include "tracetape/tracetape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "tape.h"
#include "testsupport/testsupport.h"

using namespace tracetape;

namespace {


// The copy into unsigned char matters to HexOf: where plain char is signed, 0xff would be promoted
// to a negative int and print as more than two digits.
std::vector<unsigned char> Bytes(const std::filesystem::path& p) {
    std::string s = testsupport::ReadFile(p);
    return std::vector<unsigned char>(s.begin(), s.end());
}

std::string HexOf(const std::vector<unsigned char>& b, size_t from, size_t n) {
    std::string s;
    char buf[4];
    // The second condition stops at the end of the data, so a caller may ask for more bytes than
    // there are, as RecordLayouts does with 200, and get everything up to the end of the file.
    for (size_t i = from; i < from + n && i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", b[i]);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

// The size is the sum of the fixed parts: 14 for the header, 15 for the milestone, 9 for the end
// record and 12 for the footer.
TEST(Tracetape, EmptyStreamIsFiftyBytes) {
    testsupport::ScratchDir dir;
    auto p = dir / "empty.wav";
    // Nothing is set between creation and release, so what is left is what those two steps write
    // by themselves.
    Tape(CreateStream(kModeWrite, p.c_str())).reset();
    auto b = Bytes(p);
    ASSERT_EQ(b.size(), 50u);
    EXPECT_EQ(HexOf(b, 0, 50),
              // magic                         footer at 38
              "77 61 76 65 73 74 72 30 30 31 26 00 00 00 "
              // milestone at 0: FF, time 0, previous 0, no entries
              "ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              // end record
              "f1 00 00 00 00 00 00 00 00 "
              // footer: last milestone at 14, maximal time 0
              "0e 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(Tracetape, RecordLayouts) {
    testsupport::ScratchDir dir;
    auto p = dir / "rec.wav";
    {
        Tape t(CreateStream(kModeWrite, p.c_str()));
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->SetByte(5, 0xAB));                    // 10 05 ab
        EXPECT_TRUE(t->SetWord(5, 0x1234));                  // 20 05 34 12
        // A dword is stored in the narrowest width that holds it: 200 fits one byte, 1000 takes
        // two, and 70000 (0x11170) takes four. The opcode therefore follows from the value, not
        // from the setter called.
        EXPECT_TRUE(t->SetDword(6, 200));                    // 10 06 c8
        EXPECT_TRUE(t->SetDword(6, 1000));                   // 20 06 e8 03
        EXPECT_TRUE(t->SetDword(6, 70000));                  // 40 06 70 11 01 00
        EXPECT_TRUE(t->SetQword(7, 0x0102030405060708ULL));  // 80 07 08..01
        // Handle 300 (0x012C) does not fit one byte, so the opcode gets its low bit set, 10
        // becoming 11, and the handle takes two bytes, low byte first.
        EXPECT_TRUE(t->SetByte(300, 1));                     // 11 2c 01 01
        EXPECT_TRUE(t->SetRaw(8, 3, "xyz"));                 // 90 08 03 78 79 7a
        EXPECT_TRUE(t->SetRaw(301, 0, nullptr));             // 91 2d 01 00
        EXPECT_TRUE(t->SetDelta(3));                         // f2 03
        EXPECT_TRUE(t->SetDelta(700));                       // f3 bc 02
        // The short form holds the distance from the current time in one byte. From 0 to 100 it
        // fits; from 100 to 1100 the distance is 1000, so the long form is used, with the absolute
        // time 0x044C in eight bytes.
        EXPECT_TRUE(t->SetTime(100));                        // f0 64
        EXPECT_TRUE(t->SetTime(1100));                       // f1 4c 04 00..
        EXPECT_FALSE(t->SetTime(1100));                      // the same time writes nothing
        EXPECT_FALSE(t->SetTime(0));
        EXPECT_FALSE(t->SetTime(50));  // earlier: refused
        EXPECT_FALSE(t->AdvanceTime(0));
        EXPECT_TRUE(t->AdvanceTime(2));      // f0 02
        EXPECT_FALSE(t->SetByte(70000, 1));  // no such handle
        EXPECT_EQ(t->GetMaxTime(), 1102);
    }
    auto b = Bytes(p);
    // Records begin at 29, after the 14-byte header and the 15-byte first milestone. The footer
    // still names the milestone at 0E, as these few records do not bring on another one; its
    // maximal time 0x044E is 1102, the result of the last AdvanceTime.
    EXPECT_EQ(HexOf(b, 29, 200),
              "10 05 ab 20 05 34 12 10 06 c8 20 06 e8 03 40 06 70 11 01 00 "
              "80 07 08 07 06 05 04 03 02 01 11 2c 01 01 90 08 03 78 79 7a 91 2d 01 00 "
              "f2 03 f3 bc 02 f0 64 f1 4c 04 00 00 00 00 00 00 f0 02 "
              "f1 00 00 00 00 00 00 00 00 "
              "0e 00 00 00 4e 04 00 00 00 00 00 00");
}

TEST(Tracetape, IndependentReaderAgrees) {
    HDL_REQUIRE_TOOL("python3");
    testsupport::ScratchDir dir;
    auto p = dir / "py.wav";
    {
        Tape t(CreateStream(kModeWrite, p.c_str()));
        t->SetMilestoneInterval(2);
        EXPECT_TRUE(t->SetByte(1, 7));
        EXPECT_TRUE(t->SetWord(2, 513));
        EXPECT_TRUE(t->SetTime(10));  // milestone: two records since the last one
        EXPECT_TRUE(t->SetQword(300, 9));
        EXPECT_TRUE(t->SetRaw(3, 2, "\x01\x02"));
        EXPECT_TRUE(t->SetTime(20));
    }
    auto r = testsupport::Run({"python3", testsupport::SourcePath("tracetape/tests/layout.py").string(), p.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The offsets can be checked by hand. Records of 3, 4 and 2 bytes from 29 put the second
    // milestone at 38. Each of its entries takes two bytes for the handle, two for the length and
    // then the value, so it is 15 + 5 + 6 = 26 bytes long and ends at 64. Records of 11, 5 and 2
    // bytes then lead to 82. The raw value of handle 3 is not carried into a milestone.
    EXPECT_EQ(r.out,
              "footer 129\n"
              "stone 14 0 0 \n"
              "mov1 1 7\n"
              "mov2 2 513\n"
              "ofs 10\n"
              "stone 38 10 14 1:07 2:0102\n"
              "mov8x 300 9\n"
              "raw 3 0102\n"
              "ofs 10\n"
              "stone 82 20 38 1:07 2:0102 300:0900000000000000\n"
              "time 0\n"
              "footer-stone 82 max 20\n");
}

// A stream with milestones every 3 records: handle h takes value 10*t+h at times 1..30.
std::filesystem::path WriteSample(const testsupport::ScratchDir& dir) {
    // The writer is released on return, so callers get the path of a finished stream with its
    // footer in place.
    auto p = dir / "sample.wav";
    Tape t(CreateStream(kModeWrite, p.c_str()));
    t->SetMilestoneInterval(3);
    for (int time = 1; time <= 30; ++time) {
        EXPECT_TRUE(t->SetTime(time * 100));
        for (int h = 0; h < 2; ++h) EXPECT_TRUE(t->SetDword(h, uint32_t(10 * time + h)));
    }
    return p;
}

TEST(Tracetape, ReadingWithMilestones) {
    testsupport::ScratchDir dir;
    auto p = WriteSample(dir);
    Tape r(CreateStream(kModeRead, p.c_str()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetMaxTime(), 3000);
    // Seeking lands on a milestone at or before the time asked for, so the checks below work from
    // the time actually reached.
    ASSERT_TRUE(r->SeekMilestone(1550));
    EXPECT_LE(r->GetTime(), 1550);
    int64_t at = r->GetTime();
    uint32_t v = 0;
    ASSERT_TRUE(r->GetValue(1, &v));
    // A milestone follows the time record that triggers it and precedes the values of that step.
    // Were it at 1500, handle 1 would still hold 141, and 151 would come as the first step's
    // event.
    EXPECT_EQ(v, uint32_t(10 * (at / 100 - 1) + 1));  // the value before the milestone's time
    // Walk to the end: every value after the milestone, in order.
    int64_t expectTime = at;
    int count = 0;
    unsigned char value[8];
    int h;
    while ((h = r->NextEvent(value)) != -1) {
        uint32_t got;
        // The buffer is never initialised, so comparing four bytes relies on the reader filling
        // all four, even for a value such as 10 that is stored in one.
        std::memcpy(&got, value, 4);
        EXPECT_EQ(got, uint32_t(10 * (r->GetTime() / 100) + h));
        EXPECT_GE(r->GetTime(), expectTime);
        expectTime = r->GetTime();
        ++count;
    }
    // Both handles change at each remaining step, the milestone's own included: from 1500 that
    // would be 16 steps and 32 events.
    EXPECT_EQ(count, 2 * int(30 - at / 100 + 1));
    EXPECT_TRUE(r->AtEnd());

    // One time step per call sequence.
    ASSERT_TRUE(r->SeekMilestone(0));
    int size = 0;
    // A return of -1 here means a time record was passed, not that the stream ended. No values
    // precede time 100, so the first call already returns it.
    EXPECT_EQ(r->NextEventInStep(value, &size), -1);  // the time record of 100
    EXPECT_EQ(r->GetTime(), 100);
    EXPECT_EQ(r->NextEventInStep(value, &size), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(r->NextEventInStep(value, &size), 1);
    EXPECT_EQ(r->NextEventInStep(value, &size), -1);
    // No step lies at 2050, so the next later one is reached; past the last step the answer is -1.
    EXPECT_EQ(r->SkipTo(2050), 2100);
    EXPECT_EQ(r->SkipTo(99999), -1);

    int64_t range[2] = {1000, 2000}, out[2];
    ASSERT_TRUE(r->GetMilestoneRange(range, out));
    EXPECT_LE(out[0], 1000);
    EXPECT_GT(out[1], 2000);
    EXPECT_FALSE(r->SeekUserData());  // nothing after the footer
}

TEST(Tracetape, ReadingWhileWrittenNeedsIndexFrom) {
    testsupport::ScratchDir dir;
    auto p = dir / "live.wav";
    Tape w(CreateStream(kModeWrite, p.c_str()));
    w->SetMilestoneInterval(1);
    EXPECT_TRUE(w->SetByte(1, 1));
    EXPECT_TRUE(w->SetTime(10));
    EXPECT_TRUE(w->SetByte(1, 2));
    EXPECT_TRUE(w->SetTime(20));
    // The reader opens the file separately, so the writer's records have to reach it first.
    ASSERT_TRUE(w->Flush());
    Tape r(CreateStream(kModeRead, p.c_str()));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->SeekMilestone(15));  // no index yet
    // An unfinished stream has no footer to name its last milestone, so the writer supplies the
    // offset; earlier milestones can be found through their previous offsets.
    ASSERT_TRUE(r->IndexFrom(w->GetLastMilestoneOffset()));
    ASSERT_TRUE(r->SeekMilestone(15));
    EXPECT_EQ(r->GetTime(), 10);
    unsigned char v[8];
    // The value 2 was written after the milestone at 10, so it arrives as an event.
    EXPECT_EQ(r->NextEvent(v), 1);
    EXPECT_EQ(v[0], 2);
    EXPECT_FALSE(r->IndexFrom(3));  // not a milestone
}

TEST(Tracetape, SaveCopyRestartTemporaryAndUserData) {
    testsupport::ScratchDir dir;
    auto p = dir / "w.wav";
    auto copy = dir / "copy.wav";
    Tape w(CreateStream(kModeWrite, p.c_str()));
    w->SetMilestoneInterval(1);
    EXPECT_TRUE(w->SetByte(1, 9));
    EXPECT_TRUE(w->SetTime(500));
    // The copy is complete, with its own footer, while the original is still open for writing.
    ASSERT_TRUE(w->SaveCopy(copy.c_str()));
    {
        Tape c(CreateStream(kModeRead, copy.c_str()));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->GetMaxTime(), 500);
        ASSERT_TRUE(c->SeekMilestone(500));
        unsigned char v[8] = {};
        ASSERT_TRUE(c->GetValue(1, v));
        EXPECT_EQ(v[0], 9);
    }
    ASSERT_TRUE(w->Restart());
    w.reset();
    // Back to the size of an empty stream: Restart dropped the earlier byte and time records.
    EXPECT_EQ(std::filesystem::file_size(p), 50u);

    // User data after the footer.
    {
        Tape u(CreateStream(kModeUpdate, p.c_str()));
        ASSERT_TRUE(u);
        EXPECT_FALSE(u->SeekUserData());  // only in read mode
    }
    {
        // Appended bytes leave the header's footer offset valid, so the reader can still find the
        // footer and take what follows it as user data.
        std::string s = testsupport::ReadFile(p) + "USER";
        testsupport::WriteFile(p, s);
        Tape r(CreateStream(kModeRead, p.c_str()));
        ASSERT_TRUE(r->SeekUserData());
        char buf[4];
        ASSERT_TRUE(r->ReadBytes(buf, 4));
        EXPECT_EQ(std::string(buf, 4), "USER");
        EXPECT_FALSE(r->ReadBytes(buf, 1));
    }

    std::string tempName;
    {
        Tape t(CreateStream(kModeWrite | kTemporary, nullptr));
        ASSERT_TRUE(t);
        t->GetFileName(tempName);
        EXPECT_EQ(std::filesystem::path(tempName).filename().string().substr(0, 2), "TT");
        EXPECT_TRUE(std::filesystem::exists(tempName));
    }
    EXPECT_FALSE(std::filesystem::exists(tempName));
}

TEST(Tracetape, BadFilesAndFailedWrites) {
    testsupport::ScratchDir dir;
    std::vector<std::string> messages;
    // The handler collects messages in a local vector by reference, so it must not remain
    // installed once this function has returned.
    auto old = SetMessageHandler(
        [&](const std::string& text, const std::string& caption) { messages.push_back(caption + ": " + text); });
    auto bad = dir / "bad.wav";
    testsupport::WriteFile(bad, "wavestr002\0\0\0\0");
    EXPECT_EQ(CreateStream(kModeRead, bad.c_str()), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Tracetape: Invalid file format (" + bad.string() + ")");
    EXPECT_EQ(CreateStream(kModeRead, (dir / "none.wav").c_str()), nullptr);
    EXPECT_EQ(CreateStream(7, (dir / "x.wav").c_str()), nullptr);
    // A damaged milestone chain is refused, not followed for ever.
    auto loop = dir / "loop.wav";
    { Tape t(CreateStream(kModeWrite, loop.c_str())); }
    std::string s = testsupport::ReadFile(loop);
    // The milestone starts at 14 with one tag byte and eight bytes of time, which puts the low
    // byte of its previous offset at 23.
    s[14 + 9] = 14;  // previous offset of the first milestone points at itself
    testsupport::WriteFile(loop, s);
    EXPECT_EQ(CreateStream(kModeRead, loop.c_str()), nullptr);
    // A milestone entry of a width no value record has is refused, so a
    // caller's 8-byte value buffer cannot be overrun.
    auto wide = dir / "wide.wav";
    {
        Tape t(CreateStream(kModeWrite, wide.c_str()));
        t->SetMilestoneInterval(1);
        EXPECT_TRUE(t->SetByte(1, 7));
        EXPECT_TRUE(t->SetTime(10));
    }
    s = testsupport::ReadFile(wide);
    // The milestone at 34: FF, time, previous offset, count, then handle 1 and its length.
    ASSERT_EQ(s[34], char(0xFF));
    ASSERT_EQ(s[34 + 15], 1);
    ASSERT_EQ(s[34 + 17], 1);
    s[34 + 17] = 3;  // a 3-byte value: no record writes one
    testsupport::WriteFile(wide, s);
    EXPECT_EQ(CreateStream(kModeRead, wide.c_str()), nullptr);
    // Writes that fail are reported, not taken for success.
    if (std::filesystem::exists("/dev/full")) {
        // Every write to this device fails for lack of space, so creation must notice that while
        // writing the start of the stream.
        EXPECT_EQ(CreateStream(kModeWrite, "/dev/full"), nullptr);
    }
    SetMessageHandler(old);
}

TEST(Tracetape, ListingAndCommandLineTool) {
    testsupport::ScratchDir dir;
    auto p = dir / "d.wav";
    {
        Tape t(CreateStream(kModeWrite, p.c_str()));
        t->SetMilestoneInterval(1);
        EXPECT_TRUE(t->SetByte(1, 5));
        EXPECT_TRUE(t->SetDelta(2));
        // This time needs more than 32 bits, so the listing has to show both halves: lo 5 and hi
        // 1.
        EXPECT_TRUE(t->SetTime(0x100000005LL));
        EXPECT_TRUE(t->SetDword(300, 70000));
        EXPECT_TRUE(t->SetRaw(2, 2, "\x0a\xff"));
    }
    auto text = dir / "d.txt";
    ASSERT_TRUE(DumpStream(p.c_str(), text.c_str()));
    // The closing time of 0 is the end record. SetTime cannot produce it, since it refuses both
    // the current time and earlier ones.
    const std::string expected =
        "\n---HEADER---\nFooter at:\t00054\n------------\n"
        "List of available operations:\n\n"
        "ofs\tF0   t\t\tmoves current time by 't'\n"
        "time\tF1   t\t\tsets current time to 't'\n"
        "delta\tF2   d\t\tsets current delta to 'd'\n"
        "xdelta\tF3   d\t\tsame as above, but when delta is 2-bytes long\n"
        "stone\tFF   t, s\tmilestone: 't'- current time, 's'- prev. milestone\n"
        "movb\t10   h, v\tset signal 'h' to 1-byte 'v' value\n"
        "movw\t20   h, v\tsame as above, but value is 2-bytes\n"
        "movd\t40   h, v\tsame as above, but value is 4-bytes\n"
        "movq\t80   h, v\tsame as above, but value is 8-bytes\n"
        "raw\t90   h, s, b\tsets signal 'h' to 's' bytes long value 'b'\n"
        "xmovb\t11\nxmovw\t21\nxmovd\t41\nxmovq\t81\n"
        "xraw\t91   extended operations - signal handle is 2-bytes long\n\n"
        "\nstone\tlo=0, hi=0, 00000\n\n"
        "movb\t1, 5\n"
        "delta\t2\n"
        "time\tlo: 5, hi: 1\n"
        "\nstone\tlo=5, hi=1, 0000E\n\n"
        "xmovd\t300, 70000\n"
        "raw\t2, (  a ff )\n"
        "time\tlo: 0, hi: 0\n"
        "\n---FOOTER---\nLast stone at:\t0002B, Max time: lo=5, hi=1\n------------\n";
    EXPECT_EQ(testsupport::ReadFile(text), expected);
    EXPECT_FALSE(DumpStream(nullptr, text.c_str()));
    EXPECT_FALSE(DumpStream((dir / "none.wav").c_str(), text.c_str()));

    auto r = testsupport::Run({TRACETAPE_DUMP_EXE, p.string()});
    EXPECT_EQ(r.exitCode, 0);
    // The tool and DumpStream must give the same text, whether it goes to standard output or a
    // file.
    EXPECT_EQ(r.out, expected);
    auto bad = testsupport::Run({TRACETAPE_DUMP_EXE, (dir / "none.wav").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("none.wav"), std::string::npos);
    // A missing argument exits with 2, which sets it apart from the 1 for a stream that cannot be
    // read.
    EXPECT_EQ(testsupport::Run({TRACETAPE_DUMP_EXE}).exitCode, 2);
}

}  // namespace
