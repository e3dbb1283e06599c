// A package whose declarations use every expression, name, range,
// association and choice record, and the declaration kinds the other round
// trips leave out: stored, loaded back, written again byte for byte, and its
// stream kept as a golden.
#include <unistd.h>

#include <platform/files.h>

#include "fixture.h"
#include "state.h"
#include "stream.h"

namespace ust_test {
namespace {

namespace fs = std::filesystem;

// Wraps one operand of any kind. ExprOf and SimpleOf build on it: ExprOf(IntLiteral(4)) gives an
// Expression holding a Primary, holding a Literal, whose NumericLiteral has the integer 4.
// Ownership moves inward at each step.
std::unique_ptr<Primary> PrimaryOf(ProdPtr member) {
    auto p = std::make_unique<Primary>();
    p->member = std::move(member);
    return p;
}
// Fills `primary` and leaves `relations` empty. The two exclude each other when an expression is
// written, so the operator form is built by hand in the "ops" constant.
std::unique_ptr<Expression> ExprOf(ProdPtr member) {
    auto e = std::make_unique<Expression>();
    e->primary = PrimaryOf(std::move(member));
    return e;
}
// The same shape for places that take a SimpleExpression, such as range bounds and choices;
// `terms` stays empty.
std::unique_ptr<SimpleExpression> SimpleOf(ProdPtr member) {
    auto s = std::make_unique<SimpleExpression>();
    s->primary = PrimaryOf(std::move(member));
    return s;
}
// The definition is a plain pointer that the mark doesn't own, so the declaration must outlive it.
// In this file kind 8 goes with marks of functions and kind 25 with marks of types.
std::unique_ptr<Mark> MarkOf(uint8_t kind, const char* name, Definicja* d) {
    auto m = std::make_unique<Mark>(kind);
    m->simpleName = name;
    m->definition = d;
    return m;
}
// `d` may be null, which gives a name that has text but is bound to no declaration; the prefix
// "work" and the formal "e" are built that way.
std::unique_ptr<Name> SimpleName(const char* text, Definicja* d) {
    auto n = std::make_unique<Name>();
    n->text1 = text;
    n->definition = d;
    return n;
}
std::unique_ptr<Literal> IntLiteral(int32_t v) {
    auto l = std::make_unique<Literal>();
    l->numeric = std::make_unique<NumericLiteral>();
    l->numeric->integer = v;
    return l;
}

// The constructor builds the whole package. `u` owns the declarations, and the pointers beside it
// only refer to them, so they are good as long as this object is. They are kept because later
// declarations point back to earlier ones.
struct Productions {
    Unit u{"work", "prods", 15};
    D_Type* intT;
    D_Type* enumT;
    D_Function* fn;
    D_Constant* one;
    D_Type* cellPtr;
    D_Type* cell;
    std::vector<D_Constant*> values;

    // Adds a constant that carries the given expression. Its subtype is `intT` whatever the value
    // is, even for the string and aggregate constants, so `intT` must be set before the first
    // call.
    D_Constant* Const(std::unique_ptr<Expression> value, const std::string& name) {
        auto c = std::make_unique<D_Constant>();
        c->subtype = intT->type.get();
        c->value = std::move(value);
        values.push_back(u.Add(std::move(c), name));
        return values.back();
    }

