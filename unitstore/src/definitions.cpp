// Definition records of the library stream: the common header and paths,
// declarations, subprograms, components, design units, statements, and the
// tree and nested forms.
#include <platform/text.h>

#include <cstring>

#include "mapfile.h"
#include "messages.h"
#include "state.h"
#include "stream.h"
#include "unitstore/unitstore.h"

namespace ust {

namespace {

// The library a path's "~" stands for.
const std::string* CurrentLibraryName() {
    // In architecture mode the answer comes from the architecture's owner, otherwise from the
    // current unit. Null means there is no library to abbreviate, and the writer then spells the
    // name out.
    StreamContext& sc = Ctx();
    if (sc.architectureMode && sc.architecture && sc.architecture->owner) return &sc.architecture->owner->LibraryName();
    if (!sc.architectureMode && sc.currentUnit) return &sc.currentUnit->LibraryName();
    return nullptr;
}

// Kinds that share one class of the front end's model answer the same.
int HeaderClassOf(int kind) {
    // An object made for kind 2 may therefore carry kind 64, since both are read as a D_Variable,
    // and kinds 13 to 16 answer as 12. A kind that shares no class stands for itself.
    switch (kind) {
        case 64: return 2;
        case 67: return 3;
        case 5: return 4;
        case 11: return 6;
        case 32: return 9;
        case 31: return 10;
        case 13: case 14: case 15: case 16: return 12;
        default: return kind;
    }
}

}  // namespace

// These kinds carry a name in the nested form and take one from the object index. HasRecord builds
// on this list, so a kind added here is also accepted by the readers and needs its case in
// WriteRecord and ReadRecord.
bool IsNamedKind(int k) {
    return (k >= 1 && k <= 11) || k == 18 || k == 19 || (k >= 21 && k <= 27) || k == 29 || k == 30 || k == 31 ||
           k == 32 || k == 61 || k == 63 || k == 64 || k == 67;
}
// Statements have no name of their own, just a label that opens their fields. The numbers 44, 50
// and 52 are gaps and have no record.
bool IsStatementKind(int k) {
    return (k >= 33 && k <= 43) || (k >= 45 && k <= 49) || k == 51 || (k >= 53 && k <= 56);
}

// ---- paths and references -----------------------------------------------------------

void WritePathToDef(OutputBuffer& o, const PathToDef& p) {
    // Writes one line with the unit kind, library, unit, object number and table index. The
    // library or unit being written is shortened to "~": object 7 with table index 3 in the
    // current unit ends in "~ ~ 7 3". In architecture mode the unit is shortened only for a path
    // into the architecture itself.
    StreamContext& sc = Ctx();
    const std::string* lib = CurrentLibraryName();
    bool sameLib = lib && plat::EqualNoCase(*lib, p.library);
    bool sameUnit = sc.architectureMode
                        ? (p.unitKind == kArchitecture && sc.architecture && plat::EqualNoCase(p.unit, sc.architecture->name))
                        : (sc.currentUnit && plat::EqualNoCase(p.unit, sc.currentUnit->name));
    o << int32_t(p.unitKind) << ' ' << (sameLib ? std::string("~") : p.library) << ' '
      << (sameUnit ? std::string("~") : p.unit) << ' ' << p.number << ' ' << p.tableIndex << '\n';
}

// Turns the abbreviations back into names. The library is settled before the unit, since finding
// the unit needs it. A library or unit that cannot be found is a fatal error, so a path that comes
// back has both names filled in.
void ReadPathToDef(InputBuffer& in, PathToDef* p) {
    StreamContext& sc = Ctx();
    p->unitKind = in.ReadByte();
    std::string lib = in.ReadToken();
    if (!lib.empty() && lib[0] == '~') {
        // The current unit is asked first, also in architecture mode.
        if (sc.currentUnit)
            p->library = sc.currentUnit->LibraryName();
        else if (sc.architectureMode && sc.architecture && sc.architecture->owner)
            p->library = sc.architecture->owner->LibraryName();
        else
            UST_MSG(kFatal, 100, lib.c_str());
    } else {
        LibraryEntry* e = Config() ? Config()->FindLibrary(lib) : nullptr;
        if (!e) UST_MSG(kFatal, 100, lib.c_str());
        // The configured spelling replaces the one in the stream, which may differ in case; the
        // same is done for the unit below.
        p->library = e->name;
    }
    std::string unit = in.ReadToken();
    if (unit == "~") {
        if (sc.architectureMode && p->unitKind == kArchitecture && sc.architecture)
            p->unit = sc.architecture->name;
        else if (sc.currentUnit && sc.currentUnit->kind == p->unitKind)
            p->unit = sc.currentUnit->name;
        else
            UST_MSG(kFatal, 101, unit.c_str());
    } else if (p->unitKind == kArchitecture && sc.architectureMode && sc.architecture &&
               plat::EqualNoCase(unit, sc.architecture->name)) {
        // The architecture being read is recognised by name and needs no search of the library's
        // units.
        p->unit = sc.architecture->name;
    } else {
        LibraryEntry* e = Config()->FindLibrary(p->library);
        UnitRecord* u = nullptr;
        // Units of kind kNotVhdl are searched among all units of the library, others by their
        // exact kind.
        if (e) u = p->unitKind == kNotVhdl ? e->FindAnyUnit(unit, kAnyKind) : e->FindUnit(unit, p->unitKind);
        if (!u) UST_MSG(kFatal, 35, unit.c_str(), p->library.c_str());
        p->unit = u->name;
    }
    p->number = in.ReadInt32();
    p->tableIndex = in.ReadInt32();
}

// Writes the path of the type's owner and then its base. A type without an owner cannot be named
// by a path and is written as absent. A "1" for the base means that it is the type itself or
// cannot be referred to; a "0" is followed by the base owner's path.
void WriteTypeReference(OutputBuffer& o, Type* t) {
    t = FullType(t);
    if (!t || !t->owner) {
        o << "0\n";
        return;
    }
    o << "1\n";
    WritePathToDef(o, t->owner->path);
    Type* b = FullType(t->base);
    if (!b || b == t || !b->owner) {
        o << "1\n";
    } else {
        o << "0\n";
        WritePathToDef(o, b->owner->path);
    }
}

// Reads what WriteTypeReference wrote. Each part is consumed even when the first path resolved to
// nothing, so the next field still starts at the right token.
Type* ReadTypeReference(InputBuffer& in, const char* cls) {
    if (!ReadFlag(in, cls)) return nullptr;
    PathToDef p;
    ReadPathToDef(in, &p);
    Definicja* d = UNITSTORE_vlb_GetDefinitionOfPath(&p);
    Type* t = d ? d->getType() : nullptr;
    // The path led to this definition, so it is made the type's owner, which a later
    // WriteTypeReference needs to write the type again.
    if (t) t->owner = d;
    if (ReadFlag(in, cls)) {
        // The writer puts the same flag for a missing base, so a type that had none comes back as
        // its own base.
        if (t) t->base = t;
    } else {
        PathToDef bp;
        ReadPathToDef(in, &bp);
        Definicja* bd = UNITSTORE_vlb_GetDefinitionOfPath(&bp);
        // A reference that resolved to nothing leaves the field empty.
        if (t && bd && bd->getType()) t->base = bd->getType();
    }
    return t;
}

// The short form of a type reference: the owner's path without the base. Its reader leaves the
// type's base as it is.
void WriteTypePath(OutputBuffer& o, Type* t) {
    t = FullType(t);
    bool present = t && t->owner;
    WriteFlag(o, present);
    if (present) WritePathToDef(o, t->owner->path);
}

Type* ReadTypePath(InputBuffer& in, const char* cls) {
    if (!ReadFlag(in, cls)) return nullptr;
    PathToDef p;
    ReadPathToDef(in, &p);
    Definicja* d = UNITSTORE_vlb_GetDefinitionOfPath(&p);
    Type* t = d ? d->getType() : nullptr;
    if (t) t->owner = d;
    return t;
}

void WriteDefRef(OutputBuffer& o, Definicja* d) {
    WriteFlag(o, d != nullptr);
    if (d) WritePathToDef(o, d->path);
}

// Null may mean that the writer had no definition or that the path led to none.
Definicja* ReadDefRef(InputBuffer& in, const char* cls) {
    if (!ReadFlag(in, cls)) return nullptr;
    PathToDef p;
    ReadPathToDef(in, &p);
    return UNITSTORE_vlb_GetDefinitionOfPath(&p);
}

// ---- the common header --------------------------------------------------------------

void WriteDefinitionHeader(OutputBuffer& o, Definicja* d) {
    // Writes the part common to all records. On the way it registers the object in the unit's map
    // or raises the highest architecture number, depending on the mode.
    StreamContext& sc = Ctx();
    bool designUnit = d->kind >= 12 && d->kind <= 16;
    // The map must be told before the first byte goes out, since o.Tell() is then the offset at
    // which this record starts. The visibility was set by WriteNodeDef just before.
    if (!designUnit && !sc.architectureMode && sc.currentUnit && sc.currentUnit->map)
        sc.currentUnit->map->WriteObjectIntoMap(d, o.Tell(), sc.visible);
    if (sc.architectureMode && d->path.unitKind == kArchitecture && d->path.number > sc.highestArch)
        sc.highestArch = d->path.number;
    // A design unit whose path has no unit kind yet is judged by its own kind.
    uint8_t homeKind = designUnit && d->path.unitKind == 0 ? d->kind : d->path.unitKind;
    // Bit 0 is cleared for objects of a package and set for all others: 0x103 goes out as 0x102
    // from a package. The definition's own flags do not change.
    uint16_t flags = homeKind == kPackage ? uint16_t(d->flags & ~1u) : uint16_t(d->flags | 1u);
    WriteNum(o, flags);
    WriteNum(o, d->kind);
    // A design unit has no path to an object; its number, padded to eight digits, closes the
    // header.
    if (designUnit) {
        o << DefNumberText(static_cast<uint32_t>(d->objectValue)) << '\n';
        return;
    }
    WritePathToDef(o, d->path);
    // Objects of an architecture carry their value and work index themselves, because the reader
    // finds no index entry for them. For the rest the table index stands where the reader expects
    // the work index.
    if (d->path.unitKind == kArchitecture) {
        WriteNum(o, d->objectValue);
        WriteNum(o, d->workIndex);
    } else {
        WriteNum(o, d->path.tableIndex);
    }
}

// Reads the common header and ties the definition to its index entry and the cache. It returns
// true when another object for the same path is cached already; the caller must then still read
// the fields to move past them. In the other cases it returns false.
bool ReadDefinitionHeader(InputBuffer& in, Definicja* d) {
    StreamContext& sc = Ctx();
    d->flags = static_cast<uint16_t>(in.ReadInt32() | 0x2);
    // The record's kind repeats the one its object was made for; another
    // class's kind in a damaged stream would have its fields read into the
    // wrong object.
    uint8_t kind = in.ReadByte();
    if (HeaderClassOf(kind) != HeaderClassOf(d->kind)) UST_MSG(kFatal, 123, "ReadDefinitionHeader");
    d->kind = kind;
    if (d->kind >= 12 && d->kind <= 16) {
        d->objectValue = in.ReadInt32();
        return false;
    }
    ReadPathToDef(in, &d->path);
    if (d->path.unitKind == kArchitecture) d->objectValue = in.ReadInt32();
    d->workIndex = in.ReadInt32();
    // The number has to be read in each case, but it is kept for architecture objects, and for
    // entity objects while the table index flag is set. Elsewhere it becomes -1.
    if (!(d->path.unitKind == kArchitecture || (d->path.unitKind == kEntity && St().tableIndexFlag))) d->workIndex = -1;
    // While an architecture is being read its objects are not looked up in the index;
    // ReadDefinition files them in the architecture record instead.
    if (sc.architectureMode && d->path.unitKind == kArchitecture) return false;
    ObjectEntry* e = Config()->FindObjectByPath(d->path);
    if (!e) {
        // An object missing from the index is reported, but reading goes on with a definition that
        // is not cached.
        UST_MSG(kError, 119, d->path.unit.c_str());
        return false;
    }
    SetDefinitionName(d, e);
    // Outside architecture objects the value is not in the stream and comes from the index entry.
    d->objectValue = e->objectValue;
    if (e->cache && e->cache->definition) {
        // The cached object keeps everything else it has; the work index of the latest reading
        // replaces its own.
        e->cache->definition->workIndex = d->workIndex;
        return true;
    }
    // Once the node is in the cache, the cache holds the definition and the reader's pointer must
    // let go of it, which Adopt and ReadOwnedRecord see to. If the cache refuses the node, the
    // definition remains the caller's.
    auto* node = new CacheNode;
    node->definition = d;
    node->entry = e;
    if (!Config()->AddToCache(node)) {
        delete node;
        return false;
    }
    e->cache = node;
    // The unit's table is filled during a full load only, not when one object is fetched alone.
    if (sc.defTab && !sc.singleLoad) sc.defTab->addDefIntoLib(d->path.number, d);
    return false;
}

// Gives named kinds the name of their index entry. Statements and kinds 60 and 62 have none and
// succeed unchanged; any other kind is fatal.
bool SetDefinitionName(Definicja* d, ObjectEntry* e) {
    if (IsNamedKind(d->kind)) {
        d->name = e->name;
        return true;
    }
    if (IsStatementKind(d->kind) || d->kind == 60 || d->kind == 62) return true;
    UST_MSG(kFatal, 123, "SetDefinitionName");
    return false;
}

namespace {

// The header-only rule, writer's side: true when only the header goes out.
bool HeaderOnlyWrite(Definicja* d) { return Ctx().architectureMode && (d->flags & 0x100); }

// Reader's side: true when the record is its header alone.
bool HeaderOnlyRead(Definicja* d) {
    StreamContext& sc = Ctx();
    if (!sc.architectureMode || d->path.unitKind != kArchitecture) return false;
    // WriteDefinition marks a definition with 0x100 after its first full record, so later ones in
    // the same structure are headers alone. The reader sees the same thing from the other side: a
    // number the record holds as read has no fields following.
    if (sc.architecture && sc.architecture->HoldsRead(d->path.number)) return true;
    // Marks the object as having its fields read now. ReadDefinition carries the mark over to the
    // object already held, if there is one.
    d->flags |= 0x40;
    return false;
}

// Records of every kind but the design unit: header, header-only rule, fields.
template <typename W>
void Record(OutputBuffer& o, Definicja* d, W fields) {
    // The header goes out in full mode and in header-only mode alike, because the reader needs the
    // path to know which definition is meant.
    WriteDefinitionHeader(o, d);
    if (HeaderOnlyWrite(d)) return;
    fields();
}

void WriteLabel(OutputBuffer& o, D_Statement* s) { WriteText(o, s->label); }

// The trailing value follows the whole rest of the list. For A followed by B the order is A's
// condition and value16, a "1", B's condition and value16, a "0", B's value32, then A's value32.
void WriteCondList(OutputBuffer& o, const ConditionList& c) {
    WriteOptExpression(o, c.condition);
    WriteNum(o, c.value16);
    WriteFlag(o, c.next != nullptr);
    if (c.next) WriteCondList(o, *c.next);
    WriteNum(o, c.value32);
}
// Recursive because each node's last value comes after its successors, unlike ReadChoiceList. The
// depth check bounds the recursion on a damaged stream.
void ReadCondList(InputBuffer& in, ConditionList* c, int depth) {
    ReadOptExpression(in, "ConditionList", &c->condition);
    c->value16 = in.ReadInt16();
    if (ReadFlag(in, "ConditionList")) {
        if (depth > 10000) UST_MSG(kFatal, 102, "ConditionList");
        c->next = std::make_unique<ConditionList>();
        ReadCondList(in, c->next.get(), depth + 1);
    }
    c->value32 = in.ReadInt32();
}
void WriteChoiceList(OutputBuffer& o, const ChoiceList& c) {
    WriteFlag(o, c.choices != nullptr);
    if (c.choices) WriteChoices(o, *c.choices);
    WriteNum(o, c.value16);
    WriteFlag(o, c.next != nullptr);
    if (c.next) WriteChoiceList(o, *c.next);
}
void ReadChoiceList(InputBuffer& in, ChoiceList* c) {
    // Iterative: each node's next comes last.
    for (;;) {
        // A node without choices still has its value and its next flag.
        if (ReadFlag(in, "ChoiceList")) {
            c->choices = std::make_unique<Choices>();
            ReadChoices(in, c->choices.get());
        }
        c->value16 = in.ReadInt16();
        if (!ReadFlag(in, "ChoiceList")) return;
        c->next = std::make_unique<ChoiceList>();
        c = c->next.get();
    }
}

void WriteTypeWord(OutputBuffer& o, D_InterfaceConstant* c);
void ReadTypeWord(InputBuffer& in, D_InterfaceConstant* c);
void WriteSubprogramChildren(OutputBuffer& o, NodeDef* node);

// Writes the fields that procedures and functions share. A mask says which optional parts follow,
// in the order path, parameters, text: a related definition and a text give 1 + 8 = 9.
void WriteProcedureBody(OutputBuffer& o, D_Procedure* p) {
    WriteNum(o, p->valueA);
    // Parameters go into the record in architecture mode alone, for subprograms with flag 0x8 that
    // have some. Elsewhere the mask bit stays clear.
    bool params = Ctx().architectureMode && (p->flags & 0x8) && !p->parameters.empty();
    int32_t desc = (p->related ? 1 : 0) | (p->mark ? 2 : 0) | (params ? 4 : 0) | (p->text ? 8 : 0);
    WriteNum(o, desc);
    if (p->related) WritePathToDef(o, p->related->path);
    if (params) {
        for (Definicja* d : p->parameters) {
            o << "1\n";
            WriteDefinition(o, d);
        }
        o << "0\n";
    }
    // Goes out as a whole line since it may contain blanks; the reader takes it back with
    // ReadLineText.
    if (p->text) o << *p->text << '\n';
    WriteNum(o, p->valueB);
    WriteNum(o, p->valueC);
    WriteNum(o, p->valueD);
    WriteNum(o, p->valueE);
    WriteNum(o, p->valueF);
}

// Takes the optional parts in the writer's order, guided by the mask.
void ReadProcedureBody(InputBuffer& in, D_Procedure* p) {
    StreamContext& sc = Ctx();
    p->valueA = in.ReadInt32();
    int32_t desc = in.ReadInt32();
    // The mark has no data of its own in the stream; its bit is all there is.
    if (desc & 2) p->mark = 1;
    if (desc & 1) {
        PathToDef rp;
        ReadPathToDef(in, &rp);
        p->related = UNITSTORE_vlb_GetDefinitionOfPath(&rp);
    }
    // On a full load the subprogram is joined to its place in the unit's table by number; an
    // object fetched alone leaves the node unset.
    if (!sc.singleLoad && sc.defTab) p->tableNode = sc.defTab->getAdress(p->path.number);
    if (desc & 4) {
        while (ReadFlag(in, "D_Procedure")) {
            std::string n;
            Definicja* d = ReadDefinition(in, &n);
            if (d) p->parameters.push_back(d);
        }
    }
    // ReadToken has taken the line end after the previous token, so this starts at the text's
    // first character.
    if (desc & 8) p->text = in.ReadLineText();
    // The reader narrows these fields: valueB to 16 bits, valueC and valueD to a byte each.
    p->valueB = in.ReadInt16();
    p->valueC = in.ReadByte();
    p->valueD = in.ReadByte();
    p->valueE = in.ReadInt32();
    p->valueF = in.ReadInt32();
}

// Writes the members of a component declared in an architecture, each after a "1", with a "0" at
// the end. Members come from the unit's table if the component has a node there.
void WriteComponentInterface(OutputBuffer& o, D_Component* c) {
    if (c->tableNode) {
        for (NodeDef* n = c->tableNode->child; n; n = n->sibling) {
            Definicja* x = n->definition;
            if (!x) continue;
            bool sub = x->kind == 9 || x->kind == 10;
            // A subprogram without flag 0x40 is left out together with its children.
            if (sub && !(x->flags & 0x40)) continue;
            o << "1\n";
            WriteDefinition(o, x);
            // The children's list must follow the subprogram directly, since the reader expects it
            // after each kind 9 or 10.
            if (sub) WriteSubprogramChildren(o, n);
        }
    } else {
        // A component built without a table: its chains are its interface.
        for (auto* list : {&c->generics, &c->ports})
            for (Definicja* x : *list) {
                o << "1\n";
                WriteDefinition(o, x);
            }
    }
    o << "0\n";
}

// Reads the list that WriteSubprogramChildren wrote and picks out the parameters among the
// children. The whole list is consumed even after the parameters have ended, so that the
// component's next member is found.
void ReadSubprogramParameters(InputBuffer& in, D_Procedure* p) {
    bool stop = false, anonymous = false;
    while (ReadFlag(in, "D_Component")) {
        std::string n;
        Definicja* d = ReadDefinition(in, &n);
        if (!d) UST_MSG(kFatal, 127);
        if (stop) continue;
        if (d->kind >= 23 && d->kind <= 27) {
            bool anon = plat::EqualNoCase(n, "~ANONYMOUS");
            // Other names that begin with "~" are helpers and not parameters; "~ANONYMOUS" is a
            // real one without a name.
            if (!n.empty() && n[0] == '~' && !anon) continue;
            if (anon) anonymous = true;
            p->parameters.push_back(d);
        } else if (d->kind == 4 || d->kind == 5 || d->kind == 10) {
            // A type or function between parameters is passed over until an unnamed parameter has
            // been seen; after that it ends the parameters. Of the kinds 24, 4, 24 both 24s are
            // kept when the first has a name, but only the first when it is "~ANONYMOUS".
            if (anonymous) stop = true;
        } else {
            // Any other kind shows that the parameters are over.
            stop = true;
        }
    }
}

void ReadComponentInterface(InputBuffer& in, D_Component* c) {
    c->flags |= 0x200;
    while (ReadFlag(in, "D_Component")) {
        // Made at the first member, so a component with an empty interface gets no table here.
        if (!c->symbols) c->symbols = std::make_unique<BTree>();
        std::string n;
        Definicja* d = ReadDefinition(in, &n);
        if (!d) UST_MSG(kFatal, 127);
        if (n.empty() || n[0] != '~') c->symbols->lookupBTree(d->getName(), nullptr, d->kind, d);
        // Generics and ports also go into their own lists, in stream order.
        if (d->kind == 30) c->generics.push_back(d);
        if (d->kind == 29) c->ports.push_back(d);
        // The subprogram's children stand next in the stream and must be read before the next
        // member's flag.
        if (d->kind == 10 || d->kind == 9) ReadSubprogramParameters(in, static_cast<D_Procedure*>(d));
    }
}

// The record of a definition after its kind line, by kind.
void WriteRecord(OutputBuffer& o, Definicja* d) {
    // The order of the fields in each case is the stored format, and the matching case in
    // ReadRecord has to take them in the same order. Kinds grouped under one label share a class,
    // and the casts rely on the object having been made for its kind.
    switch (d->kind) {
        case 1: {
            auto* c = static_cast<D_Constant*>(d);
            Record(o, d, [&] {
                WriteNum(o, c->valueSuppress);
                WriteTypeReference(o, c->subtype);
                // With the value suppressed a "0" stands in its place, and the reader finds no
                // expression.
                if (c->valueSuppress)
                    o << "0\n";
                else
                    WriteOptExpression(o, c->value);
            });
            break;
        }
        case 2:
        case 64: {
            auto* v = static_cast<D_Variable*>(d);
            Record(o, d, [&] {
                WriteTypeReference(o, v->subtype);
                WriteOptExpression(o, v->initial);
            });
            break;
        }
        case 3:
        case 67: {
            auto* s = static_cast<D_Signal*>(d);
            Record(o, d, [&] {
                WriteTypeReference(o, s->subtype);
                WriteOptExpression(o, s->initial);
                WriteNum(o, s->signalKind);
            });
            break;
        }
        case 63: {
            auto* s = static_cast<D_ImplicitSignal*>(d);
            Record(o, d, [&] {
                WriteTypeReference(o, s->subtype);
                WriteOptExpression(o, s->parameter);
                OptW(o, s->prefix, WriteName);
            });
            break;
        }
        case 8: {
            auto* f = static_cast<D_File*>(d);
            Record(o, d, [&] {
                WriteTypeReference(o, f->subtype);
                WriteOptExpression(o, f->openKind);
                OptW(o, f->logicalName, WriteSimpleExpression);
                WriteNum(o, f->mode);
            });
            break;
        }
        case 29: {
            auto* p = static_cast<D_Port*>(d);
            Record(o, d, [&] {
                WriteNum(o, p->mode);
                WriteNum(o, p->signalKind);
                WriteTypeReference(o, p->subtype);
                WriteOptExpression(o, p->defaultValue);
            });
            break;
        }
        case 30: {
            auto* g = static_cast<D_Generic*>(d);
            Record(o, d, [&] {
                WriteTypeReference(o, g->subtype);
                WriteOptExpression(o, g->defaultValue);
            });
            break;
        }
        case 23:
        case 25:
        case 26:
        case 27: {
            auto* e = static_cast<D_InterfaceElement*>(d);
            Record(o, d, [&] {
                // These four kinds share a class but not all fields: kind 27 has neither mode nor
                // default value, and kind 26 alone adds a signal kind. The reader repeats these
                // tests.
                if (d->kind != 27) WriteNum(o, e->mode);
                if (d->kind == 26) WriteNum(o, e->signalKind);
                WriteTypeReference(o, e->subtype);
                if (d->kind != 27) WriteOptExpression(o, e->defaultValue);
            });
            break;
        }
        case 24: {
            auto* c = static_cast<D_InterfaceConstant*>(d);
            Record(o, d, [&] {
                // Unlike the other interface elements, a constant may carry the definition of its
                // type within its own record; see WriteTypeWord.
                WriteTypeWord(o, c);
                WriteOptExpression(o, c->defaultValue);
            });
            break;
        }
        case 6:
        case 11: {
            auto* a = static_cast<D_Attribute*>(d);
            Record(o, d, [&] {
                WriteNum(o, a->entityClass);
                WriteTypeReference(o, a->subtype);
                WriteOptExpression(o, a->value);
                OptW(o, a->names, WriteEntityNameList);
            });
            break;
        }
        case 7: {
            auto* a = static_cast<D_Alias*>(d);
            Record(o, d, [&] {
                WriteNum(o, a->code);
                WriteTypeReference(o, a->subtype);
                OptW(o, a->aliased, WriteName);
            });
            break;
        }
        case 4:
        case 5: {
            auto* t = static_cast<D_Type*>(d);
            Record(o, d, [&] {
                Type* own = t->type.get();
                // The type's kind goes ahead of the flag, as 0 when there is no type. The reader
                // must know it before reading the type record, because kind 7 needs preparation.
                WriteNum(o, own ? own->kind : 0);
                WriteFlag(o, own != nullptr);
                if (own) WriteTypeRecord(o, own);
                WriteDefRef(o, t->related);
            });
            break;
        }
        case 19:
        // These kinds have no fields beyond the header.
        case 61: Record(o, d, [] {}); break;
        case 21: Record(o, d, [&] { WriteOptList(o, static_cast<D_GroupDeclaration*>(d)->constituents); }); break;
        case 22: Record(o, d, [&] { WriteOptList(o, static_cast<D_GroupTemplate*>(d)->entries); }); break;
        case 60: {
            auto* s = static_cast<D_DisconectionSpecification*>(d);
            Record(o, d, [&] {
                WriteOptList(o, s->signalList);
                WriteNum(o, s->code);
                WriteTypeReference(o, s->subtype);
                WriteOptExpression(o, s->time);
            });
            break;
        }
        case 62: {
            auto* l = static_cast<D_Label*>(d);
            Record(o, d, [&] {
                WriteText(o, l->label);
                WriteDefRef(o, l->labelled);
            });
            break;
        }
        case 9:
        case 32: Record(o, d, [&] { WriteProcedureBody(o, static_cast<D_Procedure*>(d)); }); break;
        case 10:
        case 31: {
            auto* f = static_cast<D_Function*>(d);
            Record(o, d, [&] {
                // A function is a procedure body followed by its result type.
                WriteProcedureBody(o, f);
                WriteTypeReference(o, f->result);
            });
            break;
        }
        case 18: {
            auto* c = static_cast<D_Component*>(d);
            Record(o, d, [&] {
                // The interface goes into the record for components of the architecture being
                // written; in other streams the members are found through the tree.
                if (Ctx().architectureMode && d->path.unitKind == kArchitecture) WriteComponentInterface(o, c);
                WriteNum(o, c->valueG);
                WriteNum(o, c->valueH);
            });
            break;
        }
        case 12:
        case 13:
        case 14:
        case 15:
        case 16: {
            auto* u = static_cast<D_DesignUnit*>(d);
            // Design units do not go through Record, so the header-only rule does not touch them.
            WriteDefinitionHeader(o, d);
            WriteFlag(o, u->unitText.has_value());
            if (u->unitText) {
                std::string t = *u->unitText;
                // Blanks become "*" so that the text stands as one unbroken word; ReadRecord turns
                // them back.
                for (char& c : t)
                    if (c == ' ') c = '*';
                o << t << '\n';
            }
            // The mask is 3 when both texts follow, 1 or 2 when one does.
            WriteNum(o, (u->nameToken ? 1 : 0) | (u->secondText ? 2 : 0));
            if (u->nameToken) o << *u->nameToken << '\n';
            if (u->secondText) o << *u->secondText << '\n';
            for (int i = 0; i < 6; ++i) o << u->counters[i] << (i == 5 ? '\n' : ' ');
            break;
        }
        // statements
        case 33: {
            // Only the statement's own fields are written here. In the architecture structure the
            // declarations and nested items follow from WriteItem.
            auto* s = static_cast<D_BlockStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptList(o, s->list1);
                WriteOptList(o, s->list2);
            });
            break;
        }
        case 34: {
            auto* s = static_cast<D_ProcessStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptList(o, s->sensitivity);
                WriteNum(o, s->code);
            });
            break;
        }
        case 35: {
            auto* s = static_cast<D_ConcurrentProcedureCall*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptList(o, s->parameters);
                WriteDefRef(o, s->procedure);
                WriteNum(o, s->code);
            });
            break;
        }
        case 36: {
            auto* s = static_cast<D_ConditionalSignalAssignStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                OptW(o, s->target, WriteTarget);
                WriteOptExpression(o, s->expression);
                WriteDefRef(o, s->definition);
                // Here code2 comes before the waveforms and code1 after them; in the selected form
                // below it is the other way round.
                WriteNum(o, s->code2);
                WriteOptList(o, s->waveforms);
                WriteNum(o, s->code1);
            });
            break;
        }
        case 37: {
            auto* s = static_cast<D_SelectedSignalAssignStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptExpression(o, s->selector);
                OptW(o, s->target, WriteTarget);
                WriteOptExpression(o, s->expression);
                WriteDefRef(o, s->definition);
                WriteNum(o, s->code1);
                WriteOptList(o, s->waveforms);
                WriteTypeReference(o, s->selectorType);
                WriteNum(o, s->code2);
            });
            break;
        }
        case 38: {
            auto* s = static_cast<D_GenerateStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptExpression(o, s->condition);
                OptW(o, s->parameter, WriteParameterSpecification);
            });
            break;
        }
        case 39: {
            auto* s = static_cast<D_ComponentInstantationStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteMarkOpt(o, s->unit);
                WriteText(o, s->secondName);
                WriteOptList(o, s->genericMap);
                WriteOptList(o, s->portMap);
                WriteFlag(o, s->binding != nullptr);
                // A binding written inside the statement may itself hold full generic and port
                // records, so the reader comes back to ReadRecord through it.
                if (s->binding) WriteConSpecItem(o, *s->binding);
            });
            break;
        }
        case 40: {
            auto* s = static_cast<D_ConcurrentAssertionStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptExpression(o, s->condition);
                WriteOptExpression(o, s->report);
                WriteOptExpression(o, s->severity);
                WriteNum(o, s->code);
            });
            break;
        }
        case 41: {
            auto* s = static_cast<D_LoopStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                OptW(o, s->parameter, WriteParameterSpecification);
                WriteOptExpression(o, s->condition);
            });
            break;
        }
        case 42: {
            auto* s = static_cast<D_IfStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptExpression(o, s->condition);
                WriteNum(o, s->value16);
                // The condition list brings its own trailing values, so value1 and value2 come
                // after the whole chain.
                OptW(o, s->branches, WriteCondList);
                WriteNum(o, s->value1);
                WriteNum(o, s->value2);
            });
            break;
        }
        case 43: {
            auto* s = static_cast<D_ProcedureCallStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptList(o, s->parameters);
                WriteDefRef(o, s->procedure);
            });
            break;
        }
        case 45: {
            auto* s = static_cast<D_SignalAssignmentStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                OptW(o, s->target, WriteTarget);
                OptW(o, s->waveform, WriteWaveform);
                WriteNum(o, s->code);
                WriteOptExpression(o, s->expression);
            });
            break;
        }
        case 46: {
            auto* s = static_cast<D_VariableAssignmentStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                OptW(o, s->target, WriteTarget);
                WriteOptExpression(o, s->value);
            });
            break;
        }
        case 47: {
            auto* s = static_cast<D_WaitStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptList(o, s->sensitivity);
                WriteOptExpression(o, s->condition);
                WriteOptExpression(o, s->timeout);
            });
            break;
        }
        case 48: {
            auto* s = static_cast<D_ReportStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptExpression(o, s->report);
                WriteOptExpression(o, s->severity);
            });
            break;
        }
        case 49: {
            auto* s = static_cast<D_AssertionStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptExpression(o, s->condition);
                WriteOptExpression(o, s->report);
                WriteOptExpression(o, s->severity);
            });
            break;
        }
        case 51: {
            auto* s = static_cast<D_CaseStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptExpression(o, s->selector);
                OptW(o, s->alternatives, WriteChoiceList);
                WriteTypeReference(o, s->selectorType);
                WriteNum(o, s->value);
            });
            break;
        }
        case 53:
        case 55: {
            // Kinds 53 and 55 have the same fields and share this class.
            auto* s = static_cast<D_ExitStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteText(o, s->loopLabel);
                WriteOptExpression(o, s->condition);
            });
            break;
        }
        case 54: {
            auto* s = static_cast<D_ReturnStatement*>(d);
            Record(o, d, [&] {
                WriteLabel(o, s);
                WriteOptExpression(o, s->value);
            });
            break;
        }
        case 56: Record(o, d, [&] { WriteLabel(o, static_cast<D_Statement*>(d)); }); break;
        // Nothing is written for an unknown kind. The tree and nested writers test HasRecord
        // before they come here.
        default: break;
    }
}

