// Damaged library streams and map files: each is reported with the file and
// the message, the load is abandoned, and the library stays as it was.
#include <platform/files.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "fixture.h"
#include "messages.h"

namespace ust_test {
namespace {

namespace fs = std::filesystem;

// Checks what a failed read or write does to a package already in the library. Each test compiles
// pk from a hand-built unit, then spoils one thing: the stored stream or map, the writing of a new
// stream, or the commit when the compilation ends. The files must then hold the bytes they held
// before the failure, and two of the tests load pk again. All start from the same two definitions,
// so stream lines can be addressed by number and k's value tells the stored unit from a changed
// one.
struct Small {
    Unit u{"work", "pk", 15};
    Small() {
        // Added first, so t gets number 0 and k number 1. The tests reach k as nodes[1] and as the
        // sibling of the root's first child, so further definitions belong after these two.
        auto t = std::make_unique<D_Type>(4);
        t->type = std::make_unique<TypCalkowity>();
        auto* decl = u.Add(std::move(t), "t");
        decl->type->owner = decl;
        decl->type->base = decl->type.get();
        auto k = std::make_unique<D_Constant>();
        k->subtype = decl->type.get();
        k->value = IntExpr(3);
        u.Add(std::move(k), "k");
    }
};

std::string ReplaceLine(const std::string& text, int line, const std::string& with) {
    size_t at = 0;
    for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
    size_t end = text.find('\n', at);
    return text.substr(0, at) + with + text.substr(end);
}

TEST_F(UnitstoreTest, DamagedFilesAreReportedAndLeaveTheLibrary) {
    Small pk;
    Compile("work", {&pk.u});
    const fs::path vlb = dir / "work" / "pk.vlb", map = dir / "work" / "pk.map";
    const std::string goodStream = testsupport::ReadFile(vlb), goodMap = testsupport::ReadFile(map);
    // Stream cases edit by line number, map cases cut at a marker. "#OBJECTS" has 8 characters, so
    // + 14 keeps six more after it; "#INFO" has 5, so + 12 keeps seven.
    struct Case {
        const char* what;
        bool stream;  // which file is damaged
        std::string text;
        int message;  // 0: whichever fatal message the cut meets
    } cases[] = {
        {"a truncated stream", true, goodStream.substr(0, goodStream.size() / 2), 0},
        {"a presence flag of 7", true, ReplaceLine(goodStream, 8, "7"), 102},
        {"a kind that is no number", true, ReplaceLine(goodStream, 10, "x"), 123},
        {"a record header of another kind", true, ReplaceLine(goodStream, 12, "29"), 123},
        {"a bad flag inside a record", true, ReplaceLine(goodStream, 16, "7"), 102},
        {"a design unit below the root", true, ReplaceLine(ReplaceLine(goodStream, 10, "15"), 12, "15"), 123},
        {"a map of another version", false, "#VLB_VERSION 55" + goodMap.substr(goodMap.find('\r')), 1},
        {"a truncated map", false, goodMap.substr(0, goodMap.find("#OBJECTS") + 14), 1},
        {"a map without its object count", false, goodMap.substr(0, goodMap.find("#INFO") + 12), 1},
    };
    // The cases share one library, and each spoils only one of the two files, so a round must end
    // with the good text written back or the next one would meet two damaged files.
    for (const auto& c : cases) {
        const fs::path& file = c.stream ? vlb : map;
        testsupport::WriteFile(file, c.text);
        librarian::ResetShelf();  // the librarian opens the file anew
        int32_t id = 0;
        LIBRARIAN_GetModifyID("work", &id);
        LIBRARIAN_SetModifyID("work", id + 1);  // and tells that the library changed
        // Without this, a message left from an earlier case could satisfy the checks below.
        messages.clear();
        ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
        ASSERT_EQ(UNITSTORE_CompilationStarting("work", "user", 18, 1), 1);
        EXPECT_THROW(UNITSTORE_vlb_GetPrimaryUnit("work", "pk", 15), ust::C_FatalError) << c.what;
        if (c.message)
            EXPECT_TRUE(Reported(c.message)) << c.what << "\n" << Texts();
        else
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                    [](const PrintedMessage& m) { return m.kind == PrintedMessage::Fatal; }))
                << c.what << "\n" << Texts();
        // The path may stand in any of the messages, not necessarily in the fatal one.
        bool named = false;
        for (const auto& m : messages) named = named || m.text.find(file.string()) != std::string::npos;
        EXPECT_TRUE(named) << c.what << ": no message names " << file << "\n" << Texts();
        UNITSTORE_CompilationTerminate();
        // The failed load must neither rewrite nor remove the damaged file, and the unit still
        // counts as compiled.
        EXPECT_EQ(testsupport::ReadFile(file), c.text) << c.what;
        EXPECT_EQ(UNITSTORE_vlb_IsUnitCompiled("work", "pk", 15), 1) << c.what;
        // Mended, the unit loads again.
        testsupport::WriteFile(file, c.stream ? goodStream : goodMap);
        librarian::ResetShelf();
        LIBRARIAN_GetModifyID("work", &id);
        LIBRARIAN_SetModifyID("work", id + 1);
        ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
        ASSERT_EQ(UNITSTORE_CompilationStarting("work", "user", 18, 1), 1);
        NodeDef* root = UNITSTORE_vlb_GetPrimaryUnit("work", "pk", 15);
        ASSERT_NE(root, nullptr) << c.what << "\n" << Texts();
        UNITSTORE_FreeCacheForUnit(static_cast<D_DesignUnit*>(root->definition));
        UNITSTORE_CompilationTerminate();
    }
}

