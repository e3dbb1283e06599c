// The number registry: lookup rules, link-time refusals, the package list
// and the stack-word shim.
#include "kernel/builtins/registry.h"

#include "kernel/builtins/arith.h"
#include "kernel/builtins/std_logic.h"

#include <cstring>
#include <set>
#include <string>

#include "helpers.h"

namespace {

using namespace builtins;
using bt::BuiltinsTest;

TEST(BuiltinRegistry, ImplementedBlocksAreFilledAndNumberedInOrder) {
    struct Block {
        int32_t first;
        size_t size;
        const char* prefix;
        const char* firstName;
        const char* lastName;
    };
    // The size fixes where a block ends: 512 with 53 entries runs to 564, 2048 with 134 to 2181,
    // 2304 with 33 to 2336 and 2560 with 31 to 2590. Adding a routine means changing the size and,
    // if it goes last, the last name.
    const Block blocks[] = {
        {512, 53, "IEEE_", "IEEE_RESOLVED", "IEEE_IS_X_UL"},
        {2048, 134, "ARITH_", "ARITH_PLUS_UUU", "ARITH_SXT_XX"},
        {2304, 33, "SND_", "SND_PLUS_XXX", "SND_CONV_INTEGER_XI"},
        {2560, 31, "USND_", "USND_PLUS_XXX", "USND_CONV_INTEGER_XI"},
    };
    // Kept outside the loop over the blocks, so a name used in two different blocks is caught as
    // well as one repeated within a block.
    std::set<std::string> names;
    for (const Block& b : blocks) {
        auto entries = BuiltinBlock(b.first);
        // This has to stop the test on a wrong size, because front() and back() below may not be
        // called on an empty table.
        ASSERT_EQ(entries.size(), b.size) << b.prefix;
        EXPECT_STREQ(entries.front().name, b.firstName);
        EXPECT_STREQ(entries.back().name, b.lastName);
        for (size_t i = 0; i < entries.size(); ++i) {
            const BuiltinEntry& e = entries[i];
            EXPECT_EQ(e.number, b.first + static_cast<int32_t>(i)) << e.name;
            EXPECT_EQ(std::strncmp(e.name, b.prefix, std::strlen(b.prefix)), 0) << e.name;
            EXPECT_NE(e.routine, nullptr) << e.name;
            EXPECT_TRUE(names.insert(e.name).second) << "duplicate name " << e.name;
            // The 1164 routines remove their own arguments, the arithmetic ones do not.
            EXPECT_EQ(e.calleePops, b.first == 512) << e.name;
            Lookup l = FindBuiltin(e.number);
            EXPECT_EQ(l.status, LookupStatus::Found);
            // Addresses are compared, not contents: the lookup must hand out the table's own
            // entry, so callers may hold on to the pointer and compare it.
            EXPECT_EQ(l.entry, &e);
        }
    }
}

// The block test checks names at the two ends of a block and prefixes between them, so two entries
// swapped in the middle would pass there. These pairs pin numbers inside the blocks, such as 2057,
// the tenth entry from 2048.
TEST(BuiltinRegistry, NamedNumbersFromThePackageTables) {
    const std::pair<int32_t, const char*> named[] = {
        {532, "IEEE_NOT_LV"},
        {533, "IEEE_NOT_ULV"},
        {560, "IEEE_RISING_EDGE"},
        {2057, "ARITH_PLUS_LUU"},
        {2069, "ARITH_PLUS_LUX"},
        {2095, "ARITH_MINUS_LSX"},
        {2099, "ARITH_UABS_SS"},
        {2106, "ARITH_MULT_SUS"},
        {2111, "ARITH_MULT_USX"},
        {2119, "ARITH_L_IS"},
        {2159, "ARITH_NE_IS"},
        {2163, "ARITH_SHR_SUS"},
        {2167, "ARITH_CONV_INTEGER_LZ"},
        {2171, "ARITH_CONV_UNSIGNED_LU"},
        {2176, "ARITH_CONV_STD_LOGIC_VECTOR_IX"},
        {2180, "ARITH_EXT_XX"},
        {2313, "SND_MINUS_LXX"},
        {2316, "SND_ABS_XX"},
        {2335, "SND_NE_IX"},
        {2569, "USND_MINUS_LXX"},
        {2571, "USND_MULT_XX"},
        {2589, "USND_NE_IX"},
    };
    for (auto [n, name] : named) {
        const BuiltinEntry* e = FindBuiltin(n).entry;
        ASSERT_NE(e, nullptr) << n;
        EXPECT_STREQ(e->name, name) << n;
    }
}

TEST(BuiltinRegistry, ArgumentWordsFollowTheOperands) {
    // 16 bytes for 512, 8 for 513, 32 for 520, 20 for 535.
    EXPECT_EQ(FindBuiltin(512).entry->ArgumentWords() * 4, 16u);
    EXPECT_EQ(FindBuiltin(513).entry->ArgumentWords() * 4, 8u);
    EXPECT_EQ(FindBuiltin(520).entry->ArgumentWords() * 4, 32u);
    EXPECT_EQ(FindBuiltin(535).entry->ArgumentWords() * 4, 20u);
    // An array takes four words (length, left, direction, address) and an INTEGER one, hence 4 + 1
    // = 5.
    EXPECT_EQ(FindBuiltin(2052).entry->ArgumentWords(), 5u);  // UNSIGNED, INTEGER
}

TEST(BuiltinRegistry, NumbersOutsideTheTablesGiveNone) {
    journal::CaptureSink cap;
    journal::ScopedSink s(&cap);
    // Among these are the first number after each filled block (565, 2182, 2337, 2591), the number
    // before the next block (2303, 2559) and the two holes 1876 and 1877 in the VITAL range. 1024,
    // 1280, 3328 and 5376 start packages of the package list, so being listed there does not make
    // a number known.
    for (int32_t n :
         {565, 767, 794, 1024, 1280, 1554, 1791, 2182, 2303, 2337, 2559, 2591, 3328, 0, -1, 511, 5376, 1876, 1877}) {
        EXPECT_EQ(FindBuiltin(n).status, LookupStatus::Unknown) << n;
        EXPECT_EQ(KP_GetBuiltinFunction(n), nullptr) << n;
    }
    EXPECT_TRUE(cap.Texts().empty());  // no notice for unknown numbers
}

// Entries with different names may point at one routine, so a routine's address does not identify
// a number. ARITH_PLUS_UUU shares its routine with USND_PLUS_XXX, and 2049 shares one with
// SND_PLUS_XXX, while 2048 and 2049 must stay apart.
TEST(BuiltinRegistry, SharedRoutines) {
    EXPECT_EQ(FindBuiltin(532).entry->routine, FindBuiltin(533).entry->routine);
    EXPECT_EQ(FindBuiltin(520).entry->routine, FindBuiltin(521).entry->routine);
    EXPECT_EQ(FindBuiltin(2048).entry->routine, FindBuiltin(2560).entry->routine);
    EXPECT_EQ(FindBuiltin(2049).entry->routine, FindBuiltin(2304).entry->routine);
    EXPECT_NE(FindBuiltin(2048).entry->routine, FindBuiltin(2049).entry->routine);
}

TEST(BuiltinRegistry, VitalProcedureFormsAreRefusedWithTheNotice) {
    journal::CaptureSink cap;
    journal::ScopedSink s(&cap);
    // Several of these sit right at the edge of a refused range: 1798, 1803, 1822, 1839 and 1869
    // are refused, while their neighbours 1797, 1804, 1821, 1840 and 1870 are accepted as function
    // forms below.
    for (int32_t n : {1798, 1803, 1822, 1839, 1844, 1847, 1851, 1853, 1858, 1861, 1866, 1869}) {
        cap.Clear();
        EXPECT_EQ(FindBuiltin(n).status, LookupStatus::VitalUnsupported) << n;
        EXPECT_EQ(KP_GetBuiltinFunction(n), nullptr);
        auto entries = cap.Entries();
        // One entry after two calls: just one of the two reports the refusal, so a caller using
        // both does not get the notice twice.
        ASSERT_EQ(entries.size(), 1u) << n;
        EXPECT_EQ(entries[0].text, "BUILT-IN VITAL CONSTRUCT NOT SUPPORTED");
        EXPECT_EQ(entries[0].level, 1);
        EXPECT_EQ(entries[0].source, "Kernel:");
    }
    // The function forms are valid numbers of the VITAL family.
    for (int32_t n : {1792, 1797, 1804, 1821, 1840, 1870, 1875, 1878})
        EXPECT_EQ(FindBuiltin(n).status, LookupStatus::NotProvided) << n;
}

TEST(BuiltinRegistry, LinkingRefusesUnknownNumbersWithAMessage) {
    journal::CaptureSink cap;
    journal::ScopedSink s(&cap);
    // 2181 is the last ARITH number (2048 + 133); the next one, 2182, is refused below.
    EXPECT_NE(ResolveBuiltinForLink(2181), nullptr);
    EXPECT_TRUE(cap.Texts().empty());

    // A plain lookup of 1876 or 2182 stays silent; it is linking that turns the unknown status
    // into a journal entry.
    for (int32_t n : {1876, 2182, 99999}) {
        cap.Clear();
        EXPECT_EQ(ResolveBuiltinForLink(n), nullptr);
        auto e = cap.Entries();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].text, "UNKNOWN NUMBER OF BUILTIN FUNCTION");
        EXPECT_EQ(e[0].level, 1);
        EXPECT_EQ(e[0].source, "Kernel:");
    }
    cap.Clear();
    EXPECT_EQ(ResolveBuiltinForLink(1798), nullptr);
    // The whole list is compared, so the VITAL notice must not be followed by the unknown-number
    // message.
    EXPECT_EQ(cap.Texts(), std::vector<std::string>{"BUILT-IN VITAL CONSTRUCT NOT SUPPORTED"});

    // A valid TEXTIO number whose family has not installed its routines.
    cap.Clear();
    EXPECT_EQ(ResolveBuiltinForLink(768), nullptr);
    ASSERT_EQ(cap.Texts().size(), 1u);
    // rfind with position 0 tests how the text begins, which leaves room for more words after the
    // message. This relies on no TEXTIO table being installed, so a test that installs one must
    // take it out again.
    EXPECT_EQ(cap.Texts()[0].rfind("UNKNOWN NUMBER OF BUILTIN FUNCTION", 0), 0u);
}

