// Library list files, unit lists, binary code files and the services over
// the process-wide librarian.
#include <librarian/librarian.h>
#include <testsupport/testsupport.h>

#include <cstring>

namespace {

// Lookup ignores letter case, a relative folder is resolved against the list file's own directory,
// and an absolute one is kept.
TEST(LibraryList, NamesFoldersRelativeToItself) {
    testsupport::ScratchDir dir;
    std::filesystem::create_directories(dir / "a");
    // Mixes both comment signs, an empty line, a pair without blanks round the equals sign and
    // trailing blanks, which must not become part of the folder.
    testsupport::WriteFile(dir / "libs.lst", "# comment\n; comment\n\nalpha = a\nBeta=/abs/b  \n");
    librarian::Librarian l;
    std::string error;
    ASSERT_TRUE(l.LoadListFile(dir / "libs.lst", &error)) << error;
    ASSERT_NE(l.Find("ALPHA"), nullptr);
    EXPECT_EQ(l.Find("alpha")->folder(), (dir / "a").lexically_normal());
    EXPECT_EQ(l.Find("beta")->folder(), std::filesystem::path("/abs/b"));
    EXPECT_FALSE(l.Find("alpha")->standard());
}

TEST(LibraryList, FaultsNameTheLineAndAddNothing) {
    testsupport::ScratchDir dir;
    struct Case {
        std::string text, message;
    };
    const std::vector<Case> cases = {
        {"ok = x\nnot a pair\n", "libs.lst:2: expected \"name = folder\""},
        {"ok = x\n = x\n", "libs.lst:2: '' is not a library name"},
        {"a b = x\n", "libs.lst:1: 'a b' is not a library name"},
        {"a =\n", "libs.lst:1: library 'a' names no folder"},
        {"a = x\nA = y\n", "libs.lst:2: library 'A' is named twice"},
        {"a = " + std::string(5000, 'x') + "\n", "libs.lst:1: line longer than 4096 characters"},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(dir / "libs.lst", c.text);
        librarian::Librarian l;
        std::string error;
        EXPECT_FALSE(l.LoadListFile(dir / "libs.lst", &error));
        // The expected texts start with libs.lst, which is 8 characters long; cutting it off and
        // putting the full path in front gives the real message.
        EXPECT_EQ(error, (dir / "libs.lst").string() + c.message.substr(8)) << c.text.substr(0, 40);
        EXPECT_TRUE(l.libraries().empty());
    }
    librarian::Librarian l;
    std::string error;
    EXPECT_FALSE(l.LoadListFile(dir / "missing.lst", &error));
    EXPECT_NE(error.find("missing.lst: cannot be read"), std::string::npos) << error;
}

// Only files ending in .mod count, so the unit x in notes.txt must not be found.
TEST(UnitLists, EveryModFileOfTheFolder) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "b.mod", "top \"top.elb\" \"top.itf\"\n");
    testsupport::WriteFile(dir / "a.mod", "\ncell \"cell.elb\" \"\" \"cell.bin\"\n");
    testsupport::WriteFile(dir / "notes.txt", "x \"y\" \"z\"\n");
    librarian::Librarian l;
    std::string error;
    ASSERT_TRUE(l.AddLibrary("work", dir.path(), &error));
    const librarian::UnitEntry* u = l.FindUnit("WORK", "Cell", &error);
    ASSERT_NE(u, nullptr) << error;
    EXPECT_EQ(u->elb, dir / "cell.elb");
    EXPECT_TRUE(u->itf.empty());
    EXPECT_EQ(u->bin, dir / "cell.bin");
    EXPECT_EQ(u->line, 2u);
    EXPECT_NE(l.FindUnit("work", "top", &error), nullptr);
    EXPECT_EQ(l.FindUnit("work", "x", &error), nullptr);
    EXPECT_EQ(error, "library 'work' (" + dir.path().string() + ") has no unit 'x'");
    std::filesystem::path file;
    // Starts at 9 so that the 0 expected later must have been written by the call.
    uint32_t offset = 9;
    EXPECT_TRUE(l.GetBinaryFile("work", "cell", "cell", &file, &offset));
    EXPECT_EQ(file, dir / "cell.bin");
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(l.GetBinaryFile("work", "top", "top", &file, &offset));  // no code
    EXPECT_FALSE(l.GetBinaryFile("nolib", "top", "top", &file, &offset));
}

// A unit list of many thousand units is scanned in one pass: every unit is
// found by name, and a name listed again (in another letter case, in a
// later list) is reported with both places.
TEST(UnitLists, ManyUnitsAndALateDuplicate) {
    testsupport::ScratchDir dir;
    constexpr int kUnits = 50000;
    std::string list;
    // Unit names count from 0 and lines from 1, so unit i stands on line i + 1.
    for (int i = 0; i < kUnits; ++i) list += "u" + std::to_string(i) + " \"u.elb\" \"u.itf\"\n";
    testsupport::WriteFile(dir / "a.mod", list);
    {
        // This librarian sees the folder with a.mod alone; the one made after b.mod is written
        // reads both lists.
        librarian::Librarian l;
        std::string error;
        ASSERT_TRUE(l.AddLibrary("work", dir.path(), &error));
        for (int i : {0, 1, kUnits / 2, kUnits - 1}) {
            const librarian::UnitEntry* u = l.FindUnit("work", "U" + std::to_string(i), &error);
            ASSERT_NE(u, nullptr) << error;
            EXPECT_EQ(u->line, uint32_t(i + 1));
        }
        EXPECT_EQ(l.FindUnit("work", "u" + std::to_string(kUnits), &error), nullptr);
    }
    testsupport::WriteFile(dir / "b.mod", "top \"top.elb\" \"\"\nU4711 \"x.elb\" \"\"\n");
    librarian::Librarian l;
    std::string error;
    ASSERT_TRUE(l.AddLibrary("work", dir.path(), &error));
    EXPECT_EQ(l.FindUnit("work", "top", &error), nullptr);
    EXPECT_EQ(error, (dir / "b.mod").string() + ":2: unit 'U4711' is listed again (first in " +
                         (dir / "a.mod").string() + ":4712)");
}

