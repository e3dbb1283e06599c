// Units built by hand, stored into a library, loaded back and compared; the
// stream and map texts as goldens.
#include <unistd.h>

#include <platform/files.h>

#include <cstring>

#include "fixture.h"
#include "state.h"
#include "stream.h"

namespace ust_test {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<D_Type> TypeDecl(std::unique_ptr<Type> t, uint8_t kind = 4) {
    auto d = std::make_unique<D_Type>(kind);
    d->type = std::move(t);
    return d;
}

// A package with every type kind, objects, subprograms and a component.
struct Package {
    Unit u{"work", "pkg", 15};
    D_Type* intT;
    D_Type* smallT;
    D_Type* colorT;
    D_Type* arrT;
    D_Type* recT;
    D_Type* ptrT;
    D_Type* fileT;
    D_Type* timeT;
    D_Type* realT;
    D_Constant* c;
    D_Signal* s;
    D_Function* f;
    D_Procedure* p;
    D_Component* comp;

    Package() {
        auto it = std::make_unique<TypCalkowity>();
        auto r = std::make_unique<RangeImpInt>();
        r->left = -5;
        r->right = 10;
        it->range = std::move(r);
        it->number1 = 4;
        it->number2 = -1;
        intT = u.Add(TypeDecl(std::move(it)), "int_t");
        intT->type->owner = intT;
        intT->type->base = intT->type.get();

        auto st = std::make_unique<TypCalkowity>();
        auto sr = std::make_unique<RangeImpNatural>();
        sr->left = 0;
        sr->right = 7;
        sr->code = 1;
        st->range = std::move(sr);
        smallT = u.Add(TypeDecl(std::move(st), 5), "small_t");
        smallT->type->owner = smallT;
        smallT->type->base = intT->type.get();

        auto et = std::make_unique<TypWyliczeniowy>();
        et->literals = std::make_unique<ElementList>();
        et->literals->identifier = "red";
        et->literals->number = 0;
        et->literals->next = std::make_unique<ElementList>();
        et->literals->next->literalKind = 2;
        et->literals->next->character = 'x';
        et->literals->next->number = 1;
        colorT = u.Add(TypeDecl(std::move(et)), "color");
        colorT->type->owner = colorT;
        colorT->type->base = colorT->type.get();
        u.Add(u.Node(colorT), std::make_unique<D_EnumerationIdentifier>(), "red");

        auto rt = std::make_unique<TypRzeczywisty>();
        auto rr = std::make_unique<RangeImpReal>();
        rr->left = -1.5;
        rr->right = 1.0;
        rt->range = std::move(rr);
        realT = u.Add(TypeDecl(std::move(rt)), "real_t");
        realT->type->owner = realT;
        realT->type->base = realT->type.get();

        auto pt = std::make_unique<TypFizykalny>();
        auto tr = std::make_unique<RangeImpTime>();
        tr->left = 0;
        tr->right = INT64_MAX;
        pt->range = std::move(tr);
        pt->name = "fs";
        pt->units = std::make_unique<UnitList>();
        pt->units->value = 1;
        pt->units->name = "fs";
        pt->units->secondName = "first";
        pt->units->next = std::make_unique<UnitList>();
        pt->units->next->value = 1000;
        pt->units->next->name = "ps";
        timeT = u.Add(TypeDecl(std::move(pt)), "time_t");
        timeT->type->owner = timeT;
        timeT->type->base = timeT->type.get();
        u.Add(u.Node(timeT), std::make_unique<D_PhysicalUnit>(), "ps");

        auto at = std::make_unique<TypTablicowy>();
        at->indexes = std::make_unique<RangeList>();
        auto ar = std::make_unique<RangeImpInt>();
        ar->left = 0;
        ar->right = 3;
        at->indexes->range = std::move(ar);
        at->indexes->next = std::make_unique<RangeList>();
        auto ar2 = std::make_unique<RangeImpPositive>();
        ar2->left = 1;
        ar2->right = 2;
        at->indexes->next->range = std::move(ar2);
        at->element = intT->type.get();
        at->code = 3;
        arrT = u.Add(TypeDecl(std::move(at)), "arr_t");
        arrT->type->owner = arrT;
        arrT->type->base = arrT->type.get();

        auto rec = std::make_unique<TypRekordowy>();
        rec->addElement("a", intT->type.get());
        rec->addElement("b", colorT->type.get());
        recT = u.Add(TypeDecl(std::move(rec)), "rec_t");
        recT->type->owner = recT;
        recT->type->base = recT->type.get();

        auto acc = std::make_unique<TypWskaznikowy>();
        acc->designated = recT->type.get();
        ptrT = u.Add(TypeDecl(std::move(acc)), "ptr_t");
        ptrT->type->owner = ptrT;
        ptrT->type->base = ptrT->type.get();

        auto ft = std::make_unique<TypPlikowy>();
        ft->valueType = intT->type.get();
        fileT = u.Add(TypeDecl(std::move(ft)), "file_t");
        fileT->type->owner = fileT;
        fileT->type->base = fileT->type.get();

        auto cst = std::make_unique<D_Constant>();
        cst->subtype = smallT->type.get();
        cst->value = IntExpr(5);
        cst->objectValue = 17;
        c = u.Add(std::move(cst), "c");

        auto sig = std::make_unique<D_Signal>();
        sig->subtype = colorT->type.get();
        sig->initial = NameExpr("red", nullptr);
        sig->signalKind = 2;
        s = u.Add(std::move(sig), "s");

        auto var = std::make_unique<D_Variable>(64);
        var->subtype = intT->type.get();
        u.Add(std::move(var), "shared_v");

        auto file = std::make_unique<D_File>();
        file->subtype = fileT->type.get();
        file->mode = 1;
        auto ln = std::make_unique<SimpleExpression>();
        ln->primary = std::make_unique<Primary>();
        auto lit = std::make_unique<Literal>();
        lit->string = "data file.txt";
        ln->primary->member = std::move(lit);
        file->logicalName = std::move(ln);
        u.Add(std::move(file), "fh");

        auto attr = std::make_unique<D_Attribute>();
        attr->subtype = intT->type.get();
        attr->entityClass = 9;
        u.Add(std::move(attr), "width");

        auto alias = std::make_unique<D_Alias>();
        alias->code = 2;
        alias->subtype = intT->type.get();
        alias->aliased = std::make_unique<Name>();
        alias->aliased->text1 = "c";
        alias->aliased->definition = c;
        u.Add(std::move(alias), "c_alias");

        auto gt = std::make_unique<D_GroupTemplate>();
        gt->entries = std::make_unique<List>();
        auto ece = std::make_unique<EntityClassEntry>();
        ece->code1 = 3;
        ece->code2 = 1;
        gt->entries->add(std::move(ece));
        u.Add(std::move(gt), "gt");

        auto fn = std::make_unique<D_Function>();
        fn->valueA = 11;
        fn->text = "a text with blanks";
        fn->mark = 1;
        fn->valueB = -2;
        fn->valueC = 3;
        fn->valueD = 4;
        fn->valueE = 5;
        fn->valueF = 6;
        fn->result = intT->type.get();
        fn->objectValue = 9;
        fn->map1 = 1;
        fn->map2 = 2;
        fn->map3 = 3;
        fn->map4 = 4;
        f = u.Add(std::move(fn), "inc");
        auto param = std::make_unique<D_InterfaceConstant>();
        param->subtype = intT->type.get();
        u.Add(u.Node(f), std::move(param), "a");

        auto proc = std::make_unique<D_Procedure>();
        proc->related = f;
        p = u.Add(std::move(proc), "reset");
        auto psig = std::make_unique<D_InterfaceSignal>();
        psig->subtype = colorT->type.get();
        psig->mode = 2;
        psig->signalKind = 1;
        u.Add(u.Node(p), std::move(psig), "sig");

        auto cm = std::make_unique<D_Component>();
        cm->valueG = 7;
        cm->valueH = -7;
        comp = u.Add(std::move(cm), "comp");
        auto g = std::make_unique<D_Generic>();
        g->subtype = intT->type.get();
        g->defaultValue = IntExpr(8);
        u.Add(u.Node(comp), std::move(g), "width");
        auto pt2 = std::make_unique<D_Port>();
        pt2->subtype = colorT->type.get();
        pt2->mode = 2;
        u.Add(u.Node(comp), std::move(pt2), "q");
    }
};

std::string StreamText(const fs::path& file) { return testsupport::ReadFile(file); }

void ClearReadMarks(NodeDef* n) {
    for (; n; n = n->sibling) {
        if (n->definition) n->definition->flags &= static_cast<uint16_t>(~0x2);
        ClearReadMarks(n->child);
    }
}

// Writes a loaded unit's tree again, with the library's view of it (less
// the mark every read definition carries).
std::string Rewrite(const char* lib, const char* unit, NodeDef* root) {
    ClearReadMarks(root);
    ust::LibraryEntry* e = ust::Config()->FindLibrary(lib);
    ust::UnitRecord* r = e->FindUnit(unit, 0);
    int fd = plat::OpenUnnamedTempFile({}, "rewrite");
    EXPECT_GE(fd, 0);
    {
        ust::OutputBuffer out(fd);
        ust::StreamContext& sc = ust::St().stream;
        sc.currentUnit = r;
        ust::WriteNodeDef(out, root);
        out.Flush();
        sc.currentUnit = nullptr;
    }
    std::string text(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ::close(fd);
    return text;
}

TEST_F(UnitstoreTest, PackageRoundTripsEveryTypeKindAndObject) {
    Package pkg;
    Compile("work", {&pkg.u});
    ASSERT_TRUE(fs::exists(dir / "work" / "pkg.vlb")) << Texts();
    ASSERT_TRUE(fs::exists(dir / "work" / "pkg.map"));
    std::string stream = StreamText(dir / "work" / "pkg.vlb");
    std::string map = StreamText(dir / "work" / "pkg.map");
    testsupport::ExpectGolden(testsupport::SourcePath("unitstore/tests/data/pkg.vlb"), stream);
    testsupport::ExpectGolden(testsupport::SourcePath("unitstore/tests/data/pkg.map"), map);

    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "user", 18, 1), 1);
    NodeDef* root = UNITSTORE_vlb_GetPrimaryUnit("work", "pkg", 15);
    ASSERT_NE(root, nullptr) << Texts();
    auto* du = dynamic_cast<D_DesignUnit*>(root->definition);
    ASSERT_NE(du, nullptr);
    EXPECT_EQ(du->name, "pkg");
    EXPECT_EQ(du->libraryName, "work");
    EXPECT_EQ(du->stamp, 1000250);
    // Every definition is read back; the whole stream written again from the
    // loaded tree repeats the stored one byte for byte.
    EXPECT_EQ(Rewrite("work", "pkg", root), stream);

