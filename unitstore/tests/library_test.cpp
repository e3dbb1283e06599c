// The library list, unit records, iterations and the lookups of other units'
// definitions.
#include <fcntl.h>
#include <platform/files.h>

#include <cstring>

#include "enable.h"
#include "fixture.h"

namespace ust_test {
namespace {

namespace fs = std::filesystem;

// Checks how libraries, units and single definitions are found again after they have been
// compiled. The tests fill the scratch libraries from hand-built units or from ELB texts, then ask
// by name, by iteration handle or by path. What is put in becomes visible once the compilation is
// terminated, so each test does that before it looks. Several results depend on earlier calls: a
// library name can be removed and revived on another folder, a configuration's names must be read
// first, and a temporary library lasts until another is opened for compiling.
TEST_F(UnitstoreTest, LibraryListAliasesAndRevival) {
    EXPECT_EQ(UNITSTORE_IsUnitstoreInitialized(), 1);
    EXPECT_EQ(UNITSTORE_InitUnitstore("ignored", "ignored", nullptr), 1);  // a second start changes nothing
    EXPECT_EQ(UNITSTORE_CreateLibrary("work", (dir / "work" / "x").c_str()), 0);  // exists, not removed
    ASSERT_EQ(LIBRARIAN_AddLibrary("alias", (dir / "work").c_str()), 1);  // the librarian's list first
    EXPECT_EQ(UNITSTORE_vlb_IsLibraryCreated("alias"), 1);
    EXPECT_EQ(UNITSTORE_CreateLibrary("nodir", "nofolder"), 0);
    Unit e("work", "e", 12);
    e.Add(std::make_unique<D_Port>(), "a");
    Compile("work", {&e});
    // Two names on one folder share its units.
    EXPECT_EQ(UNITSTORE_vlb_IsUnitCompiled("alias", "E", 12), 1);
    EXPECT_EQ(UNITSTORE_vlb_IsUnitCompiled("alias", "\"e\"", 0), 0);
    EXPECT_EQ(UNITSTORE_arc_IsEntityCompiled("work", "e"), 1);
    // The library manager and the librarian keep separate lists, so the name is taken out of both
    // before it is given to the other folder.
    EXPECT_EQ(UNITSTORE_RemoveLibrary("alias"), 1);
    EXPECT_EQ(UNITSTORE_vlb_IsLibraryCreated("alias"), 0);
    ASSERT_EQ(LIBRARIAN_RemoveLibrary("alias"), 1);
    ASSERT_EQ(LIBRARIAN_AddLibrary("alias", (dir / "other").c_str()), 1);
    EXPECT_EQ(UNITSTORE_vlb_IsUnitCompiled("alias", "e", 12), 0);  // revived on the other folder
    EXPECT_EQ(UNITSTORE_vlb_IsLibraryCreated("alias"), 1);
    std::string names;
    const char* name = nullptr;
    // A null handle starts the iteration and a null result ends it; each step sets name anew.
    for (void* h = UNITSTORE_GetLibraryName(nullptr, &name); h; h = UNITSTORE_GetLibraryName(h, &name))
        names += std::string(name) + " ";
    // The blank is part of what is searched for, so a longer name that merely begins with one of
    // these does not count.
    for (const char* n : {"work ", "other ", "alias ", "std ", "ieee "})
        EXPECT_NE(names.find(n), std::string::npos) << names;
    // The buffer takes the library's name in and brings its folder out. The result ends in a
    // slash, and the expected path needs it too: as paths, "work/" and "work" are not equal.
    char buffer[1024] = "work";
    ASSERT_EQ(UNITSTORE_GetDirForLibrary(buffer, sizeof buffer), 1);
    EXPECT_EQ(fs::path(buffer), dir / "work/");
    char full[1024];
    // The backslash in the relative path becomes a slash.
    ASSERT_EQ(UNITSTORE_RelPath2FullPath("/a/b", "c\\d.vhd", full, sizeof full), 1);
    EXPECT_STREQ(full, "/a/b/c/d.vhd");
}

TEST_F(UnitstoreTest, EntityAndArchitectureIterations) {
    Unit e1("work", "e1", 12), e2("work", "e2", 12);
    Unit p("work", "p", 15);
    p.Add(std::make_unique<D_Constant>(), "k");
    Compile("work", {&e1, &e2, &p});
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    // Architectures come in by their ELB text alone; no stream is stored for them and no
    // CompilationStarting is needed.
    for (const char* arch : {"a1", "a2"}) {
        char buffer[1024] = "";
        int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
        ASSERT_EQ(::pwrite(h, "(a)\n", 4, 0), 4);
        ASSERT_EQ(UNITSTORE_elb_PutElb(4, "work", "e1", arch), 1);
    }
    UNITSTORE_CompilationTerminate();
    std::string entities;
    const char* name = nullptr;
    // Kept from the loop and used after it has finished, so an entity's handle has to stay valid
    // beyond the iteration that gave it.
    void* e1handle = nullptr;
    for (void* h = UNITSTORE_GetEntityName(nullptr, "work", &name); h; h = UNITSTORE_GetEntityName(h, "work", &name)) {
        entities += std::string(name) + " ";
        if (std::string(name) == "e1") e1handle = h;
    }
    EXPECT_EQ(entities, "e2 e1 ");  // the tree's pre-order: e2 is its root
    ASSERT_NE(e1handle, nullptr);
    std::string archs;
    for (void* a = UNITSTORE_GetArchitectureName(e1handle, nullptr, &name); a;
         a = UNITSTORE_GetArchitectureName(e1handle, a, &name))
        archs += std::string(name) + " ";
    EXPECT_EQ(archs, "a1 a2 ");
    EXPECT_EQ(UNITSTORE_arc_IsArchitectureCompiled("work", "e1", "A2"), 1);
    ust::UnitRecord* rec = ust::Config()->FindLibrary("work")->FindUnit("e1", 12);
    EXPECT_NE(rec->FindArchitecture("A1"), nullptr);
    size_t before = rec->architectures.size();
    // a3 is not there yet, so the call adds it; for a name already present the size would stay as
    // it was.
    rec->FindOrAddArchitecture("a3");
    EXPECT_EQ(rec->architectures.size(), before + 1);
    ust::UnitRecord* pr = ust::Config()->FindLibrary("work")->FindUnit("p", 15);
    // For a package the name asked for does not matter: "anything" brings the one body that is
    // there and adds no second.
    ust::SecondaryUnit* body = pr->FindOrAddSecondaryUnit("anything", 16);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(pr->secondaries.size(), 1u);  // the package's body, registered with its ELB text
}

TEST_F(UnitstoreTest, LookupsOfInterfacesAndTypes) {
    Unit p("work", "p", 15);
    auto t = std::make_unique<D_Type>(4);
    t->type = std::make_unique<TypCalkowity>();
    auto* tt = p.Add(std::move(t), "t");
    tt->type->owner = tt;
    tt->type->base = tt->type.get();
    auto s = std::make_unique<D_Signal>();
    s->subtype = tt->type.get();
    // A signal and, after it, a type share this name, so the type lookup below has to choose
    // between them.
    p.Add(std::move(s), "dup");
    auto t2 = std::make_unique<D_Type>(4);
    t2->type = std::make_unique<TypCalkowity>();
    auto* dupT = p.Add(std::move(t2), "dup");
    dupT->type->owner = dupT;
    dupT->type->base = dupT->type.get();
    auto f = std::make_unique<D_Function>();
    f->result = tt->type.get();
    auto* fn = p.Add(std::move(f), "\"+\"");
    auto an = std::make_unique<D_InterfaceConstant>();
    an->subtype = tt->type.get();
    // Hung below the function's node, not the root, but numbered in the same sequence: t is 0, the
    // two dup 1 and 2, "+" 3, this parameter 4 and plain 5.
    p.Add(p.Node(fn), std::move(an), "~ANONYMOUS");
    auto f2 = std::make_unique<D_Function>();
    auto* plain = p.Add(std::move(f2), "plain");
    p.Add(p.Node(plain), std::make_unique<D_InterfaceConstant>(), "~hidden");
    p.Add(p.Node(plain), std::make_unique<D_InterfaceConstant>(), "x");

    Unit e("work", "e", 12);
    auto g = std::make_unique<D_Generic>();
    // Refers to a type of package p, so loading e alone must also bring in t from the other unit;
    // the check on subtype->owner below shows that it does.
    g->subtype = tt->type.get();
    e.Add(std::move(g), "w");
    auto pt = std::make_unique<D_Port>();
    pt->subtype = tt->type.get();
    e.Add(std::move(pt), "a");
    auto pt2 = std::make_unique<D_Port>();
    e.Add(std::move(pt2), "b");
    Compile("work", {&p, &e});
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "user", 18, 1), 1);

