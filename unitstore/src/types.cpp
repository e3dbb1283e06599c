// Type records of the library stream, and the binding of access types to
// the types they designate while both are being read.
#include "messages.h"
#include "state.h"
#include "stream.h"
#include "unitstore/unitstore.h"

namespace ust {

// The result can still be of kind 9: when an incomplete type has no full type set, or when 64
// steps did not leave a loop. Null gives null.
Type* FullType(Type* t) {
    // An incomplete type stands for its full type; a chain that loops ends.
    for (int guard = 0; t && t->kind == 9 && guard < 64; ++guard) {
        Type* f = static_cast<TypNiekompletny*>(t)->full;
        if (!f) break;
        t = f;
    }
    return t;
}

namespace {

// The name goes to ReadFlag, so that a bad presence flag is reported against the type's class.
// Numbers outside 1 to 8 share the name of the incomplete type.
const char* ClassName(int kind) {
    switch (kind) {
        case 1: return "TypWyliczeniowy";
        case 2: return "TypCalkowity";
        case 3: return "TypRzeczywisty";
        case 4: return "TypFizykalny";
        case 5: return "TypTablicowy";
        case 6: return "TypRekordowy";
        case 7: return "TypWskaznikowy";
        case 8: return "TypPlikowy";
        default: return "TypNiekompletny";
    }
}

void WriteOptRange(OutputBuffer& o, const std::unique_ptr<RangeImp>& r) {
    WriteFlag(o, r != nullptr);
    if (r) WriteRangeImp(o, *r);
}
// ReadRangeImp creates its own object, so the OptR template, which fills one it has made itself,
// does not fit here. An absent range leaves the pointer as it was.
void ReadOptRange(InputBuffer& in, const char* cls, std::unique_ptr<RangeImp>* r) {
    if (ReadFlag(in, cls)) *r = ReadRangeImp(in);
}

// The flag after an element tells whether another follows; the caller writes the one before the
// first. Identifiers a and b numbered 0 and 1 give 1, a, 0, 1 and then 1, b, 1, 0.
void WriteElements(OutputBuffer& o, const ElementList& e) {
    WriteNum(o, e.literalKind);
    if (e.literalKind == 1)
        o << e.identifier << '\n';
    else
        WriteNum(o, e.character);
    WriteNum(o, e.number);
    WriteFlag(o, e.next != nullptr);
    if (e.next) WriteElements(o, *e.next);
}

// Iterative: a long literal list must not deepen the stack.
void ReadElements(InputBuffer& in, TypWyliczeniowy* t) {
    // Points to the slot the next element goes into: first the type's own list head, then the last
    // element's next. This keeps the stream's order without searching for the end.
    std::unique_ptr<ElementList>* at = &t->literals;
    do {
        auto e = std::make_unique<ElementList>();
        e->literalKind = in.ReadByte();
        if (e->literalKind == 1) {
            e->identifier = in.ReadName();
            // One identifier among the literals is enough to clear the mark for the whole type;
            // character literals leave it alone.
            t->characterLiteralsOnly = 0;
        } else {
            e->character = in.ReadByte();
        }
        e->number = in.ReadInt16();
        *at = std::move(e);
        // Must follow the move above, since the slot's element exists only from then on.
        at = &(*at)->next;
    } while (ReadFlag(in, "ElementList"));
}

// The second name comes after the whole rest of the chain, so second names appear in reverse.
// Units A and B give A's value and name, 1, B's value and name, 0, B's second name, A's second
// name.
void WriteUnits(OutputBuffer& o, const UnitList& u) {
    o << u.value << '\n';
    WriteText(o, u.name);
    WriteFlag(o, u.next != nullptr);
    if (u.next) WriteUnits(o, *u.next);
    WriteText(o, u.secondName);
}
// Recursion matches the nesting: a unit's second name can be read only once all units after it are
// complete.
void ReadUnits(InputBuffer& in, UnitList* u, int depth) {
    u->value = in.ReadInt64();
    ReadText(in, "UnitList", &u->name);
    if (ReadFlag(in, "UnitList")) {
        // Bounds the recursion against a stream whose flags never end. The first unit has depth 0,
        // so the error comes when a unit at depth 10001 announces another.
        if (depth > 10000) UST_MSG(kFatal, 102, "UnitList");
        u->next = std::make_unique<UnitList>();
        ReadUnits(in, u->next.get(), depth + 1);
    }
    ReadText(in, "UnitList", &u->secondName);
}

}  // namespace

// The order of fields here and in ReadTypeRecord must stay the same, kind by kind; a change to one
// needs the matching change to the other.
void WriteTypeRecord(OutputBuffer& o, Type* t) {
    WriteNum(o, t->kind);
    // The 5 is the kind of the owning definition, not the array type's kind. A type that is its
    // own base gets flag 0, which the reader turns back into a base pointing to itself.
    bool subtype = t->owner && t->owner->kind == 5 && t->base && t->base != t;
    WriteFlag(o, subtype);
    if (subtype) {
        Type* b = FullType(t->base);
        // A base without an owner still gets an empty path, because the flag already written
        // promises one.
        WritePathToDef(o, b->owner ? b->owner->path : PathToDef{});
    }
    switch (t->kind) {
        case 1: {
            auto* e = static_cast<TypWyliczeniowy*>(t);
            WriteOptRange(o, e->range);
            WriteFlag(o, e->literals != nullptr);
            if (e->literals) WriteElements(o, *e->literals);
            break;
        }
        case 2: WriteOptRange(o, static_cast<TypCalkowity*>(t)->range); break;
        case 3: WriteOptRange(o, static_cast<TypRzeczywisty*>(t)->range); break;
        case 4: {
            auto* p = static_cast<TypFizykalny*>(t);
            WriteOptRange(o, p->range);
            WriteText(o, p->name);
            WriteFlag(o, p->units != nullptr);
            if (p->units) WriteUnits(o, *p->units);
            break;
        }
        case 5: {
            auto* a = static_cast<TypTablicowy*>(t);
            WriteFlag(o, a->indexes != nullptr);
            if (a->indexes) WriteRangeList(o, *a->indexes);
            WriteTypePath(o, a->element);
            WriteNum(o, a->code);
            break;
        }
        case 6:
            // Each element is announced by a 1 and the list ends with a 0, so an empty record type
            // is just the 0.
            for (const auto& e : static_cast<TypRekordowy*>(t)->elements) {
                o << "1\n";
                // This flag belongs to the name, which the reader takes as an optional text.
                WriteFlag(o, true);
                o << e.name << '\n';
                // Holds the place of the element number, which the reader reads and drops.
                WriteNum(o, 0);
                WriteTypePath(o, e.type);
            }
            o << "0\n";
            break;
        case 7: WriteTypePath(o, static_cast<TypWskaznikowy*>(t)->designated); break;
        case 8: {
            auto* f = static_cast<TypPlikowy*>(t);
            WriteTypePath(o, f->valueType);
            WriteDefRef(o, f->definition);
            break;
        }
        default: WriteTypePath(o, static_cast<TypNiekompletny*>(t)->full); break;
    }
    o << t->number1 << ' ' << t->number2 << '\n';
}

// The type object is created before its fields are read, because paths inside the record can lead
// to definitions that need its address. The caller owns the result; the context keeps plain
// pointers to it meanwhile.
std::unique_ptr<Type> ReadTypeRecord(InputBuffer& in) {
    StreamContext& sc = St().stream;
    int32_t kind = in.ReadInt32();
    std::unique_ptr<Type> t;
    switch (kind) {
        case 1: t = std::make_unique<TypWyliczeniowy>(); break;
        case 2: t = std::make_unique<TypCalkowity>(); break;
        case 3: t = std::make_unique<TypRzeczywisty>(); break;
        case 4: t = std::make_unique<TypFizykalny>(); break;
        case 5: t = std::make_unique<TypTablicowy>(5); break;
        case 6: t = std::make_unique<TypRekordowy>(); break;
        case 7: t = std::make_unique<TypWskaznikowy>(); break;
        case 8: t = std::make_unique<TypPlikowy>(); break;
        default: t = std::make_unique<TypNiekompletny>(); break;
    }
    const char* cls = ClassName(t->kind);
    if (t->kind != 7) {
        // Set by an access type further out that is reading its designated type. Registering and
        // disarming come before the fields, so that types nested in this one do not take the
        // binding instead.
        if (sc.armed) {
            AddPendingType(sc.pendingDefinition, t.get());
            sc.armed = false;
            sc.pendingDefinition = nullptr;
        }
    } else if (sc.accessDefinition) {
        // References back to the declaration met inside the record resolve to
        // the new access type.
        sc.accessDefinition->setType(t.get());
    }
    if (ReadFlag(in, cls)) {
        PathToDef p;
        ReadPathToDef(in, &p);
        Definicja* d = UNITSTORE_vlb_GetDefinitionOfPath(&p);
        // A path that finds no definition leaves the base null, not pointing to the type itself.
        t->base = d ? d->getType() : nullptr;
        if (t->base) t->base->owner = d;
    } else {
        t->base = t.get();
    }
    switch (t->kind) {
        case 1: {
            auto* e = static_cast<TypWyliczeniowy*>(t.get());
            ReadOptRange(in, cls, &e->range);
            if (ReadFlag(in, cls)) ReadElements(in, e);
            break;
        }
        case 2: ReadOptRange(in, cls, &static_cast<TypCalkowity*>(t.get())->range); break;
        case 3: ReadOptRange(in, cls, &static_cast<TypRzeczywisty*>(t.get())->range); break;
        case 4: {
            auto* p = static_cast<TypFizykalny*>(t.get());
            ReadOptRange(in, cls, &p->range);
            ReadText(in, cls, &p->name);
            if (ReadFlag(in, cls)) {
                p->units = std::make_unique<UnitList>();
                ReadUnits(in, p->units.get(), 0);
            }
            break;
        }
        case 5: {
            auto* a = static_cast<TypTablicowy*>(t.get());
            if (ReadFlag(in, cls)) {
                a->indexes = std::make_unique<RangeList>();
                ReadRangeList(in, a->indexes.get());
            }
            a->element = ReadTypePath(in, cls);
            a->code = in.ReadByte();
            break;
        }
        case 6: {
            auto* r = static_cast<TypRekordowy*>(t.get());
            while (ReadFlag(in, cls)) {
                std::optional<std::string> n;
                ReadText(in, "RecordTypeList", &n);
                in.ReadInt16();  // the element's number is not kept
                Type* et = ReadTypePath(in, "RecordTypeList");
                // An element without a name is kept under an empty one, so that the elements keep
                // their positions.
                r->addElement(n.value_or(""), et);
            }
            break;
        }
        case 7: {
            auto* a = static_cast<TypWskaznikowy*>(t.get());
            sc.accessType = a;
            bool present = ReadFlag(in, cls);
            if (present) {
                // Arming must precede the path lookup: a type record read during it then registers
                // itself for the waiting definition, and ResolvePendingType later hands it over.
                if (sc.pendingDefinition) sc.armed = true;
                PathToDef p;
                ReadPathToDef(in, &p);
                Definicja* d = UNITSTORE_vlb_GetDefinitionOfPath(&p);
                a->designated = d ? d->getType() : nullptr;
                if (a->designated) a->designated->owner = d;
                // A designated type loaded before binds nothing.
                sc.armed = false;
                sc.pendingDefinition = nullptr;
            }
            // Cleared even when no designated type was present, so that the next type record does
            // not see this access type.
            sc.accessType = nullptr;
            sc.accessDefinition = nullptr;
            break;
        }
        case 8: {
            auto* f = static_cast<TypPlikowy*>(t.get());
            f->valueType = ReadTypePath(in, cls);
            f->definition = ReadDefRef(in, cls);
            break;
        }
        default: static_cast<TypNiekompletny*>(t.get())->full = ReadTypePath(in, cls); break;
    }
    t->number1 = in.ReadInt32();
    t->number2 = in.ReadInt32();
    return t;
}

// The first type registered for a definition stays; a later one is refused with false. The list
// holds plain pointers, so the type must live until it is resolved.
bool AddPendingType(Definicja* d, Type* t) {
    auto& list = St().stream.pendingTypes;
    if (!list) list = std::make_unique<std::list<std::pair<Definicja*, Type*>>>();
    for (auto& p : *list)
        if (p.first == d) return false;
    list->emplace_back(d, t);
    return true;
}

// Gives the definition its waiting type and forgets the entry, so a second call for it returns
// false. Without an entry the definition is left untouched.
bool ResolvePendingType(Definicja* d) {
    auto& list = St().stream.pendingTypes;
    if (!list) return false;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (it->first != d) continue;
        d->setType(it->second);
        list->erase(it);
        // The iterator is dead after the erase, so the loop must be left here and not continued.
        if (list->empty()) list.reset();
        return true;
    }
    return false;
}

}  // namespace ust
