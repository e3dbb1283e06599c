// Visible libraries, units and objects: move-to-front, the end-of-unit
// reorder, earliest and latest library, spellings and iterations.
#include <sstream>

#include "enable.h"
#include "fixture.h"

namespace ust_test {
namespace {

using ust::EnableLibrary;
using ust::EnableUnit;

// keep owns the unit. The returned pointer stays good when the vector grows, because the vector
// moves the unique_ptrs and not the units. The two constants named k make one access by name yield
// two objects.
Unit* VisiblePackage(std::vector<std::unique_ptr<Unit>>& keep, const char* lib, const char* name) {
    keep.push_back(std::make_unique<Unit>(lib, name, 15));
    Unit* u = keep.back().get();
    auto c = std::make_unique<D_Constant>();
    u->Add(std::move(c), "k");
    auto d = std::make_unique<D_Constant>();
    u->Add(std::move(d), "k");  // an overload of the same name
    return u;
}

// Its kind, 12, lets the tests show that a package lookup passes over a unit whose name matches.
Unit* VisibleEntity(std::vector<std::unique_ptr<Unit>>& keep, const char* lib, const char* name) {
    keep.push_back(std::make_unique<Unit>(lib, name, 12));
    Unit* u = keep.back().get();
    u->Add(std::make_unique<D_Port>(), "p");
    return u;
}

// Writes the chain from the front, with a star for units in use and a blank after every name, so
// expected strings end in a blank: "a* c* b d ".
std::string Chain(EnableLibrary* l) {
    std::string s;
    for (EnableUnit* u = l->firstUnit; u; u = u->next) s += u->name + (u->inUse ? "*" : "") + " ";
    return s;
}

// Each test starts inside an open compilation of x, with packages a to d stored in work. They are
// keep[0] to keep[3], so units a test adds start at keep[4]. A test that compiles more units has
// to terminate that compilation first.
class Visibility : public UnitstoreTest {
protected:
    void SetUp() override {
        UnitstoreTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure()) return;
        for (const char* n : {"a", "b", "c", "d"}) VisiblePackage(keep, "work", n);
        Compile("work", {keep[0].get(), keep[1].get(), keep[2].get(), keep[3].get()});
        ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
        ASSERT_EQ(UNITSTORE_CompilationStarting("work", "x", 18, 1), 1);
    }
    // Puts work's chain back in stored order (a b c d), all marks cleared.
    static std::vector<EnableUnit*> StoredOrder(EnableLibrary* work) {
        // Gathers the four pointers before any link is changed; relinking during the search could
        // cut off units not yet found.
        std::vector<EnableUnit*> units;
        for (const char* n : {"a", "b", "c", "d"})
            for (EnableUnit* u = work->firstUnit; u; u = u->next)
                if (u->name == n) units.push_back(u);
        // Nothing has been changed at this point. Callers check for a size of 4 before they rely
        // on the order.
        if (units.size() != 4) return units;
        for (size_t k = 0; k < 4; ++k) {
            units[k]->next = k + 1 < 4 ? units[k + 1] : nullptr;
            units[k]->inUse = units[k]->all = units[k]->allStale = 0;
            while (units[k]->objects) {
                // The successor is read before its predecessor is deleted.
                ust::ObjectItem* n = units[k]->objects->next;
                delete units[k]->objects;
                units[k]->objects = n;
            }
        }
        work->firstUnit = units[0];
        work->lastUnit = units[3];
        // The library's contents keep their own first and last pointers to the same units, so both
        // ends are set there as well as in the list element.
        ust::LibraryContents* contents = ust::Config()->FindLibrary("work")->contents;
        contents->firstUnit = units[0];
        contents->lastUnit = units[3];
        return units;
    }
    // Keeps the units alive for the whole test, as Compile is given plain pointers to them.
    std::vector<std::unique_ptr<Unit>> keep;
};

// For "uo u u -" the unit with objects leads, the two merely in use follow in reverse, and the
// untouched one stays last: a c b d. For "u uo - -" b passes a, because b has objects and a has
// none. In the last case "all" keeps a ahead of b.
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
        std::vector<EnableUnit*> units = StoredOrder(work);
        ASSERT_EQ(units.size(), 4u);
        ust::LibraryContents* contents = ust::Config()->FindLibrary("work")->contents;
        std::istringstream flags(c.flags);
        // The flags are split at blanks, one word per unit. A "-" contains none of the three
        // letters and so leaves its unit as StoredOrder made it.
        for (size_t k = 0; k < 4; ++k) {
            std::string f;
            flags >> f;
            // The marks are set by hand because an access call would move the unit to the front
            // and spoil the starting order.
            if (f.find('u') != std::string::npos) units[k]->inUse = 1;
            if (f.find('a') != std::string::npos) units[k]->all = 1;
            if (f.find('o') != std::string::npos) ust::AddObject(units[k], units[k]->record->ObjectAt(0), 0);
        }
        UNITSTORE_vlb_ResetNewFlag(&list);
        EXPECT_EQ(Chain(work), c.order) << c.flags;
        if (std::string(c.flags).find('a') != std::string::npos) {
            // The end of the unit keeps "all" but marks it stale; StoredOrder had set allStale to
            // 0.
            EXPECT_EQ(units[0]->all, 1);
            EXPECT_EQ(units[0]->allStale, 1);
        }
        // The contents outlive this case, while the list dies at the end of the loop body, so the
        // link between them is cut here.
        contents->boundLibrary = nullptr;
    }
}