// Gives the tables below a routine to point at. The tests look at statuses and entry addresses, so
// the value 7 plays no part.
Word Seven(Context&, const Arg*) { return 7; }

TEST(BuiltinRegistry, FamiliesInstallTheirTables) {
    // Static because the registry refers to the caller's table and does not copy it: the lookup of
    // 793 below returns the address of textio[25]. A table must outlive its installation.
    static BuiltinEntry textio[26];
    for (int i = 0; i < 26; ++i) textio[i] = {768 + i, "TIO_TEST", "s", true, &Seven};
    // The TEXTIO family runs from 768 to 793, so 25 entries are one short and are refused.
    EXPECT_FALSE(InstallBuiltinFamily(768, std::span(textio, 25)));
    EXPECT_FALSE(InstallBuiltinFamily(2048, std::span(textio, 26)));
    ASSERT_TRUE(InstallBuiltinFamily(768, textio));
    EXPECT_EQ(FindBuiltin(793).entry, &textio[25]);
    EXPECT_EQ(FindBuiltin(794).status, LookupStatus::Unknown);
    // The registry is shared by the whole test program. Without this, tests that expect 768 or
    // 1792 to have no routines would depend on the order they run in.
    UninstallBuiltinFamily(768);
    EXPECT_EQ(FindBuiltin(793).status, LookupStatus::NotProvided);

    // An installed VITAL table still refuses the procedure forms and 1876/1877.
    static BuiltinEntry vital[87];
    // 87 entries cover 1792 to 1878, so the table does hold filled entries for 1798 and 1876. The
    // lookups below show that the rules on numbers come before the table's contents.
    for (int i = 0; i < 87; ++i) vital[i] = {1792 + i, "VP95_TEST", "s", true, &Seven};
    ASSERT_TRUE(InstallBuiltinFamily(1792, vital));
    EXPECT_EQ(FindBuiltin(1797).status, LookupStatus::Found);
    EXPECT_EQ(FindBuiltin(1878).status, LookupStatus::Found);
    EXPECT_EQ(FindBuiltin(1798).status, LookupStatus::VitalUnsupported);
    EXPECT_EQ(FindBuiltin(1876).status, LookupStatus::Unknown);
    UninstallBuiltinFamily(1792);
}

