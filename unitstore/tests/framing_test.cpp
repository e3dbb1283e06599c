// The stream's writer and reader, primitive values, and the name-keyed trees.
#include <gtest/gtest.h>
#include <parsecore/model.h>
#include <platform/files.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "buffers.h"
#include "messages.h"
#include "stream.h"
#include "trees.h"

namespace ust {
namespace {

// Tests the stream layer and the name trees by themselves, with no library behind them. Text
// passes through an OutputBuffer or goes straight into an unnamed temporary file, and is read back
// through an InputBuffer or whole. The file object owns the descriptor and is declared first in
// each test, so it outlives the buffers working on it. Its whole-file read leaves the descriptor's
// offset at the end, while its own transfers name their offsets.
class TempFd {
public:
    TempFd() : fd(plat::OpenUnnamedTempFile({}, "framing")) {}
    ~TempFd() { ::close(fd); }
    std::string Text() const {
        off_t n = ::lseek(fd, 0, SEEK_END);
        std::string t(static_cast<size_t>(n), '\0');
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(::pread(fd, t.data(), t.size(), 0), n);
        return t;
    }
    // Writes from offset 0 and does not cut what lies beyond. A failed assertion leaves only Put,
    // not the test that called it.
    void Put(const std::string& t) const { ASSERT_EQ(::pwrite(fd, t.data(), t.size(), 0), static_cast<ssize_t>(t.size())); }
    int fd;
};

TEST(Framing, OutputIsBatchedIn8196Bytes) {
    TempFd f;
    OutputBuffer o(f.fd);
    o.Write(std::string(8000, 'a'));
    o.Write(std::string(196, 'b'));
    // 8000 + 196 fill the buffer to its last byte, yet filling it does not flush: the file is
    // still empty.
    EXPECT_EQ(o.Pending(), 8196u);
    EXPECT_EQ(f.Text().size(), 0u);
    o.Write('c');  // the next byte flushes what was pending first
    EXPECT_EQ(o.Pending(), 1u);
    EXPECT_EQ(f.Text().size(), 8196u);
    o.Write(std::string(20000, 'd'));  // a text longer than the buffer is not cut
    o.Flush();
    EXPECT_EQ(f.Text().size(), 8196u + 1 + 20000);
    EXPECT_EQ(o.Tell(), 8196u + 1 + 20000);
}

TEST(Framing, PatchedHeadNumberKeepsTheEndOfTheStream) {
    TempFd f;
    OutputBuffer o(f.fd);
    o << "________\n" << "rest\n";
    o.Flush();
    // Kept before the seek and put back after the patch, so that Tell gives the end of the stream
    // again: nine characters of head and five of "rest\n" make 14.
    uint32_t written = o.Written();
    o.Seek(0);
    o << std::string("123");
    o.Flush();
    o.SetWritten(written);
    EXPECT_EQ(o.Tell(), 14u);
    EXPECT_EQ(f.Text(), "123_____\nrest\n");
    InputBuffer in(f.fd, 0);
    EXPECT_EQ(in.ReadInt32(), 123);
}

TEST(Framing, Int64AndDefinitionNumbers) {
    struct Case {
        int64_t v;
        const char* text;
    } cases[] = {{0, "0"},
                 {-1, "-1"},
                 {1000000000000000000LL, "1000000000000000000"},
                 {INT64_MAX, "9223372036854775807"},
                 {INT64_MIN, "-9223372036854775808"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Int64Text(c.v), c.text);
        EXPECT_EQ(ParseInt64(c.text), c.v);
    }
    // Eight digits are a least width, not a limit: 42 gains six zeros, a number of nine digits
    // stays whole.
    EXPECT_EQ(DefNumberText(42), "00000042");
    EXPECT_EQ(DefNumberText(123456789), "123456789");
}

TEST(Framing, TokensLinesAndFlags) {
    TempFd f;
    f.Put("\\a b\\ a\\b c\r\n1\r\n0 x\n2\n");
    InputBuffer in(f.fd, 0);
    // A backslash that opens a token keeps the blank inside it up to the closing one; in the
    // middle of a token it is an ordinary character, so a\b ends at the blank.
    EXPECT_STREQ(in.ReadToken(), "\\a b\\");
    EXPECT_STREQ(in.ReadToken(), "a\\b");
    EXPECT_STREQ(in.ReadToken(), "c");
    EXPECT_TRUE(ReadFlag(in, "X"));
    EXPECT_FALSE(ReadFlag(in, "X"));
    EXPECT_FALSE(ReadFlag(in, "X"));  // a token that is no number reads as absent
    parsecore::SetMessageSink([](const parsecore::PrintedMessage&) {});
    EXPECT_THROW(ReadFlag(in, "Prefix"), C_FatalError);  // 2
    parsecore::SetMessageSink(nullptr);
    EXPECT_FALSE(ReadFlag(in, "X"));  // the end of data
}

TEST(Framing, ReadLineHoldsAtMost1023Characters) {
    TempFd f;
    f.Put(std::string(1023, 'a') + "\n" + std::string(1024, 'b') + "\n");
    InputBuffer in(f.fd, 0);
    // Room for 1023 characters and the terminating zero; the line of 1024 is refused, not cut.
    char line[1024];
    EXPECT_TRUE(in.ReadLine(line, sizeof line));
    EXPECT_EQ(std::string(line).size(), 1023u);
    EXPECT_FALSE(in.ReadLine(line, sizeof line));
}

TEST(Framing, EscapedAndMissingRecord) {
    TempFd f;
    OutputBuffer o(f.fd);
    // The colon and both brackets are doubled, and a null text writes nothing.
    o.WriteEscaped("a:b[1]");
    o.WriteEscaped(nullptr);
    o.Flush();
    EXPECT_EQ(f.Text(), "a::b[[1]]");
    InputBuffer none(f.fd, kNoRecord);
    EXPECT_FALSE(none.IsValid());
}

TEST(Trees, CompareNamesFoldsAsciiOnly) {
    struct Case {
        const char* a;
        const char* b;
        int r;
    } cases[] = {{"Work", "WORK", 0}, {"abc", "ab", 1}, {"ab", "abc", -1}, {"", "a", -1},
                 {"\xe9", "a", -1}, {"a", "\xe9", 1}, {"a_b", "A_B", 0}, {"\xc9", "\xe9", -1}};
    // Characters beyond ASCII order as signed values: \xe9 is -23 and comes before "a", and \xc9
    // is -55 and comes before \xe9 instead of folding to it.
    for (const auto& c : cases) EXPECT_EQ(CompareNames(c.a, c.b), c.r) << c.a << " " << c.b;
}

TEST(Trees, IterationIsPreOrderAndRotates) {
    for (auto order : {std::vector<const char*>{"B", "A", "C"}, std::vector<const char*>{"A", "B", "C"}}) {
        KeyTree<int*> t;
        static int values[3];
        for (size_t i = 0; i < order.size(); ++i) t.Insert(order[i], &values[i]);
        std::string walk;
        // Node, left, right: B comes first in both rounds, since rising keys A, B, C are rotated
        // until B is the root.
        for (auto* n = t.Next(nullptr); n; n = t.Next(n)) walk += n->key;
        EXPECT_EQ(walk, "BAC");
    }
}

TEST(Trees, RisingKeysStayBalancedAndUpdatesKeepEmptyValues) {
    KeyTree<int*, int*> t;
    static int v[200];
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) keys.push_back("k" + std::to_string(1000 + i));
    for (int i = 0; i < 200; ++i) {
        t.Insert(keys[static_cast<size_t>(i)].c_str(), &v[i]);
        ASSERT_TRUE(t.Balanced()) << i;
    }
    // Unrotated, rising keys would form a chain of 200. Seven full levels hold 127 keys and eight
    // hold 255, so 9 is close to the least possible.
    EXPECT_LE(t.Height(), 9);
    bool found = false;
    // The key differs only in case, so this updates the node of k1005 and adds none.
    auto* n = t.Insert("K1005", nullptr, &v[0], &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(n->first, &v[5]);  // an empty value does not replace the node's
    EXPECT_EQ(n->second, &v[0]);
    EXPECT_EQ(t.Find("k1199")->first, &v[199]);
    EXPECT_EQ(t.Find("nope"), nullptr);
}

}  // namespace
}  // namespace ust
