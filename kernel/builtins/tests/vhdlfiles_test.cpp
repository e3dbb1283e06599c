// VHDL file objects in scratch folders: the search list and its order per
// mode, '$' names, append, read-only files, deferred opening and its error
// 48, the status values; binary files byte for byte against python3's
// struct; ENDFILE and skips; the standard-input request's outcomes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "testsupport/testsupport.h"
#include "textio_helpers.h"

using namespace builtins::files;
using namespace builtins::textio;
namespace fs = std::filesystem;

namespace {
class Naming : public FileNaming {
public:
    Naming() : previous_(SetFileNaming(this)) {}
    ~Naming() override { SetFileNaming(previous_); }
    std::optional<std::string> SearchList() override { return list; }
    std::string ExpandPath(const std::string& name) override {
        // "$WORK\rest" with WORK defined: its value, '\' and the rest.
        size_t cut = name.find('\\');
        std::string var = name.substr(1, cut == std::string::npos ? std::string::npos : cut - 1);
        auto it = vars.find(var);
        if (it == vars.end() || it->second.empty()) return name;
        return cut == std::string::npos ? it->second : it->second + "\\" + name.substr(cut + 1);
    }
    std::optional<std::string> list;
    std::map<std::string, std::string> vars;

private:
    FileNaming* previous_;
};

class Files : public tio::TextioTest {
protected:
    XF_FileObject* NewFile(uint32_t elementSize = 1) {
        uint32_t slot = 0;
        xfCreateFileObject(&slot, elementSize);
        return FileAt(slot);
    }
    bool Open(XF_FileObject* f, const std::string& name, uint32_t mode, uint32_t* status) {
        std::vector<uint32_t> c(name.begin(), name.end());
        return xfOpen(c.data(), uint32_t(c.size()), mode, f, status);
    }
    void Write(XF_FileObject* f, const std::string& text) {
        std::vector<uint32_t> c(text.begin(), text.end());
        xfWriteLine(f, c.data(), uint32_t(c.size()));
    }
    std::string ReadOne(XF_FileObject* f) {
        AccessValue L{};
        ReadLine(ctx, f, &L);
        return LineText(L);
    }
    testsupport::ScratchDir dir;
};

std::string Python(const std::string& program) {
    testsupport::CommandResult r = testsupport::Run({"python3", "-c", program});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}
}  // namespace

TEST_F(Files, SearchOrderPerMode) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    testsupport::WriteFile(dir / "b" / "only_b.txt", "from b\n");
    testsupport::WriteFile(dir / "a" / "both.txt", "from a\n");
    testsupport::WriteFile(dir / "b" / "both.txt", "from b\n");
    Naming n;
    n.list = (dir / "a").string() + ";" + (dir / "b").string();
    struct Row {
        const char* name;
        uint32_t mode;
        const char* in;  // the folder it opens in, "" for none
    } rows[] = {
        {"only_b.txt", kReadMode, "b"},  {"both.txt", kReadMode, "a"},     {"none.txt", kReadMode, ""},
        {"only_b.txt", kWriteMode, "a"}, {"only_b.txt", kAppendMode, "b"}, {"none.txt", kAppendMode, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " mode " + std::to_string(r.mode));
        std::optional<std::string> p = ResolveForMode(r.name, r.mode);
        if (*r.in == 0)
            EXPECT_FALSE(p);
        else
            EXPECT_EQ(p, (dir / r.in / r.name).string());
    }
    // Append of a file found nowhere creates it in the first folder.
    XF_FileObject* f = NewFile();
    uint32_t status = 9;
    EXPECT_TRUE(Open(f, "made.txt", kAppendMode, &status));
    EXPECT_EQ(status, uint32_t(kOpenOk));
    Write(f, "new");
    xfFileClose(f);
    EXPECT_EQ(testsupport::ReadFile(dir / "a" / "made.txt"), "new\r\n");
    // Append of a file of the second folder appends there.
    EXPECT_TRUE(Open(f, "only_b.txt", kAppendMode, &status));
    Write(f, "more");
    xfFileClose(f);
    EXPECT_EQ(testsupport::ReadFile(dir / "b" / "only_b.txt"), "from b\nmore\r\n");
    EXPECT_EQ(f->name, (dir / "b" / "only_b.txt").string());
}