TEST(BuiltinRegistry, PackageList) {
    auto list = BuiltinPackageList();
    ASSERT_EQ(list.size(), 20u);
    // Packages start 256 numbers apart from 512 on: index 0 gives 512, index 6 gives 2048 and
    // index 19 gives 5376.
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].first, static_cast<int32_t>(256 * (2 + i)));
    EXPECT_STREQ(list[0].prefix, "IEEE.STD_LOGIC_1164.");
    EXPECT_STREQ(list[6].prefix, "IEEE.STD_LOGIC_ARITH.");
    EXPECT_STREQ(list[19].prefix, "SIMPRIM.");
}

TEST(BuiltinRegistry, ReferenceWords) {
    EXPECT_EQ(DecodeReferenceWord(0x10000000u | 2048).kind, ReferenceKind::Builtin);
    EXPECT_EQ(DecodeReferenceWord(0x10000000u | 2048).number, 2048);
    EXPECT_EQ(DecodeReferenceWord(0x20000000u).kind, ReferenceKind::RealToInteger);
    EXPECT_EQ(DecodeReferenceWord(0x40000000u).kind, ReferenceKind::IntegerToReal);
    EXPECT_EQ(DecodeReferenceWord(0x00401000u).kind, ReferenceKind::Compiled);
    // Bit 28 alone is taken off to get the number; bit 31 stays, which makes the number negative.
    EXPECT_EQ(DecodeReferenceWord(0x90000200u).number, static_cast<int32_t>(0x80000200u));
    // Bit 30 wins, then 29, then 28.
    EXPECT_EQ(DecodeReferenceWord(0x50000200u).kind, ReferenceKind::IntegerToReal);
    EXPECT_EQ(DecodeReferenceWord(0x30000200u).kind, ReferenceKind::RealToInteger);
    EXPECT_EQ(DecodeReferenceWord(0x70000200u).kind, ReferenceKind::IntegerToReal);
}

