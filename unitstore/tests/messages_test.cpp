// The message function, and every message of the table reached: through the
// operation that reports it where one does, directly for the numbers that no
// operation reports.
#include <platform/files.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>

#include "enable.h"
#include "fixture.h"
#include "messages.h"
#include "state.h"
#include "stream.h"

namespace ust_test {
namespace {

namespace fs = std::filesystem;
using ust::C_FatalError;

// Every sink call appends to `got`, so each index below depends on the calls before it. Adding or
// removing a printed message shifts all later indexes.
TEST(Messages, SeveritiesAndTheFatalMark) {
    std::vector<PrintedMessage> got;
    SetMessageSink([&](const PrintedMessage& m) { got.push_back(m); });
    EXPECT_EQ(UST_MSG(ust::kError, 21), 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, PrintedMessage::Box);
    EXPECT_EQ(got[0].module, "UNITSTORE Error !!!");
    UST_MSG(ust::kWarning, 21, nullptr, nullptr, 7);
    EXPECT_EQ(got[1].kind, PrintedMessage::Warning);
    EXPECT_EQ(got[1].extra, 7);
    UST_MSG(ust::kError, 35, "u", "lib");
    EXPECT_EQ(got[2].text, "Unit \"u\" not found in library \"lib\".");
    UST_MSG(ust::kInfo, 8, "100% sure");
    EXPECT_EQ(got[3].text, "100% sure");  // an argument's % is not a format
    // Neither the silent severity nor severity 6 reaches the sink. The four messages so far (21
    // twice, 35 and 8) therefore stay at indexes 0 to 3 and the size stays 4.
    UST_MSG(ust::kSilent, 17, "x");
    UST_MSG(6, 17, "x");
    EXPECT_EQ(got.size(), 4u);
    // A fatal message throws and also raises a mark that outlives the exception. The next message
    // of another severity clears it, even a silent one that prints nothing.
    EXPECT_THROW(UST_MSG(ust::kFatal, 117), C_FatalError);
    EXPECT_TRUE(ust::FatalMark());
    UST_MSG(ust::kSilent, 17, "x");
    EXPECT_FALSE(ust::FatalMark());
    // Catching by the base type is part of the check: were C_MemoryError not a C_FatalError, it
    // would escape the handler and fail the test.
    try {
        throw ust::C_MemoryError();
    } catch (const C_FatalError& e) {
        EXPECT_STREQ(e.module, "UNITSTORE");
    }
    // The sink holds a reference to the local `got`, so it has to go before this function returns.
    SetMessageSink(nullptr);
}

class EveryMessage : public UnitstoreTest {
protected:
    // Passes only when `f` throws C_FatalError; any other exception goes on to the test framework.
    // It doesn't check which number was reported, which is left to Reached at the end. A missing
    // throw is recorded as a failure, but the test carries on.
    void Fatal(const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << "no fatal message";
        } catch (const C_FatalError&) {
        }
    }
    // Asks the fixture about each candidate number and returns those reported so far. The messages
    // have to be still recorded when this runs.
    std::set<int> Reached() const {
        std::set<int> s;
        for (int n : {1,  4,  5,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                      24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 100, 101, 102, 103, 104, 105, 106,
                      107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124,
                      125, 126, 127, 128, 129, 130})
            if (Reported(n)) s.insert(n);
        // rfind with start position 0 can match only at index 0, so this is a starts-with test,
        // not a search through the whole text.
        for (const auto& m : messages)  // 8 is "%s": known by the text it carries
            if (m.text.rfind("Can not add DesignUnit: p1x to the library nolib", 0) == 0) s.insert(8);
        return s;
    }
    // One temporary file serves all the stream readers and writers of the test; the destructor
    // closes it.
    int fd = plat::OpenUnnamedTempFile({}, "msg");
    // Replaces the whole content. Without the truncation a shorter record would be followed by the
    // tail of a longer earlier one. A failed ASSERT here leaves only Put, not the test that called
    // it.
    void Put(const std::string& t) {
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, t.data(), t.size(), 0), static_cast<ssize_t>(t.size()));
    }
    ~EveryMessage() override { ::close(fd); }
};