// Reads the record of `d` (constructed for its kind) after the kind line.
// True when the header found the definition loaded already.
bool ReadRecord(InputBuffer& in, Definicja* d) {
    StreamContext& sc = Ctx();
    bool loaded = ReadDefinitionHeader(in, d);
    if (d->kind >= 12 && d->kind <= 16) {
        auto* u = static_cast<D_DesignUnit*>(d);
        // The record holds just a number, so name, library and path come from the unit being read.
        if (UnitRecord* cu = sc.currentUnit) {
            u->name = cu->name;
            u->libraryName = cu->LibraryName();
            u->path = {cu->LibraryName(), cu->name, d->kind, 0, 0};
        }
        // Must be set before the children are read: ReadNodeDef and the headers find their table
        // places through it.
        sc.defTab = u->table.get();
        if (ReadFlag(in, "D_DesignUnit")) {
            std::string t = in.ReadLineText();
            for (char& c : t)
                if (c == '*') c = ' ';
            u->unitText = t;
        }
        int32_t mask = in.ReadInt32();
        if (mask & 1) u->nameToken = in.ReadName();
        if (mask & 2) u->secondText = in.ReadLineText();
        for (int i = 0; i < 6; ++i) u->counters[i] = in.ReadInt32();
        return loaded;
    }
    // When the header stands alone the next token belongs to another record, so no field may be
    // read past this point.
    if (HeaderOnlyRead(d)) return loaded;
    // The class name is passed to the flag and text readers so that a message can say which record
    // was being read.
    const char* cls = "Definicja";
    switch (d->kind) {
        case 1: {
            auto* c = static_cast<D_Constant*>(d);
            cls = "D_Constant";
            c->valueSuppress = in.ReadByte();
            c->subtype = ReadTypeReference(in, cls);
            ReadOptExpression(in, cls, &c->value);
            break;
        }
        case 2:
        case 64: {
            auto* v = static_cast<D_Variable*>(d);
            v->subtype = ReadTypeReference(in, "D_Variable");
            ReadOptExpression(in, "D_Variable", &v->initial);
            break;
        }
        case 3:
        case 67: {
            auto* s = static_cast<D_Signal*>(d);
            s->subtype = ReadTypeReference(in, "D_Signal");
            ReadOptExpression(in, "D_Signal", &s->initial);
            s->signalKind = in.ReadByte();
            break;
        }
        case 63: {
            auto* s = static_cast<D_ImplicitSignal*>(d);
            s->subtype = ReadTypeReference(in, "D_ImplicitSignal");
            ReadOptExpression(in, "D_ImplicitSignal", &s->parameter);
            OptR(in, "D_ImplicitSignal", &s->prefix, ReadName);
            break;
        }
        case 8: {
            auto* f = static_cast<D_File*>(d);
            f->subtype = ReadTypeReference(in, "D_File");
            ReadOptExpression(in, "D_File", &f->openKind);
            OptR(in, "D_File", &f->logicalName, ReadSimpleExpression);
            f->mode = in.ReadByte();
            break;
        }
        case 29: {
            auto* p = static_cast<D_Port*>(d);
            p->mode = in.ReadByte();
            p->signalKind = in.ReadByte();
            p->subtype = ReadTypeReference(in, "D_Port");
            ReadOptExpression(in, "D_Port", &p->defaultValue);
            break;
        }
        case 30: {
            auto* g = static_cast<D_Generic*>(d);
            g->subtype = ReadTypeReference(in, "D_Generic");
            ReadOptExpression(in, "D_Generic", &g->defaultValue);
            break;
        }
        case 23:
        case 25:
        case 26:
        case 27: {
            auto* e = static_cast<D_InterfaceElement*>(d);
            const char* names[] = {"D_InterfaceElement", "D_InterfaceConstant", "D_InterfaceVariable",
                                   "D_InterfaceSignal", "D_InterfaceFile"};
            // The kind less 23 picks the name: kind 26 gives entry 3, "D_InterfaceSignal". Entry 1
            // goes unused here because kind 24 has its own case.
            cls = names[d->kind - 23];
            if (d->kind != 27) e->mode = in.ReadByte();
            if (d->kind == 26) e->signalKind = in.ReadByte();
            e->subtype = ReadTypeReference(in, cls);
            if (d->kind != 27) ReadOptExpression(in, cls, &e->defaultValue);
            break;
        }
        case 24: {
            auto* c = static_cast<D_InterfaceConstant*>(d);
            ReadTypeWord(in, c);
            ReadOptExpression(in, "D_InterfaceConstant", &c->defaultValue);
            break;
        }
        case 6:
        case 11: {
            auto* a = static_cast<D_Attribute*>(d);
            a->entityClass = in.ReadByte();
            a->subtype = ReadTypeReference(in, "D_Attribute");
            ReadOptExpression(in, "D_Attribute", &a->value);
            OptR(in, "D_Attribute", &a->names, ReadEntityNameList);
            break;
        }
        case 7: {
            auto* a = static_cast<D_Alias*>(d);
            a->code = in.ReadByte();
            a->subtype = ReadTypeReference(in, "D_Alias");
            OptR(in, "D_Alias", &a->aliased, ReadName);
            break;
        }
        case 4:
        case 5: {
            auto* t = static_cast<D_Type*>(d);
            uint8_t tk = in.ReadByte();
            // Set ahead of the type record, so that what is read inside it can refer back to this
            // definition while its type does not exist yet.
            if (tk == 7) sc.pendingDefinition = sc.accessDefinition = d;
            if (ReadFlag(in, "D_Type")) {
                t->type = ReadTypeRecord(in);
                t->borrowed = nullptr;
                // An owner set while the type record was read is kept.
                if (!t->type->owner) t->type->owner = d;
                // A range read before its type was complete waits here and gets the type now.
                // Clearing the pointer keeps the next type from being given to the same range.
                if (sc.waitingRange) {
                    sc.waitingRange->type = t->type.get();
                    sc.waitingRange = nullptr;
                }
            }
            t->related = ReadDefRef(in, "D_Type");
            break;
        }
        case 19:
        case 61: break;
        case 21: ReadOptList(in, "D_GroupDeclaration", &static_cast<D_GroupDeclaration*>(d)->constituents); break;
        case 22: ReadOptList(in, "D_GroupTemplate", &static_cast<D_GroupTemplate*>(d)->entries); break;
        case 60: {
            auto* s = static_cast<D_DisconectionSpecification*>(d);
            ReadOptList(in, "D_DisconectionSpecification", &s->signalList);
            s->code = in.ReadByte();
            s->subtype = ReadTypeReference(in, "D_DisconectionSpecification");
            ReadOptExpression(in, "D_DisconectionSpecification", &s->time);
            break;
        }
        case 62: {
            auto* l = static_cast<D_Label*>(d);
            if (ReadFlag(in, "D_Label")) {
                std::string n = in.ReadName();
                // In architecture mode the label goes through the architecture's InternName, as
                // the names in ReadDefinition do.
                l->label = sc.architectureMode && sc.architecture ? std::string(sc.architecture->InternName(n)) : n;
            }
            l->labelled = ReadDefRef(in, "D_Label");
            break;
        }
        case 9:
        case 32: ReadProcedureBody(in, static_cast<D_Procedure*>(d)); break;
        case 10:
        case 31: {
            auto* f = static_cast<D_Function*>(d);
            ReadProcedureBody(in, f);
            f->result = ReadTypeReference(in, "D_Function");
            break;
        }
        case 18: {
            auto* c = static_cast<D_Component*>(d);
            // The condition must match the writer's, since no flag in the stream tells whether an
            // interface follows.
            if (sc.architectureMode && d->path.unitKind == kArchitecture) ReadComponentInterface(in, c);
            c->valueG = in.ReadInt16();
            c->valueH = in.ReadInt16();
            if (!sc.singleLoad && sc.defTab) c->tableNode = sc.defTab->getAdress(d->path.number);
            break;
        }
        default: {
            // The remaining kinds are statements, and each of them begins with its label. The name
            // for messages is looked up first because reading the label already needs it.
            auto* s = static_cast<D_Statement*>(d);
            static const std::pair<int, const char*> names[] = {
                {33, "D_BlockStatement"}, {34, "D_ProcessStatement"}, {35, "D_ConcurrentProcedureCall"},
                {36, "D_ConditionalSignalAssignStatement"}, {37, "D_SelectedSignalAssignStatement"},
                {38, "D_GenerateStatement"}, {39, "D_ComponentInstantationStatement"},
                {40, "D_ConcurrentAssertionStatement"}, {41, "D_LoopStatement"}, {42, "D_IfStatement"},
                {43, "D_ProcedureCallStatement"}, {45, "D_SignalAssignmentStatement"},
                {46, "D_VariableAssignmentStatement"}, {47, "D_WaitStatement"}, {48, "D_ReportStatement"},
                {49, "D_AssertionStatement"}, {51, "D_CaseStatement"}, {53, "D_ExitStatement"},
                {54, "D_ReturnStatement"}, {55, "D_NextStatement"}, {56, "D_NullStatement"}};
            for (auto& [k, n] : names)
                if (k == d->kind) cls = n;
            ReadText(in, cls, &s->label);
            switch (d->kind) {
                case 33: {
                    auto* b = static_cast<D_BlockStatement*>(d);
                    ReadOptList(in, cls, &b->list1);
                    ReadOptList(in, cls, &b->list2);
                    break;
                }
                case 34: {
                    auto* p = static_cast<D_ProcessStatement*>(d);
                    ReadOptList(in, cls, &p->sensitivity);
                    p->code = in.ReadByte();
                    break;
                }
                case 35: {
                    auto* p = static_cast<D_ConcurrentProcedureCall*>(d);
                    ReadOptList(in, cls, &p->parameters);
                    p->procedure = ReadDefRef(in, cls);
                    p->code = in.ReadByte();
                    break;
                }
                case 36: {
                    auto* p = static_cast<D_ConditionalSignalAssignStatement*>(d);
                    OptR(in, cls, &p->target, ReadTarget);
                    ReadOptExpression(in, cls, &p->expression);
                    p->definition = ReadDefRef(in, cls);
                    // The two codes are read in the order this kind writes them, around the
                    // waveforms; the selected form has them reversed.
                    p->code2 = in.ReadByte();
                    ReadOptList(in, cls, &p->waveforms);
                    p->code1 = in.ReadByte();
                    break;
                }
                case 37: {
                    auto* p = static_cast<D_SelectedSignalAssignStatement*>(d);
                    ReadOptExpression(in, cls, &p->selector);
                    OptR(in, cls, &p->target, ReadTarget);
                    ReadOptExpression(in, cls, &p->expression);
                    p->definition = ReadDefRef(in, cls);
                    p->code1 = in.ReadByte();
                    ReadOptList(in, cls, &p->waveforms);
                    p->selectorType = ReadTypeReference(in, cls);
                    p->code2 = in.ReadByte();
                    break;
                }
                case 38: {
                    auto* g = static_cast<D_GenerateStatement*>(d);
                    ReadOptExpression(in, cls, &g->condition);
                    OptR(in, cls, &g->parameter, ReadParameterSpecification);
                    break;
                }
                case 39: {
                    auto* c = static_cast<D_ComponentInstantationStatement*>(d);
                    ReadMarkOpt(in, cls, 25, &c->unit);
                    ReadText(in, cls, &c->secondName);
                    ReadOptList(in, cls, &c->genericMap);
                    ReadOptList(in, cls, &c->portMap);
                    if (ReadFlag(in, cls)) {
                        c->binding = std::make_unique<ConSpecItem>();
                        // Full records inside the binding are read through ReadRecordAt, which
                        // leads back to this function for kinds 29 and 30.
                        ReadConSpecItem(in, c->binding.get());
                    }
                    break;
                }
                case 40: {
                    auto* a = static_cast<D_ConcurrentAssertionStatement*>(d);
                    ReadOptExpression(in, cls, &a->condition);
                    ReadOptExpression(in, cls, &a->report);
                    ReadOptExpression(in, cls, &a->severity);
                    a->code = in.ReadByte();
                    break;
                }
                case 41: {
                    auto* l = static_cast<D_LoopStatement*>(d);
                    OptR(in, cls, &l->parameter, ReadParameterSpecification);
                    ReadOptExpression(in, cls, &l->condition);
                    break;
                }
                case 42: {
                    auto* i = static_cast<D_IfStatement*>(d);
                    ReadOptExpression(in, cls, &i->condition);
                    i->value16 = in.ReadInt16();
                    if (ReadFlag(in, cls)) {
                        i->branches = std::make_unique<ConditionList>();
                        // The depth count starts afresh for each statement.
                        ReadCondList(in, i->branches.get(), 0);
                    }
                    i->value1 = in.ReadInt32();
                    i->value2 = in.ReadInt32();
                    break;
                }
                case 43: {
                    auto* p = static_cast<D_ProcedureCallStatement*>(d);
                    ReadOptList(in, cls, &p->parameters);
                    p->procedure = ReadDefRef(in, cls);
                    break;
                }
                case 45: {
                    auto* s2 = static_cast<D_SignalAssignmentStatement*>(d);
                    OptR(in, cls, &s2->target, ReadTarget);
                    OptR(in, cls, &s2->waveform, ReadWaveform);
                    s2->code = in.ReadByte();
                    ReadOptExpression(in, cls, &s2->expression);
                    break;
                }
                case 46: {
                    auto* v = static_cast<D_VariableAssignmentStatement*>(d);
                    OptR(in, cls, &v->target, ReadTarget);
                    ReadOptExpression(in, cls, &v->value);
                    break;
                }
                case 47: {
                    auto* w = static_cast<D_WaitStatement*>(d);
                    ReadOptList(in, cls, &w->sensitivity);
                    ReadOptExpression(in, cls, &w->condition);
                    ReadOptExpression(in, cls, &w->timeout);
                    break;
                }
                case 48: {
                    auto* r = static_cast<D_ReportStatement*>(d);
                    ReadOptExpression(in, cls, &r->report);
                    ReadOptExpression(in, cls, &r->severity);
                    break;
                }
                case 49: {
                    auto* a = static_cast<D_AssertionStatement*>(d);
                    ReadOptExpression(in, cls, &a->condition);
                    ReadOptExpression(in, cls, &a->report);
                    ReadOptExpression(in, cls, &a->severity);
                    break;
                }
                case 51: {
                    auto* c = static_cast<D_CaseStatement*>(d);
                    ReadOptExpression(in, cls, &c->selector);
                    if (ReadFlag(in, cls)) {
                        c->alternatives = std::make_unique<ChoiceList>();
                        ReadChoiceList(in, c->alternatives.get());
                    }
                    c->selectorType = ReadTypeReference(in, cls);
                    c->value = in.ReadInt32();
                    break;
                }
                case 53:
                case 55: {
                    auto* e = static_cast<D_ExitStatement*>(d);
                    ReadText(in, cls, &e->loopLabel);
                    ReadOptExpression(in, cls, &e->condition);
                    break;
                }
                case 54: ReadOptExpression(in, cls, &static_cast<D_ReturnStatement*>(d)->value); break;
                // Kind 56 has nothing but its label.
                default: break;
            }
            break;
        }
    }
    return loaded;
}

