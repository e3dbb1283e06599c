/*
 * Checks a registry-style store of keys and values through its Reg calls, first in memory and then
 * kept in a file. RegistryStore's selection is shared by the whole process: UseMemory or UseFile
 * sets it, and the Reg calls act on whatever is selected. Tests that open a file in this process
 * therefore go back to memory at their end. Persistence is proved by running this same program
 * twice as a child, once to write and once to read. The other file tests feed in damaged, older or
 * linked stores and look at the file afterwards.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

using namespace plat;

namespace {

// Selects the in-memory store before and after each test, so none of these cases touches a file.
// The helpers keep the size and cast details of the Reg calls out of the tests.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { RegistryStore::UseMemory(); }
    void TearDown() override { RegistryStore::UseMemory(); }

    // Uses EXPECT because a failing ASSERT returns without a value, which a function with a result
    // cannot do. The caller must close the handle.
    static HKEY Create(HKEY parent, const char* path) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyEx(parent, path, KEY_ALL_ACCESS, &k), ERROR_SUCCESS) << path;
        return k;
    }
    // The size counts the terminating zero, so abc is stored as four bytes; GetString relies on
    // that zero to find the end.
    static void SetString(HKEY k, const char* name, const std::string& s) {
        ASSERT_EQ(RegSetValueEx(k, name, REG_SZ, reinterpret_cast<const uint8_t*>(s.c_str()),
                                static_cast<uint32_t>(s.size() + 1)),
                  ERROR_SUCCESS);
    }
    // Any failure gives the missing marker, so a value longer than 256 bytes looks the same as an
    // absent one.
    static std::string GetString(HKEY k, const char* name) {
        uint8_t buf[256];
        uint32_t size = sizeof buf, type = 0;
        if (RegQueryValueEx(k, name, &type, buf, &size) != ERROR_SUCCESS) return "<missing>";
        return std::string(reinterpret_cast<char*>(buf));
    }
    static std::vector<std::string> SubKeys(HKEY k) {
        std::vector<std::string> out;
        char name[64];
        for (uint32_t i = 0;; ++i) {
            // Passed by address as the capacity, so it is set afresh for each name; a short length
            // left from the last one could make the next seem not to fit.
            uint32_t n = sizeof name;
            LSTATUS s = RegEnumKeyEx(k, i, name, &n);
            if (s == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(s, ERROR_SUCCESS);
            out.push_back(name);
        }
        return out;
    }
};

TEST_F(RegistryTest, CreateOpenAndCaseInsensitiveNames) {
    HKEY c = Create(HKEY_CURRENT_USER, "Software\\Vendor\\Tool");
    SetString(c, "InstallDir", "/opt/tool");
    RegCloseKey(c);

    HKEY o = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\VENDOR\\tool", KEY_READ, &o), ERROR_SUCCESS);
    EXPECT_EQ(GetString(o, "installdir"), "/opt/tool");
    // Names keep the case they were created with.
    HKEY v = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, &v), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(v), std::vector<std::string>{"Vendor"});
    RegCloseKey(v);
    RegCloseKey(o);

    // A non-null start value shows that a failed open clears the caller's handle and does not
    // merely leave it alone.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nope", KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
}

TEST_F(RegistryTest, QuerySizesAndTypes) {
    HKEY k = Create(HKEY_CURRENT_USER, "S");
    SetString(k, "Name", "abc");
    uint32_t dw = 0x12345678;
    ASSERT_EQ(RegSetValueEx(k, "Word", REG_DWORD, reinterpret_cast<uint8_t*>(&dw), 4), ERROR_SUCCESS);

    uint32_t type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(k, "Name", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u);  // the stored terminating zero counts

    // Two bytes cannot hold abc and its zero. The call must fail and still report the needed size,
    // 4, so that a caller can retry.
    uint8_t small[2];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(k, "Name", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);

    uint32_t got = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueEx(k, "Word", &type, reinterpret_cast<uint8_t*>(&got), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(got, 0x12345678u);
    EXPECT_EQ(RegQueryValueEx(k, "Absent", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST_F(RegistryTest, EnumerationOrderAndBufferLimits) {
    HKEY k = Create(HKEY_CURRENT_USER, "E");
    RegCloseKey(Create(k, "b"));
    RegCloseKey(Create(k, "A"));
    RegCloseKey(Create(k, "c"));
    EXPECT_EQ(SubKeys(k), (std::vector<std::string>{"A", "b", "c"}));

    // Values keep the order in which they were first set, whereas the sub-keys above came sorted
    // by name. Z replaces the data of z but keeps its place and its spelling, so the list is z=3,
    // y=2.
    SetString(k, "z", "1");
    SetString(k, "y", "2");
    SetString(k, "Z", "3");  // same value as "z", rewritten in place
    char name[8];
    uint8_t data[8];
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
        uint32_t n = sizeof name, d = sizeof data, t = 0;
        LSTATUS s = RegEnumValue(k, i, name, &n, &t, data, &d);
        if (s == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(s, ERROR_SUCCESS);
        names.push_back(std::string(name) + "=" + reinterpret_cast<char*>(data));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"z=3", "y=2"}));

    // One byte has room for the terminating zero alone, so even the name A does not fit.
    char tiny[1];
    uint32_t n = sizeof tiny;
    EXPECT_EQ(RegEnumKeyEx(k, 0, tiny, &n), ERROR_MORE_DATA);
    RegCloseKey(k);
}

TEST_F(RegistryTest, DeleteRulesAndStaleHandles) {
    HKEY k = Create(HKEY_CURRENT_USER, "D\\Inner");
    HKEY d = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "D", KEY_ALL_ACCESS, &d), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "D"), ERROR_ACCESS_DENIED);  // has a sub-key
    EXPECT_EQ(RegDeleteKey(d, "Inner"), ERROR_SUCCESS);
    // k was opened before Inner was deleted through d. It is still known as a handle but its key
    // is gone, hence an error of its own, while deleting by name again finds nothing.
    EXPECT_EQ(RegSetValueEx(k, "x", REG_SZ, reinterpret_cast<const uint8_t*>(""), 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKey(d, "Inner"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
    RegCloseKey(d);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "D"), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(d), ERROR_INVALID_HANDLE);  // closed twice
}

TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "R"));
    HKEY r = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "R", KEY_READ, &r), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(r, "v", REG_SZ, reinterpret_cast<const uint8_t*>(""), 1), ERROR_ACCESS_DENIED);
    RegCloseKey(r);
}

// The file store survives the process: a child process writes, a second
// child reads back what the first one left.
class RegistryFileTest : public ::testing::Test {};

// Run only as the child of RegistryFileTest (DISABLED_: not a case of its own).
TEST(RegistryChild, DISABLED_Act) {
    // The two variables carry the file path and which half to run. Without both the case skips, so
    // running the disabled tests by hand touches no store.
    const char* file = std::getenv("HDL_REG_CHILD_FILE");
    const char* mode = std::getenv("HDL_REG_CHILD_MODE");
    if (!file || !mode) GTEST_SKIP() << "run by RegistryFileTest only";
    ASSERT_TRUE(RegistryStore::UseFile(file)) << RegistryStore::LastError();
    if (std::string(mode) == "write") {
        HKEY k = nullptr;
        // Brackets and the equals sign are also syntax in the store file, so this name shows
        // whether names survive being written and parsed.
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Odd[name]\\x=y", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        // The line break would split a line of the store file if it were written raw. sizeof
        // includes the closing zero.
        const char text[] = "line1\nline2 \"quoted\" 100%";
        ASSERT_EQ(RegSetValueEx(k, "Text", REG_SZ, reinterpret_cast<const uint8_t*>(text), sizeof text), ERROR_SUCCESS);
        uint8_t bin[] = {0, 1, 2, 0xFF};
        // An empty name means the key's default value, which the reading half asks for with a null
        // name.
        ASSERT_EQ(RegSetValueEx(k, "", REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
        RegCloseKey(k);
        // A key with no values must still be written out, or the reading half could not open it.
        HKEY e = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Empty", KEY_ALL_ACCESS, &e), ERROR_SUCCESS);
        RegCloseKey(e);
    } else {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\odd[name]\\X=Y", KEY_READ, &k), ERROR_SUCCESS);
        char buf[64];
        uint32_t size = sizeof buf, type = 0;
        ASSERT_EQ(RegQueryValueEx(k, "text", &type, reinterpret_cast<uint8_t*>(buf), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_STREQ(buf, "line1\nline2 \"quoted\" 100%");
        uint8_t bin[8];
        size = sizeof bin;
        ASSERT_EQ(RegQueryValueEx(k, nullptr, &type, bin, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_BINARY);
        ASSERT_EQ(size, 4u);
        EXPECT_EQ(bin[3], 0xFF);
        RegCloseKey(k);
        HKEY e = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Empty", KEY_READ, &e), ERROR_SUCCESS);
        RegCloseKey(e);
    }
}

TEST_F(RegistryFileTest, RoundTripAcrossProcesses) {
    testsupport::ScratchDir dir;
    auto file = dir / "sub" / "registry";
    // Starts this very executable with a filter that picks the child case. The variables are set
    // first so that the child inherits them, and removed afterwards so that later cases do not see
    // them.
    auto run = [&](const char* mode) {
        ::setenv("HDL_REG_CHILD_FILE", file.c_str(), 1);
        ::setenv("HDL_REG_CHILD_MODE", mode, 1);
        auto r = testsupport::Run(
            {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=RegistryChild.DISABLED_Act"});
        ::unsetenv("HDL_REG_CHILD_FILE");
        ::unsetenv("HDL_REG_CHILD_MODE");
        return r;
    };
    auto w = run("write");
    ASSERT_EQ(w.exitCode, 0) << w.out << w.err;
    ASSERT_TRUE(std::filesystem::exists(file));
    auto r = run("read");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // A skipped case or a filter that matches nothing also exits with 0, so the output must show
    // that one test did pass.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST_F(RegistryFileTest, CorruptStoreIsReportedAndKept) {
    testsupport::ScratchDir dir;
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"garbage\n", "line 1: not a registry store"},
        {"HDLWORKS-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n\"v\"=1:6\n", "line 3: odd number"},
        {"HDLWORKS-REGISTRY 1\n\"v\"=1:00\n", "line 2: value outside any key"},
        {"HDLWORKS-REGISTRY 1\n[HKEY_NOWHERE\\A]\n", "line 2: unknown root key"},
        {"HDLWORKS-REGISTRY 1\n[HKEY_CURRENT_USER\\A\n", "line 2: key line without closing"},
        {"HDLWORKS-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n\"v\"=x:00\n", "line 3: bad value type"},
        {"", "damaged: the file is empty"},
        {"HDLWORKS-REGISTRY 2\n[HKEY_CURRENT_USER\\A]\n", "damaged: cut short"},
        {"HDLWORKS-REGISTRY 2\n[HKEY_CURRENT_USER\\A]\nEND 5 00000000\n", "damaged: cut short (its end line"},
    };
    for (const auto& c : cases) {
        auto file = dir / "registry";
        testsupport::WriteFile(file, c.text);
        EXPECT_FALSE(RegistryStore::UseFile(file)) << c.text;
        std::string err = RegistryStore::LastError();
        EXPECT_NE(err.find(file.string()), std::string::npos) << err;
        EXPECT_NE(err.find(c.expect), std::string::npos) << err;
        // A store that failed to load must refuse writes too: a create that succeeded could save a
        // nearly empty tree over the damaged file.
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "X", KEY_ALL_ACCESS, &k), ERROR_BADDB);
        EXPECT_EQ(testsupport::ReadFile(file), c.text);  // nothing overwritten
    }
    RegistryStore::UseMemory();
}

// A store with some keys and values of every kind, written through the API.
std::string MakeStore(const std::filesystem::path& file) {
    // Twelve keys with two values each make a text long enough to be cut in many places. The file
    // stays on disk and its bytes are returned.
    EXPECT_TRUE(RegistryStore::UseFile(file)) << RegistryStore::LastError();
    for (int i = 0; i < 12; ++i) {
        HKEY k = nullptr;
        const std::string path = "Software\\HDL Works\\Panel " + std::to_string(i);
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        const std::string text = "value [" + std::to_string(i * 37) + "] = \"quoted\"";
        EXPECT_EQ(RegSetValueEx(k, "Text", REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                                static_cast<uint32_t>(text.size() + 1)),
                  ERROR_SUCCESS);
        const uint32_t n = 0x01020304u * static_cast<uint32_t>(i);
        EXPECT_EQ(RegSetValueEx(k, "Number", REG_DWORD, reinterpret_cast<const uint8_t*>(&n), sizeof n), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    RegistryStore::UseMemory();
    return testsupport::ReadFile(file);
}

// A store cut short anywhere is refused (not read as a smaller tree that the
// next write would make permanent), reported with its path, and kept.
TEST_F(RegistryFileTest, StoreCutShortAnywhereIsRefused) {
    testsupport::ScratchDir dir;
    const auto file = dir / "registry";
    const std::string whole = MakeStore(file);
    ASSERT_GT(whole.size(), 1000u);
    // The uncut store must load, otherwise the refusals below would prove nothing.
    EXPECT_TRUE(RegistryStore::UseFile(file)) << RegistryStore::LastError();
    int loaded = 0;
    // Runs from an empty file at cut 0 to one that lacks just its last byte, so every shorter
    // length is tried.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const std::string part = whole.substr(0, cut);
        testsupport::WriteFile(file, part);
        // A load is counted and reported without ending the loop, so one run names each bad cut.
        // The checks after it fit only a refused store.
        if (RegistryStore::UseFile(file)) {
            ++loaded;
            ADD_FAILURE() << "a store cut at byte " << cut << " of " << whole.size() << " was loaded";
            continue;
        }
        const std::string err = RegistryStore::LastError();
        EXPECT_NE(err.find(file.string()), std::string::npos) << err;
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "X", KEY_ALL_ACCESS, &k), ERROR_BADDB);
        EXPECT_EQ(testsupport::ReadFile(file), part);
    }
    EXPECT_EQ(loaded, 0);
    // A flipped byte is caught by the checksum.
    std::string flipped = whole;
    // One bit changes and the length stays the same, so a check on length alone could not notice
    // it.
    flipped[whole.size() / 2] ^= 0x04;
    testsupport::WriteFile(file, flipped);
    EXPECT_FALSE(RegistryStore::UseFile(file));
    EXPECT_NE(RegistryStore::LastError().find("checksum"), std::string::npos) << RegistryStore::LastError();
    RegistryStore::UseMemory();
}

TEST_F(RegistryFileTest, NumbersAreRangeChecked) {
    testsupport::ScratchDir dir;
    const auto file = dir / "registry";
    // type is the number before the colon and must fit 32 bits: 4294967295 is the largest, and
    // 4294967296 would wrap to 0 if it were simply truncated. Leading zeros are accepted, so the
    // count of digits does not decide.
    struct Case {
        const char* type;
        bool ok;
    } cases[] = {{"4294967295", true}, {"4294967296", false}, {"9999999999", false}, {"0000000011", true}};
    for (const auto& c : cases) {
        const std::string text = std::string("HDLWORKS-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n\"v\"=") + c.type + ":00\n";
        testsupport::WriteFile(file, text);
        EXPECT_EQ(RegistryStore::UseFile(file), c.ok) << c.type << ": " << RegistryStore::LastError();
        // The bytes are compared for refused files only, since an accepted file with header 1 is
        // rewritten in the newer form.
        if (!c.ok) {
            EXPECT_NE(RegistryStore::LastError().find("bad value type"), std::string::npos);
            EXPECT_EQ(testsupport::ReadFile(file), text);
        }
    }
    RegistryStore::UseMemory();
}

// A store of the earlier form (no end line) is read once as it is and
// rewritten at once with its end line.
TEST_F(RegistryFileTest, EarlierStoreIsUpgradedOnce) {
    testsupport::ScratchDir dir;
    const auto file = dir / "registry";
    // The value has type 1, REG_SZ, and the bytes 6f 6b 00, which are the text ok and its
    // terminating zero.
    const std::string old = "HDLWORKS-REGISTRY 1\n[HKEY_CURRENT_USER\\Old]\n\"v\"=1:6f6b00\n";
    testsupport::WriteFile(file, old);
    ASSERT_TRUE(RegistryStore::UseFile(file)) << RegistryStore::LastError();
    const std::string now = testsupport::ReadFile(file);
    EXPECT_EQ(now.rfind("HDLWORKS-REGISTRY 2\n", 0), 0u) << now;
    EXPECT_NE(now.find("\nEND "), std::string::npos) << now;
    // Leaving the file and opening it again makes the second open read the upgraded text, which
    // must still hold the value.
    RegistryStore::UseMemory();
    ASSERT_TRUE(RegistryStore::UseFile(file)) << RegistryStore::LastError();
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Old", KEY_READ, &k), ERROR_SUCCESS);
    char buf[8];
    uint32_t size = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueEx(k, "v", &type, reinterpret_cast<uint8_t*>(buf), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "ok");
    RegCloseKey(k);
    EXPECT_EQ(testsupport::ReadFile(file), now);  // read, not rewritten again
    RegistryStore::UseMemory();
}

// A store kept as a symbolic link stays a link; its target is updated.
TEST_F(RegistryFileTest, StoreBehindASymbolicLink) {
    testsupport::ScratchDir dir;
    std::filesystem::create_directories(dir / "real");
    const auto target = dir / "real" / "store";
    const auto link = dir / "registry";
    // The relative target is resolved from the link's own directory. It does not exist yet, and
    // opening the store must succeed all the same.
    std::filesystem::create_symlink("real/store", link);
    ASSERT_TRUE(RegistryStore::UseFile(link)) << RegistryStore::LastError();
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Linked", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    // Saving by renaming a new file over this path would replace the link itself, so the link and
    // the file behind it are checked separately.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_NE(testsupport::ReadFile(target).find("[HKEY_CURRENT_USER\\Linked]"), std::string::npos);
    RegistryStore::UseMemory();
}

}  // namespace