    Definicja* ty = UNITSTORE_vlb_GetTypeDefinition("work", "p", "T");
    ASSERT_NE(ty, nullptr);
    EXPECT_EQ(ty->getName(), "t");
    EXPECT_EQ(UNITSTORE_vlb_GetTypeDefinition("work", "p", "dup"), nullptr);  // the first of the name decides
    Definicja* ed = UNITSTORE_vlb_GetEntityDefinition(nullptr, "work", "e");
    ASSERT_NE(ed, nullptr);
    AssistList ports, generics;
    // 29 collects the ports and 30 the generics, each in the order they were added.
    ASSERT_EQ(UNITSTORE_vlb_GetInterface(&ports, ed, 29), 1);
    ASSERT_EQ(UNITSTORE_vlb_GetInterface(&generics, ed, 30), 1);
    ASSERT_EQ(ports.nodes.size(), 2u);
    EXPECT_EQ(ports.nodes[1].definition->getName(), "b");
    ASSERT_EQ(generics.nodes.size(), 1u);
    EXPECT_EQ(generics.nodes[0].definition->getName(), "w");
    EXPECT_EQ(static_cast<D_Generic*>(generics.nodes[0].definition)->subtype->owner->getName(), "t");
    BTree both;
    ASSERT_EQ(UNITSTORE_vlb_GetComponent(&both, ed), 1);
    // Generics and ports go into one tree: w, a and b.
    EXPECT_EQ(both.entries.size(), 3u);
    // Operator functions deliver their anonymous parameter; others skip "~" names.
    PathToDef op{"work", "p", 15, fn->path.number, 0};
    Definicja* opd = UNITSTORE_vlb_GetDefinitionOfPath(&op);
    ASSERT_NE(opd, nullptr);
    AssistList params;
    ASSERT_EQ(UNITSTORE_vlb_GetInterface(&params, opd, 0), 1);
    ASSERT_EQ(params.nodes.size(), 1u);
    EXPECT_EQ(params.nodes[0].definition->getName(), "~ANONYMOUS");
    PathToDef pl{"work", "p", 15, plain->path.number, 0};
    AssistList params2;
    ASSERT_EQ(UNITSTORE_vlb_GetInterface(&params2, UNITSTORE_vlb_GetDefinitionOfPath(&pl), 0), 1);
    ASSERT_EQ(params2.nodes.size(), 1u);
    EXPECT_EQ(params2.nodes[0].definition->getName(), "x");
    // A definition loaded by itself is loaded once.
    EXPECT_EQ(UNITSTORE_vlb_GetDefinitionOfPath(&op), opd);
    UNITSTORE_CompilationTerminate();
}