// Writes a constant's type as a word and what it announces: 0 for no type, 1 for a path to the
// owner, 3 for the owner's definition in place. Bit 0 means present and bit 1 means written here.
void WriteTypeWord(OutputBuffer& o, D_InterfaceConstant* c) {
    Type* t = FullType(c->subtype);
    if (!t || !t->owner) {
        o << "0\n";
        return;
    }
    Definicja* owner = t->owner;
    // The definition goes in place when it belongs to an architecture and has not been written
    // yet. WriteDefinition then sets 0x100, so a second constant of the same type gets a path.
    bool inline3 = Ctx().architectureMode && owner->path.unitKind == kArchitecture && !(owner->flags & 0x100);
    o << (inline3 ? "3\n" : "1\n");
    if (inline3)
        WriteDefinition(o, owner);
    else
        WritePathToDef(o, owner->path);
    // The base follows in the form WriteTypeReference uses.
    Type* b = FullType(t->base);
    if (!b || b == t || !b->owner) {
        o << "1\n";
    } else {
        o << "0\n";
        WritePathToDef(o, b->owner->path);
    }
}

// Reads the word and the type it announces. An odd word means a type is present; bit 1 chooses
// between a nested definition and a path. An even word ends the reading and leaves the subtype as
// it was.
void ReadTypeWord(InputBuffer& in, D_InterfaceConstant* c) {
    int32_t word = in.ReadInt32();
    if (!(word & 1)) return;
    Definicja* owner = nullptr;
    if (word & 2) {
        std::string n;
        owner = ReadDefinition(in, &n);
    } else {
        PathToDef p;
        ReadPathToDef(in, &p);
        owner = UNITSTORE_vlb_GetDefinitionOfPath(&p);
    }
    Type* t = owner ? owner->getType() : nullptr;
    if (t) t->owner = owner;
    c->subtype = t;
    // This flag and the path after it are consumed even when the type was not found.
    if (ReadFlag(in, "D_InterfaceConstant")) {
        if (t) t->base = t;
    } else {
        PathToDef bp;
        ReadPathToDef(in, &bp);
        Definicja* bd = UNITSTORE_vlb_GetDefinitionOfPath(&bp);
        if (t && bd && bd->getType()) t->base = bd->getType();
    }
}