// A small word-addressed memory for the stack shim: address = 0x1000 + 4 * index.
class TestMemory : public AddressSpace {
public:
    std::vector<Word> words = std::vector<Word>(64, 0);
    // Gives null for an address below 0x1000, one off a word boundary, or a range running past the
    // 64 words. Address 0x1010 is index 4. The lower bound is tested first because the unsigned
    // subtraction would wrap.
    const Word* Words(uint32_t address, size_t n) override {
        if (address < 0x1000 || (address - 0x1000) % 4) return nullptr;
        size_t i = (address - 0x1000) / 4;
        if (i + n > words.size()) return nullptr;
        return &words[i];
    }
};

class StackShim : public BuiltinsTest {};

TEST_F(StackShim, ArgumentsAreReadInDeclarationOrder) {
    TestMemory mem;
    ctx.memory = &mem;
    // l = "01" at 0x1000, r = "11" at 0x1008.
    mem.words[0] = sl::O;
    mem.words[1] = sl::I;
    mem.words[2] = sl::I;
    mem.words[3] = sl::I;
    // The last declared (r) lies lowest, each array length/left/dir/address.
    const Word stack[] = {2, 1, 0, 0x1008, 2, 1, 0, 0x1000};
    // "01" plus "11" is 4, or "100"; the result is as long as the operands, so the carry drops out
    // and "00" is left.
    const BuiltinEntry& e = *FindBuiltin(2048).entry;  // ARITH_PLUS_UUU: 1 + 3
    bool ok = false;
    CallWithStack(ctx, e, stack, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Result(), "00");

    // SUB with an INTEGER second: "0011" - 1 (UNSIGNED, INTEGER).
    mem.words[4] = sl::O;
    mem.words[5] = sl::O;
    mem.words[6] = sl::I;
    mem.words[7] = sl::I;
    const Word stack2[] = {1, 4, 3, 0xFFFFFFFF, 0x1010};
    // The INTEGER 1 is declared last and so comes first on the stack, followed by the four words
    // of the array at 0x1010, which is words[4]. 3 - 1 gives "0010".
    CallWithStack(ctx, *FindBuiltin(2076).entry, stack2, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Result(), "0010");

    // A scalar routine returns its value: and('1','H') = '1'.
    const Word stack3[] = {sl::H, sl::I};
    // The value comes back directly, not through the result area. AND gives the same answer with
    // its operands swapped, so the order of scalars is shown by the TO_BIT call below.
    EXPECT_EQ(CallWithStack(ctx, *FindBuiltin(513).entry, stack3), sl::I);
    // TO_BIT(s, xmap): xmap lies lowest.
    const Word stack4[] = {1, sl::X};
    EXPECT_EQ(CallWithStack(ctx, *FindBuiltin(534).entry, stack4), 1u);
}