TEST_F(UnitstoreTest, AFullDiskLeavesTheStoredUnit) {
    Small pk;
    Compile("work", {&pk.u});
    const std::string before = testsupport::ReadFile(dir / "work" / "pk.vlb");
    Small changed;
    // nodes[1] is k. With the value left at 3, a store that did overwrite the file could produce
    // the same bytes and go unnoticed.
    static_cast<D_Constant*>(changed.u.nodes[1]->definition)->value = IntExpr(4);
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "pk", 120, 1), 1);
    // Set after the compilation has started and lifted right after the store, so that only the
    // store meets the fault. It answers with 0, where the failing commit in
    // AFailedCommitLeavesTheLibrary throws.
    plat::SetWriteFaultAfter(10);
    EXPECT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, changed.u.root.get(), 0), 0);
    plat::SetWriteFaultAfter(std::nullopt);
    EXPECT_TRUE(Reported(15)) << Texts();
    UNITSTORE_CompilationTerminate();
    EXPECT_EQ(testsupport::ReadFile(dir / "work" / "pk.vlb"), before);
}


// Every file of the library folder with its contents; of the catalogue, the
// lines other than the modify identifier (which the ELB text raises first).
std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string text = testsupport::ReadFile(e.path());
        if (e.path().filename() == "units.lib") {
            std::string kept, line;
            std::istringstream in(text);
            while (std::getline(in, line))
                if (line.rfind("modify ", 0) != 0) kept += line + "\n";
            text = kept;
        }
        // Keyed by file name, so comparing two maps shows added, missing and changed files alike,
        // whatever order the folder is read in.
        files[e.path().filename().string()] = text;
    }
    return files;
}

TEST_F(UnitstoreTest, AFailedCommitLeavesTheLibrary) {
    Small pk;
    Compile("work", {&pk.u});
    const auto before = FolderFiles(dir / "work");
    // Guards the later comparison, which would also hold between two folders without the unit.
    ASSERT_TRUE(before.count("pk.vlb") && before.count("pk.map"));
    Small changed;
    static_cast<D_Constant*>(changed.u.nodes[1]->definition)->value = IntExpr(4);
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "pk", 120, 1), 1);
    ASSERT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, changed.u.root.get(), 0), 1) << Texts();
    char buffer[1024] = "pk";
    // The buffer carries the unit's name in. The 4 handed to PutElb is the length of "(p)\n",
    // written at offset 0; the package needs this text to be committed at all.
    int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
    ASSERT_EQ(::pwrite(h, "(p)\n", 4, 0), 4);
    ASSERT_EQ(UNITSTORE_elb_PutElb(4, "work", "pk", nullptr), 1);
    // The disk fills while the librarian copies the unit's files into place.
    plat::SetWriteFaultAfter(100);
    EXPECT_THROW(UNITSTORE_CompilationTerminate(), ust::C_FatalError);
    plat::SetWriteFaultAfter(std::nullopt);
    EXPECT_TRUE(Reported(26)) << Texts();
    EXPECT_EQ(FolderFiles(dir / "work"), before);  // no file half written, none of the new ones
    // The first call threw, so the compilation is ended again with the fault lifted; the folder
    // was compared before this could touch it.
    UNITSTORE_CompilationTerminate();

    // The stored unit is still the first one.
    librarian::ResetShelf();
    int32_t id = 0;
    LIBRARIAN_GetModifyID("work", &id);
    LIBRARIAN_SetModifyID("work", id + 1);
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "user", 18, 1), 1);
    NodeDef* root = UNITSTORE_vlb_GetPrimaryUnit("work", "pk", 15);
    ASSERT_NE(root, nullptr) << Texts();
    ASSERT_TRUE(root->child && root->child->sibling);
    auto* k = dynamic_cast<D_Constant*>(root->child->sibling->definition);
    ASSERT_TRUE(k && k->value && k->value->relations);
    // Follows the nesting IntExpr builds, from expression down to literal. Each pointer is
    // asserted before it is followed, so a wrong shape ends the test instead of crashing it.
    auto* rel = dynamic_cast<Relation*>(k->value->relations->items.at(0).get());
    ASSERT_TRUE(rel && rel->left && rel->left->left && rel->left->left->primary);
    auto* lit = dynamic_cast<Literal*>(rel->left->left->primary->member.get());
    ASSERT_TRUE(lit && lit->numeric && lit->numeric->integer);
    EXPECT_EQ(*lit->numeric->integer, 3);
    UNITSTORE_CompilationTerminate();
}

}  // namespace
}  // namespace ust_test
