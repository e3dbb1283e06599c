#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/testsupport.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

size_t CountFiles(const fs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(Files, AtomicFileReplacesOnlyOnCommit) {
    testsupport::ScratchDir dir;
    auto target = dir / "out.txt";
    testsupport::WriteFile(target, "old");
    {
        AtomicFile f(target);
        ASSERT_TRUE(f.Open()) << f.Error();
        f.Write("new ");
        f.Printf("%d", 42);
        EXPECT_EQ(testsupport::ReadFile(target), "old");
        // Abandoned: the old file stays and no temporary is left.
    }
    EXPECT_EQ(testsupport::ReadFile(target), "old");
    EXPECT_EQ(CountFiles(dir.path()), 1u);

    AtomicFile f(target);
    ASSERT_TRUE(f.Open());
    f.Write("new ");
    f.Printf("%d", 42);
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(testsupport::ReadFile(target), "new 42");
    EXPECT_EQ(CountFiles(dir.path()), 1u);
}

TEST(Files, FailuresAreReported) {
    testsupport::ScratchDir dir;
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir / "missing" / "x.txt", "data", &err));
    EXPECT_NE(err.find("x.txt"), std::string::npos) << err;

    // The rename fails when the target is a folder with files in it: the
    // commit reports it and the temporary goes away.
    auto busy = dir / "busy";
    fs::create_directories(busy / "inside");
    AtomicFile f(busy);
    ASSERT_TRUE(f.Open());
    f.Write("data");
    EXPECT_FALSE(f.Commit());
    EXPECT_NE(f.Error().find("busy"), std::string::npos) << f.Error();
    EXPECT_EQ(CountFiles(dir.path()), 1u);
    EXPECT_TRUE(fs::is_directory(busy / "inside"));

    EXPECT_FALSE(ReadWholeFile(dir / "nope", &err).has_value());
    EXPECT_NE(err.find("nope"), std::string::npos);
}

TEST(Files, TempFiles) {
    testsupport::ScratchDir dir;
    fs::path kept;
    {
        TempFile t("pre", ".sfx", dir.path());
        ASSERT_TRUE(t.valid());
        EXPECT_EQ(t.path().parent_path(), dir.path());
        EXPECT_EQ(t.path().filename().string().rfind("pre", 0), 0u);
        EXPECT_EQ(t.path().extension(), ".sfx");
        struct stat st {};
        ASSERT_EQ(::stat(t.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        kept = t.path();
    }
    EXPECT_FALSE(fs::exists(kept));
    TempFile a("x", "", dir.path()), b("x", "", dir.path());
    EXPECT_NE(a.path(), b.path());
    fs::path released = a.Release();
    EXPECT_TRUE(fs::exists(released));
}

// An unnamed temporary file leaves no name behind, is private to the user
// and reads back what was written; a folder that does not exist is an error
// naming it.
TEST(Files, UnnamedTempFile) {
    testsupport::ScratchDir dir;
    std::string error;
    int fd = OpenUnnamedTempFile(dir.path(), "pre", ".sfx", &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(CountFiles(dir.path()), 0u);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    char back[4] = {};
    ASSERT_EQ(::pread(fd, back, 3, 0), 3);
    EXPECT_STREQ(back, "abc");
    ::close(fd);
    EXPECT_EQ(OpenUnnamedTempFile(dir / "missing", "pre", "", &error), -1);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