    // Declarations are stored in the order they are added here. The golden file depends on that
    // order, and so does the test where it looks at the unnamed declarations and at the two called
    // "cell".
    Productions() {
        auto it = std::make_unique<TypCalkowity>();
        auto r = std::make_unique<RangeImpDelayLength>();
        // The bounds are -1099511627776 and 1099511627776, too large for 32 bits, so a bound cut
        // short on the way through the stream would show.
        r->left = -(int64_t(1) << 40);
        r->right = int64_t(1) << 40;
        r->code = 2;
        it->range = std::move(r);
        auto td = std::make_unique<D_Type>(4);
        td->type = std::move(it);
        intT = u.Add(std::move(td), "big_t");
        // Each type points back to its declaration, and a full type is its own base. This can be
        // done only after Add, when the declaration has its final place and the type has been
        // moved into it.
        intT->type->owner = intT;
        intT->type->base = intT->type.get();

        auto et = std::make_unique<TypWyliczeniowy>();
        et->literals = std::make_unique<ElementList>();
        et->literals->identifier = "idle";
        auto ed = std::make_unique<D_Type>(4);
        ed->type = std::move(et);
        enumT = u.Add(std::move(ed), "state_t");
        enumT->type->owner = enumT;
        enumT->type->base = enumT->type.get();

        // A subtype whose range is a value range with expressions and an attribute.
        auto st = std::make_unique<TypCalkowity>();
        auto rv = std::make_unique<RangeV>();
        rv->code = 3;
        // The first bound is a chain of two values of different kinds. The second one has a 64-bit
        // number of 2^50, a 32-bit number and a negative one, so each width is stored with a value
        // that isn't the default.
        rv->first = std::make_unique<Value>(1, 0.0);
        rv->first->bits = -12;
        rv->first->text = "lo";
        rv->first->next = std::make_unique<Value>(7, 0.0);
        rv->first->next->number64 = int64_t(1) << 50;
        rv->first->next->number32 = 99;
        rv->first->next->second32 = -3;
        rv->second = std::make_unique<Value>(1, 0.0);
        rv->second->bits = 12;
        // The bounds are also kept as expressions, with the same -12 and 12 as the values above,
        // so both forms go through the stream.
        rv->firstExpr = SimpleOf(IntLiteral(-12));
        rv->secondExpr = SimpleOf(IntLiteral(12));
        rv->attribute = std::make_unique<AttributeName>();
        rv->attribute->designator = "range";
        rv->attribute->definition = intT;
        rv->type = intT->type.get();
        st->range = std::move(rv);
        auto sd = std::make_unique<D_Type>(5);
        sd->type = std::move(st);
        auto* sub = u.Add(std::move(sd), "sub_t");
        sub->type->owner = sub;
        // Unlike the types above, the subtype's base is the type of "big_t", not its own.
        sub->type->base = intT->type.get();

        // A list cell: an incomplete type, an access type designating it, then
        // the full record whose element is of the access type.
        auto inc = std::make_unique<D_Type>(4);
        inc->type = std::make_unique<TypNiekompletny>();
        // Two declarations share the name "cell", this one and the full record. The test's name
        // map keeps the one that comes later, the record.
        auto* incomplete = u.Add(std::move(inc), "cell");
        incomplete->type->owner = incomplete;
        auto acc = std::make_unique<D_Type>(4);
        acc->type = std::make_unique<TypWskaznikowy>();
        cellPtr = u.Add(std::move(acc), "cell_ptr");
        cellPtr->type->owner = cellPtr;
        cellPtr->type->base = cellPtr->type.get();
        auto full = std::make_unique<D_Type>(4);
        full->type = std::make_unique<TypRekordowy>();
        cell = u.Add(std::move(full), "cell");
        cell->type->owner = cell;
        cell->type->base = cell->type.get();
        // The record's element is of the access type, which leads back to the record by way of the
        // incomplete type. Writer and reader both have to cope with this circle.
        static_cast<TypRekordowy*>(cell->type.get())->addElement("next", cellPtr->type.get());
        static_cast<TypRekordowy*>(cell->type.get())->addElement("value", intT->type.get());
        // The link can be set only now that the record exists. The access type is pointed at the
        // incomplete type on purpose; after loading, the test expects it to designate the full
        // record.
        static_cast<TypNiekompletny*>(incomplete->type.get())->full = cell->type.get();
        static_cast<TypWskaznikowy*>(cellPtr->type.get())->designated = incomplete->type.get();

        // A function with every interface kind as parameters, and its twins of codes 31 and 32.
        auto f = std::make_unique<D_Function>(31);
        f->result = intT->type.get();
        fn = u.Add(std::move(f), "f");
        auto pe = std::make_unique<D_InterfaceElement>();
        pe->mode = 1;
        pe->subtype = intT->type.get();
        pe->defaultValue = ExprOf(IntLiteral(4));
        // Adding under the node of `fn` makes this a child of the function, not of the package.
        // The test reads the three parameters back from there in this order, as kinds 23, 25 and
        // 27.
        u.Add(u.Node(fn), std::move(pe), "e");
        auto pv = std::make_unique<D_InterfaceVariable>();
        pv->mode = 3;
        pv->subtype = intT->type.get();
        u.Add(u.Node(fn), std::move(pv), "v");
        auto pf = std::make_unique<D_InterfaceFile>();
        pf->subtype = intT->type.get();
        u.Add(u.Node(fn), std::move(pf), "fl");
        auto pr = std::make_unique<D_Procedure>(32);
        // A reference from one declaration to another; after loading it has to lead to the loaded
        // "f".
        pr->related = fn;
        u.Add(std::move(pr), "p");

        // Kept in a member because several names below are bound to this constant.
        one = Const(ExprOf(IntLiteral(1)), "one");

        // Literals: enumeration (identifier and character), real, physical, bit string, string.
        {
            auto l = std::make_unique<Literal>();
            l->enumeration = std::make_unique<EnumerationLiteral>();
            l->enumeration->identifier = "idle";
            Const(ExprOf(std::move(l)), "lit_enum");
            auto c = std::make_unique<Literal>();
            c->enumeration = std::make_unique<EnumerationLiteral>();
            // With the flag off, the literal is the character and not an identifier, the opposite
            // of the one above.
            c->enumeration->isIdentifier = false;
            c->enumeration->character = 'z';
            Const(ExprOf(std::move(c)), "lit_char");
            auto re = std::make_unique<Literal>();
            re->numeric = std::make_unique<NumericLiteral>();
            re->numeric->real = 2.5;
            Const(ExprOf(std::move(re)), "lit_real");
            auto ph = std::make_unique<Literal>();
            ph->numeric = std::make_unique<NumericLiteral>();
            // Unit, integer and real are all filled, so none of the three can get lost unnoticed
            // behind a default.
            ph->numeric->physical = std::make_unique<PhysicalLiteral>();
            ph->numeric->physical->unit = "ns";
            ph->numeric->physical->integer = 10;
            ph->numeric->physical->real = 0.5;
            Const(ExprOf(std::move(ph)), "lit_phys");
            auto bs = std::make_unique<Literal>();
            // The text holds quote marks, and the string further down holds a blank. Both are
            // characters that a text stream with separated fields has to carry without ending the
            // field early.
            bs->bitString = "X\"0F\"";
            Const(ExprOf(std::move(bs)), "lit_bits");
            auto s = std::make_unique<Literal>();
            s->string = "two words";
            Const(ExprOf(std::move(s)), "lit_string");
        }

        // Operators: a relation of two shift expressions, terms and factors.
        {
            // The tree is built from the inside out: factor, term, simple expression, shift
            // expression, relation, expression. Each local is empty once it has been moved into
            // its parent. The seven codes all differ, so a code read into the wrong field changes
            // the rewritten stream.
            auto fa = std::make_unique<Factor>();
            fa->code1 = 3;
            fa->code2 = 4;
            fa->first = PrimaryOf(IntLiteral(2));
            fa->second = PrimaryOf(IntLiteral(8));
            fa->definition1 = fn;
            auto te = std::make_unique<Term>();
            te->code = 5;
            te->factors = std::make_unique<List>();
            te->factors->add(std::move(fa));
            te->definition = fn;
            auto se = std::make_unique<SimpleExpression>();
            se->code = 6;
            se->terms = std::make_unique<List>();
            se->terms->add(std::move(te));
            se->definition2 = fn;
            auto rel = std::make_unique<Relation>();
            rel->code1 = 1;
            rel->left = std::make_unique<ShiftExpression>();
            rel->left->left = std::move(se);
            rel->left->code = 2;
            rel->left->right = SimpleOf(IntLiteral(1));
            rel->code2 = 7;
            rel->right = std::make_unique<ShiftExpression>();
            // This side has only its left operand, while the left side above has a code and both
            // operands, so a shift expression is stored in both forms.
            rel->right->left = SimpleOf(IntLiteral(0));
            rel->definition1 = fn;
            auto e = std::make_unique<Expression>();
            e->relations = std::make_unique<List>();
            e->relations->add(std::move(rel));
            e->definition = fn;
            Const(std::move(e), "ops");
            Const(ExprOf(ExprOf(IntLiteral(6))), "nested");  // an expression as a primary
        }

        // A function call with named association and conversions, called through a prefix.
        {
            auto call = std::make_unique<FunctionCall>();
            call->function = MarkOf(8, "f", fn);
            call->parameters = std::make_unique<AssociationList>();
            call->parameters->associations = std::make_unique<List>();
            auto ae = std::make_unique<AssociationElement>();
            ae->formal = std::make_unique<FormalPart>();
            // The formal is the name of the first parameter of `f`, but it is bound to nothing.
            // The actual is bound to `one`, and that binding is checked after loading.
            ae->formal->name = SimpleName("e", nullptr);
            // Formal and actual each get a conversion mark with a name of its own. Both marks
            // point to `fn`, so only their texts tell them apart.
            ae->formal->conversion = MarkOf(8, "conv", fn);
            ae->actual = std::make_unique<ActualPart>();
            ae->actual->designator = std::make_unique<ActualDesignator>();
            ae->actual->designator->expression = ExprOf(SimpleName("one", one));
            ae->actual->designator->code = 1;
            ae->actual->conversion = MarkOf(8, "back", fn);
            call->parameters->associations->add(std::move(ae));
            call->prefix = std::make_unique<Prefix>();
            call->prefix->name = SimpleName("work", nullptr);
            Const(ExprOf(std::move(call)), "call");
        }

        // Aggregates, qualified expressions, type conversions, allocators.
        {
            auto choice = std::make_unique<Choice>();
            // One choice carries an expression, a text and a range at once, so all of its optional
            // parts are written in a single record.
            choice->expression = SimpleOf(IntLiteral(0));
            choice->text = "zero";
            choice->range = std::make_unique<DiscreteRange>();
            choice->range->subtype = std::make_unique<SubtypeIndication>();
            choice->range->subtype->resolution = MarkOf(8, "resolve", fn);
            choice->range->subtype->typeMark = MarkOf(25, "big_t", intT);
            choice->range->subtype->constraint = std::make_unique<Constraint>();
            // Only the range constraint is filled, because a constraint with both kinds is refused
            // on writing. The index constraint has its turn in "qual_agg".
            choice->range->subtype->constraint->rangeConstraint = std::make_unique<Range>();
            choice->range->subtype->constraint->rangeConstraint->left = SimpleOf(IntLiteral(0));
            choice->range->subtype->constraint->rangeConstraint->right = SimpleOf(IntLiteral(3));
            choice->range->subtype->constraint->rangeConstraint->code = 1;
            choice->code = 2;
            auto ea = std::make_unique<ElementAssociation>();
            ea->expression = ExprOf(IntLiteral(7));
            ea->choices = std::make_unique<Choices>();
            ea->choices->choices = std::make_unique<List>();
            ea->choices->choices->add(std::move(choice));
            auto agg = std::make_unique<Aggregate>();
            agg->associations = std::make_unique<List>();
            agg->associations->add(std::move(ea));
            // A range with nothing but its code; it covers a RangeV whose values, expressions,
            // attribute and type are all absent.
            agg->range = std::make_unique<RangeV>();
            agg->range->code = 1;
            Const(ExprOf(std::move(agg)), "agg");

            auto q1 = std::make_unique<QualifiedExpression>();
            q1->typeMark = MarkOf(25, "big_t", intT);
            q1->operand = ExprOf(IntLiteral(3));
            Const(ExprOf(std::move(q1)), "qual");
            // Operand and aggregate can't be written together, so the aggregate form needs a
            // second qualified expression and a constant of its own.
            auto q2 = std::make_unique<QualifiedExpression>();
            q2->typeMark = MarkOf(25, "big_t", intT);
            q2->aggregate = std::make_unique<Aggregate>();
            auto constraint = std::make_unique<DiscreteRange>();
            constraint->subtype = std::make_unique<SubtypeIndication>();
            constraint->subtype->constraint = std::make_unique<Constraint>();
            constraint->subtype->constraint->indexConstraint = std::make_unique<List>();
            constraint->subtype->constraint->indexConstraint->add(ExprOf(IntLiteral(2)));
            q2->aggregate->associations = std::make_unique<List>();
            // The association list takes a discrete range here, where the aggregate above had an
            // element association, so the list is stored with another kind of member.
            q2->aggregate->associations->add(std::move(constraint));
            Const(ExprOf(std::move(q2)), "qual_agg");
            auto tc = std::make_unique<TypeConversion>();
            tc->typeMark = MarkOf(25, "big_t", intT);
            tc->operand = ExprOf(SimpleName("one", one));
            Const(ExprOf(std::move(tc)), "conv");
            auto al = std::make_unique<Allocator>();
            al->qualified = std::make_unique<QualifiedExpression>();
            al->qualified->typeMark = MarkOf(25, "big_t", intT);
            al->qualified->operand = ExprOf(IntLiteral(9));
            Const(ExprOf(std::move(al)), "alloc");
        }

        // Names: selected (with a character-literal suffix), indexed, sliced, attribute.
        {
            auto sel = std::make_unique<Name>();
            sel->selected = std::make_unique<SelectedName>();
            sel->selected->prefix = std::make_unique<Prefix>();
            // The prefix is bound to the package itself, that is, to the unit being written, not
            // to a declaration inside it.
            sel->selected->prefix->name = SimpleName("prods", u.du);
            sel->selected->suffix = std::make_unique<Suffix>();
            sel->selected->suffix->text1 = "one";
            sel->selected->suffix->designator = std::make_unique<Designator>();
            sel->selected->suffix->designator->text1 = "d1";
            sel->selected->suffix->designator->text2 = "d2";
            sel->selected->suffix->definition = one;
            // The suffix has both texts of its designator, a definition and a mark filled in; the
            // character suffix below has none of them.
            sel->selected->suffix->mark = 1;
            sel->definition = one;
            Const(ExprOf(std::move(sel)), "selected");

            // No definition is given for the character. The reader makes one, which the test looks
            // at after loading.
            auto ch = std::make_unique<Name>();
            ch->selected = std::make_unique<SelectedName>();
            ch->selected->suffix = std::make_unique<Suffix>();
            ch->selected->suffix->character = 'a';
            Const(ExprOf(std::move(ch)), "char_suffix");

            auto idx = std::make_unique<Name>();
            idx->indexed = std::make_unique<IndexedName>();
            idx->indexed->prefix = std::make_unique<Prefix>();
            // The prefix is a call here, whereas in the other names it is a plain name, so both
            // forms of a prefix are stored.
            idx->indexed->prefix->call = std::make_unique<FunctionCall>();
            idx->indexed->prefix->call->function = MarkOf(8, "f", fn);
            idx->indexed->indexes = std::make_unique<List>();
            idx->indexed->indexes->add(ExprOf(IntLiteral(1)));
            // These parts belong to the outer name and sit beside the indexed one. The outer
            // prefix is separate from the prefix inside `indexed`.
            idx->text2 = "second";
            idx->designator = std::make_unique<Designator>();
            idx->designator->text1 = "des";
            idx->prefix = std::make_unique<Prefix>();
            idx->prefix->name = SimpleName("p", nullptr);
            Const(ExprOf(std::move(idx)), "indexed");

            auto sl = std::make_unique<Name>();
            sl->slice = std::make_unique<SliceName>();
            sl->slice->prefix = std::make_unique<Prefix>();
            sl->slice->prefix->name = SimpleName("one", one);
            sl->slice->range = std::make_unique<DiscreteRange>();
            sl->slice->range->range = std::make_unique<Range>();
            // The range is given by an attribute alone, without bounds, in contrast to the 0 to 3
            // range used in the choice above.
            sl->slice->range->range->attribute = std::make_unique<AttributeName>();
            sl->slice->range->range->attribute->designator = "reverse_range";
            sl->slice->type = intT->type.get();
            Const(ExprOf(std::move(sl)), "slice");

            auto at = std::make_unique<Name>();
            at->attribute = std::make_unique<AttributeName>();
            at->attribute->signature = std::make_unique<Signature>();
            at->attribute->signature->parameters = std::make_unique<List>();
            at->attribute->signature->parameters->add(MarkOf(25, "big_t", intT));
            // The result mark names "state_t" and the parameter mark "big_t", so swapping the two
            // would be noticed.
            at->attribute->signature->result = MarkOf(25, "state_t", enumT);
            at->attribute->expression = ExprOf(IntLiteral(1));
            at->attribute->designator = "image";
            at->attribute->prefix = std::make_unique<Prefix>();
            at->attribute->prefix->name = SimpleName("f", fn);
            at->attribute->definition = fn;
            // The two definitions differ, `fn` and `one`, so that neither can stand in for the
            // other.
            at->attribute->definition2 = one;
            Const(ExprOf(std::move(at)), "attr");

            auto own = std::make_unique<Name>();  // an attribute of the unit itself
            own->attribute = std::make_unique<AttributeName>();
            own->attribute->designator = "path_name";
            own->attribute->definition = u.du;
            Const(ExprOf(std::move(own)), "unit_attr");
        }

        // The declaration kinds the other units leave out.
        auto sig = std::make_unique<D_Signal>(67);
        sig->subtype = intT->type.get();
        sig->initial = ExprOf(IntLiteral(0));
        sig->signalKind = 1;
        // The signal is kept in `s` because the implicit signal, the group, the disconnection and
        // the label below all refer to it. It therefore has to be added first.
        auto* s = u.Add(std::move(sig), "bus_s");
        auto imp = std::make_unique<D_ImplicitSignal>();
        imp->subtype = intT->type.get();
        imp->parameter = ExprOf(IntLiteral(5));
        imp->prefix = SimpleName("bus_s", s);
        u.Add(std::move(imp), "delayed");
        auto attr = std::make_unique<D_Attribute>(11);
        attr->entityClass = 4;
        attr->subtype = intT->type.get();
        attr->value = ExprOf(IntLiteral(12));
        attr->names = std::make_unique<EntityNameList>();
        attr->names->code = 2;
        attr->names->designators = std::make_unique<List>();
        auto ed2 = std::make_unique<EntityDesignator>();
        ed2->designator = std::make_unique<Designator>();
        ed2->designator->text1 = "f";
        ed2->signature = std::make_unique<Signature>();
        ed2->signature->result = MarkOf(25, "big_t", intT);
        ed2->signatureCode = 1;
        // The designator has both the text "f" and a pointer to the function, so the name and the
        // reference are both stored.
        ed2->definition = fn;
        attr->names->designators->add(std::move(ed2));
        u.Add(std::move(attr), "width_spec");
        auto grp = std::make_unique<D_GroupDeclaration>();
        grp->constituents = std::make_unique<List>();
        auto gc = std::make_unique<GroupConstituent>();
        gc->code = 3;
        gc->name = SimpleName("bus_s", s);
        grp->constituents->add(std::move(gc));
        u.Add(std::move(grp), "grp");
        auto dis = std::make_unique<D_DisconectionSpecification>();
        dis->signalList = std::make_unique<List>();
        dis->signalList->add(SimpleName("bus_s", s));
        dis->code = 1;
        dis->subtype = intT->type.get();
        dis->time = ExprOf(IntLiteral(20));
        // Added without a name, as is the label below. The test finds these two by position, the
        // disconnection first.
        u.Add(std::move(dis));
        auto lab = std::make_unique<D_Label>();
        lab->label = "here";
        lab->labelled = s;
        u.Add(std::move(lab));
    }
};

std::string FileText(const fs::path& file) { return testsupport::ReadFile(file); }

// Clears bit 0x2 in the flags of every definition in the tree, so flags of 0x7 become 0x5 and the
// other bits stay. The loop follows the siblings and the recursion the children, and a node
// without a definition still has its children visited. A null node ends both.
void ClearReadMark(NodeDef* n) {
    for (; n; n = n->sibling) {
        if (n->definition) n->definition->flags &= static_cast<uint16_t>(~0x2);
        ClearReadMark(n->child);
    }
}

// Stores the package, compares its stream with the golden, loads it, writes the loaded tree again
// and compares the bytes. The golden catches a change of format; the second comparison catches a
// field that the reader drops or alters.
TEST_F(UnitstoreTest, EveryProductionAndDeclarationKindRoundTrips) {
    Productions pr;
    Compile("work", {&pr.u});
    ASSERT_TRUE(fs::exists(dir / "work" / "prods.vlb")) << Texts();
    // The bytes are taken before anything is loaded, and serve as the reference for both
    // comparisons.
    const std::string stream = FileText(dir / "work" / "prods.vlb");
    testsupport::ExpectGolden(testsupport::SourcePath("unitstore/tests/data/prods.vlb"), stream);

    ASSERT_EQ(UNITSTORE_CanCompileToLibrary("work", 0, 0), 1);
    // The package is loaded from within the compilation of another unit, "user", so it isn't
    // itself the unit being compiled.
    ASSERT_EQ(UNITSTORE_CompilationStarting("work", "user", 18, 1), 1);
    // From here on pointers are compared only with others from this loaded tree, not with those
    // held in `pr`.
    NodeDef* root = UNITSTORE_vlb_GetPrimaryUnit("work", "prods", 15);
    ASSERT_NE(root, nullptr) << Texts();
    std::map<std::string, Definicja*> byName;
    std::vector<Definicja*> unnamed;
    // Only the direct children of the package are collected; the parameters of "f" lie one level
    // deeper. If a name occurs twice, the later declaration replaces the earlier one in the map.
    for (NodeDef* n = root->child; n; n = n->sibling) {
        if (n->definition->getName().empty())
            unnamed.push_back(n->definition);
        else
            byName[n->definition->getName()] = n->definition;
    }

    // Written again from what was read, the stream is the same to the byte:
    // every field that was stored came back.
    ClearReadMark(root);
    ust::UnitRecord* rec = ust::Config()->FindLibrary("work")->FindUnit("prods", 0);
    ASSERT_NE(rec, nullptr);
    int fd = plat::OpenUnnamedTempFile({}, "rewrite");
    ASSERT_GE(fd, 0);
    {
        ust::OutputBuffer out(fd);
        // The writer works relative to the current unit, which is shared state. It is set only for
        // this write and cleared right after it.
        ust::St().stream.currentUnit = rec;
        ust::WriteNodeDef(out, root);
        // The length is taken from the file below, so whatever is still buffered has to be written
        // out first.
        out.Flush();
        ust::St().stream.currentUnit = nullptr;
    }
    // Seeking to the end gives the length of the file. pread then reads from offset 0, so the
    // position doesn't have to be set back.
    std::string again(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, again.data(), again.size(), 0), static_cast<ssize_t>(again.size()));
    ::close(fd);
    EXPECT_EQ(again, stream);

