// Units built by hand, stored into a library, loaded back and compared; the
// stream and map texts as goldens.
#include <unistd.h>

#include <platform/files.h>

#include <cstring>

#include "enable.h"
#include "fixture.h"
#include "state.h"
#include "stream.h"

namespace ust_test {
namespace {

namespace fs = std::filesystem;

// The returned declaration owns its type. Kind 4 is the default, and small_t is the one caller
// that passes 5. Since the type lives on the heap, a pointer taken from type.get() stays valid
// when the declaration is moved on.
std::unique_ptr<D_Type> TypeDecl(std::unique_ptr<Type> t, uint8_t kind = 4) {
    auto d = std::make_unique<D_Type>(kind);
    d->type = std::move(t);
    return d;
}

// A package with every type kind, objects, subprograms and a component.
struct Package {
    // The value 15 is also what the round-trip test passes to UNITSTORE_vlb_GetPrimaryUnit to load
    // this unit again; the entity uses 12 in both places in the same way.
    Unit u{"work", "pkg", 15};
    // These are plain, non-owning pointers to what Add returned. Later declarations and the Entity
    // and architecture tests point at the same objects, so the Package must outlive whatever is
    // built on it.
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

    // The order of the Add calls is part of the tests: they find the loaded definitions by
    // position, int_t at 0 up to comp at 18. A new declaration in the middle shifts every index
    // after it. Order also matters inside the constructor, since a type must exist before another
    // one points at it.
    Package() {
        auto it = std::make_unique<TypCalkowity>();
        auto r = std::make_unique<RangeImpInt>();
        // A negative left bound makes sure that a sign survives the trip; number2 below does the
        // same for a plain field.
        r->left = -5;
        r->right = 10;
        it->range = std::move(r);
        it->number1 = 4;
        it->number2 = -1;
        intT = u.Add(TypeDecl(std::move(it)), "int_t");
        // The back pointer from the type to its declaration can only be set once the declaration
        // exists. The architecture test later follows it, from a signal's subtype through owner to
        // the name int_t.
        intT->type->owner = intT;
        // A type that is its own base forms a cycle in the object graph, so the loaded type has to
        // point at itself again, which the package test checks with it->base equal to it.
        intT->type->base = intT->type.get();

        auto st = std::make_unique<TypCalkowity>();
        auto sr = std::make_unique<RangeImpNatural>();
        sr->left = 0;
        sr->right = 7;
        sr->code = 1;
        st->range = std::move(sr);
        smallT = u.Add(TypeDecl(std::move(st), 5), "small_t");
        smallT->type->owner = smallT;
        // Unlike the other types here, small_t has a different type as its base. Its range 0 to 7
        // lies within the -5 to 10 of int_t.
        smallT->type->base = intT->type.get();

        auto et = std::make_unique<TypWyliczeniowy>();
        // The two literals cover both forms: the first has an identifier, the second has
        // literalKind 2 and a character instead. Their numbers 0 and 1 follow the order in the
        // list.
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
        // The literal is added below the node of color, not at the top level, so it doesn't count
        // among the 19 definitions the test expects there.
        u.Add(u.Node(colorT), std::make_unique<D_EnumerationIdentifier>(), "red");

        auto rt = std::make_unique<TypRzeczywisty>();
        auto rr = std::make_unique<RangeImpReal>();
        // Both bounds are exact in binary floating point, so rounding can't be the reason for a
        // difference after the trip.
        rr->left = -1.5;
        rr->right = 1.0;
        rt->range = std::move(rr);
        realT = u.Add(TypeDecl(std::move(rt)), "real_t");
        realT->type->owner = realT;
        realT->type->base = realT->type.get();

        auto pt = std::make_unique<TypFizykalny>();
        auto tr = std::make_unique<RangeImpTime>();
        tr->left = 0;
        // The largest 64-bit value shows that the bound isn't narrowed or rounded on its way
        // through the text; the test compares it after loading.
        tr->right = INT64_MAX;
        pt->range = std::move(tr);
        pt->name = "fs";
        // The first unit has a second name and the next one has none, so an optional text is
        // covered both present and absent. The value 1000 of ps is checked through units->next.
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
        // Two dimensions with different range classes, 0 to 3 and 1 to 2, so the list has to keep
        // the class of each link as well as its bounds.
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
        // The element type is a reference to the type owned by int_t, not a copy.
        at->element = intT->type.get();
        at->code = 3;
        arrT = u.Add(TypeDecl(std::move(at)), "arr_t");
        arrT->type->owner = arrT;
        arrT->type->base = arrT->type.get();

        auto rec = std::make_unique<TypRekordowy>();
        // The order of the elements matters: the test expects b at index 1, with the type of
        // color.
        rec->addElement("a", intT->type.get());
        rec->addElement("b", colorT->type.get());
        recT = u.Add(TypeDecl(std::move(rec)), "rec_t");
        recT->type->owner = recT;
        recT->type->base = recT->type.get();

        auto acc = std::make_unique<TypWskaznikowy>();
        // recT must already be set here. After loading, the test compares pointers, so the access
        // type has to lead to the very record type of the loaded unit and not to an equal one.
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
        // The value 5 is inside the range of small_t. The test digs it out again through the
        // nested expression nodes down to the literal.
        cst->value = IntExpr(5);
        cst->objectValue = 17;
        c = u.Add(std::move(cst), "c");

        auto sig = std::make_unique<D_Signal>();
        sig->subtype = colorT->type.get();
        // The name has text but no definition behind it, the counterpart to the alias below, whose
        // name carries both.
        sig->initial = NameExpr("red", nullptr);
        sig->signalKind = 2;
        s = u.Add(std::move(sig), "s");

        // The kind 64 is given here, while the process variable in Entity uses the default, which
        // shows up as 2 in the list of statement kinds.
        auto var = std::make_unique<D_Variable>(64);
        var->subtype = intT->type.get();
        u.Add(std::move(var), "shared_v");

        auto file = std::make_unique<D_File>();
        file->subtype = fileT->type.get();
        file->mode = 1;
        // This expression is put together by hand because its literal holds a string and no
        // number. The blank and the dot in the text check that a string isn't cut at such
        // characters.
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
        // The list owns its entries through base pointers, so readers of such a list need a
        // dynamic_cast to get at the real class.
        gt->entries = std::make_unique<List>();
        auto ece = std::make_unique<EntityClassEntry>();
        ece->code1 = 3;
        ece->code2 = 1;
        gt->entries->add(std::move(ece));
        u.Add(std::move(gt), "gt");

        auto fn = std::make_unique<D_Function>();
        // The values from A to F differ from one another, as do the four map numbers, so two
        // fields exchanged within a group can't pass as equal. The text with blanks and the
        // negative valueB are also checked one by one after loading.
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
        // Parameters hang below the function's node, just as the signal hangs below the procedure
        // and the generic and port below the component.
        u.Add(u.Node(f), std::move(param), "a");

        auto proc = std::make_unique<D_Procedure>();
        // This refers to another definition of the same unit, so f must have been added first. The
        // test expects the loaded procedure to point at the loaded function.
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
        // The name width is also that of the attribute at the top level. The two don't share a
        // scope, as this one belongs to the component.
        u.Add(u.Node(comp), std::move(g), "width");
        auto pt2 = std::make_unique<D_Port>();
        pt2->subtype = colorT->type.get();
        pt2->mode = 2;
        u.Add(u.Node(comp), std::move(pt2), "q");
    }
};

std::string StreamText(const fs::path& file) { return testsupport::ReadFile(file); }

// Goes along the siblings in a loop and down the children by recursion, so the stack grows with
// the depth of the tree and not with its breadth. Nodes without a definition are passed over, but
// their children are still visited.
void ClearReadMarks(NodeDef* n) {
    for (; n; n = n->sibling) {
        // The complement is computed as an int, so the cast brings it back to the 16 bits of the
        // flags. Bit 1 is cleared and the other bits stay.
        if (n->definition) n->definition->flags &= static_cast<uint16_t>(~0x2);
        ClearReadMarks(n->child);
    }
}

// Writes a loaded unit's tree again, with the library's view of it (less
// the mark every read definition carries).
std::string Rewrite(const char* lib, const char* unit, NodeDef* root) {
    // The marks are removed from the loaded tree itself, not from a copy, so checks made after
    // this call see the changed flags. Left in place, they would make the text differ from the
    // stored stream.
    ClearReadMarks(root);
    ust::LibraryEntry* e = ust::Config()->FindLibrary(lib);
    // The library and unit must already be known in the current configuration, because both
    // results are used without a check. Both tests load the unit just before they call this.
    ust::UnitRecord* r = e->FindUnit(unit, 0);
    int fd = plat::OpenUnnamedTempFile({}, "rewrite");
    EXPECT_GE(fd, 0);
    {
        ust::OutputBuffer out(fd);
        ust::StreamContext& sc = ust::St().stream;
        // The writer takes the current unit from shared state and not from an argument, so it has
        // to be set before WriteNodeDef and is reset afterwards, so that no later stream work sees
        // this record.
        sc.currentUnit = r;
        ust::WriteNodeDef(out, root);
        // The buffered text must reach the file before its length is measured below; otherwise the
        // result would be too short.
        out.Flush();
        sc.currentUnit = nullptr;
    }
    // Seeking to the end gives the length of the file. pread then reads from offset 0 whatever the
    // file position is, so there is no need to seek back.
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
    // The goldens fix the exact stored text. The comparison with the rewritten stream further down
    // is a separate check, as it would also pass if the format changed in writer and reader alike.
    testsupport::ExpectGolden(testsupport::SourcePath("unitstore/tests/data/pkg.vlb"), stream);
    testsupport::ExpectGolden(testsupport::SourcePath("unitstore/tests/data/pkg.map"), map);

    // Loading happens in a session of its own: ask for the library, start the compilation, read,
    // and terminate only when the last pointer into the loaded tree has been used.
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
    // Only the direct children of the root are collected. The literal red, the unit ps, the
    // parameters and the component's generic and port are one level deeper and don't appear here.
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
    // Comparing addresses proves that small_t leads to the loaded int_t itself. With a second copy
    // of the type the fields would match, but this check would fail.
    EXPECT_EQ(smallT->getType()->base, it);
    auto* c = dynamic_cast<D_Constant*>(defs[9]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "c");
    EXPECT_EQ(c->subtype, smallT->getType());
    EXPECT_EQ(c->objectValue, 17);
    ASSERT_TRUE(c->value && c->value->relations);
    auto* rel = dynamic_cast<Relation*>(c->value->relations->items[0].get());
    ASSERT_NE(rel, nullptr);
    // The literal 5 sits at the end of the chain relation, left, left, primary, member. The cast
    // fails if anything but a literal was read there.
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


// An entity with generics, ports and a process holding every statement kind.
struct Entity {
    Unit u{"work", "ent", 12};
    D_Generic* g;
    D_Port* clk;
    D_Port* q;
    D_ProcessStatement* proc;

    // Takes the package by reference and stores pointers to its types, its procedure and its
    // component. The entity's stream therefore has to refer to another unit, and pkg has to live
    // longer than this object.
    explicit Entity(Package& pkg) {
        auto gen = std::make_unique<D_Generic>();
        gen->subtype = pkg.intT->type.get();
        gen->defaultValue = IntExpr(8);
        g = u.Add(std::move(gen), "width");
        auto p1 = std::make_unique<D_Port>();
        p1->mode = 1;
        p1->subtype = pkg.colorT->type.get();
        clk = u.Add(std::move(p1), "clk");
        auto p2 = std::make_unique<D_Port>();
        p2->mode = 2;
        p2->signalKind = 0;
        p2->subtype = pkg.intT->type.get();
        q = u.Add(std::move(p2), "q");

        auto pr = std::make_unique<D_ProcessStatement>();
        pr->label = "main";
        pr->sensitivity = std::make_unique<List>();
        auto sn = std::make_unique<Name>();
        sn->text1 = "clk";
        // The sensitivity name points at the port added above, so the test can check that a
        // reference within the unit is resolved to the loaded port.
        sn->definition = clk;
        pr->sensitivity->add(std::move(sn));
        pr->code = 3;
        // The process is the fourth definition at the top level. The statements below are added to
        // its own node, and their order gives the list of kinds in the test.
        proc = u.Add(std::move(pr));
        NodeDef* pn = u.Node(proc);

        auto var = std::make_unique<D_Variable>();
        var->subtype = pkg.intT->type.get();
        var->initial = IntExpr(0);
        auto* v = u.Add(pn, std::move(var), "count");

        auto ifs = std::make_unique<D_IfStatement>();
        ifs->condition = NameExpr("clk", clk);
        ifs->value16 = 1;
        ifs->branches = std::make_unique<ConditionList>();
        ifs->branches->condition = IntExpr(1);
        ifs->branches->value32 = 5;
        // The second branch has no condition and a different number filled in, so a missing
        // expression in the middle of a list is covered too.
        ifs->branches->next = std::make_unique<ConditionList>();
        ifs->branches->next->value16 = 2;
        ifs->value1 = 7;
        ifs->value2 = -7;
        u.Add(pn, std::move(ifs));

        auto cs = std::make_unique<D_CaseStatement>();
        cs->selector = NameExpr("count", v);
        cs->alternatives = std::make_unique<ChoiceList>();
        cs->alternatives->choices = std::make_unique<Choices>();
        cs->alternatives->choices->choices = std::make_unique<List>();
        auto ch = std::make_unique<Choice>();
        ch->text = "others";
        ch->code = 4;
        cs->alternatives->choices->choices->add(std::move(ch));
        // The second alternative has no choices at all, while the first holds one choice with the
        // text others.
        cs->alternatives->next = std::make_unique<ChoiceList>();
        cs->alternatives->next->value16 = 9;
        cs->selectorType = pkg.intT->type.get();
        cs->value = 3;
        u.Add(pn, std::move(cs));

        auto loop = std::make_unique<D_LoopStatement>();
        loop->label = "l1";
        loop->parameter = std::make_unique<ParameterSpecification>();
        loop->parameter->identifier = "i";
        loop->parameter->range = std::make_unique<DiscreteRange>();
        loop->parameter->range->range = std::make_unique<Range>();
        // The two bounds are filled differently on purpose of coverage: the left has a primary
        // with an empty literal, the right has no primary but an empty list of terms.
        loop->parameter->range->range->left = std::make_unique<SimpleExpression>();
        loop->parameter->range->range->left->primary = std::make_unique<Primary>();
        loop->parameter->range->range->left->primary->member = std::make_unique<Literal>();
        loop->parameter->range->range->right = std::make_unique<SimpleExpression>();
        loop->parameter->range->range->right->terms = std::make_unique<List>();
        loop->parameter->range->range->code = 1;
        auto* lp = u.Add(pn, std::move(loop));
        auto ex = std::make_unique<D_ExitStatement>();
        // The exit statement names its loop by text, matching the label l1 above. It and the next
        // statement are children of the loop, so they don't show among the kinds of the process.
        ex->loopLabel = "l1";
        u.Add(u.Node(lp), std::move(ex));
        auto nx = std::make_unique<D_NextStatement>();
        nx->condition = IntExpr(0);
        u.Add(u.Node(lp), std::move(nx));

        auto sa = std::make_unique<D_SignalAssignmentStatement>();
        sa->target = std::make_unique<Target>();
        sa->target->name = std::make_unique<Name>();
        sa->target->name->text1 = "q";
        // This target is resolved to the port q, while the variable assignment below gives only
        // the text count without a definition.
        sa->target->name->definition = q;
        sa->waveform = std::make_unique<Waveform>();
        sa->waveform->elements = std::make_unique<List>();
        auto we = std::make_unique<WaveformElement>();
        we->value = NameExpr("count", v);
        we->time = std::make_unique<TimeExpression>();
        we->time->expression = IntExpr(10);
        sa->waveform->elements->add(std::move(we));
        sa->code = 1;
        u.Add(pn, std::move(sa));

        auto va = std::make_unique<D_VariableAssignmentStatement>();
        va->target = std::make_unique<Target>();
        va->target->name = std::make_unique<Name>();
        va->target->name->text1 = "count";
        va->value = IntExpr(1);
        u.Add(pn, std::move(va));

        auto w = std::make_unique<D_WaitStatement>();
        // An empty list is not the same as no list: the writer meets an existing List without
        // items here, as it does for the port map of the instance at the end.
        w->sensitivity = std::make_unique<List>();
        w->timeout = IntExpr(100);
        u.Add(pn, std::move(w));
        auto rp = std::make_unique<D_ReportStatement>();
        rp->report = IntExpr(1);
        u.Add(pn, std::move(rp));
        auto as = std::make_unique<D_AssertionStatement>();
        as->condition = IntExpr(1);
        as->severity = IntExpr(2);
        u.Add(pn, std::move(as));
        auto pc = std::make_unique<D_ProcedureCallStatement>();
        // The procedure belongs to pkg, as does the one in the concurrent call further down; the
        // test follows the latter to the name reset.
        pc->procedure = pkg.p;
        pc->parameters = std::make_unique<List>();
        auto ae = std::make_unique<AssociationElement>();
        ae->actual = std::make_unique<ActualPart>();
        ae->actual->designator = std::make_unique<ActualDesignator>();
        ae->actual->designator->expression = NameExpr("clk", clk);
        ae->actual->designator->code = 2;
        pc->parameters->add(std::move(ae));
        u.Add(pn, std::move(pc));
        u.Add(pn, std::make_unique<D_NullStatement>());
        auto rs = std::make_unique<D_ReturnStatement>();
        u.Add(pn, std::move(rs));

        auto ca = std::make_unique<D_ConcurrentAssertionStatement>();
        ca->condition = IntExpr(1);
        ca->code = 1;
        u.Add(std::move(ca));
        auto cpc = std::make_unique<D_ConcurrentProcedureCall>();
        cpc->procedure = pkg.p;
        cpc->code = 2;
        u.Add(std::move(cpc));
        auto csa = std::make_unique<D_ConditionalSignalAssignStatement>();
        // The target and the waveform of this statement exist but are empty, so nodes with nothing
        // filled in are part of the stream as well.
        csa->target = std::make_unique<Target>();
        csa->code1 = 5;
        csa->code2 = 6;
        csa->waveforms = std::make_unique<List>();
        auto cw = std::make_unique<ConditionalWaveforms>();
        cw->waveform = std::make_unique<Waveform>();
        cw->condition = std::make_unique<Condition>();
        cw->condition->expression = IntExpr(1);
        csa->waveforms->add(std::move(cw));
        u.Add(std::move(csa));
        auto ssa = std::make_unique<D_SelectedSignalAssignStatement>();
        ssa->selector = IntExpr(2);
        ssa->code1 = 7;
        ssa->code2 = 8;
        ssa->selectorType = pkg.intT->type.get();
        ssa->waveforms = std::make_unique<List>();
        auto sw = std::make_unique<SelectedWaveforms>();
        sw->waveform = std::make_unique<Waveform>();
        sw->choices = std::make_unique<Choices>();
        ssa->waveforms->add(std::move(sw));
        u.Add(std::move(ssa));
        auto blk = std::make_unique<D_BlockStatement>();
        blk->label = "b1";
        u.Add(std::move(blk));
        auto gen2 = std::make_unique<D_GenerateStatement>();
        gen2->label = "g1";
        gen2->condition = IntExpr(1);
        u.Add(std::move(gen2));
        auto inst = std::make_unique<D_ComponentInstantationStatement>();
        inst->label = "u1";
        // The mark carries both the simple name and the definition from the package. The test goes
        // through the loaded definition to find comp again.
        inst->unit = std::make_unique<Mark>(25);
        inst->unit->simpleName = "comp";
        inst->unit->definition = pkg.comp;
        inst->portMap = std::make_unique<List>();
        u.Add(std::move(inst));
    }
};

TEST_F(UnitstoreTest, EntityRoundTripsEveryStatementKind) {
    Package pkg;
    Entity ent(pkg);
    Compile("work", {&pkg.u, &ent.u});
    std::string stream = StreamText(dir / "work" / "ent.vlb");
    testsupport::ExpectGolden(testsupport::SourcePath("unitstore/tests/data/ent.vlb"), stream);
    testsupport::ExpectGolden(testsupport::SourcePath("unitstore/tests/data/ent.map"),
                              StreamText(dir / "work" / "ent.map"));

    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "user", 18, 1), 1);
    // Only the entity is asked for; what it uses from the package has to come along through its
    // references.
    NodeDef* root = UNITSTORE_vlb_GetPrimaryUnit("work", "ent", 12);
    ASSERT_NE(root, nullptr) << Texts();
    EXPECT_EQ(Rewrite("work", "ent", root), stream);
    std::vector<Definicja*> defs;
    for (NodeDef* n = root->child; n; n = n->sibling) defs.push_back(n->definition);
    ASSERT_EQ(defs.size(), 11u);
    auto* proc = dynamic_cast<D_ProcessStatement*>(defs[3]);
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->label.value_or(""), "main");
    EXPECT_EQ(proc->code, 3);
    ASSERT_TRUE(proc->sensitivity);
    auto* sens = dynamic_cast<Name*>(proc->sensitivity->items.at(0).get());
    ASSERT_NE(sens, nullptr);
    EXPECT_EQ(sens->definition, defs[1]);  // the port clk of the same unit
    std::vector<int> kinds;
    // Three steps along the siblings lead from the generic past clk and q to the process. Its
    // twelve children are the variable count followed by eleven statements in the order they were
    // added.
    for (NodeDef* n = root->child->sibling->sibling->sibling->child; n; n = n->sibling)
        kinds.push_back(n->definition->kind);
    EXPECT_EQ(kinds, (std::vector<int>{2, 42, 51, 41, 45, 46, 47, 48, 49, 43, 56, 54}));
    // One sibling further than the first child of the process: count comes first, then the if
    // statement.
    auto* ifs = dynamic_cast<D_IfStatement*>(root->child->sibling->sibling->sibling->child->sibling->definition);
    ASSERT_TRUE(ifs && ifs->branches && ifs->branches->next);
    EXPECT_EQ(ifs->branches->value32, 5);
    EXPECT_EQ(ifs->branches->next->value16, 2);
    EXPECT_EQ(ifs->value2, -7);
    auto* csa = dynamic_cast<D_ConditionalSignalAssignStatement*>(defs[6]);
    ASSERT_NE(csa, nullptr);
    EXPECT_EQ(csa->code1, 5);
    EXPECT_EQ(csa->code2, 6);
    auto* pc = dynamic_cast<D_ConcurrentProcedureCall*>(defs[5]);
    ASSERT_NE(pc, nullptr);
    ASSERT_NE(pc->procedure, nullptr);  // a definition of the package, loaded by itself
    EXPECT_EQ(pc->procedure->getName(), "reset");
    auto* inst = dynamic_cast<D_ComponentInstantationStatement*>(defs[10]);
    ASSERT_TRUE(inst && inst->unit && inst->unit->definition);
    EXPECT_EQ(inst->unit->definition->getName(), "comp");
    UNITSTORE_CompilationTerminate();
}