TEST(BinaryCode, ReadInPiecesWhateverTheSize) {
    testsupport::ScratchDir dir;
    // Two blocks of 10000 and 6667 instructions: 200004 bytes of instructions.
    std::vector<uint32_t> words{10000, 6667};
    // Three words make one instruction. The multiplier is odd, so all the words differ modulo 2^32
    // and a piece read twice or put in the wrong place shows up.
    for (uint32_t i = 0; i < 16667 * 3; ++i) words.push_back(i * 2654435761u);
    std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    testsupport::WriteFile(dir / "u.bin", "HEAD" + bytes);
    std::vector<uint32_t> sizes, code;
    std::string error;
    // Offset 4 skips the four bytes of HEAD; the 2 is the number of block sizes standing before
    // the instructions.
    ASSERT_TRUE(librarian::ReadCode(dir / "u.bin", 4, 2, &sizes, &code, &error)) << error;
    EXPECT_EQ(sizes, (std::vector<uint32_t>{10000, 6667}));
    ASSERT_EQ(code.size(), 16667u * 3);
    // The first two words are the block sizes, so the code is compared from the third word on.
    EXPECT_TRUE(std::equal(code.begin(), code.end(), words.begin() + 2));
    // Sizes alone.
    ASSERT_TRUE(librarian::ReadCode(dir / "u.bin", 4, 2, &sizes, nullptr, &error)) << error;
    // A file shorter than its sizes say is refused before anything is read.
    testsupport::WriteFile(dir / "short.bin", bytes.substr(0, 1000));
    // The 1000 bytes hold 250 words: two sizes and 248 words of code, enough for 82 whole
    // instructions out of 16667.
    EXPECT_FALSE(librarian::ReadCode(dir / "short.bin", 0, 2, &sizes, &code, &error));
    EXPECT_EQ(error, (dir / "short.bin").string() + ": holds fewer than the 16667 instructions its block sizes count");
    EXPECT_FALSE(librarian::ReadCode(dir / "none.bin", 0, 2, &sizes, &code, &error));
}

// Uses the process-wide librarian, so it must be closed at the end or its libraries would remain
// for later tests in the same process.
TEST(Services, InitNextLibraryAndBinaryFilesInTheCallersBuffer) {
    testsupport::ScratchDir dir;
    std::filesystem::create_directories(dir / "cells");
    testsupport::WriteFile(dir / "cells/u.mod", "gate \"gate.elb\" \"\" \"gate.bin\"\n");
    testsupport::WriteFile(dir / "my.lst", "cells = cells\n");
    ASSERT_EQ(InitLIBRARIAN((dir / "my.lst").c_str()), 1);
    std::vector<std::string> names;
    const char *name, *folder;
    // The position starts at 0 and each result is passed to the next call; a result of 0 or less
    // ends the loop.
    for (int p = 0; (p = GetNextLibrary(p, &name, &folder)) > 0;) names.push_back(name);
    // Three standard libraries come before those of the list file, which names only cells.
    EXPECT_EQ(names, (std::vector<std::string>{"std", "ieee", "simprim", "cells"}));
    char area[8];
    ASSERT_EQ(LIBRARIAN_GetAttribute("ieee", "standard", area, sizeof area), 1);
    EXPECT_STREQ(area, "1");
    ASSERT_EQ(LIBRARIAN_GetAttribute("cells", "standard", area, sizeof area), 1);
    EXPECT_STREQ(area, "0");

    char buffer[512];
    // The buffer carries two zero-terminated names in and the path out. The 12 bytes are 4 + 1 + 6
    // + 1, including the closing zero that the literal adds.
    std::memcpy(buffer, "gate\0gate_v", 12);
    uint32_t offset = 7;
    ASSERT_EQ(ADB_GetBinaryFile("CELLS", buffer, sizeof buffer, &offset), 1);
    EXPECT_EQ(std::string(buffer), (dir / "cells/gate.bin").lexically_normal().string());
    EXPECT_EQ(offset, 0u);
    // A path that does not fit is refused, not cut.
    char small[12];
    std::memcpy(small, "gate\0gate_v", 12);
    // The names fill the 12 bytes exactly, but the ending /cells/gate.bin alone needs 15
    // characters.
    EXPECT_EQ(ADB_GetBinaryFile("cells", small, sizeof small, &offset), 0);
    std::memcpy(buffer, "nothere\0x", 10);
    EXPECT_EQ(ADB_GetBinaryFile("cells", buffer, sizeof buffer, &offset), 0);
    CloseLIBRARIAN();
    // With the librarian closed the result is -1, which also ends a loop like the one above.
    EXPECT_EQ(GetNextLibrary(0, &name, &folder), -1);
}

}  // namespace
