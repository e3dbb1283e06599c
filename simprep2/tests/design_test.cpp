// Elaboration reads the design it is given, not the ELB reader's current
// one: a design elaborated while the current slot holds another design (or
// none) gives the model of its golden dump, and two designs open side by
// side elaborate independently, each answering the queries about itself.
#include <gtest/gtest.h>

#include <elbfetch/elbfetch.h>
#include <librarian/librarian.h>
#include <testsupport/testsupport.h>

#include <algorithm>
#include <map>
#include <string>

#include "arena.h"
#include "dump.h"
#include "fixture.h"
#include "kernel/words.h"
#include "simprep2/queries.h"
#include "simprep2/records.h"
#include "simprep2/simprep2.h"

namespace {

namespace fs = std::filesystem;

// The small design of the tool's golden dumps (work.top) and the inverter
// cell as a root, both read through one librarian.
class GivenDesign : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoadCase(libs_, "small", dir_.path(), &list_));
        ASSERT_TRUE(InitLIBRARIAN(list_.c_str()));
        model_ = static_cast<KP_MemoryStructure*>(kpe::ModelArena().Allocate(sizeof(KP_MemoryStructure)));
        KP_ConstructMemoryStructure(model_);
        E2_SetFoldZeroWireDelays(true);
    }
    void TearDown() override {
        E2_Clear();
        KP_DestroyMemoryStructure(model_);
        kpe::ModelArena().Free(model_);
        elbfetch::SetCurrentDesign(nullptr);
        CloseLIBRARIAN();
    }

    // Writes the case library `name` (under simprep2/tests/data/dumps) to
    // `to` and loads it into `libs` with the standard libraries.
    static void LoadCase(librarian::Librarian& libs, const char* name, const fs::path& to, fs::path* list = nullptr) {
        const fs::path written =
            e2test::WriteCaseLibrary(testsupport::SourcePath(std::string("simprep2/tests/data/dumps/") + name), to);
        std::string error;
        ASSERT_TRUE(libs.LoadStandardLibraries(&error) && libs.LoadListFile(written, &error)) << error;
        if (list) *list = written;
    }

    elbfetch::DesignPtr Read(const std::string& library, const std::string& unit) {
        return elbfetch::LoadDesign(libs_, library, unit);
    }
    // Elaborates `design` and dumps the model as the elaborate program does;
    // the model is cleared afterwards.
    std::string ElaborateAndDump(elbfetch::Design* design, const std::string& name) {
        std::string text;
        if (e2::Elaborate(design, model_, &totals_))
            text = "design " + name + "\n" + e2tools::DumpModel(*model_, totals_);
        E2_Clear();
        return text;
    }

    testsupport::ScratchDir dir_;
    fs::path list_;
    librarian::Librarian libs_;
    KP_MemoryStructure* model_ = nullptr;
    // Elaboration writes the counts until E2_Clear: they live as long as the
    // model.
    KP_ObjectTotal totals_{};
    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
};

fs::path DumpGolden(const std::string& name) {
    return testsupport::SourcePath("simprep2/tests/golden/dumps/" + name);
}

TEST_F(GivenDesign, TheCurrentDesignDoesNotMatter) {
    enum class Slot { kNone, kOther, kSame };
    struct Root {
        const char* library;
        const char* unit;
        const char* golden;
    };
    const Root roots[] = {{"work", "top", "small.dump"}, {"simprim", "X_INV", "x_inv.folded.dump"}};
    for (const Root& root : roots) {
        for (Slot slot : {Slot::kNone, Slot::kOther, Slot::kSame}) {
            SCOPED_TRACE(std::string(root.unit) + " slot " + std::to_string(int(slot)));
            // A design is read afresh for every elaboration.
            elbfetch::DesignPtr design = Read(root.library, root.unit);
            const bool small = std::string(root.unit) == "top";
            switch (slot) {
            case Slot::kNone: elbfetch::SetCurrentDesign(nullptr); break;
            case Slot::kOther:
                elbfetch::SetCurrentDesign(small ? Read("simprim", "X_INV") : Read("work", "top"));
                break;
            case Slot::kSame: elbfetch::SetCurrentDesign(Read(root.library, root.unit)); break;
            }
            testsupport::ExpectGolden(DumpGolden(root.golden),
                                      ElaborateAndDump(design.get(), std::string(root.library) + "." + root.unit));
            elbfetch::SetCurrentDesign(nullptr);
        }
    }
}

// A design read for one elaboration gives the model of one read for many
// (its association records go during the walk); a second elaboration of it
// is refused with a message and leaves the model empty, where one read for
// many is elaborated again to the same model.
TEST_F(GivenDesign, ReadForOneElaborationIsElaboratedOnce) {
    // The small design, and a netlist of cells whose top (one instance, no
    // blocks) has its association records go as the walk is done with them.
    librarian::Librarian cellLibs;
    ASSERT_NO_FATAL_FAILURE(LoadCase(cellLibs, "cells", dir_.path() / "cells"));
    struct Case {
        librarian::Librarian* libs;
        const char* golden;
    };
    for (const Case& c : {Case{&libs_, "small.dump"}, Case{&cellLibs, "cells.folded.dump"}})
    for (auto mode : {elbfetch::Elaborations::Once, elbfetch::Elaborations::Many}) {
        const bool once = mode == elbfetch::Elaborations::Once;
        SCOPED_TRACE(std::string(c.golden) + (once ? " once" : " many"));
        elbfetch::DesignPtr design = elbfetch::LoadDesign(*c.libs, "work", "top", {}, mode);
        testsupport::ExpectGolden(DumpGolden(c.golden), ElaborateAndDump(design.get(), "work.top"));
        EXPECT_EQ(elbfetch::RecordsSpent(*design), once);
        sink_.Clear();
        const std::string again = ElaborateAndDump(design.get(), "work.top");
        if (!once) {
            testsupport::ExpectGolden(DumpGolden(c.golden), again);
            continue;
        }
        EXPECT_EQ(again, "");
        EXPECT_EQ(totals_.w[0], 0u);
        const std::vector<std::string> texts = sink_.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            "NOT SUPPORTED: a second elaboration of a design read for one elaboration; read the design "
                            "again."),
                  texts.end())
            << texts.back();
    }
}

