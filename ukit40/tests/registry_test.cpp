/*
 * Tests the registry helpers: opening and creating key paths, typed reads and writes, copying and
 * deleting trees, enumeration, and replacing <name> in paths with registry values. The fixture
 * selects the in-memory store and opens one root key, under which its tests build their own
 * subkeys. The last pair of tests uses a file store instead, with a child process writing and the
 * parent reading back. The store is chosen through static calls, so a test that picks a file has
 * to switch back to memory when it is done.
 */
#include <ukit40/registry.h>
#include <ukit40/strutil.h>

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <cstring>
#include <string>
#include <vector>

using namespace ukit;
using namespace plat;

namespace {

// Supplies root_, an open key that the tests use as parent. The store must be selected before
// OpenRegistry runs, because the key is created in whichever store is current.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        RegistryStore::UseMemory();
        root_ = OpenRegistry(HKEY_CURRENT_USER, "Software\\ukit40test", 0);
        ASSERT_NE(root_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, so root_ may still be null
        // here.
        if (root_) RegCloseKey(root_);
    }
    // Opens the key directly, without OpenRegistry, so that the check can't create what it looks
    // for. The handle is closed again before returning.
    static bool Exists(HKEY parent, const char* path) {
        HKEY k = nullptr;
        if (RegOpenKeyEx(parent, path, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    HKEY root_ = nullptr;
};

}  // namespace

TEST_F(Registry, OpenRegistryCreatesAndOpensPaths) {
    // The last argument selects the mode: 1 opens existing keys, 0 also creates the missing ones
    // along the path.
    EXPECT_EQ(OpenRegistry(root_, "A/B\\C", 1), nullptr);
    EXPECT_FALSE(Exists(root_, "A"));  // open-only creates nothing
    HKEY c = OpenRegistry(root_, "A/B\\C", 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(WriteRegistryDWord(c, "v", 7));
    RegCloseKey(c);
    EXPECT_TRUE(Exists(root_, "A"));
    EXPECT_TRUE(Exists(root_, "A\\B"));
    EXPECT_TRUE(Exists(root_, "A\\B\\C"));
    // Slash and backslash both separate elements and may be mixed, so this path names the same key
    // as A/B\C.
    HKEY again = OpenRegistry(root_, "//A\\\\B/C/", 1);  // empty elements skipped
    ASSERT_NE(again, nullptr);
    uint32_t v = 0;
    EXPECT_TRUE(GetRegistryDWord(again, "v", &v));
    EXPECT_EQ(v, 7u);
    RegCloseKey(again);
    EXPECT_EQ(OpenRegistry(root_, "A/B/missing", 1), nullptr);
    // A path without a single element yields null, not a second handle to the parent.
    EXPECT_EQ(OpenRegistry(root_, "", 0), nullptr);
    EXPECT_EQ(OpenRegistry(root_, "///", 0), nullptr);
    EXPECT_EQ(OpenRegistry(root_, nullptr, 0), nullptr);
    EXPECT_EQ(OpenRegistry(nullptr, "A", 0), nullptr);
}

TEST_F(Registry, OpenRegistryRefusesOverlongPaths) {
    // The path buffer holds 255 characters: longer paths fail cleanly
    // instead of overrunning it, and create nothing.
    std::string ok;
    while (ok.size() + 4 <= kRegistryPathMax) ok += "abc/";
    // The loop stops at 63 * 4 = 252 characters, since another four would make 256. Three x's fill
    // the path to exactly 255, the longest that is accepted.
    ok.resize(kRegistryPathMax, 'x');
    HKEY k = OpenRegistry(root_, ok.c_str(), 0);
    ASSERT_NE(k, nullptr);
    RegCloseKey(k);
    const std::string tooLong = "long/" + std::string(300, 'y');
    EXPECT_EQ(OpenRegistry(root_, tooLong.c_str(), 0), nullptr);
    // The first element alone would have fitted, so its absence shows that the length is checked
    // before any key is created.
    EXPECT_FALSE(Exists(root_, "long"));
    // 5 + 251 = 256 characters, one more than the limit.
    const std::string edge = "edge/" + std::string(kRegistryPathMax - 4, 'z');
    EXPECT_EQ(edge.size(), kRegistryPathMax + 1);
    EXPECT_EQ(OpenRegistry(root_, edge.c_str(), 0), nullptr);
}

TEST_F(Registry, StringValuesCountTheirTerminator) {
    ASSERT_TRUE(WriteRegistryString(root_, "s", "abc"));
    std::string out;
    EXPECT_EQ(GetRegistryString(root_, "s", out, 0), 1);
    // The three letters are stored with their zero byte, and that byte counts in the returned
    // size. Compare such results through c_str(), because out == "abc" would be false.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3], '\0');
    EXPECT_STREQ(out.c_str(), "abc");
    // With a size large enough the stored size still decides the length.
    EXPECT_EQ(GetRegistryString(root_, "s", out, 100), 1);
    EXPECT_EQ(out.size(), 4u);
    // Too small a size fails.
    EXPECT_EQ(GetRegistryString(root_, "s", out, 2), 0);
    EXPECT_EQ(GetRegistryString(root_, "missing", out, 0), 0);
    // Type is not checked: a DWORD reads as its four bytes.
    ASSERT_TRUE(WriteRegistryDWord(root_, "d", 0x41424344));
    EXPECT_EQ(GetRegistryString(root_, "d", out, 0), 1);
    EXPECT_EQ(out.size(), 4u);
    uint32_t type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(root_, "s", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u);
}

TEST_F(Registry, AlternateReadsFallBack) {
    HKEY fb = OpenRegistry(root_, "fallback", 0);
    ASSERT_NE(fb, nullptr);
    ASSERT_EQ(WriteRegistryString(fb, "only", "fb"), 1);
    ASSERT_EQ(WriteRegistryString(fb, "both", "second"), 1);
    ASSERT_EQ(WriteRegistryString(root_, "both", "first"), 1);
    std::string out;
    // The first key lacks this value, so the second one supplies it. When both have it, as below,
    // the first key wins.
    EXPECT_EQ(GetRegistryStringAlternate(root_, fb, "only", out, 0), 1);
    EXPECT_STREQ(out.c_str(), "fb");
    EXPECT_EQ(GetRegistryStringAlternate(root_, fb, "both", out, 0), 1);
    EXPECT_STREQ(out.c_str(), "first");
    EXPECT_EQ(GetRegistryStringAlternate(root_, fb, "none", out, 0), 0);

    ASSERT_EQ(WriteRegistryDWord(fb, "n", 99), 1);
    uint32_t v = 0;
    EXPECT_EQ(GetRegistryDWordAlternate(root_, fb, "n", &v), 1);
    EXPECT_EQ(v, 99u);
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(WriteRegistryBinary(fb, "b", bytes, 3), 1);
    uint8_t buf[8] = {};
    // A value shorter than the buffer is fine: three bytes are read into eight. The reverse fails,
    // as the size of 2 below shows.
    EXPECT_EQ(GetRegistryBinaryAlternate(root_, fb, "b", buf, sizeof buf), 1);
    EXPECT_EQ(std::memcmp(buf, bytes, 3), 0);
    EXPECT_EQ(GetRegistryBinary(fb, "b", buf, 2), 0);  // longer than the buffer
    RegCloseKey(fb);
}

TEST_F(Registry, DWordReadsAtMostFourBytes) {
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(WriteRegistryBinary(root_, "eight", eight, 8), 1);
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(GetRegistryDWord(root_, "eight", &v), 0);
    // A failed read leaves the caller's variable alone, so a default set beforehand survives.
    EXPECT_EQ(v, 0xDEADBEEFu);
    uint32_t type = 0;
    ASSERT_EQ(WriteRegistryDWord(root_, "dw", 0x01020304), 1);
    ASSERT_EQ(RegQueryValueEx(root_, "dw", &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(GetRegistryDWord(root_, "dw", &v), 1);
    EXPECT_EQ(v, 0x01020304u);
}

TEST_F(Registry, DeleteRegistryKeyRemovesTree) {
    HKEY k = OpenRegistry(root_, "T/x/y/z", 0);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(WriteRegistryDWord(k, "deep", 1), 1);
    RegCloseKey(k);
    // Gives T a second branch, so the delete has to handle siblings as well as the nested x/y/z.
    k = OpenRegistry(root_, "T/w", 0);
    RegCloseKey(k);
    EXPECT_EQ(DeleteRegistryKey(root_, "T"), 1);
    EXPECT_FALSE(Exists(root_, "T"));
    // Deleting a key that is already gone reports 0, not success.
    EXPECT_EQ(DeleteRegistryKey(root_, "T"), 0);
}

TEST_F(Registry, UpdateRegistryForceAndTypes) {
    HKEY src = OpenRegistry(root_, "src", 0);
    HKEY dst = OpenRegistry(root_, "dst", 0);
    ASSERT_EQ(WriteRegistryString(src, "same", "new"), 1);
    ASSERT_EQ(WriteRegistryString(src, "other", "new"), 1);
    ASSERT_EQ(WriteRegistryString(src, "fresh", "new"), 1);
    ASSERT_EQ(WriteRegistryString(dst, "same", "old"), 1);
    ASSERT_EQ(WriteRegistryDWord(dst, "other", 5), 1);
    // The destination comes first, then the source. With a last argument of 0, a value is copied
    // if the destination lacks it or holds it with another type.
    EXPECT_EQ(UpdateRegistry(dst, src, 0), 1);
    std::string out;
    EXPECT_EQ(GetRegistryString(dst, "same", out, 0), 1);
    EXPECT_STREQ(out.c_str(), "old");  // same name and type: untouched
    EXPECT_EQ(GetRegistryString(dst, "other", out, 0), 1);
    EXPECT_STREQ(out.c_str(), "new");  // other type: overwritten
    EXPECT_EQ(GetRegistryString(dst, "fresh", out, 0), 1);
    EXPECT_STREQ(out.c_str(), "new");
    // With 1 the copy is forced, so a value of equal name and type is replaced too.
    EXPECT_EQ(UpdateRegistry(dst, src, 1), 1);
    EXPECT_EQ(GetRegistryString(dst, "same", out, 0), 1);
    EXPECT_STREQ(out.c_str(), "new");
    EXPECT_EQ(UpdateRegistry(nullptr, src, 1), 0);
    RegCloseKey(src);
    RegCloseKey(dst);
}

TEST_F(Registry, UpdateRegistryTreeCopiesSubKeys) {
    HKEY a = OpenRegistry(root_, "tree/a/b", 0);
    ASSERT_EQ(WriteRegistryString(a, "leaf", "L"), 1);
    RegCloseKey(a);
    HKEY t = OpenRegistry(root_, "tree", 0);
    ASSERT_EQ(WriteRegistryDWord(t, "top", 3), 1);
    HKEY copy = OpenRegistry(root_, "copy", 0);
    EXPECT_EQ(UpdateRegistryTree(copy, t, 0), 1);
    // Opened in open-only mode, so a non-null result proves that the copy itself created a and
    // a/b.
    HKEY leaf = OpenRegistry(copy, "a/b", 1);
    ASSERT_NE(leaf, nullptr);
    std::string out;
    EXPECT_EQ(GetRegistryString(leaf, "leaf", out, 0), 1);
    EXPECT_STREQ(out.c_str(), "L");
    uint32_t v = 0;
    EXPECT_EQ(GetRegistryDWord(copy, "top", &v), 1);
    EXPECT_EQ(v, 3u);
    RegCloseKey(leaf);
    RegCloseKey(copy);
    RegCloseKey(t);
}

TEST_F(Registry, UpdateRegistryTreeIntoItselfEnds) {
    HKEY src = OpenRegistry(root_, "self", 0);
    ASSERT_EQ(WriteRegistryDWord(src, "v", 1), 1);
    HKEY inside = OpenRegistry(src, "inside", 0);
    // The destination lies inside the source. Copying would keep meeting the keys it had just
    // made, inside/inside and so on, so the call must give up and return 0.
    EXPECT_EQ(UpdateRegistryTree(inside, src, 1), 0);
    RegCloseKey(inside);
    // src is still open while its key is deleted; the handle has to be closed all the same.
    EXPECT_EQ(DeleteRegistryKey(root_, "self"), 1);
    RegCloseKey(src);
}

TEST_F(Registry, Enumerators) {
    for (const char* n : {"0", "1", "3", "x"}) {
        HKEY k = OpenRegistry(root_, (std::string("E/") + n).c_str(), 0);
        RegCloseKey(k);
    }
    HKEY e = OpenRegistry(root_, "E", 0);
    ASSERT_NE(e, nullptr);
    std::vector<std::string> numbered;
    {
        // Counts up from 0 and stops at the first number without a key. As 2 is missing, 3 is not
        // reported although it exists.
        KRegNumberedKeyEnumerator it(e);
        while (const char* n = it.GetNext()) numbered.push_back(n);
    }
    EXPECT_EQ(numbered, (std::vector<std::string>{"0", "1"}));
    std::vector<std::string> all;
    {
        KRegKeyEnumerator it(e);
        while (const char* n = it.GetNext()) all.push_back(n);
    }
    EXPECT_EQ(all, (std::vector<std::string>{"0", "1", "3", "x"}));

    ASSERT_EQ(WriteRegistryString(e, "first", "1"), 1);
    ASSERT_EQ(WriteRegistryDWord(e, "second", 2), 1);
    std::vector<uint8_t> big(1500, 7);
    ASSERT_EQ(WriteRegistryBinary(e, "big", big.data(), 1500), 1);
    ASSERT_EQ(WriteRegistryDWord(e, "after", 4), 1);
    std::vector<std::string> names;
    {
        KRegValueEnumerator it(e);
        while (const KRegValue* v = it.GetNext()) {
            // Copies the name into the vector, so the list doesn't depend on the enumerator's
            // value object after the next GetNext.
            names.push_back(v->GetName());
            if (v->GetName() == "second") {
                EXPECT_EQ(v->GetType(), REG_DWORD);
                EXPECT_EQ(v->GetDataSize(), 4u);
            }
        }
    }
    // A value longer than 1024 bytes ends the enumeration.
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
    RegCloseKey(e);

    // A null key gives an empty enumeration, so callers may pass on a failed open unchecked.
    KRegKeyEnumerator none(nullptr);
    EXPECT_EQ(none.GetNext(), nullptr);
}

// A value object keeps at most 1024 bytes: the 2000 given here are cut, and index 1023 is the last
// one kept. Copies carry the cut size, and a default object is empty with type REG_BINARY.
TEST(KRegValue, CopiesCapData) {
    std::vector<uint8_t> data(2000, 9);
    KRegValue v("n", REG_BINARY, data.data(), 2000);
    EXPECT_EQ(v.GetDataSize(), 1024u);
    KRegValue c(v);
    EXPECT_EQ(c.GetName(), "n");
    EXPECT_EQ(c.GetDataSize(), 1024u);
    EXPECT_EQ(c.GetData()[1023], 9);
    KRegValue d;
    EXPECT_EQ(d.GetType(), REG_BINARY);
    EXPECT_EQ(d.GetDataSize(), 0u);
    d = v;
    EXPECT_EQ(d.GetName(), "n");
}

TEST_F(Registry, SubstitutePathElements) {
    // The stored paths end in a separator, which is dropped on insertion. Thus <Data>/x becomes
    // /data/x with one slash, and <InstallDir> alone ends without a backslash. An unknown or empty
    // name is replaced by nothing.
    ASSERT_EQ(WriteRegistryString(root_, "InstallDir", "C:\\Prog\\Tool\\"), 1);
    ASSERT_EQ(WriteRegistryString(root_, "Data", "/data/"), 1);
    ASSERT_EQ(WriteRegistryString(root_, "Plain", "abc"), 1);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"no brackets", "no brackets"},
        {"<InstallDir>", "C:\\Prog\\Tool"},
        {"<InstallDir>\\Dat\\News\\today.html", "C:\\Prog\\Tool\\Dat\\News\\today.html"},
        {"<Data>/x", "/data/x"},
        {"a<Missing>b", "ab"},
        {"a<Plain", "aPlain"},  // unclosed '<' dropped, rest kept
        {"<Plain><Plain>", "abcabc"},
        {"x<Plain>y<InstallDir>", "xabcyC:\\Prog\\Tool"},
        {"<>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SubstitutePathElements(c.in, root_), c.out) << c.in;
}

// The helpers over the per-user file store: one process writes, another
// reads back.  The child half runs only when started by the parent half.
// Run only as the child of RoundTripAcrossProcesses (DISABLED_: not a case of its own).
TEST(RegistryFileStore, DISABLED_ChildWrites) {
    // The variable carries the store's path from the parent. Without it the test skips, so running
    // the disabled tests by hand writes no file.
    const char* file = std::getenv("UKIT40_REGISTRY_CHILD");
    if (!file) GTEST_SKIP() << "runs as the child of RoundTripAcrossProcesses";
    ASSERT_TRUE(RegistryStore::UseFile(file)) << RegistryStore::LastError();
    HKEY k = OpenRegistry(HKEY_CURRENT_USER, "Software/ukit40/child", 0);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(WriteRegistryString(k, "InstallDir", "/opt/tool/"));
    EXPECT_TRUE(WriteRegistryDWord(k, "Count", 42));
    const uint8_t bytes[5] = {0, 1, 2, 0xFE, 0xFF};
    EXPECT_TRUE(WriteRegistryBinary(k, "Blob", bytes, 5));
    RegCloseKey(k);
}

TEST(RegistryFileStore, RoundTripAcrossProcesses) {
    testsupport::ScratchDir dir;
    const std::string file = (dir / "registry").string();
    // Resolves the running test binary, so that the child is the same program with a filter for
    // the writing test. This relies on Linux's /proc.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Must be set before Run so that the child inherits it, and is removed right after so that
    // nothing started later does.
    setenv("UKIT40_REGISTRY_CHILD", file.c_str(), 1);
    const auto r = testsupport::Run(
        {self, "--gtest_also_run_disabled_tests", "--gtest_filter=RegistryFileStore.DISABLED_ChildWrites"});
    unsetenv("UKIT40_REGISTRY_CHILD");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // An exit code of 0 isn't enough: a skipped test also exits with 0. Requiring one passed test
    // proves that the child did write.
    ASSERT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;

    // The parent opens the file after the child has ended, so what it reads must have come from
    // disk.
    ASSERT_TRUE(RegistryStore::UseFile(file)) << RegistryStore::LastError();
    HKEY k = OpenRegistry(HKEY_CURRENT_USER, "Software\\ukit40\\child", 1);
    ASSERT_NE(k, nullptr);
    std::string dirText;
    EXPECT_EQ(GetRegistryString(k, "InstallDir", dirText, 0), 1);
    EXPECT_STREQ(dirText.c_str(), "/opt/tool/");
    EXPECT_EQ(SubstitutePathElements("<InstallDir>/Dat/x", k), "/opt/tool/Dat/x");
    uint32_t count = 0;
    EXPECT_EQ(GetRegistryDWord(k, "Count", &count), 1);
    EXPECT_EQ(count, 42u);
    uint8_t blob[5] = {};
    EXPECT_EQ(GetRegistryBinary(k, "Blob", blob, 5), 1);
    EXPECT_EQ(blob[3], 0xFE);
    RegCloseKey(k);

    // A corrupt store is refused with a message naming it, and left alone.
    const std::string bad = (dir / "corrupt").string();
    testsupport::WriteFile(bad, "this is not a registry\n");
    EXPECT_FALSE(RegistryStore::UseFile(bad));
    EXPECT_NE(RegistryStore::LastError().find("corrupt"), std::string::npos) << RegistryStore::LastError();
    // After the refusal even a creating open fails, so nothing can be written over the damaged
    // file. The next check confirms that its bytes are unchanged.
    EXPECT_EQ(OpenRegistry(HKEY_CURRENT_USER, "Software/new", 0), nullptr);
    EXPECT_EQ(testsupport::ReadFile(bad), "this is not a registry\n");
    RegistryStore::UseMemory();
}