    // Field by field, a few of each family.
    std::vector<Definicja*> defs;
    for (NodeDef* n = root->child; n; n = n->sibling) defs.push_back(n->definition);
    ASSERT_EQ(defs.size(), 19u);
    auto* intT = dynamic_cast<D_Type*>(defs[0]);
    ASSERT_NE(intT, nullptr);
    EXPECT_EQ(intT->name, "int_t");
    auto* it = dynamic_cast<TypCalkowity*>(intT->getType());
    ASSERT_NE(it, nullptr);
    auto* ir = dynamic_cast<RangeImpInt*>(it->range.get());
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(ir->left, -5);
    EXPECT_EQ(ir->right, 10);
    EXPECT_EQ(it->number1, 4);
    EXPECT_EQ(it->number2, -1);
    EXPECT_EQ(it->base, it);
    auto* smallT = dynamic_cast<D_Type*>(defs[1]);
    EXPECT_EQ(smallT->getType()->base, it);
    auto* c = dynamic_cast<D_Constant*>(defs[9]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "c");
    EXPECT_EQ(c->subtype, smallT->getType());
    EXPECT_EQ(c->objectValue, 17);
    ASSERT_TRUE(c->value && c->value->relations);
    auto* rel = dynamic_cast<Relation*>(c->value->relations->items[0].get());
    ASSERT_NE(rel, nullptr);
    auto* lit = dynamic_cast<Literal*>(rel->left->left->primary->member.get());
    ASSERT_TRUE(lit && lit->numeric && lit->numeric->integer);
    EXPECT_EQ(*lit->numeric->integer, 5);
    auto* ptrT = dynamic_cast<D_Type*>(defs[7]);
    auto* acc = dynamic_cast<TypWskaznikowy*>(ptrT->getType());
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->designated, defs[6]->getType());
    auto* f = dynamic_cast<D_Function*>(defs[16]);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text.value_or(""), "a text with blanks");
    EXPECT_EQ(f->result, it);
    EXPECT_EQ(f->valueB, -2);
    auto* p = dynamic_cast<D_Procedure*>(defs[17]);
    EXPECT_EQ(p->related, f);
    auto* time = dynamic_cast<TypFizykalny*>(defs[4]->getType());
    ASSERT_TRUE(time && time->units && time->units->next);
    EXPECT_EQ(time->units->next->value, 1000);
    EXPECT_EQ(time->units->secondName.value_or(""), "first");
    EXPECT_EQ(static_cast<RangeImpTime*>(time->range.get())->right, INT64_MAX);
    auto* rec = dynamic_cast<TypRekordowy*>(defs[6]->getType());
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->elements.size(), 2u);
    EXPECT_EQ(rec->elements[1].name, "b");
    EXPECT_EQ(rec->elements[1].type, defs[2]->getType());
    UNITSTORE_CompilationTerminate();
}

}  // namespace
}  // namespace ust_test
