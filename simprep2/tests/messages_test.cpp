// Messages: the string table, the id "SIMPREP2_%04d", the located form and
// the arguments that reach the journal.
#include <gtest/gtest.h>

#include <journal/journal.h>

#include "e2messages.h"

namespace {

using namespace e2;

// Checks message output from the table text to the finished journal entry. Each test calls the
// message functions and then reads the newest entry back through Last(), so an expectation has to
// follow its call before another message is sent. GoogleTest builds a fresh fixture for every
// test, so captured entries don't carry over from one test to the next.
class Messages : public ::testing::Test {
protected:
    journal::CaptureSink sink;
    // Must stay declared after sink: members are built in order and destroyed in reverse, so the
    // sink exists before this object takes its address and is still alive when it is destroyed.
    journal::ScopedSink scoped{&sink};
    journal::Entry Last() const {
        // With nothing captured, back() on an empty container would be undefined, so a default
        // entry is returned and a missing message shows up as a failed comparison.
        auto all = sink.Entries();
        return all.empty() ? journal::Entry{} : all.back();
    }
};

TEST_F(Messages, TableTextsAsTheyStand) {
    // Spelling and punctuation as the table has them.
    EXPECT_STREQ(MessageText(1), "INTERNAL ERROR: %s.");
    EXPECT_STREQ(MessageText(8), "Allocation failure; insufficient memory.");
    EXPECT_STREQ(MessageText(20), "Different lenghts; left: %u, right: %u.");
    EXPECT_STREQ(MessageText(24), "Instantiation depth exceeded the maximum limit (1000).");
    EXPECT_STREQ(MessageText(33), "Value %I64d out of range (%I64d %s %I64d).");
    EXPECT_STREQ(MessageText(35),
                 "One or more units compiled by netlist compiler. Some signals will be connect together. That may "
                 "involve difference in delta cycles.");
    // Every id 1 to 35 has a text, the unused ones too.
    for (int id = 1; id <= msg::kCount; ++id) EXPECT_STRNE(MessageText(id), "") << id;
    // Ids just outside 1 to 35 give an empty string, not a null pointer, which EXPECT_STREQ would
    // tell apart.
    EXPECT_STREQ(MessageText(0), "");
    EXPECT_STREQ(MessageText(36), "");
}

TEST_F(Messages, UnlocatedMessagesCarryTheIdAndLevel) {
    Message(msg::OutOfMemory);
    journal::Entry e = Last();
    // The number is padded to four digits, so id 8 becomes 0008.
    EXPECT_EQ(e.identifier, "SIMPREP2_0008");
    EXPECT_EQ(e.source, "SIMPREP2");
    EXPECT_EQ(e.text, "Allocation failure; insufficient memory.");
    // linkKind carries the level: Message leaves 0 here, while Warning below gives 2.
    EXPECT_EQ(e.linkKind, 0);
    EXPECT_EQ(e.file, "");
    EXPECT_EQ(e.position, "");
    EXPECT_EQ(e.viewer, "");
    Warning(msg::NoTempFile);
    EXPECT_EQ(Last().linkKind, 2);
    EXPECT_EQ(Last().identifier, "SIMPREP2_0034");
    MessageWithText(msg::Internal, "Unknown system error");
    EXPECT_EQ(Last().text, "INTERNAL ERROR: Unknown system error.");
    MessageWithText(msg::BinaryCode, "top");
    EXPECT_EQ(Last().text, "Error while reading binary code for unit \"top\".");
    // The arguments fill the text in the order passed: 62, then the block, then the unit.
    MessageWithValues(msg::BlockNesting, 62, "blk", "work.top(rtl)");
    EXPECT_EQ(Last().text, "Maximum block nesting level (62) exceeded with block \"blk\" in \"work.top(rtl)\".");
    PlainMessage("Elaboration final pass...");
    EXPECT_EQ(Last().kind, journal::Entry::Kind::Message);
    EXPECT_EQ(Last().source, "SIMPREP2");
    InternalErrorLine("E2_Alloc", 100);
    EXPECT_EQ(Last().text, "internal error detected in source E2_Alloc, at line 100.");
}

TEST_F(Messages, LocatedForm) {
    LocatedText(msg::NotResolved, Position{"c:\\work\\top.vhd", 12}, "s");
    journal::Entry e = Last();
    EXPECT_EQ(e.text, "top.vhd (12): Signal \"s\" has multiple sources but is not resolved.");
    // The entry keeps the full path, while the text shows only the part after the last separator.
    EXPECT_EQ(e.file, "c:\\work\\top.vhd");
    // The line number 12 goes into both the text and this position string.
    EXPECT_EQ(e.position, "-L=12 -C=0");
    EXPECT_EQ(e.viewer, "TXED.TXEDPLUGIN.1");
    EXPECT_EQ(e.identifier, "SIMPREP2_0010");
    EXPECT_EQ(e.linkKind, 0);
    // Our own paths have forward slashes.
    LocatedText(msg::NoGenericValue, Position{"/work/lib/leaf.vhd", 3}, "width");
    EXPECT_EQ(Last().text, "leaf.vhd (3): No value assigned to generic \"width\".");
    // Without a source the replacement text stands in its quotes.
    LocatedText(msg::PortNotConstrained, Position{"", 12}, "p");
    // An empty file name does not suppress the line number, so 12 is still printed. The quotes are
    // part of the replacement, and the file field receives the same string.
    EXPECT_EQ(Last().text, "\"<unknown source>\" (12): Port \"p\" is not constrained.");
    EXPECT_EQ(Last().file, "\"<unknown source>\"");
}

TEST_F(Messages, LocatedShapes) {
    Position at{"a.vhd", 7};
    // The first value selects the direction word: 66 prints "7 downto 0" and 65 prints "0 to 3".
    // The bounds are printed in the order stored, without sorting.
    RangeEntry down{66, 7, 0}, up{65, 0, 3};
    LocatedIndex(msg::IndexOutOfRange, at, 9, down, "v");
    EXPECT_EQ(Last().text, "a.vhd (7): Index 9 is out of range (7 downto 0) of \"v\".");
    // Message 14 names the object after the two ranges.
    LocatedRanges(msg::RangeExceeds, at, RangeEntry{65, 2, 9}, up, "w");
    EXPECT_EQ(Last().text, "a.vhd (7): Range (2 to 9) exceeds range (0 to 3) of \"w\".");
    LocatedLengths(msg::ActualLengthEntity, at, 4, "f", 8);
    EXPECT_EQ(Last().text,
              "a.vhd (7): Length of actual parameter (4) does not match the length of formal parameter \"f\" (8) "
              "(from entity).");
    // The block variant has its own wording, "formal" rather than "formal parameter", so the two
    // texts can't share one expectation.
    LocatedLengths(msg::FormalLengthBlock, at, 2, "g", 3);
    EXPECT_EQ(Last().text,
              "a.vhd (7): Length of actual parameter (2) does not match the length of formal \"g\" (3) (from block).");
    LocatedTwoNumbers(msg::DifferentLengths, at, 4, 3);
    EXPECT_EQ(Last().text, "a.vhd (7): Different lenghts; left: 4, right: 3.");
    LocatedValueRange(msg::ValueRange, at, 300, RangeEntry{65, 0, 255});
    EXPECT_EQ(Last().text, "a.vhd (7): Value 300 out of range (0 to 255).");
    LocatedValueRange(msg::GenerateIndexRange, at, 5, RangeEntry{66, 3, 1});
    EXPECT_EQ(Last().text,
              "a.vhd (7): Index 5 from generate configuration is out of range (3 downto 1) specified in generate "
              "statement.");
    // Here the direction is passed between the bounds as 1, not as 65 in a RangeEntry, and still
    // prints "to". Reals come out with six decimals, so 2.5 becomes 2.500000.
    LocatedRealRange(msg::RealRange, at, 2.5, 0.0, 1, 1.0);
    EXPECT_EQ(Last().text, "a.vhd (7): Value 2.500000 out of range (0.000000 to 1.000000).");
    // These values don't fit in 32 bits, so a narrowed argument or format would change the printed
    // digits.
    LocatedTimeRange(msg::TimeRange, at, 10000000000000LL, 0, 1, 9999999999999LL);
    EXPECT_EQ(Last().text, "a.vhd (7): Value 10000000000000 out of range (0 to 9999999999999).");
    // A negative index must keep its sign; printed as unsigned 32-bit it would read 4294967295.
    LocatedNumber(msg::GenerateIndexTwice, at, -1);
    EXPECT_EQ(Last().text, "a.vhd (7): Index -1 was already specified for generate item.");
}

TEST_F(Messages, InternalErrorsKeepTheirRecord) {
    try {
        // The site constant alone determines the source, line and text found in the exception.
        RaiseInternal(site::kScopeFind);
    } catch (const C_InternalError& e) {
        EXPECT_EQ(e.module, "SIMPREP2");
        EXPECT_EQ(e.source, "E2_Model");
        EXPECT_EQ(e.line, 7805);
        EXPECT_EQ(e.text, "object not found in all scopes.");
    }
    // Read after the handler has ended, so the record has to outlive the exception object.
    EXPECT_EQ(LastInternalError().line, 7805);
    EXPECT_THROW(RaiseMemory(), C_FatalError);  // a memory error is a fatal error
    EXPECT_THROW(RaiseCorrupt(check::MemberOrdinal, "x"), C_InternalError);
    // The newer error replaces the stored record: the source was E2_Model after the first raise
    // and is now E2_Check.
    EXPECT_EQ(LastInternalError().source, "E2_Check");
}

}  // namespace
