// Storing units: the unchanged-unit check, the comparisons behind it, and
// what commits do when the librarian refuses.
#include <platform/files.h>
#include <unistd.h>

#include "compare.h"
#include "enable.h"
#include "fixture.h"
#include "messages.h"

namespace ust_test {
namespace {

namespace fs = std::filesystem;

// A package with one constant of an integer type.
struct SmallPackage {
    // Add takes over the unique_ptrs, so c merely points at a constant the unit holds and must not
    // be deleted.
    Unit u;
    D_Constant* c;
    // The defaults give two packages of the same name equal contents, so a test changes the stored
    // bytes by passing another value.
    explicit SmallPackage(const char* name, int32_t value = 5, const char* lib = "work") : u(lib, name, 15) {
        auto t = std::make_unique<D_Type>(4);
        t->type = std::make_unique<TypCalkowity>();
        auto* decl = u.Add(std::move(t), "t");
        // t is empty after the move, so the type is wired up through decl. It is its own base and
        // points back to its declaration; the constant below takes it as its subtype.
        decl->type->owner = decl;
        decl->type->base = decl->type.get();
        auto k = std::make_unique<D_Constant>();
        k->subtype = decl->type.get();
        k->value = IntExpr(value);
        c = u.Add(std::move(k), "k");
    }
};

struct SmallEntity {
    Unit u;
    // Kind 12, unlike 15 above, makes StoreIn start the compilation with 18 and skip the text
    // file.
    explicit SmallEntity(const char* name) : u("work", name, 12) {
        auto p = std::make_unique<D_Port>();
        p->mode = 1;
        u.Add(std::move(p), "a");
    }
};

std::string Bytes(const fs::path& p) { return testsupport::ReadFile(p); }

// Runs one whole compilation: open the library, start, store, terminate. The result is that of the
// store, 1 for written and 6 for unchanged in the cases below. A failed start is only an EXPECT,
// so the remaining steps still run.
uint8_t StoreIn(const char* lib, Unit& u, uint8_t restore = 0) {
    EXPECT_EQ(UNITSTORE_CanCompileToLibrary(lib, 0, 0), 1);
    EXPECT_EQ(UNITSTORE_CompilationStarting(lib, u.du->name.c_str(), u.du->kind == 15 ? 120 : 18, 1), 1);
    uint8_t r = UNITSTORE_vlb_StoreUnit(nullptr, u.root.get(), restore);
    // A package that was really stored also needs its text file handed over before the commit. An
    // unchanged one (6) has nothing new to hand over. The 4 given to PutElb is the length of
    // "(p)\n".
    if (r == 1 && u.du->kind == 15) {
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, "%s", u.du->name.c_str());
        int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
        EXPECT_EQ(::pwrite(h, "(p)\n", 4, 0), 4);
        UNITSTORE_elb_PutElb(4, lib, u.du->name.c_str(), nullptr);
    }
    // Runs after a result of 6 too, so that the next StoreIn starts a fresh compilation.
    UNITSTORE_CompilationTerminate();
    return r;
}

// Stores each package twice under a name of its own (p0 to p3), so no case sees the units of
// another. In the second case value 5 is stored at 250 and again at 900: the result is 6 with
// message 31, and the map keeps its bytes. Value 6 at 900 gives 1 and no message 31.
TEST_F(UnitstoreTest, UnchangedUnitCheck) {
    struct Case {
        const char* what;
        int32_t secondValue;  // the constant's value when stored again
        uint8_t restore;
        uint16_t laterMillis;  // the clock at the second store
        uint8_t result;
        int message;
    } cases[] = {
        {"the same unit again", 5, 0, 250, 6, 31},
        {"only the stamp differs", 5, 0, 900, 6, 31},
        {"a changed value", 6, 0, 900, 1, 0},
        {"stored again on purpose", 5, 1, 900, 1, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "p" + std::to_string(n++);
        SmallPackage first(name.c_str());
        millis = 250;
        ASSERT_EQ(StoreIn("work", first.u), 1) << c.what << Texts();
        std::string before = Bytes(dir / "work" / (name + ".vlb"));
        std::string mapBefore = Bytes(dir / "work" / (name + ".map"));
        // Drops what the first store reported, so that the checks below see the messages of the
        // second store alone.
        messages.clear();
        SmallPackage second(name.c_str(), c.secondValue);
        millis = c.laterMillis;
        EXPECT_EQ(StoreIn("work", second.u, c.restore), c.result) << c.what << Texts();
        if (c.message) {
            EXPECT_TRUE(Reported(c.message)) << c.what;
            // The map carries the stamp, so in the case with the clock at 900 a rewrite would show
            // here even though the constant is the same.
            EXPECT_EQ(Bytes(dir / "work" / (name + ".map")), mapBefore) << c.what << ": the library was rewritten";
        } else {
            EXPECT_FALSE(Reported(31)) << c.what;
        }
        // Only the changed value has to alter the unit file. For the deliberate restore, which has
        // equal contents, nothing is claimed about the bytes.
        if (c.secondValue != 5) {
            EXPECT_NE(Bytes(dir / "work" / (name + ".vlb")), before);
        }
    }
}

// The entity itself is identical in all three stores; what changes is the package it accesses.
// Stored at 300 it gives 1, at 400 it gives 6, and after dep is stored anew at 500 the store at
// 600 gives 1 again.
TEST_F(UnitstoreTest, UnchangedEntityIsStoredWhenAUsedPackageChanged) {
    SmallPackage pkg("dep");
    ASSERT_EQ(StoreIn("work", pkg.u), 1);
    // Builds a new entity and a new visible list on every call, so that nothing but the library's
    // contents and the clock differs between the stores.
    auto storeEntity = [&]() {
        SmallEntity e("user");
        EnableLibrary visible;
        EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&visible, "work", 0, 1);
        EXPECT_NE(work, nullptr);
        EnableUnit* dep = UNITSTORE_vlb_AccessUnitInLibrary(work, "dep");
        EXPECT_NE(dep, nullptr);
        // The port does not mention dep, so this access is the entity's one link to the package.
        EXPECT_EQ(UNITSTORE_vlb_AccessObjectInUnit(dep, "k"), 1);
        e.u.du->visibleLibraries = &visible;
        UNITSTORE_SetWorkingLibraryFlag();
        uint8_t r = StoreIn("work", e.u);
        // visible is declared after e and so destroyed before it; without this the unit would be
        // left pointing at a dead list.
        e.u.du->visibleLibraries = nullptr;
        UNITSTORE_vlb_ResetNewFlag(&visible);
        return r;
    };
    millis = 300;
    ASSERT_EQ(storeEntity(), 1) << Texts();
    std::string map = Bytes(dir / "work" / "user.map");
    // The access section names the library, then the unit, each group closed by a dot. Here that
    // is dep below work.
    EXPECT_NE(map.find("#ACCESS\r\nwork\r\ndep 1 .\r\n.\r\n#OBJECTS"), std::string::npos) << map;
    millis = 400;
    EXPECT_EQ(storeEntity(), 6) << Texts();
    // An unchanged entity is reported with 27, where the packages above gave 31.
    EXPECT_TRUE(Reported(27));
    // The package is compiled again, after the entity's stamp.
    millis = 500;
    // The value has to differ from the first 5: a package with only a newer stamp would give 6,
    // and dep would not be stored again.
    SmallPackage again("dep", 7);
    ASSERT_EQ(StoreIn("work", again.u), 1);
    // Message 27 from the store at 400 would otherwise make the last check fail.
    messages.clear();
    millis = 600;
    EXPECT_EQ(storeEntity(), 1) << Texts();
    EXPECT_FALSE(Reported(27));
}

// Holds a text in an unnamed temporary file for as long as the object lives. Pass on fd, not
// copies of the object, since each destructor closes its descriptor.
class TempText {
public:
    // pwrite leaves the file position alone, so a reader that starts at the current position still
    // begins at the first byte.
    explicit TempText(const std::string& t) : fd(plat::OpenUnnamedTempFile({}, "cmp")) {
        EXPECT_EQ(::pwrite(fd, t.data(), t.size(), 0), static_cast<ssize_t>(t.size()));
    }
    ~TempText() { ::close(fd); }
    int fd;
};

// Builds a small map file in which the stamp and the object lines are all that vary. Each object
// line must bring its own "\r\n", because the next section follows directly.
std::string Map(const std::string& stamp, const std::string& objects) {
    return "#VLB_VERSION 56\r\n#INFO\r\nu\r\nP " + stamp + "\r\n2\r\n#ACCESS\r\n#OBJECTS\r\n" + objects +
           "#SPECIFICATION \r\n#END\r\n";
}

// In the first case 39 against 41, 80 against 99 and the numbers around the dot differ, and the
// files still count as equal. The name and the second number must agree, unless the new line is
// named "~".
TEST(Compare, MapFilesTable) {
    struct Case {
        const char* what;
        std::string stored, fresh;
        bool equal;
    } cases[] = {
        {"stamps and offsets differ", Map("100", "a 0 1 39 1 . 0\r\nb 1 3 80 1 . 0\r\n"),
         Map("200", "a 0 1 41 1 . 0\r\nb 1 3 99 0 . 5\r\n"), true},
        {"a name differs", Map("100", "a 0 1 39 1 . 0\r\n"), Map("100", "z 0 1 39 1 . 0\r\n"), false},
        {"a kind differs", Map("100", "a 0 1 39 1 . 0\r\n"), Map("100", "a 0 2 39 1 . 0\r\n"), false},
        {"an unnamed object is not compared", Map("100", "a 0 1 39 1 . 0\r\n"), Map("100", "~ 0 33 39 1 . 0\r\n"),
         true},
        {"an object line without a dot", Map("100", "a 0 1 39 1 . 0\r\n"), Map("100", "a 0 1 39 1 0\r\n"), false},
        {"another version", Map("100", ""), "#VLB_VERSION 55\r\n", false},
        {"the new one ends early", Map("100", "a 0 1 39 1 . 0\r\n"), "#VLB_VERSION 56\r\n#INFO\r\n", false},
    };
    for (const auto& c : cases) {
        TempText a(c.stored), b(c.fresh);
        EXPECT_EQ(ust::CompareMapFiles(a.fd, 0, b.fd), c.equal) << c.what;
    }
    TempText b(Map("1", ""));
    // Both sides are the same file, so the offset alone can make this comparison fail.
    EXPECT_FALSE(ust::CompareMapFiles(b.fd, 0xFFFFFFFFu, b.fd));  // a stored record that is missing
}

// The head is six lines of 2 bytes, the body 3000, so 3012 bytes are compared. The head's text may
// differ. A new file of 3011 bytes fails, one of 3016 passes because the last 4 lie beyond the
// stored length, and the changed byte sits at 12 + 2000 = 2012.
TEST(Compare, StreamsTable) {
    std::string head = "1\n2\n3\n4\n5\n6\n";
    std::string body(3000, 'x');
    struct Case {
        const char* what;
        std::string fresh;
        bool equal;
    } cases[] = {
        {"the same", head + body, true},
        {"other head lines", "9\n9\n9\n9\n9\n9\n" + body, true},
        {"a byte shorter", head + body.substr(1), false},
        {"bytes added after the stored length", head + body + "more", true},
        {"a byte changed", head + body.substr(0, 2000) + "y" + body.substr(2001), false},
    };
    // One stored file serves all cases, so CompareStreams has to start at the given offset each
    // time, wherever the last call stopped reading.
    TempText stored(head + body);
    for (const auto& c : cases) {
        TempText fresh(c.fresh);
        EXPECT_EQ(ust::CompareStreams(stored.fd, 0, static_cast<uint32_t>(head.size() + body.size()), fresh.fd),
                  c.equal)
            << c.what;
    }
}

// The token is ended in place and the rest is returned, or null when nothing follows. A name
// between backslashes may hold blanks, and a closing "\r" does not stay in the token.
TEST(Compare, CutFirstToken) {
    // These are arrays and not pointers to literals, because the function writes into its
    // argument.
    char a[] = "work rest of it";
    EXPECT_STREQ(ust::CutFirstToken(a), "rest of it");
    EXPECT_STREQ(a, "work");
    char b[] = "\\ext name\\ after";
    EXPECT_STREQ(ust::CutFirstToken(b), "after");
    char c[] = "alone\r";
    EXPECT_EQ(ust::CutFirstToken(c), nullptr);
    EXPECT_STREQ(c, "alone");
}

// Three refusals: library not writable (26), library of an old version (28), entity unknown (29).
// Each store still returns 1; the refusal comes out when the compilation terminates, as a message
// and a C_FatalError.
TEST_F(UnitstoreTest, CommitRefusalsAreFatal) {
    SmallEntity e("e1");
    librarian::LibraryState refuse;
    refuse.writable = false;
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "e1", 18, 1), 1);
    ASSERT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, e.u.root.get(), 0), 1);
    // Set after the store has succeeded, so that the commit is the step that meets the refusal.
    librarian::SetLibraryState("work", refuse);
    EXPECT_THROW(UNITSTORE_CompilationTerminate(), ust::C_FatalError);
    EXPECT_TRUE(Reported(26)) << Texts();
    // A refused commit must leave no trace, neither a unit file nor a unit known as compiled.
    EXPECT_FALSE(fs::exists(dir / "work" / "e1.vlb"));
    EXPECT_EQ(UNITSTORE_vlb_IsUnitCompiled("work", "e1", 12), 0);

    // Default state again, otherwise the next commit would fail with the first refusal instead of
    // the second.
    librarian::SetLibraryState("work", {});
    SmallEntity e2("e2");
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "e2", 18, 1), 1);
    ASSERT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, e2.u.root.get(), 0), 1);
    librarian::LibraryState old;
    old.currentVersion = false;
    librarian::SetLibraryState("work", old);
    EXPECT_THROW(UNITSTORE_CompilationTerminate(), ust::C_FatalError);
    EXPECT_TRUE(Reported(28)) << Texts();
    librarian::SetLibraryState("work", {});

    // An architecture whose entity the librarian does not know.
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    SmallEntity e3("e3");
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "e3", 18, 1), 1);
    ASSERT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, e3.u.root.get(), 0), 1);
    char buffer[1024] = "";
    // The architecture's text is written during e3's compilation but handed over by PutElb in the
    // next one, after the entity has been committed.
    int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
    ASSERT_EQ(::pwrite(h, "(a)\n", 4, 0), 4);
    // A commit happens before: the entity goes in; then its catalogue entry is dropped.
    UNITSTORE_CompilationTerminate();
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "a", 0, 1), 1);
    ASSERT_EQ(UNITSTORE_elb_PutElb(4, "work", "e3", "a"), 1);
    // The new catalogue text lists no unit, so e3 is gone from it. ResetShelf comes after the
    // write, so that the librarian does not go on with what it already holds.
    testsupport::WriteFile(dir / "work" / "units.lib", "modify 1\n");
    librarian::ResetShelf();
    EXPECT_THROW(UNITSTORE_CompilationTerminate(), ust::C_FatalError);
    EXPECT_TRUE(Reported(29)) << Texts();
}

}  // namespace
}  // namespace ust_test