TEST_F(UnitstoreTest, ConfigurationNames) {
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    // The names come from this text alone: entity e of library work, architecture rtl.
    const char elb[] = "(configuration cfg (entity (e work)) (block (_architecture rtl)))\n";
    char buffer[1024] = "";
    int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
    ASSERT_EQ(::pwrite(h, elb, sizeof elb - 1, 0), static_cast<ssize_t>(sizeof elb - 1));
    ASSERT_EQ(UNITSTORE_elb_PutConfiguration(sizeof elb - 1, "work", "cfg", "cfg.vhd"), 1) << Texts();
    UNITSTORE_CompilationTerminate();
    EXPECT_EQ(UNITSTORE_GetConfigurationArchitecture("work", "cfg"), nullptr);  // names not read yet
    // Asking for the entity is what reads the names in. The same question about the architecture
    // gave null before this call and gives rtl after it, so the order matters.
    const char* entity = UNITSTORE_GetConfigurationEntity("work", "cfg");
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity, "e");
    const char* arch = UNITSTORE_GetConfigurationArchitecture("work", "cfg");
    ASSERT_NE(arch, nullptr);
    EXPECT_STREQ(arch, "rtl");
    ust::UnitRecord* cfg = ust::Config()->FindLibrary("work")->FindUnit("cfg", 14);
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->ObjectAt(0), nullptr);  // a configuration has no objects
}

TEST_F(UnitstoreTest, TemporaryLibraryFilesGoAtTheEnd) {
    // Only the names count, in the folder the fixture handed over as the temporary one; the
    // contents are never looked at here.
    testsupport::WriteFile(dir / "tmp" / "~tmp.lib", "x");
    testsupport::WriteFile(dir / "tmp" / "~tmp.mgf", "x");
    ASSERT_EQ(UNITSTORE_CreateLibrary("scratch", (dir / "other" / "f").c_str()), 1);
    ASSERT_EQ(LIBRARIAN_AddLibrary("scratch", (dir / "other").c_str()), 1);
    // The 1 turns the temporary mode on for scratch. The next call, with 0 and another library,
    // ends it, and the library goes along with its files.
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("scratch", 1, 0), 1);
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);  // leaving the temporary mode
    EXPECT_FALSE(fs::exists(dir / "tmp" / "~tmp.lib"));
    EXPECT_FALSE(fs::exists(dir / "tmp" / "~tmp.mgf"));
    EXPECT_EQ(UNITSTORE_vlb_IsLibraryCreated("scratch"), 0);
}

TEST_F(UnitstoreTest, BinaryFilesOnlyForTheCurrentLibrary) {
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    testsupport::WriteFile(dir / "code.bin", "code");
    // A list of zero-ended names closed by an empty one: the literal's own terminating zero
    // supplies the second zero after "sec".
    const char names[] = "u\0sec\0";
    // Refused because other is not the library opened for compiling. The file must survive the
    // refusal, as the next call hands over the same one; there "WORK" matches work in spite of its
    // case.
    EXPECT_EQ(UNITSTORE_AddBinaryFile("other", names, (dir / "code.bin").c_str()), 0);
    EXPECT_EQ(UNITSTORE_AddBinaryFile("WORK", names, (dir / "code.bin").c_str()), 1);
    // Named like the first entry of the list. The code arrives in the library as u.bin after the
    // unit has been stored and the compilation terminated.
    Unit e("work", "u", 12);
    ASSERT_EQ(UNITSTORE_vlb_StoreUnit(nullptr, e.root.get(), 0), 1);
    UNITSTORE_CompilationTerminate();
    EXPECT_EQ(testsupport::ReadFile(dir / "work" / "u.bin"), "code");
    EXPECT_FALSE(fs::exists(dir / "code.bin"));  // the pending file goes once handed on
}

}  // namespace
}  // namespace ust_test