    // A few fields by hand, where a reader does more than copy.
    auto value = [&](const char* n) -> Primary* {
        auto* c = dynamic_cast<D_Constant*>(byName[n]);
        return c && c->value && c->value->primary ? c->value->primary.get() : nullptr;
    };
    // Checked first because "f" is dereferenced right below, and looking it up with operator[]
    // would only insert a null entry.
    ASSERT_EQ(byName.count("f"), 1u);
    EXPECT_EQ(byName["f"]->kind, 31);
    EXPECT_EQ(byName["p"]->kind, 32);
    EXPECT_EQ(static_cast<D_Procedure*>(byName["p"])->related, byName["f"]);
    EXPECT_EQ(byName["bus_s"]->kind, 67);
    EXPECT_EQ(byName["width_spec"]->kind, 11);
    ASSERT_EQ(unnamed.size(), 2u);
    EXPECT_EQ(unnamed[0]->kind, 60);
    auto* label = dynamic_cast<D_Label*>(unnamed[1]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->label.value_or(""), "here");
    EXPECT_EQ(label->labelled, byName["bus_s"]);
    std::vector<int> params;
    // The parameters are found through the node of the function in the loaded tree. If there is no
    // node the list stays empty, and the comparison fails instead of crashing.
    for (NodeDef* n = byName["f"]->tableNode ? byName["f"]->tableNode->child : nullptr; n; n = n->sibling)
        params.push_back(n->definition->kind);
    EXPECT_EQ(params, (std::vector<int>{23, 25, 27}));

