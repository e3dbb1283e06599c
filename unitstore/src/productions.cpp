// Expression, name, range, association, choice and waveform records of the
// library stream, and the production list.
#include <cstring>

#include "messages.h"
#include "state.h"
#include "stream.h"
#include "unitstore/unitstore.h"

namespace ust {

// ---- primitives ----------------------------------------------------------------------

bool ReadFlag(InputBuffer& in, const char* cls) {
    // The stream stores a flag as the number 0 or 1. Any other value means reader and writer are
    // out of step, so it ends in fatal message 102 with the class name as its argument. That
    // message throws, so the last return is there for form.
    int32_t v = in.ReadInt32();
    if (v == 0) return false;
    if (v == 1) return true;
    UST_MSG(kFatal, 102, cls);
    return false;
}

// The bits of the double go out as a 64-bit integer, so the value comes back exactly, with no
// rounding through decimal text: 1.0 becomes 4607182418800017408. No separator is written. The
// caller has to add a blank or a line end before the next item, as WriteLiteral and WriteRangeImp
// do.
void WriteReal(OutputBuffer& o, double v) {
    int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    o << bits;
}

// Reverses WriteReal by copying the integer's bits into a double. A numeric cast here would give
// 4607182418800017408.0 instead of 1.0.
double ReadReal(InputBuffer& in) {
    int64_t bits = in.ReadInt64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The leading flag keeps an absent text apart from an empty one: absent is flag 0 with nothing
// after it, while an empty text is flag 1 and an empty line.
void WriteText(OutputBuffer& o, const std::optional<std::string>& t) {
    WriteFlag(o, t.has_value());
    if (t) o << *t << '\n';
}

// When the flag is 0 the target is left untouched, so callers pass a field of a freshly made
// object, which is still empty.
void ReadText(InputBuffer& in, const char* cls, std::optional<std::string>* t) {
    if (ReadFlag(in, cls)) *t = in.ReadName();
}

namespace {

// Expressions and names contain each other: a primary may hold a name, the name a prefix, the
// prefix a function call and the call's parameters further expressions. The functions therefore
// need declaring before the first body that uses them.
void WritePrimary(OutputBuffer& o, const Primary& p);
void ReadPrimary(InputBuffer& in, Primary* p);
void WriteFunctionCall(OutputBuffer& o, const FunctionCall& f);
void ReadFunctionCall(InputBuffer& in, FunctionCall* f);
void WriteAggregate(OutputBuffer& o, const Aggregate& a);
void ReadAggregate(InputBuffer& in, Aggregate* a);
void WriteQualified(OutputBuffer& o, const QualifiedExpression& q);
void ReadQualified(InputBuffer& in, QualifiedExpression* q);
void WriteSelectedName(OutputBuffer& o, const SelectedName& s);
void ReadSelectedName(InputBuffer& in, SelectedName* s);
void WriteSubtypeIndication(OutputBuffer& o, const SubtypeIndication& s);
void ReadSubtypeIndication(InputBuffer& in, SubtypeIndication* s);
void WriteDiscreteRange(OutputBuffer& o, const DiscreteRange& d);
void ReadDiscreteRange(InputBuffer& in, DiscreteRange* d);
void WriteDesignator(OutputBuffer& o, const Designator& d);
void ReadDesignator(InputBuffer& in, Designator* d);
void WriteSignature(OutputBuffer& o, const Signature& s);
void ReadSignature(InputBuffer& in, Signature* s);
void WritePrefix(OutputBuffer& o, const Prefix& p);
void ReadPrefix(InputBuffer& in, Prefix* p);

// A design unit named by its name and its library's name.
void WriteUnitNames(OutputBuffer& o, Definicja* d) {
    // A D_DesignUnit carries its library name itself; for another kind of definition the library
    // comes from its path. Callers must pass a non-null definition, since it is dereferenced in
    // either case.
    auto* du = dynamic_cast<D_DesignUnit*>(d);
    o << d->getName() << '\n' << (du ? du->libraryName : d->path.library) << '\n';
}
Definicja* ReadUnitNames(InputBuffer& in) {
    // The name comes first and the library second, as WriteUnitNames puts them, but the lookup
    // takes the library before the name. Both must be read into locals first, because the order in
    // which call arguments are evaluated is not fixed.
    std::string n = in.ReadName();
    std::string lib = in.ReadName();
    return UNITSTORE_vlb_GetEntityDefinition(nullptr, lib.c_str(), n.c_str());
}

// The readers' current unit's design unit.
Definicja* CurrentDesignUnit() {
    // The result depends on the unit the stream state holds at the moment of the call, not on
    // anything in the record. Without a current unit it is null.
    UnitRecord* u = St().stream.currentUnit;
    if (!u) return nullptr;
    return UNITSTORE_vlb_GetEntityDefinition(nullptr, u->LibraryName().c_str(), u->name.c_str());
}
Definicja* LoadingArchitecture() {
    // Both the mode and the architecture record must be set, otherwise the result is null. The
    // pointer is borrowed: the design unit stays owned by the architecture record.
    ArchitectureRecord* a = St().stream.architecture;
    return (St().stream.architectureMode && a) ? a->designUnit.get() : nullptr;
}

// ---- expressions ----

void WriteLiteral(OutputBuffer& o, const Literal& l) {
    // Each alternative writes its own kind number: 69 enumeration, 147 numeric, 1 string, 2 bit
    // string, 3 for none of them. ReadLiteral takes one kind per literal, so at most one
    // alternative may be set, or the extra ones would be read as the next record.
    bool any = false;
    if (l.enumeration) {
        o << "69\n";
        // This 1 or 0 tells an identifier from a character, and is not a literal kind. The
        // character goes out as its code, so 'A' is written as 0 and then 65.
        if (l.enumeration->isIdentifier)
            o << "1\n" << l.enumeration->identifier << '\n';
        else
            o << "0\n" << int32_t(l.enumeration->character) << '\n';
        any = true;
    }
    if (l.numeric) {
        o << "147\n";
        const NumericLiteral& n = *l.numeric;
        // Integer, real and physical value each have their own flag and keep this order. A plain
        // integer 5 gives 147, then 1 and 5, then 0 for the real and 0 for the physical part.
        WriteFlag(o, n.integer.has_value());
        if (n.integer) WriteNum(o, *n.integer);
        WriteFlag(o, n.real.has_value());
        if (n.real) {
            WriteReal(o, *n.real);
            o << '\n';
        }
        WriteFlag(o, n.physical != nullptr);
        // A physical literal repeats the scheme one level down: the optional unit text first, then
        // an optional integer and an optional real.
        if (n.physical) {
            WriteText(o, n.physical->unit);
            WriteFlag(o, n.physical->integer.has_value());
            if (n.physical->integer) WriteNum(o, *n.physical->integer);
            WriteFlag(o, n.physical->real.has_value());
            if (n.physical->real) {
                WriteReal(o, *n.physical->real);
                o << '\n';
            }
        }
        any = true;
    }
    if (l.string) {
        o << "1\n" << *l.string << '\n';
        any = true;
    }
    if (l.bitString) {
        o << "2\n" << *l.bitString << '\n';
        any = true;
    }
    // Kind 3 keeps the stream aligned for a literal with nothing set; ReadLiteral accepts it and
    // leaves the object empty.
    if (!any) o << "3\n";
}

void ReadEnumerationLiteral(InputBuffer& in, EnumerationLiteral* e) {
    // Unlike ReadFlag this does not reject odd values: 1 means an identifier and every other
    // number is taken as the character form. List elements of kind 69 use the same layout, so
    // ReadElement shares this function.
    e->isIdentifier = in.ReadInt32() == 1;
    if (e->isIdentifier)
        e->identifier = in.ReadName();
    else
        e->character = in.ReadByte();
}

// The kind number picks the one member to allocate, and the others stay null. The flags inside
// kind 147 must be read in the order WriteLiteral wrote them, since nothing in the stream names
// the fields.
void ReadLiteral(InputBuffer& in, Literal* l) {
    int32_t k = in.ReadInt32();
    switch (k) {
        case 69:
            l->enumeration = std::make_unique<EnumerationLiteral>();
            ReadEnumerationLiteral(in, l->enumeration.get());
            break;
        case 147: {
            l->numeric = std::make_unique<NumericLiteral>();
            NumericLiteral& n = *l->numeric;
            // Each flag is consumed even when its value is absent; skipping one would make the
            // next flag be taken for this one.
            if (ReadFlag(in, "NumericLiteral")) n.integer = in.ReadInt32();
            if (ReadFlag(in, "NumericLiteral")) n.real = ReadReal(in);
            if (ReadFlag(in, "NumericLiteral")) {
                n.physical = std::make_unique<PhysicalLiteral>();
                ReadText(in, "PhysicalLiteral", &n.physical->unit);
                if (ReadFlag(in, "PhysicalLiteral")) n.physical->integer = in.ReadInt32();
                if (ReadFlag(in, "PhysicalLiteral")) n.physical->real = ReadReal(in);
            }
            break;
        }
        case 1: {
            // The rest of the line, blanks included (the kind's token took its line end).
            l->string = in.ReadLineText();
            break;
        }
        case 2: l->bitString = in.ReadName(); break;
        case 3: break;
        default: UST_MSG(kFatal, 123, ">> operator for Literal");
    }
}

void WritePrimary(OutputBuffer& o, const Primary& p) {
    const Production* m = p.member.get();
    if (!m) {
        o << "0\n";
        return;
    }
    // The kind number is written before the body because ReadPrimary chooses the class to create
    // from it. The casts below are unchecked, so prodKind must match the real class of the member.
    o << int32_t(m->prodKind) << '\n';
    switch (m->prodKind) {
        case 139: WriteName(o, static_cast<const Name&>(*m)); break;
        case 145: WriteLiteral(o, static_cast<const Literal&>(*m)); break;
        case 87: WriteAggregate(o, static_cast<const Aggregate&>(*m)); break;
        case 7: WriteFunctionCall(o, static_cast<const FunctionCall&>(*m)); break;
        case 148: WriteQualified(o, static_cast<const QualifiedExpression&>(*m)); break;
        case 149: {
            auto& t = static_cast<const TypeConversion&>(*m);
            // A type conversion must have its type mark. Without one, fatal message 106 throws and
            // the rest of the record is not written, while a missing operand is allowed and
            // becomes flag 0.
            if (!t.typeMark) {
                o << "0\n";
                UST_MSG(kFatal, 106, "TypeConvertion");
            }
            WriteMarkOpt(o, t.typeMark);
            WriteOptExpression(o, t.operand);
            break;
        }
        case 150: {
            // The allocator has no data of its own beyond the qualified expression, so its record
            // is a flag and, when the flag is 1, that expression.
            auto& a = static_cast<const Allocator&>(*m);
            WriteFlag(o, a.qualified != nullptr);
            if (a.qualified) WriteQualified(o, *a.qualified);
            break;
        }
        case 142: WriteExpression(o, static_cast<const Expression&>(*m)); break;
        default: break;
    }
}

// Each case builds the object completely before handing it to the member, so an exception from a
// nested reader leaves the primary without a half-read member.
void ReadPrimary(InputBuffer& in, Primary* p) {
    int32_t k = in.ReadInt32();
    switch (k) {
        case 139: {
            auto n = std::make_unique<Name>();
            ReadName(in, n.get());
            p->member = std::move(n);
            break;
        }
        case 145: {
            auto l = std::make_unique<Literal>();
            ReadLiteral(in, l.get());
            p->member = std::move(l);
            break;
        }
        case 87: {
            auto a = std::make_unique<Aggregate>();
            ReadAggregate(in, a.get());
            p->member = std::move(a);
            break;
        }
        case 7: {
            auto f = std::make_unique<FunctionCall>();
            ReadFunctionCall(in, f.get());
            p->member = std::move(f);
            break;
        }
        case 148: {
            auto q = std::make_unique<QualifiedExpression>();
            ReadQualified(in, q.get());
            p->member = std::move(q);
            break;
        }
        case 149: {
            auto t = std::make_unique<TypeConversion>();
            // The number 25 is only the kind the mark is constructed with; ReadMark then replaces
            // it by the kind found in the stream.
            ReadMarkOpt(in, "TypeConversion", 25, &t->typeMark);
            ReadOptExpression(in, "TypeConversion", &t->operand);
            p->member = std::move(t);
            break;
        }
        case 150: {
            auto a = std::make_unique<Allocator>();
            OptR(in, "Allocator", &a->qualified, ReadQualified);
            p->member = std::move(a);
            break;
        }
        case 142: {
            auto e = std::make_unique<Expression>();
            ReadExpression(in, e.get());
            p->member = std::move(e);
            break;
        }
        // Records carry no length, so the body of an unknown kind could not be skipped. Reading
        // stops with fatal message 123 rather than going on from a wrong position.
        default: UST_MSG(kFatal, 123, ">> operator for Primary");
    }
}

void WriteOptPrimary(OutputBuffer& o, const std::unique_ptr<Primary>& p) { OptW(o, p, WritePrimary); }
void ReadOptPrimary(InputBuffer& in, const char* cls, std::unique_ptr<Primary>* p) { OptR(in, cls, p, ReadPrimary); }

void WriteFactor(OutputBuffer& o, const Factor& f) {
    // The first operand is mandatory and therefore has no presence flag; the second one has a
    // flag. Since message 108 throws, the dereference below is not reached with a null pointer.
    // Both codes precede both operands.
    if (!f.first) UST_MSG(kFatal, 108, "Factor");
    WriteNum(o, f.code1);
    WriteNum(o, f.code2);
    WritePrimary(o, *f.first);
    WriteOptPrimary(o, f.second);
    WriteDefRef(o, f.definition1);
    WriteDefRef(o, f.definition2);
}
void ReadFactor(InputBuffer& in, Factor* f) {
    f->code1 = in.ReadInt32();
    f->code2 = in.ReadInt32();
    // The first primary is created without asking for a flag, because WriteFactor writes none.
    // Reading it as an optional part would take its kind number for a flag.
    f->first = std::make_unique<Primary>();
    ReadPrimary(in, f->first.get());
    ReadOptPrimary(in, "Factor", &f->second);
    f->definition1 = ReadDefRef(in, "Factor");
    f->definition2 = ReadDefRef(in, "Factor");
}

void WriteTerm(OutputBuffer& o, const Term& t) {
    // The factor list is mandatory, so it is written without a flag and its element count follows
    // the code directly. An empty list passes this check and is written as count 0.
    if (!t.factors) UST_MSG(kFatal, 109);
    WriteNum(o, t.code);
    WriteProductionList(o, *t.factors);
    WriteDefRef(o, t.definition);
}
void ReadTerm(InputBuffer& in, Term* t) {
    t->code = in.ReadInt32();
    t->factors = std::make_unique<List>();
    ReadProductionList(in, t->factors.get());
    t->definition = ReadDefRef(in, "Term");
}

void WriteShift(OutputBuffer& o, const ShiftExpression& s) {
    // Either side may be missing. The flag and body written here by hand have the same form that
    // OptW produces, which is why ReadShift can use OptR for both sides.
    WriteFlag(o, s.left != nullptr);
    if (s.left) WriteSimpleExpression(o, *s.left);
    WriteNum(o, s.code);
    WriteFlag(o, s.right != nullptr);
    if (s.right) WriteSimpleExpression(o, *s.right);
    WriteDefRef(o, s.definition);
}
void ReadShift(InputBuffer& in, ShiftExpression* s) {
    OptR(in, "ShiftExpression", &s->left, ReadSimpleExpression);
    s->code = in.ReadInt32();
    OptR(in, "ShiftExpression", &s->right, ReadSimpleExpression);
    s->definition = ReadDefRef(in, "ShiftExpression");
}

void WriteRelation(OutputBuffer& o, const Relation& r) {
    // The left side must exist and is written without a flag. The second code is written even if
    // there is no right side, so ReadRelation reads it unconditionally before asking for the right
    // side.
    if (!r.left) UST_MSG(kFatal, 111);
    WriteNum(o, r.code1);
    WriteShift(o, *r.left);
    WriteNum(o, r.code2);
    OptW(o, r.right, WriteShift);
    WriteDefRef(o, r.definition1);
    WriteDefRef(o, r.definition2);
}
void ReadRelation(InputBuffer& in, Relation* r) {
    r->code1 = in.ReadInt32();
    r->left = std::make_unique<ShiftExpression>();
    ReadShift(in, r->left.get());
    r->code2 = in.ReadInt32();
    OptR(in, "Relation", &r->right, ReadShift);
    r->definition1 = ReadDefRef(in, "Relation");
    r->definition2 = ReadDefRef(in, "Relation");
}

void WriteAggregate(OutputBuffer& o, const Aggregate& a) {
    // An aggregate can carry associations, a range, both or neither; each part has its own flag
    // and nothing here excludes a combination.
    WriteOptList(o, a.associations);
    OptW(o, a.range, WriteRangeV);
}
void ReadAggregate(InputBuffer& in, Aggregate* a) {
    ReadOptList(in, "Aggregate", &a->associations);
    OptR(in, "Aggregate", &a->range, ReadRangeV);
}

void WriteQualified(OutputBuffer& o, const QualifiedExpression& q) {
    if (!q.typeMark) {
        o << "0\n";
        UST_MSG(kFatal, 106, "QualifiedExpression");
    }
    // Operand and aggregate exclude each other, and having neither is accepted. The test stands
    // before the first regular output, so a rejected expression leaves no partial record in the
    // buffer.
    if (q.operand && q.aggregate) UST_MSG(kFatal, 107);
    WriteMarkOpt(o, q.typeMark);
    WriteOptExpression(o, q.operand);
    OptW(o, q.aggregate, WriteAggregate);
}
void ReadQualified(InputBuffer& in, QualifiedExpression* q) {
    ReadMarkOpt(in, "QualifiedExpression", 25, &q->typeMark);
    ReadOptExpression(in, "QualifiedExpression", &q->operand);
    OptR(in, "QualifiedExpression", &q->aggregate, ReadAggregate);
}

void WriteConstraint(OutputBuffer& o, const Constraint& c) {
    // A constraint is either by index or by range. Both together end in fatal message 105; neither
    // gives two flags of 0, which ReadConstraint turns back into an empty constraint.
    if (c.indexConstraint && c.rangeConstraint) UST_MSG(kFatal, 105);
    WriteOptList(o, c.indexConstraint);
    OptW(o, c.rangeConstraint, WriteRange);
}
void ReadConstraint(InputBuffer& in, Constraint* c) {
    ReadOptList(in, "Constraint", &c->indexConstraint);
    OptR(in, "Constraint", &c->rangeConstraint, ReadRange);
}

void WriteSubtypeIndication(OutputBuffer& o, const SubtypeIndication& s) {
    // Resolution and type mark have the same form in the stream and differ by position alone, so
    // swapping the two calls would exchange them silently on reading.
    WriteMarkOpt(o, s.resolution);
    WriteMarkOpt(o, s.typeMark);
    OptW(o, s.constraint, WriteConstraint);
}
void ReadSubtypeIndication(InputBuffer& in, SubtypeIndication* s) {
    // The marks are constructed with kind 8 for the resolution and 25 for the type, before
    // ReadMark sets the stored kind.
    ReadMarkOpt(in, "SubtypeIndication", 8, &s->resolution);
    ReadMarkOpt(in, "SubtypeIndication", 25, &s->typeMark);
    OptR(in, "SubtypeIndication", &s->constraint, ReadConstraint);
}

// ---- names ----

void WritePrefix(OutputBuffer& o, const Prefix& p) {
    // Name and call are independent optional parts. Through the call a prefix can contain another
    // prefix, so the recursion goes as deep as the nesting of the name.
    OptW(o, p.name, WriteName);
    OptW(o, p.call, WriteFunctionCall);
}
void ReadPrefix(InputBuffer& in, Prefix* p) {
    OptR(in, "Prefix", &p->name, ReadName);
    OptR(in, "Prefix", &p->call, ReadFunctionCall);
}

void WriteFunctionCall(OutputBuffer& o, const FunctionCall& f) {
    // The three parts are optional, so a call without parameters is written with a 0 in the second
    // place. A missing parameter list and one with no associations remain different after reading.
    WriteMarkOpt(o, f.function);
    OptW(o, f.parameters, WriteAssociationList);
    OptW(o, f.prefix, WritePrefix);
}
void ReadFunctionCall(InputBuffer& in, FunctionCall* f) {
    ReadMarkOpt(in, "FunctionCall", 8, &f->function);
    OptR(in, "FunctionCall", &f->parameters, ReadAssociationList);
    OptR(in, "FunctionCall", &f->prefix, ReadPrefix);
}

void WriteDesignator(OutputBuffer& o, const Designator& d) {
    WriteText(o, d.text1);
    WriteText(o, d.text2);
}
void ReadDesignator(InputBuffer& in, Designator* d) {
    ReadText(in, "Designator", &d->text1);
    ReadText(in, "Designator", &d->text2);
}

void WriteDiscreteRange(OutputBuffer& o, const DiscreteRange& d) {
    OptW(o, d.subtype, WriteSubtypeIndication);
    OptW(o, d.range, WriteRange);
}
void ReadDiscreteRange(InputBuffer& in, DiscreteRange* d) {
    OptR(in, "DiscreteRange", &d->subtype, ReadSubtypeIndication);
    OptR(in, "DiscreteRange", &d->range, ReadRange);
}

void WriteSuffix(OutputBuffer& o, const Suffix& s) {
    WriteText(o, s.text1);
    WriteText(o, s.text2);
    OptW(o, s.designator, WriteDesignator);
    // The character value 0 stands for no character, so a zero code cannot be stored as one. Other
    // values go out as a number after flag 1.
    WriteFlag(o, s.character != 0);
    if (s.character) WriteNum(o, s.character);
    Definicja* d = s.definition;
    // A suffix without texts and with mark 0 counts as a character literal. ReadSuffix applies the
    // same three tests, so a change here has to be made there too.
    bool characterLiteral = !s.text1 && !s.text2 && s.mark == 0;
    // Definitions of kinds 12 to 17 are not written, nor is one of kind 61 for a character
    // literal, because the reader makes that itself. A suffix with only the character 'A' and a
    // definition of kind 61 gives 0 0 0, 1 65, 0 for the definition and 0 for the mark.
    bool write = d && !(d->kind >= 12 && d->kind <= 17) && !(d->kind == 61 && characterLiteral);
    WriteFlag(o, write);
    if (write) WritePathToDef(o, d->path);
    WriteNum(o, s.mark);
}
void ReadSuffix(InputBuffer& in, Suffix* s) {
    ReadText(in, "Suffix", &s->text1);
    ReadText(in, "Suffix", &s->text2);
    OptR(in, "Suffix", &s->designator, ReadDesignator);
    if (ReadFlag(in, "Suffix")) s->character = in.ReadByte();
    if (ReadFlag(in, "Suffix")) {
        PathToDef p;
        ReadPathToDef(in, &p);
        s->definition = UNITSTORE_vlb_GetDefinitionOfPath(&p);
    }
    // The mark has to be read before the test below, which needs it together with the two texts to
    // recognise a character literal.
    s->mark = in.ReadByte();
    if (!s->text1 && !s->text2 && s->mark == 0) {
        auto e = std::make_unique<D_EnumerationIdentifier>();
        e->character = s->character;
        // The new object belongs to the suffix through ownDefinition, while definition merely
        // points to it. The raw pointer must be taken before the move, since afterwards e is null.
        // Code that copies definition out, as ReadName does, depends on the suffix staying alive.
        s->definition = e.get();
        s->ownDefinition = std::move(e);
    }
}

void WriteSelectedName(OutputBuffer& o, const SelectedName& s) {
    OptW(o, s.prefix, WritePrefix);
    OptW(o, s.suffix, WriteSuffix);
}
void ReadSelectedName(InputBuffer& in, SelectedName* s) {
    OptR(in, "SelectedName", &s->prefix, ReadPrefix);
    OptR(in, "SelectedName", &s->suffix, ReadSuffix);
}

void WriteSliceName(OutputBuffer& o, const SliceName& s) {
    OptW(o, s.prefix, WritePrefix);
    OptW(o, s.range, WriteDiscreteRange);
    // The slice's type is referred to by a path and not written in full, so it is looked up again
    // on reading.
    WriteTypePath(o, s.type);
}
void ReadSliceName(InputBuffer& in, SliceName* s) {
    OptR(in, "SliceName", &s->prefix, ReadPrefix);
    OptR(in, "SliceName", &s->range, ReadDiscreteRange);
    s->type = ReadTypePath(in, "SliceName");
}

void WriteIndexedName(OutputBuffer& o, const IndexedName& n) {
    OptW(o, n.prefix, WritePrefix);
    WriteOptList(o, n.indexes);
}
void ReadIndexedName(InputBuffer& in, IndexedName* n) {
    OptR(in, "IndexedName", &n->prefix, ReadPrefix);
    ReadOptList(in, "IndexedName", &n->indexes);
}

void WriteSignature(OutputBuffer& o, const Signature& s) {
    // A signature without parameters and result is still a valid record of two 0 flags.
    WriteOptList(o, s.parameters);
    WriteMarkOpt(o, s.result);
}
void ReadSignature(InputBuffer& in, Signature* s) {
    ReadOptList(in, "Signature", &s->parameters);
    ReadMarkOpt(in, "Signature", 25, &s->result);
}

// ---- associations and the rest ----

void WriteActualPart(OutputBuffer& o, const ActualPart& a) {
    // The designator has no writer of its own, so its layout is given here: the optional
    // expression, then the code. The matching lambda in ReadActualPart reads the code with
    // ReadByte, so it has to fit in a byte.
    OptW(o, a.designator, [](OutputBuffer& w, const ActualDesignator& d) {
        WriteOptExpression(w, d.expression);
        WriteNum(w, d.code);
    });
    WriteMarkOpt(o, a.conversion);
}
void ReadActualPart(InputBuffer& in, ActualPart* a) {
    OptR(in, "ActualPart", &a->designator, [](InputBuffer& r, ActualDesignator* d) {
        ReadOptExpression(r, "ActualDesignator", &d->expression);
        d->code = r.ReadByte();
    });
    ReadMarkOpt(in, "ActualPart", 8, &a->conversion);
}
void WriteFormalPart(OutputBuffer& o, const FormalPart& f) {
    // The same scheme as the actual part: the thing associated first, then an optional conversion
    // mark, which is constructed with kind 8 on reading.
    OptW(o, f.name, WriteName);
    WriteMarkOpt(o, f.conversion);
}
void ReadFormalPart(InputBuffer& in, FormalPart* f) {
    OptR(in, "FormalPart", &f->name, ReadName);
    ReadMarkOpt(in, "FormalPart", 8, &f->conversion);
}

void WriteEntityDesignator(OutputBuffer& o, const EntityDesignator& e) {
    OptW(o, e.designator, WriteDesignator);
    // One flag covers the signature and its code. Without a signature the code is not stored and
    // keeps the value the object was constructed with.
    WriteFlag(o, e.signature != nullptr);
    if (e.signature) {
        WriteSignature(o, *e.signature);
        WriteNum(o, e.signatureCode);
    }
    Definicja* d = e.definition;
    // A definition of kind 13 is treated like a missing one: flag 0 goes out and the reader leaves
    // the field unset.
    bool write = d && d->kind != 13;
    WriteFlag(o, write);
    if (!write) return;
    // The kind must precede the reference, because it tells the reader which form follows: two
    // names for kinds 12 and 15, a path for the others. The same test is repeated in
    // ReadEntityDesignator and both must agree.
    WriteNum(o, d->kind);
    if (d->kind == 12 || d->kind == 15)
        WriteUnitNames(o, d);
    else
        WritePathToDef(o, d->path);
}
void ReadEntityDesignator(InputBuffer& in, EntityDesignator* e) {
    OptR(in, "EntityDesignator", &e->designator, ReadDesignator);
    if (ReadFlag(in, "EntityDesignator")) {
        e->signature = std::make_unique<Signature>();
        ReadSignature(in, e->signature.get());
        e->signatureCode = in.ReadByte();
    }
    // No definition was recorded, so the record ends here. Reading on would consume the start of
    // the next one.
    if (!ReadFlag(in, "EntityDesignator")) return;
    int32_t k = in.ReadInt32();
    if (k == 12 || k == 15) {
        e->definition = ReadUnitNames(in);
    } else {
        PathToDef p;
        ReadPathToDef(in, &p);
        e->definition = UNITSTORE_vlb_GetDefinitionOfPath(&p);
    }
}

void WriteChoice(OutputBuffer& o, const Choice& c) {
    // Expression, text and range each have a flag, so the form of the choice can be seen from the
    // flags; the code is stored in addition and must fit in a byte.
    OptW(o, c.expression, WriteSimpleExpression);
    WriteText(o, c.text);
    OptW(o, c.range, WriteDiscreteRange);
    WriteNum(o, c.code);
}
void ReadChoice(InputBuffer& in, Choice* c) {
    OptR(in, "Choice", &c->expression, ReadSimpleExpression);
    ReadText(in, "Choice", &c->text);
    OptR(in, "Choice", &c->range, ReadDiscreteRange);
    c->code = in.ReadByte();
}

void WriteTimeExpression(OutputBuffer& o, const TimeExpression& t) { WriteOptExpression(o, t.expression); }
void ReadTimeExpression(InputBuffer& in, TimeExpression* t) { ReadOptExpression(in, "TimeExpression", &t->expression); }

// One element of a production list.
void WriteElement(OutputBuffer& o, const Production& p) {
    // A list element starts with its kind, which ReadProductionList consumes before it calls
    // ReadElement. The writers called below therefore must not write it again, with the exception
    // of WriteMark, which stores the mark's kind inside its own record.
    o << int32_t(p.prodKind) << '\n';
    switch (p.prodKind) {
        case 5: WriteSelectedName(o, static_cast<const SelectedName&>(p)); break;
        case 11: {
            auto& a = static_cast<const AssociationElement&>(p);
            // Formal and actual part are both optional, so a positional association has 0 in the
            // first place.
            OptW(o, a.formal, WriteFormalPart);
            OptW(o, a.actual, WriteActualPart);
            break;
        }
        case 16: WriteDesignator(o, static_cast<const Designator&>(p)); break;
        case 25: WriteMark(o, static_cast<const Mark&>(p)); break;
        case 32: WriteDiscreteRange(o, static_cast<const DiscreteRange&>(p)); break;
        case 69: {
            auto& e = static_cast<const EnumerationLiteral&>(p);
            if (e.isIdentifier)
                o << "1\n" << e.identifier << '\n';
            else
                o << "0\n" << int32_t(e.character) << '\n';
            break;
        }
        case 88: {
            auto& e = static_cast<const ElementAssociation&>(p);
            WriteOptExpression(o, e.expression);
            OptW(o, e.choices, WriteChoices);
            break;
        }
        case 90: WriteChoice(o, static_cast<const Choice&>(p)); break;
        case 92: {
            auto& w = static_cast<const WaveformElement&>(p);
            WriteOptExpression(o, w.value);
            OptW(o, w.time, WriteTimeExpression);
            break;
        }
        case 132: {
            auto& c = static_cast<const ConditionalWaveforms&>(p);
            OptW(o, c.waveform, WriteWaveform);
            // The condition object has its own presence flag and so has the expression inside it.
            // A condition without an expression thus gives 1 and then 0.
            OptW(o, c.condition, [](OutputBuffer& w, const Condition& cd) { WriteOptExpression(w, cd.expression); });
            break;
        }
        case 133: {
            auto& s = static_cast<const SelectedWaveforms&>(p);
            OptW(o, s.waveform, WriteWaveform);
            OptW(o, s.choices, WriteChoices);
            break;
        }
        case 139: WriteName(o, static_cast<const Name&>(p)); break;
        case 142: WriteExpression(o, static_cast<const Expression&>(p)); break;
        case 157: WriteEntityDesignator(o, static_cast<const EntityDesignator&>(p)); break;
        case 159: {
            auto& e = static_cast<const EntityClassEntry&>(p);
            WriteNum(o, e.code1);
            WriteNum(o, e.code2);
            break;
        }
        case 161: {
            auto& g = static_cast<const GroupConstituent&>(p);
            WriteNum(o, g.code);
            OptW(o, g.name, WriteName);
            break;
        }
        case 165: WriteRelation(o, static_cast<const Relation&>(p)); break;
        case 168: WriteTerm(o, static_cast<const Term&>(p)); break;
        case 169: WriteFactor(o, static_cast<const Factor&>(p)); break;
        default: break;  // another kind is written as its kind alone
    }
}

template <typename T, typename F>
ProdPtr Make(InputBuffer& in, F f) {
    // The object is filled before it is converted to the base pointer, so the reader function gets
    // the exact type. T needs a default constructor, and the object is released if the reader
    // throws.
    auto p = std::make_unique<T>();
    f(in, p.get());
    return p;
}

ProdPtr ReadElement(InputBuffer& in, int32_t kind) {
    switch (kind) {
        case 5: return Make<SelectedName>(in, ReadSelectedName);
        case 11:
            return Make<AssociationElement>(in, [](InputBuffer& r, AssociationElement* a) {
                OptR(r, "AssociationElement", &a->formal, ReadFormalPart);
                OptR(r, "AssociationElement", &a->actual, ReadActualPart);
            });
        case 16: return Make<Designator>(in, ReadDesignator);
        case 25: {
            // Mark is constructed with a kind, so Make, which passes no arguments, does not fit.
            // ReadMark overwrites the 25 with the stored kind.
            auto m = std::make_unique<Mark>(25);
            ReadMark(in, m.get());
            return m;
        }
        case 32: return Make<DiscreteRange>(in, ReadDiscreteRange);
        case 69: return Make<EnumerationLiteral>(in, ReadEnumerationLiteral);
        case 88:
            return Make<ElementAssociation>(in, [](InputBuffer& r, ElementAssociation* e) {
                ReadOptExpression(r, "ElementAssociation", &e->expression);
                OptR(r, "ElementAssociation", &e->choices, ReadChoices);
            });
        case 90: return Make<Choice>(in, ReadChoice);
        case 92:
            return Make<WaveformElement>(in, [](InputBuffer& r, WaveformElement* w) {
                ReadOptExpression(r, "WaveformElement", &w->value);
                OptR(r, "WaveformElement", &w->time, ReadTimeExpression);
            });
        case 132:
            return Make<ConditionalWaveforms>(in, [](InputBuffer& r, ConditionalWaveforms* c) {
                OptR(r, "ConditionalWaveforms", &c->waveform, ReadWaveform);
                OptR(r, "ConditionalWaveforms", &c->condition,
                     [](InputBuffer& rr, Condition* cd) { ReadOptExpression(rr, "Condition", &cd->expression); });
            });
        case 133:
            return Make<SelectedWaveforms>(in, [](InputBuffer& r, SelectedWaveforms* s) {
                OptR(r, "SelectedWaveforms", &s->waveform, ReadWaveform);
                OptR(r, "SelectedWaveforms", &s->choices, ReadChoices);
            });
        case 139: return Make<Name>(in, ReadName);
        case 142: return Make<Expression>(in, ReadExpression);
        case 157: return Make<EntityDesignator>(in, ReadEntityDesignator);
        case 159:
            return Make<EntityClassEntry>(in, [](InputBuffer& r, EntityClassEntry* e) {
                // The codes are read in separate statements to keep their order in the stream:
                // code1 first, then code2.
                e->code1 = r.ReadByte();
                e->code2 = r.ReadByte();
            });
        case 161:
            return Make<GroupConstituent>(in, [](InputBuffer& r, GroupConstituent* g) {
                g->code = r.ReadByte();
                OptR(r, "GroupConstituent", &g->name, ReadName);
            });
        case 165: return Make<Relation>(in, ReadRelation);
        case 168: return Make<Term>(in, ReadTerm);
        case 169: return Make<Factor>(in, ReadFactor);
        // Null tells ReadProductionList to add nothing. No data has to be skipped, because
        // WriteElement writes such a kind without a body, and kind 0 stands for a null element.
        default: return nullptr;
    }
}

}  // namespace

// ---- exported to the other record files ----------------------------------------------

void WriteProductionList(OutputBuffer& o, const List& l) {
    // The count includes null elements, and each of these is written as a single 0, so the number
    // of records matches the count. The reader takes the count as 16 bits, so a list must not
    // exceed 32767 elements.
    WriteNum(o, l.count());
    if (l.count() < 1) return;
    for (const auto& p : l.items) {
        if (p)
            WriteElement(o, *p);
        else
            o << "0\n";
    }
}

void ReadProductionList(InputBuffer& in, List* l) {
    int16_t n = in.ReadInt16();
    for (int16_t i = 0; i < n; ++i) {
        int32_t k = in.ReadInt32();
        // Null results are dropped, so the list can come back shorter and later elements move up.
        // A list of a name, a null and an expression is stored as 3, 139 with its body, 0, 142
        // with its body, and is read as two elements.
        if (ProdPtr p = ReadElement(in, k)) l->add(std::move(p));
    }
}

void WriteOptList(OutputBuffer& o, const std::unique_ptr<List>& l) {
    // The flag keeps a missing list apart from an empty one: the first is 0, the second is 1
    // followed by count 0.
    WriteFlag(o, l != nullptr);
    if (l) WriteProductionList(o, *l);
}
void ReadOptList(InputBuffer& in, const char* cls, std::unique_ptr<List>* l) {
    // The caller's pointer is left alone when there is no list, so it stays null in a new object.
    if (!ReadFlag(in, cls)) return;
    *l = std::make_unique<List>();
    ReadProductionList(in, l->get());
}

void WriteExpression(OutputBuffer& o, const Expression& e) {
    // An expression is either a single primary or a list of relations. Both together are fatal;
    // neither is accepted and written as two 0 flags.
    if (e.primary && e.relations) UST_MSG(kFatal, 112);
    WriteOptPrimary(o, e.primary);
    WriteOptList(o, e.relations);
    WriteDefRef(o, e.definition);
}
void ReadExpression(InputBuffer& in, Expression* e) {
    ReadOptPrimary(in, "Expression", &e->primary);
    ReadOptList(in, "Expression", &e->relations);
    e->definition = ReadDefRef(in, "Expression");
}
void WriteOptExpression(OutputBuffer& o, const std::unique_ptr<Expression>& e) { OptW(o, e, WriteExpression); }
void ReadOptExpression(InputBuffer& in, const char* cls, std::unique_ptr<Expression>* e) {
    OptR(in, cls, e, ReadExpression);
}

void WriteSimpleExpression(OutputBuffer& o, const SimpleExpression& e) {
    // At least one of terms and primary must be present. Unlike WriteExpression, this does not
    // refuse both, and each has its own flag, so both would be read back.
    if (!e.terms && !e.primary) UST_MSG(kFatal, 110);
    WriteNum(o, e.code);
    WriteOptList(o, e.terms);
    WriteOptPrimary(o, e.primary);
    WriteDefRef(o, e.definition1);
    WriteDefRef(o, e.definition2);
}
void ReadSimpleExpression(InputBuffer& in, SimpleExpression* e) {
    e->code = in.ReadInt32();
    ReadOptList(in, "SimpleExpression", &e->terms);
    ReadOptPrimary(in, "SimpleExpression", &e->primary);
    e->definition1 = ReadDefRef(in, "SimpleExpression");
    e->definition2 = ReadDefRef(in, "SimpleExpression");
}

void WriteValue(OutputBuffer& o, const Value& v) {
    WriteNum(o, v.kind);
    // Kind 7 has a layout of its own, with a 64-bit number, a 32-bit number, the text and a second
    // 32-bit number. Other kinds store the text and then 64 bits. ReadValue must branch on the
    // same number.
    if (v.kind == 7) {
        o << v.number64 << '\n';
        WriteNum(o, v.number32);
        WriteText(o, v.text);
        WriteNum(o, v.second32);
    } else {
        WriteText(o, v.text);
        o << v.bits << '\n';
    }
    // Values form a chain written by recursion, ended by flag 0. Two linked values give first, 1,
    // second, 0, and the depth of the calls equals the length of the chain.
    OptW(o, v.next, WriteValue);
}
void ReadValue(InputBuffer& in, Value* v) {
    v->kind = in.ReadInt32();
    if (v->kind == 7) {
        v->number64 = in.ReadInt64();
        v->number32 = in.ReadInt32();
        ReadText(in, "Value", &v->text);
        v->second32 = in.ReadInt32();
    } else {
        ReadText(in, "Value", &v->text);
        v->bits = in.ReadInt64();
    }
    if (ReadFlag(in, "Value")) {
        // The arguments 1 and 0.0 are just what the constructor needs; ReadValue immediately
        // replaces the kind and then sets the fields that belong to it.
        v->next = std::make_unique<Value>(1, 0.0);
        ReadValue(in, v->next.get());
    }
}

void WriteMark(OutputBuffer& o, const Mark& m) {
    WriteNum(o, m.prodKind);
    WriteText(o, m.simpleName);
    OptW(o, m.selected, WriteSelectedName);
    Definicja* d = m.definition;
    WriteFlag(o, d != nullptr);
    if (!d) return;
    // Outside architecture mode the definition is a bare path with no kind before it. The stream
    // does not record which form was used, so the mode must be the same when reading as it was
    // when writing.
    if (!St().stream.architectureMode) {
        WritePathToDef(o, d->path);
        return;
    }
    WriteNum(o, d->kind);
    // In architecture mode the kind goes first and selects the form: kind 12 by unit name and
    // library, kind 14 refused with fatal message 128, the rest by path.
    if (d->kind == 12)
        WriteUnitNames(o, d);
    else if (d->kind == 14)
        UST_MSG(kFatal, 128, "<<Mark");
    else
        WritePathToDef(o, d->path);
}
void ReadMark(InputBuffer& in, Mark* m) {
    m->prodKind = in.ReadByte();
    ReadText(in, "Mark", &m->simpleName);
    OptR(in, "Mark", &m->selected, ReadSelectedName);
    if (!ReadFlag(in, "Mark")) return;
    // The mode is tested before anything more is read, since it decides whether the next item is a
    // kind number or already the path.
    if (!St().stream.architectureMode) {
        PathToDef p;
        ReadPathToDef(in, &p);
        m->definition = UNITSTORE_vlb_GetDefinitionOfPath(&p);
        return;
    }
    int32_t k = in.ReadInt32();
    if (k == 12) {
        m->definition = ReadUnitNames(in);
    } else if (k != 14) {
        PathToDef p;
        ReadPathToDef(in, &p);
        m->definition = UNITSTORE_vlb_GetDefinitionOfPath(&p);
    }
}
void WriteMarkOpt(OutputBuffer& o, const std::unique_ptr<Mark>& m) { OptW(o, m, WriteMark); }
void ReadMarkOpt(InputBuffer& in, const char* cls, uint8_t kind, std::unique_ptr<Mark>* m) {
    // The given kind serves construction alone, as ReadMark overwrites it. The flag must be taken
    // here first, because ReadMark expects the stream to stand at the mark's kind.
    if (!ReadFlag(in, cls)) return;
    *m = std::make_unique<Mark>(kind);
    ReadMark(in, m->get());
}

void WriteAttributeName(OutputBuffer& o, const AttributeName& a) {
    OptW(o, a.signature, WriteSignature);
    WriteOptExpression(o, a.expression);
    WriteText(o, a.designator);
    OptW(o, a.prefix, WritePrefix);
    Definicja* d = a.definition;
    WriteFlag(o, d != nullptr);
    if (d) {
        WriteNum(o, d->kind);
        // Kinds 12, 15 and 13 are written as the kind alone, without names or path.
        // ReadAttributeName resolves them from the stream state, and the remaining kinds, apart
        // from the refused 14 and 16, are followed by a path.
        if (d->kind == 14 || d->kind == 16)
            UST_MSG(kFatal, 128, "<<AttributeName");
        else if (d->kind != 12 && d->kind != 15 && d->kind != 13)
            WritePathToDef(o, d->path);
    }
    WriteDefRef(o, a.definition2);
}
void ReadAttributeName(InputBuffer& in, AttributeName* a) {
    OptR(in, "AttributeName", &a->signature, ReadSignature);
    ReadOptExpression(in, "AttributeName", &a->expression);
    ReadText(in, "AttributeName", &a->designator);
    OptR(in, "AttributeName", &a->prefix, ReadPrefix);
    if (ReadFlag(in, "AttributeName")) {
        int32_t k = in.ReadInt32();
        // Nothing more is stored for these kinds: 12 and 15 give the design unit of the current
        // unit, 13 the architecture being loaded. The stream state must therefore be set before
        // the record is read, otherwise the definition becomes null.
        if (k == 12 || k == 15) {
            a->definition = CurrentDesignUnit();
        } else if (k == 13) {
            a->definition = LoadingArchitecture();
        } else if (k != 14 && k != 16) {
            PathToDef p;
            ReadPathToDef(in, &p);
            a->definition = UNITSTORE_vlb_GetDefinitionOfPath(&p);
        }
    }
    a->definition2 = ReadDefRef(in, "AttributeName");
}

void WriteName(OutputBuffer& o, const Name& n) {
    OptW(o, n.selected, WriteSelectedName);
    OptW(o, n.indexed, WriteIndexedName);
    OptW(o, n.slice, WriteSliceName);
    OptW(o, n.attribute, WriteAttributeName);
    WriteText(o, n.text1);
    WriteText(o, n.text2);
    OptW(o, n.designator, WriteDesignator);
    OptW(o, n.prefix, WritePrefix);
    Definicja* d = n.definition;
    // Kinds 12, 17 and 61 are left out here, although the last flag of the record still reports
    // that a definition existed.
    bool write = d && d->kind != 12 && d->kind != 17 && d->kind != 61;
    WriteFlag(o, write);
    if (write) {
        WriteNum(o, d->kind);
        // Kind 15 is stored by unit name and library, kind 13 as the kind alone, and the others by
        // path; 14 and 16 end in fatal message 128.
        if (d->kind == 15)
            WriteUnitNames(o, d);
        else if (d->kind == 14 || d->kind == 16)
            UST_MSG(kFatal, 128, "<<Name");
        else if (d->kind != 13)
            WritePathToDef(o, d->path);
    }
    // This second flag tells a definition that was left out from one that never existed. For a
    // selected name with a definition of kind 61 the first flag is 0 and this one is 1, which
    // makes ReadName look at the suffix.
    WriteFlag(o, d != nullptr);
}
void ReadName(InputBuffer& in, Name* n) {
    OptR(in, "Name", &n->selected, ReadSelectedName);
    OptR(in, "Name", &n->indexed, ReadIndexedName);
    OptR(in, "Name", &n->slice, ReadSliceName);
    OptR(in, "Name", &n->attribute, ReadAttributeName);
    ReadText(in, "Name", &n->text1);
    ReadText(in, "Name", &n->text2);
    OptR(in, "Name", &n->designator, ReadDesignator);
    OptR(in, "Name", &n->prefix, ReadPrefix);
    if (ReadFlag(in, "Name")) {
        int32_t k = in.ReadInt32();
        if (k == 15) {
            n->definition = ReadUnitNames(in);
        } else if (k == 13) {
            n->definition = LoadingArchitecture();
        } else if (k != 14 && k != 16) {
            PathToDef p;
            ReadPathToDef(in, &p);
            n->definition = UNITSTORE_vlb_GetDefinitionOfPath(&p);
        }
    }
    // The flag must stay first in the condition, because && would otherwise skip it and leave it
    // in the stream. If a definition existed but none was restored above, the one of the selected
    // name's suffix is taken; without such a suffix the field stays null.
    if (ReadFlag(in, "Name") && !n->definition && n->selected && n->selected->suffix)
        n->definition = n->selected->suffix->definition;
}

void WriteAssociationList(OutputBuffer& o, const AssociationList& a) { WriteOptList(o, a.associations); }
void ReadAssociationList(InputBuffer& in, AssociationList* a) {
    ReadOptList(in, "AssociationList", &a->associations);
}

void WriteEntityNameList(OutputBuffer& o, const EntityNameList& l) {
    // The list is optional but the code is always written, so the code's place does not depend on
    // there being designators.
    WriteOptList(o, l.designators);
    WriteNum(o, l.code);
}
void ReadEntityNameList(InputBuffer& in, EntityNameList* l) {
    ReadOptList(in, "EntityNameList", &l->designators);
    l->code = in.ReadByte();
}

void WriteTarget(OutputBuffer& o, const Target& t) {
    // A target is held as a name or as an aggregate, each with a flag; nothing here checks that
    // exactly one is set.
    OptW(o, t.name, WriteName);
    OptW(o, t.aggregate, WriteAggregate);
}
void ReadTarget(InputBuffer& in, Target* t) {
    OptR(in, "Target", &t->name, ReadName);
    OptR(in, "Target", &t->aggregate, ReadAggregate);
}

void WriteWaveform(OutputBuffer& o, const Waveform& w) {
    // The code follows the elements even when the list is missing, and is read back as a byte.
    WriteOptList(o, w.elements);
    WriteNum(o, w.code);
}
void ReadWaveform(InputBuffer& in, Waveform* w) {
    ReadOptList(in, "Waveform", &w->elements);
    w->code = in.ReadByte();
}

void WriteParameterSpecification(OutputBuffer& o, const ParameterSpecification& p) {
    // The range comes after the identifier and may be missing, in which case the record ends with
    // flag 0.
    WriteText(o, p.identifier);
    OptW(o, p.range, WriteDiscreteRange);
}
void ReadParameterSpecification(InputBuffer& in, ParameterSpecification* p) {
    ReadText(in, "ParameterSpecification", &p->identifier);
    OptR(in, "ParameterSpecification", &p->range, ReadDiscreteRange);
}

void WriteChoices(OutputBuffer& o, const Choices& c) { WriteOptList(o, c.choices); }
void ReadChoices(InputBuffer& in, Choices* c) { ReadOptList(in, "Choices", &c->choices); }

// ---- ranges ----

void WriteRangeImp(OutputBuffer& o, const RangeImp& r) {
    // The kind comes from the virtual-looking query on the object and not from a stored field, and
    // it decides the unchecked cast below, so GetTypeOfRange must agree with the real class. A
    // RangeImpInt with code 1 and bounds 0 and 7 is stored as 2 and then 1 0 7.
    int k = r.GetTypeOfRange();
    WriteNum(o, k);
    switch (k) {
        case 2: {
            auto& x = static_cast<const RangeImpInt&>(r);
            o << int32_t(r.code) << ' ' << x.left << ' ' << x.right << '\n';
            break;
        }
        case 5: {
            auto& x = static_cast<const RangeImpNatural&>(r);
            o << int32_t(r.code) << ' ' << x.left << ' ' << x.right << '\n';
            break;
        }
        case 6: {
            auto& x = static_cast<const RangeImpPositive&>(r);
            o << int32_t(r.code) << ' ' << x.left << ' ' << x.right << '\n';
            break;
        }
        case 3: {
            auto& x = static_cast<const RangeImpReal&>(r);
            // The bounds are written as bit patterns by WriteReal, which adds no separator, so the
            // blank between them is needed to keep the two numbers apart.
            o << int32_t(r.code) << ' ';
            WriteReal(o, x.left);
            o << ' ';
            WriteReal(o, x.right);
            o << '\n';
            break;
        }
        case 4: {
            auto& x = static_cast<const RangeImpDelayLength&>(r);
            o << int32_t(r.code) << ' ' << x.left << ' ' << x.right << '\n';
            break;
        }
        case 7: {
            auto& x = static_cast<const RangeImpTime&>(r);
            o << int32_t(r.code) << ' ' << x.left << ' ' << x.right << '\n';
            break;
        }
        // A RangeV writes its own code as the first item of its record, so the code is not written
        // here as well.
        case 1: WriteRangeV(o, static_cast<const RangeV&>(r)); break;
        default: UST_MSG(kFatal, 122);
    }
}

namespace {
template <typename T>
std::unique_ptr<RangeImp> ReadBounds32(InputBuffer& in) {
    // Serves the kinds with 32-bit bounds, which are 2, 5 and 6. T must derive from RangeImp and
    // offer left and right; the three reads stay separate statements to keep the stream order.
    auto r = std::make_unique<T>();
    r->code = in.ReadByte();
    r->left = in.ReadInt32();
    r->right = in.ReadInt32();
    return r;
}
template <typename T>
std::unique_ptr<RangeImp> ReadBounds64(InputBuffer& in) {
    // The same layout for kinds 4 and 7, whose bounds need 64 bits. Using the 32-bit reader for
    // them could not hold larger values.
    auto r = std::make_unique<T>();
    r->code = in.ReadByte();
    r->left = in.ReadInt64();
    r->right = in.ReadInt64();
    return r;
}
}  // namespace

std::unique_ptr<RangeImp> ReadRangeImp(InputBuffer& in) {
    uint8_t k = in.ReadByte();
    // The numbers must match those of GetTypeOfRange, as WriteRangeImp stores that result. A kind
    // with wider bounds has to go through ReadBounds64.
    switch (k) {
        case 2: return ReadBounds32<RangeImpInt>(in);
        case 5: return ReadBounds32<RangeImpNatural>(in);
        case 6: return ReadBounds32<RangeImpPositive>(in);
        case 3: {
            auto r = std::make_unique<RangeImpReal>();
            r->code = in.ReadByte();
            r->left = ReadReal(in);
            r->right = ReadReal(in);
            return r;
        }
        case 4: return ReadBounds64<RangeImpDelayLength>(in);
        case 7: return ReadBounds64<RangeImpTime>(in);
        case 1: {
            auto r = std::make_unique<RangeV>();
            ReadRangeV(in, r.get());
            return r;
        }
        // The message throws, so the return is not reached and no caller gets a null range from
        // here.
        default: UST_MSG(kFatal, 122); return nullptr;
    }
}

void WriteRangeV(OutputBuffer& o, const RangeV& r) {
    WriteNum(o, r.code);
    // Bounds can be stored as values, as expressions and through an attribute; all five parts have
    // their own flags, and the type follows last as a path.
    OptW(o, r.first, WriteValue);
    OptW(o, r.second, WriteValue);
    OptW(o, r.firstExpr, WriteSimpleExpression);
    OptW(o, r.secondExpr, WriteSimpleExpression);
    OptW(o, r.attribute, WriteAttributeName);
    WriteTypePath(o, r.type);
}
void ReadRangeV(InputBuffer& in, RangeV* r) {
    r->code = in.ReadByte();
    if (ReadFlag(in, "RangeV")) {
        // The flag is read by hand because Value is constructed with arguments here. Both are
        // placeholders that ReadValue replaces according to the stored kind.
        r->first = std::make_unique<Value>(1, 0.0);
        ReadValue(in, r->first.get());
    }
    if (ReadFlag(in, "RangeV")) {
        r->second = std::make_unique<Value>(1, 0.0);
        ReadValue(in, r->second.get());
    }
    OptR(in, "RangeV", &r->firstExpr, ReadSimpleExpression);
    OptR(in, "RangeV", &r->secondExpr, ReadSimpleExpression);
    OptR(in, "RangeV", &r->attribute, ReadAttributeName);
    // The type path is read here step by step, where ReadSliceName uses ReadTypePath, because a
    // declaration found without a type yet needs special treatment. A path that leads to no
    // definition leaves the type unset.
    if (!ReadFlag(in, "RangeV")) return;
    PathToDef p;
    ReadPathToDef(in, &p);
    Definicja* d = UNITSTORE_vlb_GetDefinitionOfPath(&p);
    if (!d) return;
    // Once the type exists the range borrows it, and the type's owner is set to the declaration it
    // was found through. If it does not exist yet, the state keeps a plain pointer to this range,
    // so the range must stay alive at the same address until the type is filled in. Moving the
    // unique_ptr that holds it does no harm.
    if (Type* t = d->getType()) {
        r->type = t;
        t->owner = d;
    } else {
        // The declaration is being read now: it gives the range its type.
        St().stream.waitingRange = r;
    }
}

void WriteRange(OutputBuffer& o, const Range& r) {
    OptW(o, r.attribute, WriteAttributeName);
    // One flag covers both bounds and the code between them, so they are stored together or not at
    // all; the reader then creates both bounds without further flags.
    bool both = r.left && r.right;
    WriteFlag(o, both);
    if (both) {
        WriteSimpleExpression(o, *r.left);
        WriteNum(o, r.code);
        WriteSimpleExpression(o, *r.right);
    }
}
void ReadRange(InputBuffer& in, Range* r) {
    OptR(in, "Range", &r->attribute, ReadAttributeName);
    if (!ReadFlag(in, "Range")) return;
    r->left = std::make_unique<SimpleExpression>();
    ReadSimpleExpression(in, r->left.get());
    // The code lies between the bounds in the stream, so it has to be read after the left one and
    // before the right one.
    r->code = in.ReadByte();
    r->right = std::make_unique<SimpleExpression>();
    ReadSimpleExpression(in, r->right.get());
}

void WriteRangeList(OutputBuffer& o, const RangeList& r) {
    // Each node writes its own range and then the rest of the chain. Two nodes give 1, range, 1,
    // 1, range, 0, where the middle pair is the link followed by the second node's own flag.
    WriteFlag(o, r.range != nullptr);
    if (r.range) WriteRangeImp(o, *r.range);
    OptW(o, r.next, WriteRangeList);
}
void ReadRangeList(InputBuffer& in, RangeList* r) {
    // A node without a range stays in the chain with a null range, so the number of nodes is
    // preserved, unlike null elements of a production list.
    if (ReadFlag(in, "RangeList")) r->range = ReadRangeImp(in);
    OptR(in, "RangeList", &r->next, ReadRangeList);
}

}  // namespace ust