TEST_F(Files, NamesUsedUnchangedAndDollarNames) {
    Naming n;
    n.list = (dir / "nowhere").string();
    testsupport::WriteFile(dir / "abs.txt", "x\n");
    n.vars["WORK"] = dir.path().string();
    XF_FileObject* f = NewFile();
    uint32_t status = 9;
    // A rooted name is opened as it is, not searched.
    EXPECT_TRUE(Open(f, (dir / "abs.txt").string(), kReadMode, &status));
    xfFileClose(f);
    // Backslashes separate as slashes do.
    std::string back = (dir / "abs.txt").string();
    for (char& c : back)
        if (c == '/') c = '\\';
    EXPECT_TRUE(Open(f, back, kReadMode, &status));
    xfFileClose(f);
    // A '$' name is expanded by elaboration's path variables.
    EXPECT_TRUE(Open(f, "$WORK\\abs.txt", kReadMode, &status));
    EXPECT_EQ(ReadOne(f), "x");
    xfFileClose(f);
    // A drive with a folder is used unchanged (and there is no such file here).
    EXPECT_FALSE(Open(f, "C:\\data\\in.txt", kReadMode, &status));
    EXPECT_EQ(status, uint32_t(kNameError));
    // An over-long name is a name error, never cut to something else.
    std::string longName = dir.path().string() + "/" + std::string(5000, 'n');
    EXPECT_FALSE(Open(f, longName, kWriteMode, &status));
    EXPECT_EQ(status, uint32_t(kNameError));
}

TEST_F(Files, WithoutASearchListTheCurrentFolder) {
    testsupport::WriteFile(dir / "here.txt", "cwd\n");
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    XF_FileObject* f = NewFile();
    uint32_t status = 9;
    bool ok = Open(f, "here.txt", kReadMode, &status);
    std::string line = ok ? ReadOne(f) : "";
    fs::current_path(old);
    EXPECT_TRUE(ok);
    EXPECT_EQ(line, "cwd");
}

TEST_F(Files, StatusValuesAndDeferredOpening) {
    Naming n;
    n.list = dir.path().string();
    tio::TrapRecorder rec;
    XF_FileObject* f = NewFile();
    uint32_t status = 9;
    EXPECT_FALSE(Open(f, "missing.txt", kReadMode, &status));
    EXPECT_EQ(status, uint32_t(kNameError));
    EXPECT_FALSE(xfIsOpen(f));
    testsupport::WriteFile(dir / "there.txt", "1\n");
    EXPECT_TRUE(Open(f, "there.txt", kReadMode, &status));
    EXPECT_EQ(status, uint32_t(kOpenOk));
    EXPECT_FALSE(Open(f, "there.txt", kReadMode, &status));  // already open: left open
    EXPECT_EQ(status, uint32_t(kStatusError));
    EXPECT_TRUE(xfIsOpen(f));
    EXPECT_STREQ(xfGetModeName(f), "read_mode");
    // Without a status an open object is error 49.
    std::vector<uint32_t> c = {'t', 'h', 'e', 'r', 'e', '.', 't', 'x', 't'};
    EXPECT_EQ(tio::TrapOf([&] { xfFileOpen(f, c.data(), uint32_t(c.size()), kReadMode); }), 49u);
    EXPECT_EQ(rec.errors.back().Text(), "Attempt to open already associated file \"there.txt\".");
    xfFileClose(f);
    // Without a status a missing file opens "successfully"; the first read
    // raises error 48 naming it.
    std::vector<uint32_t> m = {'m', 'i', 's', 's', 'i', 'n', 'g', '.', 't', 'x', 't'};
    xfFileOpen(f, m.data(), uint32_t(m.size()), kReadMode);
    AccessValue L{};
    EXPECT_EQ(tio::TrapOf([&] { ReadLine(ctx, f, &L); }), 48u);
    EXPECT_EQ(rec.errors.back().Text(), "Cannot open file \"missing.txt\"; no such file or directory.");
    EXPECT_EQ(tio::TrapOf([&] { ReadLine(ctx, f, &L); }), 55u);  // the opening is not tried twice
}