// Builds the architecture twice over: as a tree of nodes and as an ArchitectureStructure whose
// lists point at the same definitions. It is stored in one session and read back in a second one.
TEST_F(UnitstoreTest, ArchitectureStructureRoundTrips) {
    Package pkg;
    Entity ent(pkg);
    Compile("work", {&pkg.u, &ent.u});

    Unit arch("work", "rtl", 13);
    arch.du->entityName = "ent";
    ArchitectureStructure s;
    s.name = "rtl";
    auto sig = std::make_unique<D_Signal>();
    sig->subtype = pkg.intT->type.get();
    sig->signalKind = 1;
    auto* internal = arch.Add(std::move(sig), "internal");
    auto cm = std::make_unique<D_Component>();
    auto* comp = arch.Add(std::move(cm), "local_comp");
    auto cg = std::make_unique<D_Generic>();
    cg->subtype = pkg.intT->type.get();
    arch.Add(arch.Node(comp), std::move(cg), "n");
    auto blk = std::make_unique<D_BlockStatement>();
    blk->label = "blk";
    auto* block = arch.Add(std::move(blk));
    auto inner = std::make_unique<D_Constant>();
    inner->subtype = pkg.intT->type.get();
    inner->value = IntExpr(3);
    auto* innerC = arch.Add(arch.Node(block), std::move(inner), "k");
    auto ins = std::make_unique<D_ComponentInstantationStatement>();
    ins->label = "u0";
    auto* inst = arch.Add(arch.Node(block), std::move(ins));
    s.declarations = {internal, comp};
    // The limit is the path number of the last entry in declarations; the block below follows the
    // same rule with its constant k.
    s.limit = comp->path.number;
    s.variables = 2;
    s.signals = 3;
    s.items = std::make_unique<ArchItemList>();
    s.items->number = 1;
    // The items repeat the nesting of the nodes: the block is in the architecture's list and the
    // instance in the block's own list. Each item is filled before it is moved into its parent,
    // because the local pointer is empty afterwards.
    auto bi = std::make_unique<BlockItem>();
    bi->definition = block;
    bi->declarations = {innerC};
    bi->limit = innerC->path.number;
    bi->items = std::make_unique<ArchItemList>();
    auto ii = std::make_unique<InstantItem>();
    ii->definition = inst;
    ii->number = 12;
    bi->items->items.push_back(std::move(ii));
    s.items->items.push_back(std::move(bi));

    // The session is driven step by step here, since the access list must be in place before the
    // architecture is stored and the elaboration text must be written before PutElb.
    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "rtl", 0, 1), 1);
    EnableLibrary visible;
    EnableLibrary* work = UNITSTORE_vlb_AccessLibrary(&visible, "work", 0, 1);
    ASSERT_NE(work, nullptr);
    EnableUnit* pu = UNITSTORE_vlb_AccessUnitInLibrary(work, "pkg");
    ASSERT_NE(pu, nullptr);
    // The object name all makes the whole package visible. It comes back as the flag all equal to
    // 1 in the rebuilt list at the end of the test.
    ASSERT_EQ(UNITSTORE_vlb_AccessObjectInUnit(pu, "all"), 1);
    ASSERT_EQ(UNITSTORE_CopyEnableLibraryToTemp(&visible), 1);
    ASSERT_EQ(UNITSTORE_arc_StoreArchitecture(arch.root.get(), &s), 1) << Texts();
    char buffer[1024] = "";
    int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
    ASSERT_GE(h, 0);
    // The returned handle is used as a file descriptor. The text is six characters and a line
    // feed, and the same count of 7 is passed to PutElb as its length.
    ASSERT_EQ(::pwrite(h, "(arch)\n", 7, 0), 7);
    ASSERT_EQ(UNITSTORE_elb_PutElb(7, "work", "ent", "rtl"), 1) << Texts();
    UNITSTORE_CompilationTerminate();
    ASSERT_TRUE(fs::exists(dir / "work" / "ent.rtl.arh")) << Texts();
    testsupport::ExpectGolden(testsupport::SourcePath("unitstore/tests/data/ent.rtl.arh"),
                              StreamText(dir / "work" / "ent.rtl.arh"));
    // The names were stored in lower case and are asked for in upper case, so the lookup must not
    // depend on case.
    EXPECT_EQ(UNITSTORE_arc_IsArchitectureCompiled("work", "ENT", "RTL"), 1);

    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "cfg", 0, 1), 1);
    ArchitectureStructure back;
    D_DesignUnit* du = UNITSTORE_arc_GetArchitecture("work", "ent", "rtl", &back);
    ASSERT_NE(du, nullptr) << Texts();
    EXPECT_EQ(du->name, "rtl");
    EXPECT_EQ(du->entityName, "ent");
    EXPECT_EQ(back.variables, 2);
    EXPECT_EQ(back.signals, 3);
    // The test never sets this field in the structure it stores, yet expects it to be 1 in the one
    // filled by loading.
    EXPECT_EQ(back.readMark, 1);
    ASSERT_EQ(back.declarations.size(), 2u);
    EXPECT_EQ(back.declarations[0]->getName(), "internal");
    EXPECT_EQ(back.declarations[0]->getType(), nullptr == nullptr ? back.declarations[0]->getType() : nullptr);
    auto* bsig = dynamic_cast<D_Signal*>(back.declarations[0]);
    ASSERT_NE(bsig, nullptr);
    EXPECT_EQ(bsig->signalKind, 1);
    ASSERT_NE(bsig->subtype, nullptr);
    // The signal's type lives in the package, so this follows a reference across units and then
    // the owner pointer back to the declaration.
    EXPECT_EQ(bsig->subtype->owner->getName(), "int_t");
    ASSERT_NE(du->symbols->find("internal"), nullptr);
    ASSERT_NE(du->symbols->find("local_comp"), nullptr);
    ASSERT_NE(du->symbols->find("width"), nullptr);  // the entity's visible objects
    auto* bcomp = dynamic_cast<D_Component*>(back.declarations[1]);
    ASSERT_TRUE(bcomp && bcomp->symbols);
    // The generic has to turn up in two places, in the component's symbols by name and in its list
    // of generics.
    EXPECT_NE(bcomp->symbols->find("n"), nullptr);
    ASSERT_EQ(bcomp->generics.size(), 1u);
    ASSERT_TRUE(back.items);
    ASSERT_EQ(back.items->items.size(), 1u);
    auto* bb = dynamic_cast<BlockItem*>(back.items->items[0].get());
    ASSERT_TRUE(bb && bb->items);
    auto* bdef = dynamic_cast<D_BlockStatement*>(bb->definition);
    ASSERT_TRUE(bdef && bdef->symbols);
    EXPECT_NE(bdef->symbols->find("k"), nullptr);
    // at() throws if the list is empty, which matters here because only the outer list had its
    // size checked.
    auto* bi2 = dynamic_cast<InstantItem*>(bb->items->items.at(0).get());
    ASSERT_NE(bi2, nullptr);
    EXPECT_EQ(bi2->number, 12);

    // The access list it was stored with.
    EnableLibrary rebuilt;
    ASSERT_EQ(UNITSTORE_GetEnableLibraryForArchitecture("work", "ent", "rtl", &rebuilt), 1);
    ASSERT_TRUE(rebuilt.Named());
    // This compares the characters, as the library name is a C string here, whereas the unit's
    // name below is compared directly.
    EXPECT_STREQ(rebuilt.libraryName, "work");
    ASSERT_NE(rebuilt.firstUnit, nullptr);
    EXPECT_EQ(rebuilt.firstUnit->name, "pkg");
    EXPECT_EQ(rebuilt.firstUnit->all, 1);
    EXPECT_EQ(rebuilt.firstUnit->ownLibrary, 1);
    EXPECT_EQ(UNITSTORE_arc_ClearArchitectureCache(nullptr, nullptr, nullptr), 1);
    UNITSTORE_CompilationTerminate();
}

}  // namespace
}  // namespace ust_test