TEST_F(GivenDesign, TwoDesignsSideBySide) {
    elbfetch::DesignPtr top = Read("work", "top");
    elbfetch::DesignPtr inv = Read("simprim", "X_INV");
    ASSERT_EQ(elbfetch::CurrentDesign(), nullptr);
    const std::string first = ElaborateAndDump(inv.get(), "simprim.X_INV");
    // The cell's elaboration left the other design as it was read.
    const elbfetch::Reader topReader(top.get());
    EXPECT_EQ(topReader.GetBaseIdxFromHandle(topReader.GetRoot()), nullptr);
    const std::string second = ElaborateAndDump(top.get(), "work.top");
    testsupport::ExpectGolden(DumpGolden("x_inv.folded.dump"), first);
    testsupport::ExpectGolden(DumpGolden("small.dump"), second);

    // The queries answer about the design elaborated last (read afresh: a
    // design is read once per elaboration), each reader about its own
    // design, until the model is cleared.
    elbfetch::DesignPtr again = Read("work", "top");
    const elbfetch::Reader againReader(again.get());
    ASSERT_TRUE(e2::Elaborate(again.get(), model_, &totals_));
    const char *library = nullptr, *unit = nullptr, *secondary = nullptr;
    const elbfetch::Reader invReader(inv.get());
    ASSERT_TRUE(invReader.GetUnitName(invReader.GetRoot(), &library, &unit, &secondary));
    EXPECT_STREQ(unit, "X_INV");
    ASSERT_TRUE(againReader.GetUnitName(againReader.GetRoot(), &library, &unit, &secondary));
    EXPECT_STREQ(unit, "top");
    const char* path = E2_GetProcessPath(0);
    ASSERT_NE(path, nullptr);
    EXPECT_NE(std::string(path), "");
    EXPECT_STREQ(path, againReader.GetHierarchy(E2_GetHandle(0, ELB_TOKEN_PROCESS)));
    // The exported functions still answer about the current design alone.
    EXPECT_EQ(ELB_GetRoot(), nullptr);
    elbfetch::SetCurrentDesign(Read("simprim", "X_INV"));
    EXPECT_NE(ELB_GetRoot(), nullptr);
    EXPECT_NE(ELB_GetRoot(), againReader.GetRoot());
    EXPECT_STREQ(E2_GetProcessPath(0), path);
    // The model goes before the design it was elaborated from.
    E2_Clear();
}

// Every cell's InstancePath generic has a subtype of its own, one type a
// cell.  The later instances of a unit that copy its first instance's
// declarations share one list of that subtype's fixed range; the first
// instance and an instance with generic actuals keep lists of their own.
// Every list holds the same range.
TEST_F(GivenDesign, LaterInstancesShareTheirSubtypesRange) {
    librarian::Librarian sharedLibs;
    ASSERT_NO_FATAL_FAILURE(LoadCase(sharedLibs, "shared", dir_.path() / "shared"));
    elbfetch::DesignPtr design = elbfetch::LoadDesign(sharedLibs, "work", "top");
    ASSERT_TRUE(e2::Elaborate(design.get(), model_, &totals_));
    constexpr int kVariable = 79;
    const auto* variables = kpe::Ptr<const e2::KP_ConstVar>(model_->w[e2::msw::Variables]);
    const auto* types = kpe::Ptr<const e2::S_Type>(model_->w[e2::msw::Types]);
    std::map<std::string, uint32_t> lists;  // by instance path
    std::vector<e2::RangeEntry> ranges;
    for (uint32_t i = 0; i < totals_.w[e2::tot::Variables]; ++i) {
        if (std::string(E2_GetIdent(int(i), kVariable)) != "InstancePath") continue;
        const std::string path = E2_GetPath(int(i), kVariable);
        SCOPED_TRACE(path);
        const e2::S_Type& t = types[variables[i].type & 0x7FFFFFFF];
        ASSERT_NE(t.rangeList, 0u);
        const auto& h = *kpe::Ptr<const e2::ListHeader>(t.rangeList);
        ASSERT_EQ(h.count, 1u);
        ranges.push_back(*kpe::Ptr<const e2::RangeEntry>(h.entries));
        lists[path] = t.rangeList;
    }
    ASSERT_EQ(lists.size(), 7u);
    for (const e2::RangeEntry& r : ranges) {
        EXPECT_EQ(r.dir, ranges[0].dir);
        EXPECT_EQ(r.left, ranges[0].left);
        EXPECT_EQ(r.right, ranges[0].right);
    }
    EXPECT_EQ(ranges[0].Length(), 1);
    // X_AND2: g1 first, g2 with actuals, g3 a copy of g1's declarations.
    EXPECT_NE(lists[":top:g1"], lists[":top:g2"]);
    EXPECT_NE(lists[":top:g1"], lists[":top:g3"]);
    EXPECT_NE(lists[":top:g2"], lists[":top:g3"]);
    // X_INV: s1's v1 first, the three others copies.
    EXPECT_NE(lists[":top:s1:v1"], lists[":top:s1:v2"]);
    EXPECT_EQ(lists[":top:s1:v2"], lists[":top:s2:v1"]);
    EXPECT_EQ(lists[":top:s1:v2"], lists[":top:s2:v2"]);
    E2_Clear();
}

}  // namespace
