// Interface files: the writer's records, one reader for every writer's files
// (the netlist converter's goldens included), and units not compiled from
// VHDL text seen through their interface files.
#include "fixture.h"
#include "enable.h"
#include "itf.h"

#include <fcntl.h>
#include <platform/files.h>

#include <cstring>

namespace ust_test {
namespace {

namespace fs = std::filesystem;

// Tests interface files from the writer's side, the reader's side and through the library. The
// writer puts its records into one pending temporary file and notes their size; the reader takes
// that file, the netlist converter's files and malformed texts. The last test reaches a unit that
// has only such a file through the ordinary lookups. Reading the writer's output back depends on
// the noted size, because the file is rewritten from offset 0 and may hold the tail of a longer,
// earlier one.
std::string TempItf() {
    int32_t h = GetItfTmpFileHandle();
    uint32_t size = ust::Config()->pending.itfSize;
    std::string t(size, '\0');
    EXPECT_EQ(::pread(h, t.data(), size, 0), static_cast<ssize_t>(size));
    return t;
}

// A null argument leaves its member as constructed. The tests give either two bounds or a name.
// For bounds, angle chooses <> over [] and asc chooses ; over : between them, so 1, 32, true, true
// is written <1;32> and 7, 0, false, false [7:0]; a name r is written (r).
std::unique_ptr<ITF_Range> R(const char* left, const char* right, const char* name, bool asc, bool angle) {
    auto r = std::make_unique<ITF_Range>();
    if (left) r->left = left;
    if (right) r->right = right;
    if (name) r->name = name;
    r->ascending = asc;
    r->angle = angle;
    return r;
}

TEST_F(UnitstoreTest, InterfaceFileRecords) {
    ITF itf;
    itf.entityName = "counter";
    itf.libraries = "IEEE;STD;";
    itf.usedUnits = "IEEE.STD_LOGIC_1164;";
    itf.elements = std::make_unique<ITF_ElementList>();
    auto g = std::make_unique<ITF_G>();
    // The colon is doubled in the file, giving a::b.
    g->name = "a:b";
    g->typeMark = "integer";
    g->range = R("1", "32", nullptr, true, true);
    g->hasDefault = 1;
    g->defaultValue = "8";
    itf.elements->elements.push_back(std::move(g));
    auto p = std::make_unique<ITF_P>();
    p->name = "clk";
    // Written with an underscore in front, as _in; the element without a mode below gets no such
    // word at all.
    p->mode = "in";
    p->typeMark = "std_logic";
    itf.elements->elements.push_back(std::move(p));
    itf.elements->elements.push_back(std::make_unique<ITF_Element>());  // no line, the rest still written
    auto q = std::make_unique<ITF_P>();
    q->name = "q";
    q->mode = "out";
    q->typeMark = "std_logic_vector";
    q->range = R("7", "0", nullptr, false, false);
    itf.elements->elements.push_back(std::move(q));
    auto n = std::make_unique<ITF_P>();
    n->name = "a";
    n->typeMark = "t";
    n->range = R(nullptr, nullptr, "r", true, true);
    // Flagged as having a default but given no value: the equals sign is still written, with
    // nothing after it.
    n->hasDefault = 1;
    itf.elements->elements.push_back(std::move(n));
    ASSERT_TRUE(UNITSTORE_WriteToFile(&itf));
    EXPECT_EQ(TempItf(),
              "E counter VHDL\nL IEEE;STD;\nU IEEE.STD_LOGIC_1164;\nG a::b integer<1;32> = 8\nP clk _in std_logic\n"
              "P q _out std_logic_vector[7:0]\nP a t(r) = \nX counter\n");

    ITF bare;
    bare.entityName = "e";
    ASSERT_TRUE(UNITSTORE_WriteToFile(&bare));
    EXPECT_EQ(TempItf(), "E e VHDL\nX e\n");  // written again from offset 0; the size tells the end
    // Skipping counts as success with a size of 0, while a missing entity name is a failure.
    ITF skipped;
    skipped.skip = 1;
    EXPECT_TRUE(UNITSTORE_WriteToFile(&skipped));
    EXPECT_EQ(ust::Config()->pending.itfSize, 0u);
    ITF nameless;
    EXPECT_FALSE(UNITSTORE_WriteToFile(&nameless));
}

TEST_F(UnitstoreTest, OneReaderForEveryWriter) {
    // The library manager's own file, read back.
    ITF itf;
    itf.entityName = "e";
    itf.elements = std::make_unique<ITF_ElementList>();
    auto g = std::make_unique<ITF_G>();
    // The name and the default contain < and =, which the format itself uses to open a range and
    // to introduce a default. The reader must still split the line in the right places.
    g->name = "w<1>";
    g->typeMark = "natural";
    g->range = R("0", "7", nullptr, true, false);
    g->hasDefault = 1;
    g->defaultValue = "a=b";
    itf.elements->elements.push_back(std::move(g));
    ASSERT_TRUE(UNITSTORE_WriteToFile(&itf));
    ust::InputBuffer in(GetItfTmpFileHandle(), 0);
    ust::InterfaceFile f;
    std::string error;
    ASSERT_TRUE(ust::ReadInterfaceFile(in, &f, &error)) << error;
    EXPECT_EQ(f.name, "e");
    EXPECT_EQ(f.language, "VHDL");
    ASSERT_EQ(f.elements.size(), 1u);
    EXPECT_EQ(f.elements[0].name, "w<1>");
    // The range comes back as text with its brackets, not as separate bounds.
    EXPECT_EQ(f.elements[0].range, "[0;7]");
    EXPECT_EQ(f.elements[0].defaultValue, "a=b");

    // Every interface file of the netlist converter's goldens (CR LF lines).
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::SourcePath("netxlate/tests/data"))) {
        if (e.path().extension() != ".itf") continue;
        int fd = ::open(e.path().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ust::InputBuffer r(fd, 0);
        ust::InterfaceFile nf;
        // Not a fatal assertion, so one bad file does not keep the others from being read and the
        // descriptor is still closed.
        EXPECT_TRUE(ust::ReadInterfaceFile(r, &nf, &error)) << e.path() << ": " << error;
        EXPECT_EQ(nf.language, "EDIF") << e.path();
        for (const auto& el : nf.elements) EXPECT_EQ(el.letter, 'P') << e.path();
        ::close(fd);
        ++files;
    }
    // Without the count, a folder with no interface files in it would pass unchecked.
    EXPECT_GT(files, 5);
}

TEST_F(UnitstoreTest, MalformedInterfaceFilesAreRefused) {
    // Lines count from 1. A file that stops without its X record is reported at the last line it
    // has, here 2.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"P a b\nX e\n", "line 1: the file does not begin with an E record"},
        {"E e VHDL\nP a\nX e\n", "line 2: no type mark"},
        {"E e VHDL\nG a t[1;2\nX e\n", "line 2: range not closed"},
        {"E e VHDL\nQ a t\n", "line 2: unknown record 'Q'"},
        {"E e VHDL\nG a t\n", "line 2: the file ends without its X record"},
    };
    for (const auto& c : cases) {
        // A new file for each case, so no tail of a longer text before it can follow a shorter
        // one.
        int fd = plat::OpenUnnamedTempFile({}, "itf");
        ASSERT_EQ(::pwrite(fd, c.text, std::strlen(c.text), 0), static_cast<ssize_t>(std::strlen(c.text)));
        ust::InputBuffer in(fd, 0);
        ust::InterfaceFile f;
        std::string error;
        EXPECT_FALSE(ust::ReadInterfaceFile(in, &f, &error)) << c.text;
        EXPECT_EQ(error, c.error);
        ::close(fd);
    }
}