TEST_F(StackShim, AddressesOutsideMemoryAreRefused) {
    TestMemory mem;
    ctx.memory = &mem;
    const Word stack[] = {4, 3, 0, 0x0FF0};
    // Starts as true so that the false expected below has to be written by the call.
    bool ok = true;
    CallWithStack(ctx, *FindBuiltin(532).entry, stack, &ok);
    EXPECT_FALSE(ok);
    // The start address is good, but 100 words run past the 64 the memory holds.
    const Word stack2[] = {100, 3, 0, 0x1000};
    CallWithStack(ctx, *FindBuiltin(532).entry, stack2, &ok);
    EXPECT_FALSE(ok);
    // A null array needs no address.
    const Word stack3[] = {0, 0, 0, 0};
    CallWithStack(ctx, *FindBuiltin(532).entry, stack3, &ok);
    EXPECT_TRUE(ok);
    // Address 0 would be refused for a longer array, so a length of zero must skip the memory. The
    // call still sets the result range, here to length 0.
    EXPECT_EQ(Range().length, 0u);
}

TEST_F(StackShim, ResultAreaIsSharedBetweenCalls) {
    bt::V a("0101"), b("11");
    ieee::VectorNot(ctx, a);
    EXPECT_EQ(Result(), "1010");
    arith::UnaryMinus(ctx, b);  // overwrites the area, own range right after
    EXPECT_EQ(Range().length, 2u);
    EXPECT_EQ(Result(), "01");
    // The first call left "1010"; the second wrote "01" over its first two words, giving "0110". A
    // caller must therefore use or copy a result before the next call, and read no further than
    // the range says.
    EXPECT_EQ(bt::Str(sc.result(), 4), "0110");  // old elements beyond the new result remain
}

}  // namespace

namespace {

TEST(ResultArea, CommitsAsResultsGrowAndRefusesBeyondItsSize) {
    using namespace builtins;
    // The size is in bytes: 128 KB is 32768 words of four bytes, the limit tested below.
    ReservedResultArea area(128 * 1024);
    ASSERT_NE(area.Reserve(10), nullptr);
    Word* p = area.Reserve(30000);  // crosses the first 64 KB step
    ASSERT_NE(p, nullptr);
    // Writing the last word reserved shows that the memory behind it is really usable, since 30000
    // words are 120000 bytes and reach into the second step.
    p[29999] = 7;
    // Growing must not move the area, or pointers from earlier calls would go stale.
    EXPECT_EQ(area.Reserve(32768), p);
    EXPECT_EQ(area.Reserve(32769), nullptr);

    ResultConstraint rc;
    Context ctx;
    ctx.results = &area;
    ctx.constraint = &rc;
    std::vector<Word> big(40000, sl::O);
    // 40000 words exceed the 32768 of the area, and a routine reports that by throwing. The call
    // after it checks that the area still works once a result has been refused.
    EXPECT_THROW(ieee::VectorNot(ctx, Vec{big.data(), 40000, 1, kAscending}), std::bad_alloc);
    ieee::VectorNot(ctx, Vec{big.data(), 30000, 1, kAscending});
    EXPECT_EQ(rc.length, 30000u);
    EXPECT_EQ(area.base()[29999], sl::I);
}

}  // namespace
