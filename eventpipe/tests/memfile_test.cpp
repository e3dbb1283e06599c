/*
 * Checks a file mapped into memory as it is opened, grown, refreshed and closed. A writable
 * mapping covers whole granules and is cut to the wanted length at Close, while a read-only one
 * follows the file's size and leaves it alone. Calls that may remap return the view again, so the
 * tests take the new pointer before using it.
 */
#include "eventpipe/memfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "testsupport/testsupport.h"

using eventpipe::KMemFile;

namespace {

TEST(KMemFile, GrowsExplicitlyAndCutsAtClose) {
    testsupport::ScratchDir dir;
    auto p = dir / "m.bin";
    KMemFile f;
    auto* view = static_cast<char*>(f.Open(p.c_str(), 10, false));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(f.MappedSize(), KMemFile::Granularity());
    std::memcpy(view, "hello", 5);
    // Needs 3 granules and 8 bytes, so the mapping must reach at least 4 granules, while Close
    // cuts the file to exactly far + 1 bytes.
    size_t far = 3 * KMemFile::Granularity() + 7;
    view = static_cast<char*>(f.Ensure(far + 1));
    ASSERT_NE(view, nullptr);
    EXPECT_GE(f.MappedSize(), far + 1);
    EXPECT_EQ(f.MappedSize() % KMemFile::Granularity(), 0u);
    EXPECT_EQ(std::memcmp(view, "hello", 5), 0);  // kept across the remap
    view[far] = 'x';
    EXPECT_TRUE(f.Close(far + 1));
    EXPECT_EQ(std::filesystem::file_size(p), far + 1);
    std::string data = testsupport::ReadFile(p);
    EXPECT_EQ(data.substr(0, 5), "hello");
    EXPECT_EQ(data.back(), 'x');
}

TEST(KMemFile, ReadOnlyFollowsAGrowingFile) {
    testsupport::ScratchDir dir;
    auto p = dir / "r.bin";
    KMemFile ro;
    EXPECT_EQ(ro.Open(p.c_str(), 0, true), nullptr);  // absent
    testsupport::WriteFile(p, "abc");
    auto* view = static_cast<const char*>(ro.Open(p.c_str(), 0, true));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 3), "abc");
    EXPECT_EQ(ro.Ensure(1 << 20), nullptr);  // read-only views do not grow
    testsupport::WriteFile(p, std::string(100000, 'z'));
    view = static_cast<const char*>(ro.Refresh());
    ASSERT_NE(view, nullptr);
    EXPECT_GE(ro.MappedSize(), 100000u);
    EXPECT_EQ(view[99999], 'z');
    EXPECT_TRUE(ro.Close(0));
    EXPECT_EQ(std::filesystem::file_size(p), 100000u);  // read-only: not cut
    EXPECT_FALSE(ro.Close(0));
}

TEST(KMemFile, RemapFailureIsReported) {
    KMemFile f;
    // With no file open, a nonzero size throws, while zero returns null.
    EXPECT_THROW(f.Remap(100), eventpipe::MemFileError);
    EXPECT_EQ(f.Remap(0), nullptr);
}

}  // namespace