// Writes the direct children and not their own descendants. A null node gives the closing "0"
// alone, which reads back as an empty list.
void WriteSubprogramChildren(OutputBuffer& o, NodeDef* node) {
    for (NodeDef* n = node ? node->child : nullptr; n; n = n->sibling) {
        if (!n->definition) continue;
        o << "1\n";
        WriteDefinition(o, n->definition);
    }
    o << "0\n";
}

// The kinds MakeDefinition is asked for from a stream. Design units, 12 to 16, are included, so
// callers that cannot take one exclude them as well.
bool HasRecord(int k) {
    return IsNamedKind(k) || IsStatementKind(k) || (k >= 12 && k <= 16) || k == 60 || k == 62;
}

// Asks whether the cache holds this very object. Another object cached under the same path gives
// false, and the one in hand then still belongs to its reader.
bool Cached(Definicja* d) {
    ObjectEntry* e = Config() ? Config()->FindObjectByPath(d->path) : nullptr;
    return e && e->cache && e->cache->definition == d;
}

// Reads a definition's record. Its header hands it to the definition cache;
// when a fatal error leaves the record half read, the cache keeps it and
// frees it with the unit.
bool ReadOwnedRecord(InputBuffer& in, std::unique_ptr<Definicja>& d) {
    try {
        return ReadRecord(in, d.get());
    } catch (...) {
        // Without the release the cache and the unwinding pointer would both free the object. One
        // that is not cached is freed by the pointer.
        if (Cached(d.get())) d.release();
        throw;
    }
}