TEST_F(UnitstoreTest, UnitsNotCompiledFromVhdlTextThroughTheirInterfaceFiles) {
    // Works on a copy, so nothing done to the library reaches the source data.
    fs::copy(testsupport::SourcePath("netxlate/tests/data/golden/r6/e"), dir / "nets");
    ASSERT_EQ(LIBRARIAN_AddLibrary("nets", (dir / "nets").c_str()), 1);
    ASSERT_EQ(UNITSTORE_vlb_IsLibraryCreated("nets"), 1);
    ust::LibraryEntry* nets = ust::Config()->FindLibrary("nets");
    ASSERT_NE(nets, nullptr);
    EXPECT_EQ(nets->FindUnit("top", 0), nullptr);  // not a VHDL unit
    // The unit is found by 0, by 12 (the kind the hand-built entities have) and by 200, the kind
    // its definitions carry in their paths. FindUnit does not deliver it even for 0.
    EXPECT_NE(nets->FindAnyUnit("top", 0), nullptr);
    EXPECT_NE(nets->FindAnyUnit("top", 12), nullptr);
    EXPECT_NE(nets->FindAnyUnit("top", 200), nullptr);
    EnableLibrary list;
    ASSERT_NE(UNITSTORE_vlb_AccessLibrary(&list, "nets", 0, 1), nullptr);
    Definicja* d = nullptr;
    AssistList* generics = nullptr;
    AssistList* ports = nullptr;
    // "TOP" finds top, as names match without regard to case.
    ASSERT_EQ(UNITSTORE_GetEntityDefinitionForDefaultBinding(&list, "TOP", &d, &generics, &ports), 1) << Texts();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getName(), "top");
    ASSERT_NE(ports, nullptr);
    ASSERT_EQ(ports->nodes.size(), 2u);
    auto* a = dynamic_cast<D_Port*>(ports->nodes[0].definition);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "a");
    EXPECT_EQ(a->typeText, "Std_Logic");
    EXPECT_EQ(a->mode, 1);
    EXPECT_EQ(a->path.unitKind, 200);
    // Elements are numbered from 0, so the second port is number 1; the path below relies on this.
    EXPECT_EQ(ports->nodes[1].definition->path.number, 1);
    // A path to its element, by number.
    PathToDef p{"nets", "top", 200, 1, 0};
    // Compared as pointers: the path must lead to the object already loaded, not to a second copy.
    EXPECT_EQ(UNITSTORE_vlb_GetDefinitionOfPath(&p), ports->nodes[1].definition);
    AssistList only;
    // 29 asks for ports, and both elements of this unit are ports.
    ASSERT_EQ(UNITSTORE_vlb_GetInterface(&only, d, 29), 1);
    EXPECT_EQ(only.nodes.size(), 2u);
    BTree tree;
    ASSERT_EQ(UNITSTORE_vlb_GetComponent(&tree, d), 1);
    EXPECT_NE(tree.find("y"), nullptr);
    EXPECT_EQ(UNITSTORE_GetPrimaryUnitAlsoNonVhdl("nets", "top"), d);
}

}  // namespace
}  // namespace ust_test
