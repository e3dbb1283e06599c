/*
 * Tests c_featureSet, a collection of name and value pairs that owns its c_feature objects,
 * together with its iterator and its archive format. Covered are lookup without regard to case,
 * handing objects in and out, deep copies, and saving and loading through CArchive. The archive
 * tests compare exact bytes, so a change to the stored format shows up here, and they also feed in
 * data that has been cut short.
 */
#include <ukit40/features.h>

#include <gtest/gtest.h>

#include <map>

using namespace ukit;

namespace {
// Gathers a set into a sorted map, so that comparisons do not depend on the order of iteration.
// The iterator is given back with release, not delete.
std::map<std::string, std::string> Contents(const c_featureSet& s) {
    std::map<std::string, std::string> m;
    c_featureIterator* it = s.createIterator();
    for (c_feature* f = it->first(); f; f = it->next()) m[f->name()] = f->value();
    it->release();
    return m;
}
}  // namespace

TEST(Features, NamesIgnoreCase) {
    c_featureSet s;
    s.set("Row", 5);
    EXPECT_EQ(s.feature("row", "-1"), "5");
    EXPECT_EQ(s.feature("col", "-1"), "-1");
    s.set("ROW", "7");
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(s.find("rOw")->name(), "Row");  // keeps the first spelling
    EXPECT_EQ(s.find("rOw")->value(), "7");
    const int before = s.count();
    // Indexing with an unknown name adds a feature with an empty value, whereas the lookup of
    // "col" with a default above left the count at 1.
    c_feature& added = s["Missing"];
    EXPECT_EQ(added.value(), "");
    EXPECT_EQ(s.count(), before + 1);
    s["Missing"] = -12;
    EXPECT_EQ(s.feature("missing", ""), "-12");
}

TEST(Features, FeatureAssignmentKeepsName) {
    c_feature a("A", "1"), b("B", "2");
    // Assignment takes over the value alone, since the name is what a set finds a feature by. The
    // copy constructor further down takes both.
    a = b;
    EXPECT_EQ(a.name(), "A");
    EXPECT_EQ(a.value(), "2");
    c_feature c("C", b);
    EXPECT_EQ(c.name(), "C");
    EXPECT_EQ(c.value(), "2");
    c_feature d(b);
    EXPECT_EQ(d.name(), "B");
    a = 42;
    EXPECT_EQ(a.value(), "42");
}

TEST(Features, DetachAndRemove) {
    c_featureSet s;
    auto* f = new c_feature("Name", "x");
    ASSERT_EQ(s.add(f), 1);
    // Same name and value but a different object: detaching by pointer goes by identity.
    c_feature impostor("name", "x");
    EXPECT_EQ(s.detach(&impostor), 0);
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(s.add(f), 1);  // adding the stored object again changes nothing
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(s.detach(f), 1);
    EXPECT_EQ(s.count(), 0);
    // Once detached, a feature belongs to the caller, who must delete it.
    delete f;
    s.set("a", "1");
    s.set("b", "2");
    c_feature* b = s.detach("B");
    ASSERT_NE(b, nullptr);
    delete b;
    EXPECT_EQ(s.detach("B"), nullptr);
    EXPECT_EQ(s.remove("A"), 1);
    EXPECT_EQ(s.remove("A"), 0);
    s.set("c", "3");
    EXPECT_EQ(s.remove(s.find("c")), 1);
    s.set("d", "4");
    s.removeAll();
    EXPECT_EQ(s.count(), 0);
}

TEST(Features, ArchiveRoundTrip) {
    c_featureSet src;
    src.set("A", "1");
    src.set("B", "2");
    CArchive out(CArchive::store);
    src.Serialize(out);
    // count, then "A" "1" "B" "2" each with a one-byte length
    EXPECT_EQ(out.Data(), std::string("\x02\x00\x00\x00\x01"
                                      "A\x01"
                                      "1\x01"
                                      "B\x01"
                                      "2",
                                      12));

    CArchive in(out.Data(), "set.bin");
    c_featureSet empty;
    empty.Serialize(in);
    EXPECT_EQ(Contents(empty), Contents(src));

    CArchive in2(out.Data(), "set.bin");
    c_featureSet holding;
    // Loading into a set that is not empty merges: A gets the stored value, B is added and C
    // stays.
    holding.set("A", "9");
    holding.set("C", "3");
    holding.Serialize(in2);
    EXPECT_EQ(Contents(holding), (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}, {"C", "3"}}));
}

TEST(Features, ArchiveStringLengthEncoding) {
    // Lengths up to 254 take one byte. 0xFF announces a 16-bit length, and 0xFFFF in that place a
    // 32-bit one, low byte first: 70000 is 0x11170, stored as 70 11 01 00. 0xFFFE already needs
    // the long form.
    struct Case {
        size_t length;
        std::string prefix;
    } cases[] = {
        {0, std::string("\x00", 1)},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {0xFFFD, "\xFF\xFD\xFF"},
        {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
    };
    for (const auto& c : cases) {
        const std::string text(c.length, 'q');
        CArchive out(CArchive::store);
        c_feature f(text.c_str(), "v");
        f.Serialize(out);
        EXPECT_EQ(out.Data().substr(0, c.prefix.size()), c.prefix) << c.length;
        // The 2 stands for the value "v": one length byte and one character.
        EXPECT_EQ(out.Data().size(), c.prefix.size() + c.length + 2) << c.length;
        CArchive in(out.Data(), "");
        c_feature back;
        back.Serialize(in);
        EXPECT_EQ(back.name(), text);
        EXPECT_EQ(back.value(), "v");
    }
}

TEST(Features, TruncatedArchivesFailCleanly) {
    c_featureSet src;
    src.set("Name", "value");
    CArchive out(CArchive::store);
    src.Serialize(out);
    const std::string full = out.Data();
    // Cuts the data at each possible place, from nothing at all to one byte short.
    for (size_t n = 0; n < full.size(); ++n) {
        CArchive in(full.substr(0, n), "cut.bin");
        c_featureSet s;
        EXPECT_THROW(s.Serialize(in), CArchiveException) << n;
    }
    // A huge stored length with few bytes behind it.
    CArchive lying(std::string("\x01\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 11), "lie.bin");
    c_featureSet s;
    try {
        s.Serialize(lying);
        FAIL();
    } catch (const CArchiveException& e) {
        // The data promises one feature whose name has 0x7FFFFFFF characters and then stops. That
        // must be reported as an early end of file, with the archive's name in the message.
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        EXPECT_NE(std::string(e.what()).find("lie.bin"), std::string::npos);
    }
    EXPECT_EQ(s.count(), 0);
}

TEST(Features, SetAssignmentCopiesDeeply) {
    c_featureSet a;
    a.set("X", "1");
    c_featureSet b;
    b.set("old", "o");
    // Assignment replaces what the set held, so "old" is gone. The change to b afterwards must not
    // reach a.
    b = a;
    EXPECT_EQ(b.count(), 1);
    b.set("X", "2");
    EXPECT_EQ(a.feature("X", ""), "1");
    c_featureSet c(a);
    EXPECT_EQ(c.feature("x", ""), "1");
    c_featureIterator& err = c_featureIterator::ErrorIterator();
    EXPECT_EQ(err.error(), 1);
    EXPECT_EQ(err.first(), nullptr);
    err.release();  // the shared error iterator survives release
    EXPECT_EQ(c_featureIterator::ErrorIterator().count(), 0);
    EXPECT_EQ(c_featureSet::ErrorFeature().name(), "error");
}