// Keeps a definition that no cache node and no table holds: the unit being
// read holds it until it is unloaded.
Definicja* Adopt(std::unique_ptr<Definicja> d) {
    // Settles who frees a definition: the cache if it holds this object, else the current unit
    // through its orphans, else the caller. The pointer returned is the same in each case.
    Definicja* raw = d.get();
    if (Cached(raw)) {
        d.release();  // the cache's
        return raw;
    }
    if (UnitRecord* u = Ctx().currentUnit) {
        u->orphans.push_back(std::move(d));
        return raw;
    }
    return d.release();  // no unit to hold it: the caller's
}

}  // namespace

void WriteKindRecord(OutputBuffer& o, Definicja* d) { WriteRecord(o, d); }

// ---- tree form ----------------------------------------------------------------------------

void WriteNodeDef(OutputBuffer& o, NodeDef* node) {
    // Depth first with an explicit stack of (node, state), so that deep trees
    // cannot exhaust the stack.
    struct Frame {
        // The node whose children are being written; its own record has gone out already.
        NodeDef* node;
        NodeDef* next;  // next child to write
        // Whether the flag that says if there are children has been written.
        bool opened;
    };
    // Works out the visibility recorded in the map. A child of a kind 15 unit is visible; so is a
    // child of a kind 12 unit, unless it is a function with flag 0x8. Kinds 61 and 19 sit one
    // level deeper, below their type, so for them the grandparent counts too.
    auto visibleOf = [](NodeDef* n) {
        NodeDef* p = n->parent;
        if (!p || !p->definition) return false;
        NodeDef* g = p->parent;
        int k = n->definition->kind;
        int pk = p->definition->kind;
        int gk = (g && g->definition) ? g->definition->kind : -1;
        bool lit = k == 61 || k == 19;
        if (pk == 15 || (lit && gk == 15)) return true;
        if (pk == 12 || (lit && gk == 12)) return !(k == 10 && (n->definition->flags & 0x8));
        return false;
    };
    // Tells which children go into the stream; one left out takes its whole subtree along.
    // Functions with 0x8 but without 0x40 are dropped, and so are type declarations whose type has
    // kind 9.
    auto included = [](NodeDef* n) {
        Definicja* d = n->definition;
        if (!d) return false;
        if (d->kind == 10 && (d->flags & 0x8) && !(d->flags & 0x40)) return false;
        if ((d->kind == 4 || d->kind == 5) && d->getType() && d->getType()->kind == 9) return false;
        return true;
    };
    auto writeOne = [&](NodeDef* n) {
        // WriteDefinitionHeader passes this on to the map, so it must be set for each node before
        // its record.
        Ctx().visible = visibleOf(n);
        WriteNum(o, n->definition->kind);
        if (!HasRecord(n->definition->kind)) UST_MSG(kFatal, 115);
        WriteRecord(o, n->definition);
    };
    std::vector<Frame> stack;
    // The root goes out without the inclusion test, so it must have a definition.
    writeOne(node);
    stack.push_back({node, node->child, false});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.opened) {
            f.opened = true;
            // A leaf is a single "0". A node with children writes "1", then a "1" ahead of each
            // child, and a closing "0": one leaf child gives 1, 1, its kind and record, 0 for the
            // child, 0 for the node.
            if (!f.node->child) {
                o << "0\n";
                stack.pop_back();
                continue;
            }
            o << "1\n";
        }
        while (f.next && !included(f.next)) f.next = f.next->sibling;
        if (!f.next) {
            o << "0\n";
            stack.pop_back();
            continue;
        }
        NodeDef* c = f.next;
        // Advanced before the push below, because growing the stack may move the frames and leave
        // `f` dangling.
        f.next = c->sibling;
        o << "1\n";
        writeOne(c);
        stack.push_back({c, c->child, false});
    }
}