    Primary* suffix = value("char_suffix");
    ASSERT_NE(suffix, nullptr);
    auto* chName = dynamic_cast<Name*>(suffix->member.get());
    ASSERT_TRUE(chName && chName->selected && chName->selected->suffix);
    auto* literal = dynamic_cast<D_EnumerationIdentifier*>(chName->selected->suffix->definition);
    ASSERT_NE(literal, nullptr);  // a character literal comes back as an unnamed enumeration identifier
    EXPECT_EQ(literal->character, 'a');
    EXPECT_TRUE(literal->getName().empty());

    Primary* call = value("call");
    ASSERT_NE(call, nullptr);
    auto* fc = dynamic_cast<FunctionCall*>(call->member.get());
    ASSERT_TRUE(fc && fc->function && fc->parameters && fc->parameters->associations);
    EXPECT_EQ(fc->function->prodKind, 8);
    EXPECT_EQ(fc->function->definition, byName["f"]);
    // at(0) throws on an empty list, so an association that was lost fails the test cleanly.
    auto* ae = dynamic_cast<AssociationElement*>(fc->parameters->associations->items.at(0).get());
    ASSERT_TRUE(ae && ae->actual && ae->actual->designator && ae->actual->designator->expression);
    auto* actual = dynamic_cast<Name*>(ae->actual->designator->expression->primary->member.get());
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(actual->definition, byName["one"]);

