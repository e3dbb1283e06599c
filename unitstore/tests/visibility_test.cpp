// Visible libraries, units and objects: move-to-front, the end-of-unit
// reorder, earliest and latest library, spellings and iterations.
#include <sstream>

#include "enable.h"
#include "fixture.h"

namespace ust_test {
namespace {

using ust::EnableLibrary;
using ust::EnableUnit;

Unit* Package(std::vector<std::unique_ptr<Unit>>& keep, const char* lib, const char* name) {
    keep.push_back(std::make_unique<Unit>(lib, name, 15));
    Unit* u = keep.back().get();
    auto c = std::make_unique<D_Constant>();
    u->Add(std::move(c), "k");
    auto d = std::make_unique<D_Constant>();
    u->Add(std::move(d), "k");  // an overload of the same name
    return u;
}

Unit* Entity(std::vector<std::unique_ptr<Unit>>& keep, const char* lib, const char* name) {
    keep.push_back(std::make_unique<Unit>(lib, name, 12));
    Unit* u = keep.back().get();
    u->Add(std::make_unique<D_Port>(), "p");
    return u;
}

std::string Chain(EnableLibrary* l) {
    std::string s;
    for (EnableUnit* u = l->firstUnit; u; u = u->next) s += u->name + (u->inUse ? "*" : "") + " ";
    return s;
}

class Visibility : public UnitstoreTest {
protected:
    void SetUp() override {
        UnitstoreTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* n : {"a", "b", "c", "d"}) Package(keep, "work", n);
        Compile("work", {keep[0].get(), keep[1].get(), keep[2].get(), keep[3].get()});
        ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
        ASSERT_EQ(UNITSTORE_CompilationStarting("work", "x", 18, 1), 1);
    }
    std::vector<std::unique_ptr<Unit>> keep;
};

TEST_F(Visibility, EndOfUnitReorder) {
    struct Case {
        const char* flags;  // per unit a..d: u in use, o objects, a all, - nothing
        const char* order;  // the chain afterwards
    } cases[] = {
        {"uo u u -", "a c b d "},
        {"u uo - -", "b a c d "},
        {"ua u - -", "a b c d "},
    };
    for (const auto& c : cases) {
        EnableLibrary list;
        EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&list, "work", 1, 1);
        ASSERT_NE(work, nullptr);
        // Put the chain back in stored order, all marks cleared.
        std::vector<EnableUnit*> units;
        for (const char* n : {"a", "b", "c", "d"})
            for (EnableUnit* u = work->firstUnit; u; u = u->next)
                if (u->name == n) units.push_back(u);
        ASSERT_EQ(units.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            units[k]->next = k + 1 < 4 ? units[k + 1] : nullptr;
            units[k]->inUse = units[k]->all = units[k]->allStale = 0;
            while (units[k]->objects) {
                ust::ObjectItem* n = units[k]->objects->next;
                delete units[k]->objects;
                units[k]->objects = n;
            }
        }
        work->firstUnit = units[0];
        work->lastUnit = units[3];
        ust::LibraryContents* contents = ust::Config()->FindLibrary("work")->contents;
        contents->firstUnit = units[0];
        contents->lastUnit = units[3];
        std::istringstream flags(c.flags);
        for (size_t k = 0; k < 4; ++k) {
            std::string f;
            flags >> f;
            if (f.find('u') != std::string::npos) units[k]->inUse = 1;
            if (f.find('a') != std::string::npos) units[k]->all = 1;
            if (f.find('o') != std::string::npos) ust::AddObject(units[k], units[k]->record->ObjectAt(0), 0);
        }
        UNITSTORE_vlb_ResetNewFlag(&list);
        EXPECT_EQ(Chain(work), c.order) << c.flags;
        if (std::string(c.flags).find('a') != std::string::npos) {
            EXPECT_EQ(units[0]->all, 1);
            EXPECT_EQ(units[0]->allStale, 1);
        }
        contents->boundLibrary = nullptr;
    }
}

TEST_F(Visibility, AccessMovesToFrontAndMarksInUse) {
    EnableLibrary list;
    EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&list, "WORK", 0, 1);
    ASSERT_NE(work, nullptr);
    EXPECT_STREQ(work->libraryName, "WORK");  // the first element keeps the caller's spelling
    EnableUnit* c = UNITSTORE_vlb_AccessUnitInLibrary(work, "c");
    EnableUnit* a = UNITSTORE_vlb_AccessUnitInLibrary(work, "A");
    ASSERT_TRUE(c && a);
    EXPECT_EQ(Chain(work), "a* c* b d ");
    EXPECT_EQ(UNITSTORE_vlb_AccessObjectInUnit(c, "k"), 1);
    EXPECT_EQ(c->ObjectCount(), 2u);  // every overload of the name
    EXPECT_EQ(UNITSTORE_vlb_AccessObjectInUnit(c, "nothing"), 0);
    EXPECT_EQ(UNITSTORE_vlb_AccessObjectInUnit(a, "all"), 1);
    EXPECT_EQ(a->all, 1);
    // Iterating only units in use stops at the first unit not in use.
    UNITSTORE_ResetEnableGlobals();
    std::string seen;
    while (EnableUnit* u = UNITSTORE_vlb_GetNextEnableUnit(&list, 1)) seen += u->name;
    EXPECT_EQ(seen, "ac");
    EXPECT_STREQ(a->GetLogicalParentLibraryName(), "WORK");
    // create 0 for a library not in the list changes nothing.
    EXPECT_EQ(UNITSTORE_vlb_AccessLibrary(&list, "other", 0, 0), nullptr);
    EnableLibrary* other = UNITSTORE_vlb_AccessLibrary(&list, "OTHER", 0, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->libraryName, "other");  // a later element takes the library list's spelling
    EXPECT_EQ(UNITSTORE_vlb_AccessLibrary(&list, "nolib", 0, 1), nullptr);
}