// Reads the children of a node whose own record has been read, and links them in stream order.
// Nodes are not created here: each is the place the unit's table keeps for the object's number, so
// the design unit's record must have set that table first.
void ReadNodeDef(InputBuffer& in, NodeDef* parent) {
    struct Frame {
        NodeDef* node;
        // The child linked last, so that the next one is attached without walking the siblings.
        NodeDef* last;
        bool listing;
    };
    std::vector<Frame> stack;
    stack.push_back({parent, nullptr, false});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.listing) {
            if (!ReadFlag(in, "NodeDef")) {
                stack.pop_back();
                continue;
            }
            f.listing = true;
        }
        if (in.ReadInt32() != 1) {
            stack.pop_back();
            continue;
        }
        // Bounds how deep a damaged stream can make the tree.
        if (stack.size() > 100000) UST_MSG(kFatal, 102, "NodeDef");
        Definicja* d = GetNodeDef(in, 0);
        if (!d) {
            stack.pop_back();
            continue;
        }
        if (d->kind >= 12 && d->kind <= 16) {  // a design unit stands only at the root
            // GetNodeDef hands design units out without a holder, so this one has to be freed
            // before the error is raised.
            delete d;
            UST_MSG(kFatal, 123, "ReadNodeDef");
        }
        d->flags |= 0x1;
        StreamContext& sc = Ctx();
        NodeDef* node = sc.defTab ? sc.defTab->getAdress(d->path.number) : nullptr;
        if (!node) {
            stack.pop_back();
            continue;
        }
        node->definition = d;
        // The links are set afresh, since the place in the table may still have some from before.
        node->parent = f.node;
        node->child = nullptr;
        node->sibling = nullptr;
        if (!f.last)
            f.node->child = node;
        else
            f.last->sibling = node;
        f.last = node;
        stack.push_back({node, nullptr, false});
    }
}