TEST_F(Files, ReadOnlyFilesAndFolders) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    testsupport::WriteFile(dir / "ro.txt", "keep\n");
    fs::permissions(dir / "ro.txt", fs::perms::owner_read);
    XF_FileObject* f = NewFile();
    uint32_t status = 9;
    EXPECT_FALSE(Open(f, (dir / "ro.txt").string(), kWriteMode, &status));
    EXPECT_EQ(status, uint32_t(kNameError));
    EXPECT_FALSE(Open(f, (dir / "ro.txt").string(), kAppendMode, &status));
    EXPECT_EQ(status, uint32_t(kNameError));
    EXPECT_TRUE(Open(f, (dir / "ro.txt").string(), kReadMode, &status));  // reading is fine
    xfFileClose(f);
    EXPECT_EQ(testsupport::ReadFile(dir / "ro.txt"), "keep\n");
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(Open(f, (dir / "locked" / "new.txt").string(), kWriteMode, &status));
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(Files, CloseWritesOutAndTheObjectOpensAgain) {
    XF_FileObject* f = NewFile();
    uint32_t status = 9;
    std::string name = (dir / "w.txt").string();
    ASSERT_TRUE(Open(f, name, kWriteMode, &status));
    Write(f, "one");
    EXPECT_FALSE(fs::exists(dir / "w.txt"));  // written through a temporary
    xfFileClose(f);
    EXPECT_EQ(testsupport::ReadFile(dir / "w.txt"), "one\r\n");
    ASSERT_TRUE(Open(f, name, kReadMode, &status));
    EXPECT_EQ(ReadOne(f), "one");
    EXPECT_EQ(xfEndFile(f), 1u);
    xfFileClose(f);
    // Write mode replaces the old contents.
    ASSERT_TRUE(Open(f, name, kWriteMode, &status));
    Write(f, "two");
    xfCloseAllFiles();  // at restart and destruction: files closed, objects kept
    EXPECT_FALSE(xfIsOpen(f));
    EXPECT_EQ(testsupport::ReadFile(dir / "w.txt"), "two\r\n");
    XF_FileObject* out = xfOpenSTDOutput();
    xfFileClose(out);
    EXPECT_TRUE(xfIsOpen(out));
    EXPECT_EQ(FileAt(kpe::WordOf(f)), f);
}