TEST_F(Visibility, EarliestEntityLatestPackage) {
    UNITSTORE_CompilationTerminate();
    Package(keep, "other", "a");
    Entity(keep, "work", "e");
    Entity(keep, "other", "e");
    Compile("other", {keep[4].get()});
    Compile("work", {keep[5].get()});
    Compile("other", {keep[6].get()});
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "x", 18, 1), 1);
    EnableLibrary list;
    EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&list, "work", 0, 1);
    EnableLibrary* other = UNITSTORE_vlb_AccessLibrary(&list, "other", 0, 1);
    ASSERT_TRUE(work && other);
    int32_t count = 0;
    EnableUnit* e = UNITSTORE_vlb_CheckEntityAmount(&list, "E", &count);
    EXPECT_EQ(count, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->record->library->name, "work");  // the earlier library's
    EnableUnit* p = UNITSTORE_vlb_IsPackageEnable(&list, "a");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->record->library->name, "other");  // the later library's
    EXPECT_EQ(p->inUse, 1);
    EXPECT_EQ(UNITSTORE_lookupPrimaryName(work, "\"+\""), nullptr);
    EXPECT_EQ(UNITSTORE_lookupPrimaryName(work, "B")->name, "b");
}

TEST_F(Visibility, StandardIsNeverMarked) {
    EnableLibrary list;
    EnableLibrary* stdlib = UNITSTORE_vlb_AccessLibrary(&list, "std", 0, 1);
    ASSERT_NE(stdlib, nullptr);
    EnableUnit* standard = UNITSTORE_vlb_AccessUnitInLibrary(stdlib, "standard");
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->inUse, 0);
    EXPECT_EQ(UNITSTORE_vlb_AccessObjectInUnit(standard, "integer"), 1);
    EXPECT_EQ(standard->objects, nullptr);
}

TEST_F(Visibility, MergesCopyOrShare) {
    EnableLibrary src;
    EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&src, "work", 0, 1);
    UNITSTORE_vlb_AccessUnitInLibrary(work, "b");
    EnableUnit* a = UNITSTORE_vlb_AccessUnitInLibrary(work, "a");
    ASSERT_EQ(UNITSTORE_vlb_AccessObjectInUnit(a, "all"), 1);
    // Into the temporary list only units with "all" or objects go.
    ASSERT_EQ(UNITSTORE_CopyEnableLibraryToTemp(&src), 1);
    EnableLibrary* temp = ust::St().temporaryList;
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(Chain(temp), "a* ");
    EXPECT_EQ(temp->firstUnit->record, nullptr);
    // Into any other list every unit of the source.
    EnableLibrary copy;
    ASSERT_EQ(UNITSTORE_vlb_UpdateEnableLibraries(&copy, &src, 0), 1);
    EXPECT_NE(copy.firstUnit, work->firstUnit);
    EXPECT_EQ(Chain(&copy), "d* c* b* a* ");  // each merged unit moves to the front
    EnableLibrary shared;
    ASSERT_EQ(UNITSTORE_vlb_UpdateEnableLibraries(&shared, &src, 1), 1);
    EXPECT_EQ(shared.firstUnit, work->firstUnit);  // the chain itself, not a copy
    EXPECT_EQ(shared.ownsUnits, 0);
}

TEST_F(Visibility, GrownHeapEndsEveryList) {
    size_t before = ust::visheap::Chunks();
    std::vector<EnableLibrary*> lists;
    for (int i = 0; i < 3000; ++i) lists.push_back(new EnableLibrary(std::string(40, 'x')));
    EXPECT_GT(ust::visheap::Chunks(), before);
    EXPECT_TRUE(ust::visheap::Grown());
    UNITSTORE_ResetEnableObjects();
    EXPECT_FALSE(ust::visheap::Grown());
    EXPECT_EQ(ust::visheap::Chunks(), 0u);
    ust::visheap::FailNext();
    EXPECT_THROW(new EnableLibrary(), ust::C_FatalError);  // a memory error is a fatal one
}

}  // namespace
}  // namespace ust_test