// Reads a kind and its record and returns the definition to use, which is the cached one when the
// object was loaded before. A design unit comes back owned by the caller; others are handed to the
// cache or the unit through Adopt.
Definicja* GetNodeDef(InputBuffer& in, int variant) {
    (void)variant;  // both constructors of a design unit make the same object here
    int32_t kind = in.ReadInt32();
    if (!HasRecord(kind)) UST_MSG(kFatal, 123, "GetNodeDef");
    std::unique_ptr<Definicja> d = MakeDefinition(kind);
    bool loaded = ReadOwnedRecord(in, d);
    if (loaded) {
        // The record just read served to move past its fields, and the new object is dropped on
        // return.
        Definicja* old = UNITSTORE_vlb_GetDefinitionOfPath(&d->path);
        if (old && old != d.get()) {
            int k = d->kind;
            // The place in the table was found while the new record was read. Subprograms and
            // components loaded earlier without one take it over.
            if ((k == 9 || k == 10 || k == 18 || k == 31 || k == 32) && !old->tableNode) old->tableNode = d->tableNode;
            return old;
        }
    }
    if (kind >= 12 && kind <= 16) return d.release();  // the holder's
    return Adopt(std::move(d));
}

// ---- nested form -----------------------------------------------------------------------------

bool WriteDefinition(OutputBuffer& o, Definicja* d) {
    // Writes the nested form: kind, one name token, record. For a design unit or an unknown kind
    // it returns false with just the kind written.
    WriteNum(o, d->kind);
    if (!HasRecord(d->kind) || (d->kind >= 12 && d->kind <= 16)) return false;
    if (IsNamedKind(d->kind))
        o << d->getName() << '\n';
    else if (d->kind == 62)
        o << static_cast<D_Label*>(d)->label.value_or("~") << '\n';
    else
        o << "~\n";
    WriteRecord(o, d);
    // Set after the record, so that the first writing is full and later ones in architecture mode
    // are headers.
    d->flags |= 0x100;
    return true;
}