// Every access moves its unit to the front, a repeated one too. For c, d, c the chain goes c a b
// d, then d c a b, then c d a b. "D.k" finds d, so letter case does not matter.
TEST_F(Visibility, AccessMovesToFront) {
    struct Case {
        std::vector<const char*> accessed;  // units, then "unit.object" for an object
        const char* chain;                  // afterwards, * in use
    } cases[] = {
        {{"d"}, "d* a b c "},
        {{"c", "a"}, "a* c* b d "},
        {{"b", "b"}, "b* a c d "},
        {{"a", "b", "c", "d"}, "d* c* b* a* "},
        {{"c", "d", "c"}, "c* d* a b "},
        {{"b", "D.k"}, "d* b* a c "},
        {{"nothing"}, "a b c d "},
    };
    for (const auto& c : cases) {
        EnableLibrary list;
        EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&list, "work", 0, 1);
        ASSERT_NE(work, nullptr);
        ASSERT_EQ(StoredOrder(work).size(), 4u);
        std::string what;
        for (const char* a : c.accessed) {
            what += std::string(a) + " ";
            std::string s = a;
            size_t dot = s.find('.');
            // Without a dot, substr(0, npos) gives the whole name.
            EnableUnit* u = UNITSTORE_vlb_AccessUnitInLibrary(work, s.substr(0, dot).c_str());
            if (s == "nothing") {
                EXPECT_EQ(u, nullptr);
                continue;
            }
            ASSERT_NE(u, nullptr) << what;
            if (dot != std::string::npos) {
                EXPECT_EQ(UNITSTORE_vlb_AccessObjectInUnit(u, s.c_str() + dot + 1), 1) << what;
            }
        }
        EXPECT_EQ(Chain(work), c.chain) << what;
        // Clears marks and frees objects while the list still exists, then cuts the link from the
        // contents, so that the next case can bind a new list.
        StoredOrder(work);
        ust::Config()->FindLibrary("work")->contents->boundLibrary = nullptr;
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
    // No package here declares anything named "all". The word is taken specially: it sets the
    // unit's all mark instead of looking for an object.
    EXPECT_EQ(UNITSTORE_vlb_AccessObjectInUnit(a, "all"), 1);
    EXPECT_EQ(a->all, 1);
    // Iterating only units in use stops at the first unit not in use.
    UNITSTORE_ResetEnableGlobals();
    std::string seen;
    while (EnableUnit* u = UNITSTORE_vlb_GetNextEnableUnit(&list, 1)) seen += u->name;
    // The chain is a* c* b d, so the walk ends at b.
    EXPECT_EQ(seen, "ac");
    EXPECT_STREQ(a->GetLogicalParentLibraryName(), "WORK");
    // create 0 for a library not in the list changes nothing.
    EXPECT_EQ(UNITSTORE_vlb_AccessLibrary(&list, "other", 0, 0), nullptr);
    // With create 1 a missing library is added to the list. A name the configuration does not
    // know, such as nolib below, still gives null.
    EnableLibrary* other = UNITSTORE_vlb_AccessLibrary(&list, "OTHER", 0, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->libraryName, "other");  // a later element takes the library list's spelling
    EXPECT_EQ(UNITSTORE_vlb_AccessLibrary(&list, "nolib", 0, 1), nullptr);
}