    Primary* unitAttr = value("unit_attr");
    ASSERT_NE(unitAttr, nullptr);
    auto* ua = dynamic_cast<Name*>(unitAttr->member.get());
    ASSERT_TRUE(ua && ua->attribute);
    EXPECT_EQ(ua->attribute->definition, root->definition);  // the unit being loaded

    // The access type designates the full record, read after it; the record's
    // element is the access type again.
    auto* ptr = dynamic_cast<TypWskaznikowy*>(byName["cell_ptr"]->getType());
    ASSERT_TRUE(ptr && ptr->designated);
    // `pr` had the incomplete type designated here. The cast succeeds only if the reader replaced
    // it with the record.
    auto* cell = dynamic_cast<TypRekordowy*>(ptr->designated);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->owner, byName["cell"]);
    ASSERT_EQ(cell->elements.size(), 2u);
    // Closes the circle: the element of the loaded record is the very access type object the walk
    // started from, not a second copy.
    EXPECT_EQ(cell->elements[0].type, ptr);
    EXPECT_EQ(byName["cell"]->getType(), cell);

    auto* sub = dynamic_cast<TypCalkowity*>(byName["sub_t"]->getType());
    ASSERT_TRUE(sub && sub->range);
    auto* rv = dynamic_cast<RangeV*>(sub->range.get());
    ASSERT_TRUE(rv && rv->first && rv->first->next);
    // 2^50 doesn't fit in 32 bits, so this fails if the number was narrowed anywhere on the way.
    EXPECT_EQ(rv->first->next->number64, int64_t(1) << 50);
    EXPECT_EQ(rv->type, byName["big_t"]->getType());
    // Ends the compilation that was opened for loading, so that it isn't left open for what runs
    // next.
    UNITSTORE_CompilationTerminate();
}

}  // namespace
}  // namespace ust_test