TEST_F(Files, BinaryFilesByteForByte) {
    HDL_REQUIRE_TOOL("python3");
    XF_FileObject* f = NewFile(4);
    uint32_t status = 9;
    std::string name = (dir / "data.bin").string();
    ASSERT_TRUE(Open(f, name, kWriteMode, &status));
    xfWriteInteger(f, uint32_t(-123456));
    xfWriteInteger(f, 7);
    xfWrite64(f, uint64_t(int64_t(-9000000000LL)));
    double d = 3.141592653589793;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    xfWrite64(f, bits);
    uint8_t raw[3] = {0xAB, 0xCD, 0xEF};
    xfWriteBytes(f, raw, 3);
    xfWriteCharacter(f, 2, 0x4241);  // the first two bytes
    // An unconstrained array element: a count, then one byte per element.
    uint32_t count = 5;
    xfWriteBytes(f, &count, 4);
    for (uint8_t c : {'h', 'e', 'l', 'l', 'o'}) xfWriteBytes(f, &c, 1);
    // Larger than the buffer: written straight through.
    std::vector<uint8_t> big(20000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    xfWriteBytes(f, big.data(), uint32_t(big.size()));
    xfFileClose(f);
    std::string want = Python(
        "import struct,sys\n"
        "b = struct.pack('<iiqd', -123456, 7, -9000000000, 3.141592653589793)\n"
        "b += bytes([0xAB,0xCD,0xEF]) + struct.pack('<H', 0x4241)\n"
        "b += struct.pack('<I', 5) + b'hello'\n"
        "b += bytes((i*7) & 255 for i in range(20000))\n"
        "sys.stdout.write(b.hex())\n");
    std::string got = testsupport::ReadFile(dir / "data.bin");
    std::string hex;
    for (unsigned char c : got) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    EXPECT_EQ(hex, want);

    // And back.
    tio::TrapRecorder rec;
    ASSERT_TRUE(Open(f, name, kReadMode, &status));
    int32_t i = 0;
    xfReadInteger(f, &i, INT32_MIN, INT32_MAX);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(tio::TrapOf([&] { xfReadInteger(f, &i, 0, 6); }), 43u);
    EXPECT_EQ(rec.errors.back().Text(), "Value 7 out of range (0 to 6).");
    int64_t w = 0;
    xfReadInteger64(f, &w, INT64_MIN, INT64_MAX);
    EXPECT_EQ(w, -9000000000LL);
    double r = 0;
    EXPECT_EQ(tio::TrapOf([&] { xfReadReal(f, &r, 0.0, 3.0); }), 44u);
    EXPECT_DOUBLE_EQ(r, 3.141592653589793);
    uint32_t s = 0xFFFFFFFF;
    xfReadScalar(f, &s, 3, 0, 0xFFFFFFFF);
    EXPECT_EQ(s, 0xEFCDABu);  // zero-extended
    xfReadScalar(f, &s, 2, 0, 0xFFFF);
    EXPECT_EQ(s, 0x4241u);
    uint32_t elements[3] = {9, 9, 9};
    uint32_t length = 0;
    xfReadArray(f, elements, 3, &length);  // stored count 5: three kept, two passed over
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(elements[0], uint32_t('h'));
    EXPECT_EQ(elements[2], uint32_t('l'));
    EXPECT_EQ(xfEndFile(f), 0u);
    xfSkip(f, 19996);
    EXPECT_EQ(xfEndFile(f), 0u);  // 4 bytes left: one whole element
    xfReadInteger(f, &i, INT32_MIN, INT32_MAX);
    EXPECT_EQ(uint32_t(i), uint32_t(big[19996]) | uint32_t(big[19997]) << 8 | uint32_t(big[19998]) << 16 |
                               uint32_t(big[19999]) << 24);
    EXPECT_EQ(xfEndFile(f), 1u);
    EXPECT_EQ(tio::TrapOf([&] { xfReadInteger(f, &i, INT32_MIN, INT32_MAX); }), 51u);
    xfFileClose(f);
}

TEST_F(Files, ReadAndWriteChecksInOrder) {
    tio::TrapRecorder rec;
    XF_FileObject* f = NewFile(4);
    int32_t i = 0;
    EXPECT_EQ(tio::TrapOf([&] { xfReadInteger(f, &i, 0, 1); }), 55u);
    EXPECT_EQ(tio::TrapOf([&] { xfWriteInteger(f, 1); }), 53u);
    uint32_t status = 0;
    ASSERT_TRUE(Open(f, (dir / "x.bin").string(), kWriteMode, &status));
    EXPECT_EQ(tio::TrapOf([&] { xfReadInteger(f, &i, 0, 1); }), 56u);
    xfFileClose(f);
    ASSERT_TRUE(Open(f, (dir / "x.bin").string(), kReadMode, &status));
    EXPECT_EQ(tio::TrapOf([&] { xfWriteInteger(f, 1); }), 54u);
    EXPECT_EQ(xfEndFile(f), 1u);  // an empty file is at its end
    EXPECT_EQ(xfEndFile(nullptr), 1u);
    double nan = std::numeric_limits<double>::quiet_NaN();
    xfFileClose(f);
    ASSERT_TRUE(Open(f, (dir / "n.bin").string(), kWriteMode, &status));
    uint64_t bits;
    std::memcpy(&bits, &nan, 8);
    xfWrite64(f, bits);
    xfFileClose(f);
    ASSERT_TRUE(Open(f, (dir / "n.bin").string(), kReadMode, &status));
    double r = 0;
    EXPECT_EQ(tio::TrapOf([&] { xfReadReal(f, &r, -1e300, 1e300); }), 44u);  // a NaN is out of every range
}

TEST_F(Files, StandardInputOutcomes) {
    tio::ScriptedInput input;
    tio::TrapRecorder rec;
    XF_FileObject* in = xfOpenSTDInput();
    std::string longText(2000, 'k');
    input.answers = {{true, "abc"}, {false, ""}, {true, longText}, {true, ""}};
    EXPECT_EQ(ReadOne(in), "abc");                     // confirmed text
    EXPECT_EQ(ReadOne(in), "");                        // cancelled: an empty line
    EXPECT_EQ(ReadOne(in), longText.substr(0, 1025));  // at most 1025 characters
    AccessValue L{};
    EXPECT_EQ(tio::TrapOf([&] { ReadLine(ctx, in, &L); }), 50u);  // confirmed empty: the end
    EXPECT_EQ(rec.errors.back().Text(), "EOF reached while reading file \"standard_input\".");
    EXPECT_EQ(input.requests, 4);
    // An array READ from standard input: the first characters, LENGTH their count.
    input.answers = {{true, "abcdef"}};
    uint32_t value[4] = {};
    uint32_t length = 0;
    xfReadArray(in, value, 4, &length);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(value[3], uint32_t('d'));
    EXPECT_EQ(xfEndFile(in), 0u);  // never at its end
    // With no provider a request is answered as cancelled.
    builtins::files::StdInputProvider* none = SetStdInputProvider(nullptr);
    EXPECT_EQ(ReadOne(in), "");
    SetStdInputProvider(none);
}
