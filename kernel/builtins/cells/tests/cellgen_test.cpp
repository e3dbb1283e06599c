// cellgen's files when the disk fails: the whole library is written, or no
// file of the older one changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/faults.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

// An older library in lib/ (every file a clean run writes, with other
// contents), then cellgen over it for every limit on the bytes written.
TEST(Cellgen, FailingDiskChangesNoFileOfTheOlderLibrary) {
    testsupport::ScratchDir dir;
    const auto first = testsupport::Run({CELLGEN_PATH, (dir / "lib").string()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    for (const auto& e : fs::directory_iterator(dir / "lib"))
        testsupport::WriteFile(e.path(), "older " + e.path().filename().string() + "\n");
    testsupport::WriteFaultSweep sweep;
    sweep.argv = {CELLGEN_PATH, "lib"};
    sweep.cwd = dir.path();
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

}  // namespace