// Reads the nested form and returns the one definition that stands for the object. In `name` it
// leaves the token, or an empty text for "~". With an architecture record, a definition already
// held under the same number and unit kind wins over the new one.
Definicja* ReadDefinition(InputBuffer& in, std::string* name) {
    StreamContext& sc = Ctx();
    int32_t kind = in.ReadInt32();
    std::string tok = in.ReadToken();
    name->clear();
    if (!plat::EqualNoCase(tok, "~")) *name = tok;
    if (!HasRecord(kind) || (kind >= 12 && kind <= 16)) UST_MSG(kFatal, 123, "ReadDefinition");
    std::unique_ptr<Definicja> d = MakeDefinition(kind);
    // Given before the record is read, because an architecture object gets no name from the index.
    // For other objects the header replaces it with the indexed name.
    if (IsNamedKind(kind)) d->name = sc.architecture ? std::string(sc.architecture->InternName(tok)) : tok;
    ReadOwnedRecord(in, d);
    ArchitectureRecord* a = sc.architecture;
    if (!a) return Adopt(std::move(d));
    if (Definicja* held = a->At(d->path.number); held && held->path.unitKind == d->path.unitKind) {
        if (held != d.get()) {
            // The object held may have been known by its header or from an earlier pass; the mark
            // tells that its full record has been met.
            if (d->flags & 0x40) held->flags |= 0x40;
            // The duplicate is freed on return unless the cache holds it, in which case the
            // pointer has to let go.
            if (Cached(d.get())) d.release();
        }
        return held;
    }
    bool cached = Cached(d.get());
    Definicja* raw = d.get();
    // The record is told whether the cache holds the object already, so that it is not freed
    // twice. The pointer lets go only after the object is stored.
    a->Store(raw, !cached);
    d.release();
    return raw;
}

// Reads a record whose kind the caller knows from the context, with no kind or name line ahead of
// it. ReadConSpecItem uses it for generics and ports. The kind inside the header is still checked
// against the one given.
Definicja* ReadRecordAt(InputBuffer& in, uint8_t kind) {
    std::unique_ptr<Definicja> d = MakeDefinition(kind);
    if (!d) UST_MSG(kFatal, 118);
    ReadOwnedRecord(in, d);
    return Adopt(std::move(d));
}

}  // namespace ust