// Builds a kind 15 unit with a single constant `k`. `keep` owns the unit, so the returned pointer
// is good as long as `keep` is. The value tells two versions of one package apart: p1 is built
// with 1 and later with 9.
Unit* Pkg(std::vector<std::unique_ptr<Unit>>& keep, const char* name, int32_t value) {
    keep.push_back(std::make_unique<Unit>("work", name, 15));
    auto c = std::make_unique<D_Constant>();
    c->value = IntExpr(value);
    keep.back()->Add(std::move(c), "k");
    return keep.back().get();
}

// One long sequence in which each step starts from the state the last one left, so steps can't be
// reordered freely. The number behind a call is the message it should report; most are checked
// only by the set compared at the end.
TEST_F(EveryMessage, ByTheOperationsThatReportThem) {
    std::vector<std::unique_ptr<Unit>> keep;
    librarian::LibraryState st;

    // The compilation frame.
    EXPECT_EQ(UNITSTORE_CanCompileToLibrary("nolib", 0, 0), 2);  // 37
    st.readOnly = true;
    librarian::SetLibraryState("work", st);
    EXPECT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 2);  // 22
    // `st` is reused throughout; assigning {} first makes sure that only the fields set next
    // differ from the defaults.
    st = {};
    st.writable = false;
    librarian::SetLibraryState("work", st);
    EXPECT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 2);  // 32
    // `writable` is still false from the step before. With both set, 34 is the message expected,
    // not 32.
    st.lastError = 2;
    librarian::SetLibraryState("work", st);
    EXPECT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 2);  // 34
    st = {};
    st.currentVersion = false;
    librarian::SetLibraryState("work", st);
    Fatal([] { UNITSTORE_CanCompileToLibrary("work", 0, 0); });  // 28
    librarian::SetLibraryState("ieee", st);
    Fatal([] { UNITSTORE_CanCompileToLibrary("ieee", 0, 0); });  // 33, fatal
    // "work" is out of date here as well, which alone was fatal above. Getting 2 instead of an
    // exception shows that the state of "std" is acted on before that of "work".
    librarian::SetLibraryState("std", st);
    EXPECT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 2);  // 33
    // All three libraries go back to the default state, so the next two failures can come only
    // from what "std" contains.
    librarian::SetLibraryState("std", {});
    librarian::SetLibraryState("work", {});
    librarian::SetLibraryState("ieee", {});
    ust::Config()->FindLibrary("std")->RemoveUnit("standard");
    EXPECT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 2);  // 1
    UNITSTORE_RemoveLibrary("std");
    EXPECT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 2);  // 36
    // "std" has just been removed from the configuration. Closing and initialising again from
    // libs.lst brings it back for the steps below.
    UNITSTORE_CloseUnitstore();
    ASSERT_EQ(UNITSTORE_InitUnitstore((dir / "libs.lst").c_str(), (dir / "tmp").c_str(), nullptr), 1);

    // Storing.
    Unit* p1 = Pkg(keep, "p1", 1);
    Compile("work", {p1});
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    // The last argument, 42, has to come out again as the `extra` value of the message.
    EXPECT_EQ(UNITSTORE_CompilationStarting("work", "p1", 18, 42), 5);  // 19
    EXPECT_EQ(messages.back().extra, 42);
    Unit e1("work", "p1x", 12);
    // The library name is changed after construction, so the unit claims a library that isn't
    // configured. Message 8 has no fixed text of its own, which is why Reached looks for this
    // unit's name.
    e1.du->libraryName = "nolib";
    EXPECT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, e1.root.get(), 0), 0);  // 8
    st = {};
    st.usedByOther = true;
    librarian::SetLibraryState("work", st);
    EXPECT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, p1->root.get(), 0), 0);  // 20
    librarian::SetLibraryState("work", {});
    millis = 260;
    Unit* p1again = Pkg(keep, "p1", 1);
    EXPECT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, p1again->root.get(), 0), 6);  // 31
    UNITSTORE_CompilationTerminate();
    // The third argument makes the difference: the unit just refused with 6 is now stored with
    // result 1, and message 25 is reported.
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 1), 1);
    EXPECT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, p1again->root.get(), 0), 1);  // 25
    UNITSTORE_CompilationTerminate();
    Unit ent("work", "e", 12);
    ent.Add(std::make_unique<D_Port>(), "a");
    Compile("work", {&ent});
    millis = 270;
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    EXPECT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, ent.root.get(), 0), 6);  // 27
    // The printer failing while the unit is written.
    Unit bad("work", "bad", 12);
    bad.Add(std::make_unique<D_Library>(), "l");
    // The message is recorded before the throw, so 115 still counts as reached. The runtime_error
    // has to leave StoreUnit as a C_FatalError, since Fatal accepts nothing else.
    SetMessageSink([this](const PrintedMessage& m) {
        messages.push_back(m);
        if (m.number == 115) throw std::runtime_error("printer failed");
    });
    Fatal([&] { UNITSTORE_vlb_StoreUnit(nullptr, bad.root.get(), 0); });  // 115, then 4
    // Back to plain recording; otherwise the second 115, provoked further down, would throw
    // runtime_error as well.
    SetMessageSink([this](const PrintedMessage& m) { messages.push_back(m); });
    // A failed write is reported by result 0, not by an exception. The fault has to be switched
    // off again before anything else is stored.
    plat::SetWriteFaultAfter(5);
    Unit* p3 = Pkg(keep, "p3", 3);
    EXPECT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, p3->root.get(), 0), 0);  // 15
    plat::SetWriteFaultAfter(std::nullopt);
    UNITSTORE_CompilationTerminate();
    const char* tmp = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards `tmp`
    // serves only to tell whether the variable was set at all.
    std::string saved = tmp ? tmp : "";
    setenv("TMPDIR", (dir / "no-such-folder").c_str(), 1);
    librarian::ResetShelf();
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    Fatal([&] { UNITSTORE_vlb_StoreUnit(nullptr, p3->root.get(), 0); });  // 23
    if (tmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    librarian::ResetShelf();
    UNITSTORE_CompilationTerminate();

    // A package whose used package changed.
    Unit* p4 = Pkg(keep, "p4", 4);
    {
        EnableLibrary visible;
        EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&visible, "work", 0, 1);
        // Reaching `k` of p1 through `visible` is what makes p4 a user of p1 when it is compiled
        // below.
        UNITSTORE_vlb_AccessObjectInUnit(UNITSTORE_vlb_AccessUnitInLibrary(work, "p1"), "k");
        p4->du->visibleLibraries = &visible;
        millis = 300;
        Compile("work", {p4});
        // `visible` ends with this block while p4 lives on in `keep`, so the pointer must be
        // cleared first.
        p4->du->visibleLibraries = nullptr;
        UNITSTORE_vlb_ResetNewFlag(&visible);
    }
    millis = 400;
    // p1 is stored again after p4, with value 9 instead of 1. p4 was compiled against the earlier
    // p1, so accessing it now gives null.
    Unit* p1new = Pkg(keep, "p1", 9);
    Compile("work", {p1new});
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    {
        EnableLibrary visible;
        EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&visible, "work", 0, 1);
        EXPECT_EQ(UNITSTORE_vlb_AccessUnitInLibrary(work, "p4"), nullptr);  // 30
    }
    UNITSTORE_CompilationTerminate();

    // Commits the librarian refuses.
    Unit e2("work", "e2", 12);
    e2.Add(std::make_unique<D_Port>(), "a");
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, e2.root.get(), 0), 1);
    // The library turns unwritable only after e2 was stored successfully, so it is the commit that
    // fails, not the store.
    st = {};
    st.writable = false;
    librarian::SetLibraryState("work", st);
    Fatal([] { UNITSTORE_CompilationTerminate(); });  // 26
    librarian::SetLibraryState("work", {});
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_elb_PutElb(4, "work", "e", "a1"), 1);
    // The library's own list is overwritten while the compilation is open, so the commit is the
    // first to run into it.
    testsupport::WriteFile(dir / "work" / "units.lib", "modify 1\n");
    librarian::ResetShelf();
    Fatal([] { UNITSTORE_CompilationTerminate(); });  // 29

    // Readers and writers of the stream.
    ust::StreamContext& sc = ust::St().stream;
    Put("15 nolib x 0 0\n");
    {
        ust::InputBuffer in(fd, 0);
        PathToDef p;
        Fatal([&] { ust::ReadPathToDef(in, &p); });  // 100
    }
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ust::UnitRecord* rec = ust::Config()->FindLibrary("work")->FindUnit("e", 12);
    ASSERT_NE(rec, nullptr);
    // The records below have ~ where the first one had a library name, so a current unit is set
    // for the reader. It is cleared again once these cases are done.
    sc.currentUnit = rec;
    Put("15 ~ ~ 0 0\n");
    {
        ust::InputBuffer in(fd, 0);
        PathToDef p;
        Fatal([&] { ust::ReadPathToDef(in, &p); });  // 101
    }
    Put("15 ~ nounit 0 0\n");
    {
        ust::InputBuffer in(fd, 0);
        PathToDef p;
        Fatal([&] { ust::ReadPathToDef(in, &p); });  // 35
    }
    Put("0\n29\n12 ~ ~ 99 0\n0\n");
    {
        ust::InputBuffer in(fd, 0);
        D_Port d;
        EXPECT_FALSE(ust::ReadDefinitionHeader(in, &d));  // 119, an error only
    }
    sc.currentUnit = nullptr;
    Put("7\n");
    {
        ust::InputBuffer in(fd, 0);
        Fatal([&] { ust::ReadFlag(in, "Prefix"); });  // 102
    }
    Put("9\n");
    {
        ust::InputBuffer in(fd, 0);
        Fatal([&] { ust::ReadRangeImp(in); });  // 122
    }
    Put("5\n");
    {
        ust::InputBuffer in(fd, 0);
        Expression e;
        Put("1\n5\n");
        Fatal([&] { ust::ReadExpression(in, &e); });  // 123
    }
    Put("0\n0\n1\nent\n~\n");
    {
        // Cuts the current library name, left over from the compilation start, to an empty string
        // before the record asks for unit `ent`.
        ust::St().currentLibrary[0] = 0;
        ust::InputBuffer in(fd, 0);
        ConSpecItem c;
        Fatal([&] { ust::ReadConSpecItem(in, &c); });  // 17
    }
    Put("5_______\n55\n");
    {
        ust::InputBuffer in(fd, 0);
        ArchitectureStructure s;
        EXPECT_EQ(ust::ReadArchitectureStructure(in, &s), nullptr);  // 18
    }
    {
        ust::OutputBuffer o(fd);
        Constraint c;
        c.indexConstraint = std::make_unique<List>();
        c.rangeConstraint = std::make_unique<Range>();
        auto di = std::make_unique<SubtypeIndication>();
        Expression e;
        auto prim = [] { return std::make_unique<Primary>(); };
        e.primary = prim();
        e.relations = std::make_unique<List>();
        // An Expression is written from its primary or from its relations; having both set is
        // fatal.
        Fatal([&] { ust::WriteExpression(o, e); });  // 112
        auto ex = std::make_unique<Expression>();
        ex->primary = prim();
        auto qe = std::make_unique<QualifiedExpression>();
        ex->primary->member = std::move(qe);
        Fatal([&] { ust::WriteExpression(o, *ex); });  // 106 QualifiedExpression
        auto q2 = std::make_unique<QualifiedExpression>();
        q2->typeMark = std::make_unique<Mark>(25);
        q2->operand = std::make_unique<Expression>();
        q2->aggregate = std::make_unique<Aggregate>();
        ex->primary->member = std::move(q2);
        // The operand and the aggregate of a qualified expression exclude each other in the same
        // way.
        Fatal([&] { ust::WriteExpression(o, *ex); });  // 107
        auto dr = std::make_unique<DiscreteRange>();
        dr->subtype = std::make_unique<SubtypeIndication>();
        dr->subtype->constraint = std::make_unique<Constraint>();
        dr->subtype->constraint->indexConstraint = std::make_unique<List>();
        dr->subtype->constraint->rangeConstraint = std::make_unique<Range>();
        List l;
        l.add(std::move(dr));
        Fatal([&] { ust::WriteProductionList(o, l); });  // 105
        // The next four cases write nodes with nothing filled in: a factor, a term, a simple
        // expression and a relation. Each is refused under its own number, 108 to 111.
        List f;
        f.add(std::make_unique<Factor>());
        Fatal([&] { ust::WriteProductionList(o, f); });  // 108
        List t;
        t.add(std::make_unique<Term>());
        Fatal([&] { ust::WriteProductionList(o, t); });  // 109
        SimpleExpression se;
        Fatal([&] { ust::WriteSimpleExpression(o, se); });  // 110
        List r;
        r.add(std::make_unique<Relation>());
        Fatal([&] { ust::WriteProductionList(o, r); });  // 111
        D_DesignUnit cfg(14);
        Mark m(25);
        m.definition = &cfg;
        // The mode sits in the shared stream context, so it has to be reset or it would affect
        // every later write.
        sc.architectureMode = true;
        Fatal([&] { ust::WriteMark(o, m); });  // 128
        sc.architectureMode = false;
        RangeImp plain;
        Fatal([&] { ust::WriteRangeImp(o, plain); });  // 122 on writing
    }
    {
        ust::MapFile map(fd, 0);
        ASSERT_TRUE(map.OpenForWriting());
        D_DesignUnit arch(13);
        Fatal([&] { map.WriteHeader(&arch); });  // 113
    }
    {
        ust::OutputBuffer o(fd);
        Unit odd("work", "odd", 12);
        odd.Add(std::make_unique<D_Library>(), "lib");
        Fatal([&] { ust::WriteNodeDef(o, odd.root.get()); });  // 115
    }
    {
        ust::ObjectEntry entry;
        // The entry already points to a cache node, so adding a second node for it returns false
        // instead of throwing.
        auto* node = new ust::CacheNode;
        entry.cache = node;
        ust::CacheNode second;
        second.entry = &entry;
        EXPECT_FALSE(ust::Config()->AddToCache(&second));  // 117
        delete node;
    }
    {
        rec->ObjectAt(0);
        // This entry names `rec` as its unit but was made here by hand, with a name and kind of
        // its own, so no definition can be got for it.
        ust::ObjectEntry fake;
        fake.name = "x";
        fake.hasName = true;
        fake.kind = 13;
        fake.unit = rec;
        Fatal([&] { rec->GetDefinition(&fake); });  // 118
    }
    {
        EnableLibrary element("work");
        element.ownsUnits = 0;
        auto* loose = new EnableUnit("loose", 15);
        element.firstUnit = element.lastUnit = loose;
        Fatal([&] { ust::MoveToFront(&element, loose); });  // 130
        // Unlinks the unit before it is deleted, so that `element` isn't destroyed while pointing
        // to freed memory.
        element.firstUnit = element.lastUnit = nullptr;
        delete loose;
    }
    UNITSTORE_CompilationTerminate();

    // Numbers that no operation reports belong to the table all the same.
    for (int n : {5, 6, 9, 10, 11, 12, 13, 14, 16, 21, 24, 103, 104, 114, 116, 120, 121, 124, 125, 126, 127, 129})
        UST_MSG(ust::kWarning, n, "x");

    std::set<int> reached = Reached();
    // Absent numbers are gathered into one string, so a single failure lists them all along with
    // the recorded texts.
    std::string missing;
    for (int n : {1,  4,  5,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                  25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 100, 101, 102, 105, 106, 107, 108, 109,
                  110, 111, 112, 113, 115, 117, 118, 119, 122, 123, 128, 130})
        if (!reached.count(n)) missing += std::to_string(n) + " ";
    EXPECT_EQ(missing, "") << Texts();
}

}  // namespace
}  // namespace ust_test