// The two lookups search by opposite rules, which shows only when both names exist in both
// libraries.
TEST_F(Visibility, EarliestEntityLatestPackage) {
    // Ends the compilation opened by SetUp, so that the units below can be compiled.
    UNITSTORE_CompilationTerminate();
    VisiblePackage(keep, "other", "a");
    VisibleEntity(keep, "work", "e");
    VisibleEntity(keep, "other", "e");
    // keep[4] is package a for other, keep[5] entity e for work, keep[6] entity e for other. The
    // work library already has its package a from SetUp.
    Compile("other", {keep[4].get()});
    Compile("work", {keep[5].get()});
    Compile("other", {keep[6].get()});
    // Entity e and package a are in both libraries: the entity is taken from
    // the earlier library of the list, the package from the later one.
    struct Case {
        std::vector<const char*> libraries;  // in list order
        int32_t entities;
        const char* entityFrom;
        const char* packageFrom;
    } cases[] = {
        {{"work", "other"}, 2, "work", "other"},
        {{"other", "work"}, 2, "other", "work"},
        {{"work"}, 1, "work", "work"},
        {{"other"}, 1, "other", "other"},
    };
    for (const auto& c : cases) {
        std::string what = c.libraries.size() == 2 ? std::string(c.libraries[0]) + ", " + c.libraries[1]
                                                    : std::string(c.libraries[0]);
        ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
        ASSERT_EQ(UNITSTORE_CompilationStarting("work", "x", 18, 1), 1);
        {
            // The inner block destroys the list before the compilation is terminated and the
            // visibility objects are reset below it.
            EnableLibrary list;
            for (const char* l : c.libraries) ASSERT_NE(UNITSTORE_vlb_AccessLibrary(&list, l, 0, 1), nullptr) << what;
            int32_t count = 0;
            EnableUnit* e = UNITSTORE_vlb_CheckEntityAmount(&list, "E", &count);
            // The count covers the whole list, though just one entity is returned: with work and
            // other it is 2, and the entity comes from work.
            EXPECT_EQ(count, c.entities) << what;
            ASSERT_NE(e, nullptr) << what;
            EXPECT_EQ(e->record->library->name, c.entityFrom) << what;
            EnableUnit* p = UNITSTORE_vlb_IsPackageEnable(&list, "A");
            ASSERT_NE(p, nullptr) << what;
            EXPECT_EQ(p->record->library->name, c.packageFrom) << what;
            // Despite its name the call does more than ask: the package it finds is marked as in
            // use.
            EXPECT_EQ(p->inUse, 1) << what;
            EXPECT_EQ(UNITSTORE_vlb_IsPackageEnable(&list, "e"), nullptr) << what;  // an entity is no package
            UNITSTORE_vlb_ResetNewFlag(&list);
        }
        UNITSTORE_CompilationTerminate();
        UNITSTORE_ResetEnableObjects();
    }
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "x", 18, 1), 1);
    EnableLibrary list;
    EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&list, "work", 0, 1);
    ASSERT_NE(work, nullptr);
    // An operator name in quotes finds no unit, while an ordinary name is found in either letter
    // case.
    EXPECT_EQ(UNITSTORE_lookupPrimaryName(work, "\"+\""), nullptr);
    EXPECT_EQ(UNITSTORE_lookupPrimaryName(work, "B")->name, "b");
}

// Accesses to standard succeed, for the unit and for its objects, but leave no mark and no object
// behind. Code that looks at inUse or objects will therefore not see standard as used.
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

// The source chain is a* b* c d, where a has "all" and b is merely in use. That difference decides
// what goes into the temporary list.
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
    // The copy in the temporary list has no record, so code walking that list must not follow it.
    EXPECT_EQ(temp->firstUnit->record, nullptr);
    // Into any other list every unit of the source.
    EnableLibrary copy;
    ASSERT_EQ(UNITSTORE_vlb_UpdateEnableLibraries(&copy, &src, 0), 1);
    EXPECT_NE(copy.firstUnit, work->firstUnit);
    // The units are merged in the order a b c d, each going to the front, which turns the order
    // round. c and d come out in use although they were not in the source.
    EXPECT_EQ(Chain(&copy), "d* c* b* a* ");  // each merged unit moves to the front
    EnableLibrary shared;
    ASSERT_EQ(UNITSTORE_vlb_UpdateEnableLibraries(&shared, &src, 1), 1);
    EXPECT_EQ(shared.firstUnit, work->firstUnit);  // the chain itself, not a copy
    // The units still belong to src, so the shared list must not free them when it is destroyed.
    EXPECT_EQ(shared.ownsUnits, 0);
}

// The lists are deliberately not deleted one by one: the reset gives back the whole heap at once,
// after which the pointers in lists are dead.
TEST_F(Visibility, GrownHeapEndsEveryList) {
    size_t before = ust::visheap::Chunks();
    std::vector<EnableLibrary*> lists;
    // Names of 40 characters make 3000 lists take well over 120000 bytes, enough to force new
    // chunks.
    for (int i = 0; i < 3000; ++i) lists.push_back(new EnableLibrary(std::string(40, 'x')));
    EXPECT_GT(ust::visheap::Chunks(), before);
    EXPECT_TRUE(ust::visheap::Grown());
    UNITSTORE_ResetEnableObjects();
    EXPECT_FALSE(ust::visheap::Grown());
    EXPECT_EQ(ust::visheap::Chunks(), 0u);
    // Makes the next allocation fail, to show that callers get C_FatalError.
    ust::visheap::FailNext();
    EXPECT_THROW(new EnableLibrary(), ust::C_FatalError);  // a memory error is a fatal one
}

}  // namespace
}  // namespace ust_test
