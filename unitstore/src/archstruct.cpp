// Architecture structures: an architecture's declarations, the nesting of
// its blocks, generate statements and instantiations, and the libraries it
// used, written in the nested form in architecture mode.
#include <platform/text.h>

#include "enable.h"
#include "messages.h"
#include "state.h"
#include "stream.h"
#include "unitstore/unitstore.h"

namespace ust {

namespace {

// Writes a flag for the whole part, then a "1" before each definition and a closing "0". The
// declarations must stand in ascending order of path number, because the loop stops at the first
// one past the limit: with limit 5 and numbers 3, 5, 8, the first two go out. A limit of 0 gives a
// lone "0", which ReadDeclarations takes as no part at all.
void WriteDeclarations(OutputBuffer& o, const std::vector<Definicja*>& decls, int32_t limit) {
    if (limit == 0) {
        o << "0\n";
        return;
    }
    o << "1\n";
    for (Definicja* d : decls) {
        if (d->path.number > limit) break;
        o << "1\n";
        WriteDefinition(o, d);
    }
    o << "0\n";
}

// Reads a declarative part; each named definition goes into `table`.
void ReadDeclarations(InputBuffer& in, BTree* table, int failure, Type** firstType) {
    // This flag answers the writer's leading "1" or "0"; the flags in the loop are the ones before
    // each definition.
    if (!ReadFlag(in, "ArchitectureStructure")) return;
    while (ReadFlag(in, "ArchitectureStructure")) {
        std::string n;
        Definicja* d = ReadDefinition(in, &n);
        // The number comes from the caller, so that the message tells a block's declarations (126)
        // from a generate statement's (125).
        if (!d) UST_MSG(kFatal, failure);
        // Takes the type of the first kind 4 or 5 definition that has one; a declaration without a
        // type leaves the search open for the next.
        if (firstType && !*firstType && (d->kind == 4 || d->kind == 5)) *firstType = d->getType();
        // Names that begin with "~" stay out of the table. With a null table the definitions are
        // still read, which keeps the stream in step.
        if (!n.empty() && n[0] != '~' && table) table->lookupBTree(n, nullptr, d->kind, d);
    }
}

// Items hold lists and lists hold items, so the two writers call each other, as the reader calls
// itself.
void WriteItems(OutputBuffer& o, ArchItemList& list);
void ReadItems(InputBuffer& in, ArchItemList* list, int depth);

// Writes one block, generate statement or instantiation. WriteItems passes over items without a
// definition, so the definition is present here. Its kind takes precedence over the item's own and
// picks the cast below, so the two must agree.
void WriteItem(OutputBuffer& o, NodeItem& item) {
    Definicja* d = item.definition;
    int k = d ? d->kind : item.kind;
    if (k != 33 && k != 38 && k != 39) UST_MSG(kFatal, 123, "<<NodeItem");
    // The kind stands three times in a row in the stream: from WriteItems, from here and from
    // WriteDefinition. ReadItems and ReadDefinition consume all three.
    WriteNum(o, k);
    WriteDefinition(o, d);
    switch (k) {
        case 33: {
            auto& b = static_cast<BlockItem&>(item);
            WriteDeclarations(o, b.declarations, b.limit);
            WriteFlag(o, b.items != nullptr);
            if (b.items) WriteItems(o, *b.items);
            break;
        }
        case 38: {
            auto& g = static_cast<GenerateItem&>(item);
            // Tells the reader that the statement has a type, which ReadItems then recovers from
            // the first type among the declarations.
            WriteFlag(o, d->getType() != nullptr);
            WriteDeclarations(o, g.declarations, g.limit);
            WriteFlag(o, g.items != nullptr);
            if (g.items) WriteItems(o, *g.items);
            break;
        }
        default: WriteNum(o, static_cast<InstantItem&>(item).number); break;
    }
}

void WriteItems(OutputBuffer& o, ArchItemList& list) {
    WriteNum(o, list.number);
    for (auto& item : list.items) {
        // An item without a definition, or whose definition lacks flag 0x1, leaves no trace in the
        // stream, and neither does anything nested in it.
        if (!item->definition || !(item->definition->flags & 0x1)) continue;
        o << "1\n";
        WriteNum(o, item->kind);
        WriteItem(o, *item);
    }
    o << "0\n";
}

void ReadItems(InputBuffer& in, ArchItemList* list, int depth) {
    // The outermost list has depth 0 and each nested one adds 1. The bound keeps a damaged stream
    // from driving the recursion until the stack runs out.
    if (depth > 1000) UST_MSG(kFatal, 102, "ArchItemList");
    list->number = in.ReadInt16();
    while (ReadFlag(in, "ArchItemList")) {
        int32_t k = in.ReadInt32();
        std::unique_ptr<NodeItem> item;
        switch (k) {
            case 33: item = std::make_unique<BlockItem>(); break;
            case 38: item = std::make_unique<GenerateItem>(); break;
            case 39: item = std::make_unique<InstantItem>(); break;
            default: UST_MSG(kFatal, 123, ">>ArchItemList");
        }
        // The second copy of the kind is checked against the same three values, but the item's
        // class and the casts below follow the first.
        int32_t nk = in.ReadInt32();
        if (nk != 33 && nk != 38 && nk != 39) UST_MSG(kFatal, 123, ">>NodeItem");
        std::string n;
        item->definition = ReadDefinition(in, &n);
        switch (k) {
            case 33: {
                auto* b = static_cast<BlockItem*>(item.get());
                // The definition may be one the architecture record already held, so its class is
                // tested. Without a match the table stays null and the declarations are read but
                // entered nowhere.
                auto* bd = dynamic_cast<D_BlockStatement*>(item->definition);
                BTree* table = nullptr;
                if (bd) {
                    bd->symbols = std::make_unique<BTree>();
                    table = bd->symbols.get();
                }
                ReadDeclarations(in, table, 126, nullptr);
                if (ReadFlag(in, "BlockItem")) {
                    b->items = std::make_unique<ArchItemList>();
                    ReadItems(in, b->items.get(), depth + 1);
                }
                break;
            }
            case 38: {
                auto* g = static_cast<GenerateItem*>(item.get());
                // This flag must be read before the declarations, since it decides whether their
                // first type is looked for.
                bool typed = ReadFlag(in, "GenerateItem");
                auto* gd = dynamic_cast<D_GenerateStatement*>(item->definition);
                BTree* table = nullptr;
                if (gd) {
                    gd->symbols = std::make_unique<BTree>();
                    table = gd->symbols.get();
                }
                Type* first = nullptr;
                ReadDeclarations(in, table, 125, typed ? &first : nullptr);
                // The statement's type is not stored in its own record; it is the first one its
                // declarations yielded.
                if (typed && gd && first) gd->type = first;
                if (ReadFlag(in, "GenerateItem")) {
                    g->items = std::make_unique<ArchItemList>();
                    ReadItems(in, g->items.get(), depth + 1);
                }
                break;
            }
            default: static_cast<InstantItem*>(item.get())->number = in.ReadInt16(); break;
        }
        list->items.push_back(std::move(item));
    }
}

// Both counters are null until UNITSTORE_SetArchitectureCounters is called; until then the counts
// already in the structure are written.
ArchitectureCountFn variableCount = nullptr;
ArchitectureCountFn signalCount = nullptr;

}  // namespace

// Writes the structure to the start of the output file: a header line, the format number, name and
// counts, the access section, the declarations and the items. The highest architecture object
// number is known only after the definitions have gone out, so the first line is reserved and
// filled in at the end.
void WriteArchitectureStructure(OutputBuffer& o, ArchitectureStructure& s, D_DesignUnit* arch) {
    StreamContext& sc = Ctx();
    // WriteDefinitionHeader raises this as it meets objects of the architecture, so it must be
    // cleared before the first definition is written.
    sc.highestArch = 0;
    // Eight characters are held for the number. A highest number of 42 turns the line into
    // "42______", which the reader still parses as 42 because ParseInt64 stops at the first
    // character that is not a digit.
    o << "________\n";
    o << "56\n";
    o << s.name << '\n';
    s.variables = variableCount ? variableCount() : s.variables;
    s.signals = signalCount ? signalCount() : s.signals;
    WriteNum(o, s.variables);
    WriteNum(o, s.signals);
    // The access section, with CR LF line ends.
    const std::string& working = arch ? arch->libraryName : std::string();
    // Without a named list the section consists of its closing "." line alone.
    if (EnableLibrary* list = St().temporaryList; list && list->Named()) {
        for (EnableLibrary* l = list; l; l = l->next) {
            bool isWorking = plat::EqualNoCase(l->libraryName, working);
            bool used = false;
            for (EnableUnit* u = l->firstUnit; u; u = u->next) used = used || u->all || u->objects;
            // The working library is left out when none of its units is used; other libraries are
            // listed even with no unit below them.
            if (isWorking && !used) continue;
            // The mark stands on its own line ahead of the library's name, and the reader takes
            // one extra token when it sees it.
            if (isWorking) o << "~\r\n";
            o << l->libraryName << "\r\n";
            for (EnableUnit* u = l->firstUnit; u; u = u->next) {
                if (u->kind == kConfiguration || !(u->all || u->objects)) continue;
                // A unit's line lists either everything or the indexes of the objects used, for
                // example "name all ." or "name 3 7 .".
                std::string line = u->name;
                if (u->all) {
                    line += " all .";
                } else {
                    for (ObjectItem* i = u->objects; i; i = i->next) line += " " + std::to_string(i->index);
                    line += " .";
                }
                o << line << "\r\n";
            }
            o << ".\r\n";
        }
    }
    o << ".\r\n";
    WriteDeclarations(o, s.declarations, s.limit);
    WriteFlag(o, s.items != nullptr);
    if (s.items) WriteItems(o, *s.items);
    o.Flush();
    // The count is taken before the header line is rewritten. Flushing the digits would add them
    // to it a second time, so it is put back afterwards.
    uint32_t written = o.Written();
    o.Seek(0);
    o << std::to_string(sc.highestArch);
    o.Flush();
    o.SetWritten(written);
}

// Prepares the architecture record, then reads what WriteArchitectureStructure wrote, in the same
// order. Declarations and items go into `s`; the design unit built here goes to the architecture
// record when there is one. A wrong format number gives error 18 and a null result.
D_DesignUnit* ReadArchitectureStructure(InputBuffer& in, ArchitectureStructure* s) {
    StreamContext& sc = Ctx();
    ArchitectureRecord* rec = sc.architecture;
    int32_t highest = static_cast<int32_t>(ParseInt64(in.ReadToken()));
    // The header line has room for eight digits, so a larger or negative number cannot be genuine
    // and counts as 0.
    if (highest < 0 || highest > 99999999) highest = 0;
    if (rec) {
        // The table of definitions is made anew when the size differs or nothing is there yet.
        // Otherwise its definitions are kept and their read marks cleared, so that this pass reads
        // the full records again.
        if (highest != rec->highest || rec->table.empty()) {
            rec->highest = highest;
            rec->MakeTable();
        } else {
            rec->ClearReadMarks();
        }
    }
    if (in.ReadInt32() != 56) {
        UnitRecord* cu = sc.currentUnit;
        UST_MSG(kError, 18, cu ? cu->name.c_str() : (rec ? rec->name.c_str() : ""));
        return nullptr;
    }
    in.ReadToken();  // the name
    s->variables = in.ReadInt32();
    s->signals = in.ReadInt32();
    // Pass over the access section.
    for (;;) {
        // Library names come up to a lone "."; below each come units up to another ".", and each
        // unit's own tokens end with a third. An empty token means the data ended and leaves each
        // loop.
        std::string t = in.ReadToken();
        if (t.empty() || t[0] == '.') break;
        if (t == "~") in.ReadToken();
        for (;;) {
            std::string u = in.ReadToken();
            if (u.empty() || u[0] == '.') break;
            for (std::string x = in.ReadToken(); !x.empty() && x[0] != '.'; x = in.ReadToken()) {
            }
        }
    }
    auto du = std::make_unique<D_DesignUnit>(kArchitecture);
    if (rec) {
        du->name = rec->name;
        du->libraryName = rec->owner ? rec->owner->LibraryName() : std::string();
        du->entityName = rec->owner ? rec->owner->name : std::string();
        du->path = {du->libraryName, rec->name, kArchitecture, 0, 0};
    }
    du->symbols = std::make_unique<BTree>();
    du->flags |= 0x2;
    // The former design unit is destroyed before the new one is put in its place.
    if (rec) rec->designUnit.reset();
    D_DesignUnit* raw = du.get();
    if (rec) rec->designUnit = std::move(du);
    if (ReadFlag(in, "ArchitectureStructure")) {
        while (ReadFlag(in, "ArchitectureStructure")) {
            std::string n;
            Definicja* d = ReadDefinition(in, &n);
            if (!d) UST_MSG(kFatal, 124);
            s->declarations.push_back(d);
            if (!n.empty()) raw->symbols->lookupBTree(n, nullptr, d->kind, d);
        }
    }
    // The current unit's visible named objects join the same table as index entries, with no
    // definition attached. Names that begin with "~" are left out.
    if (UnitRecord* cu = sc.currentUnit; cu && cu->ObjectAt(0))
        for (auto& e : cu->index)
            if (e.hasName && e.name[0] != '~' && e.visible) raw->symbols->lookupBTree(e.name, &e, e.kind, nullptr);
    if (ReadFlag(in, "ArchitectureStructure")) {
        s->items = std::make_unique<ArchItemList>();
        ReadItems(in, s->items.get(), 0);
    }
    if (!rec) du.reset();
    return raw;
}

// Writes a binding: two texts, the entity, two codes, the identifiers, the generic and port lists,
// and the two association lists. ReadConSpecItem takes the fields in the same order.
void WriteConSpecItem(OutputBuffer& o, ConSpecItem& c) {
    WriteText(o, c.text1);
    WriteText(o, c.text2);
    // The entity is written only while code1 is 0; with another code the reader gets an empty
    // reference.
    bool entity = c.entity && c.code1 == 0;
    WriteFlag(o, entity);
    if (entity) {
        auto* du = dynamic_cast<D_DesignUnit*>(c.entity);
        std::string lib = du ? du->libraryName : c.entity->path.library;
        const char* working = Config() ? Config()->compilingLibrary : nullptr;
        o << c.entity->getName() << '\n' << ((working && plat::EqualNoCase(lib, working)) ? std::string("~") : lib) << '\n';
    }
    WriteNum(o, c.code2);
    WriteNum(o, c.code1);
    WriteFlag(o, c.identifiers != nullptr);
    if (c.identifiers) {
        WriteNum(o, static_cast<int32_t>(c.identifiers->names.size()));
        for (auto& n : c.identifiers->names) o << n << '\n';
    }
    for (AssistList* list : {c.generics.get(), c.ports.get()}) {
        WriteFlag(o, list != nullptr);
        if (!list) continue;
        for (auto& node : list->nodes) {
            o << "1\n";
            Definicja* d = node.definition;
            // A definition with flag 0x1 outside kNotVhdl units goes out as a full record, the
            // rest as a path that the reader resolves.
            if ((d->flags & 0x1) && d->path.unitKind != kNotVhdl) {
                o << "1\n";
                // The whole record: the header-only rule never applies here.
                uint16_t saved = d->flags;
                d->flags &= static_cast<uint16_t>(~0x100);
                WriteKindRecord(o, d);
                d->flags = saved;
            } else {
                o << "0\n";
                WritePathToDef(o, d->path);
            }
            // A 2 becomes 3 in the node itself as well as in the stream, so later writes also see
            // 3.
            if (node.number16 == 2) node.number16 = 3;
            o << int32_t(node.number16) << ' ' << int32_t(node.number8) << '\n';
        }
        o << "0\n";
    }
    WriteFlag(o, c.genericMap != nullptr);
    if (c.genericMap) WriteAssociationList(o, *c.genericMap);
    WriteFlag(o, c.portMap != nullptr);
    if (c.portMap) WriteAssociationList(o, *c.portMap);
}

void ReadConSpecItem(InputBuffer& in, ConSpecItem* c) {
    ReadText(in, "ConSpecItem", &c->text1);
    ReadText(in, "ConSpecItem", &c->text2);
    if (ReadFlag(in, "ConSpecItem")) {
        std::string n = in.ReadName();
        std::string lib = in.ReadName();
        // The mark stands for the library being compiled into now, which need not be the one that
        // was current when the item was written.
        if (lib == "~") {
            const char* working = Config() ? Config()->compilingLibrary : nullptr;
            if (!working || !*working) UST_MSG(kFatal, 17, "~");
            lib = working;
        }
        c->entity = UNITSTORE_vlb_GetEntityDefinition(nullptr, lib.c_str(), n.c_str());
    }
    c->code2 = in.ReadByte();
    c->code1 = in.ReadByte();
    if (ReadFlag(in, "ConSpecItem")) {
        c->identifiers = std::make_unique<IdentifierList>();
        int32_t n = in.ReadInt32();
        // The bound limits how much a damaged count can make the loop read.
        for (int32_t i = 0; i < n && i < 100000; ++i) c->identifiers->add(in.ReadName());
    }
    for (auto* list : {&c->generics, &c->ports}) {
        // These records have no kind line ahead of them, so the list decides the object to make:
        // kind 30 for generics, 29 for ports.
        uint8_t kind = list == &c->generics ? 30 : 29;
        if (!ReadFlag(in, "ConSpecItem")) continue;
        *list = std::make_unique<AssistList>();
        while (ReadFlag(in, "ConSpecItem")) {
            Definicja* d = nullptr;
            if (ReadFlag(in, "ConSpecItem")) {
                d = ReadRecordAt(in, kind);
            } else {
                PathToDef p;
                ReadPathToDef(in, &p);
                d = UNITSTORE_vlb_GetDefinitionOfPath(&p);
            }
            AssistNode* node = (*list)->addElement(d);
            node->number16 = in.ReadInt16();
            node->number8 = in.ReadByte();
        }
    }
    if (ReadFlag(in, "ConSpecItem")) {
        c->genericMap = std::make_unique<AssociationList>();
        ReadAssociationList(in, c->genericMap.get());
    }
    if (ReadFlag(in, "ConSpecItem")) {
        c->portMap = std::make_unique<AssociationList>();
        ReadAssociationList(in, c->portMap.get());
    }
}

}  // namespace ust

// Sets both functions at once; passing null for one goes back to the count held in the structure.
void UNITSTORE_SetArchitectureCounters(ArchitectureCountFn variables, ArchitectureCountFn signals) {
    ust::variableCount = variables;
    ust::signalCount = signals;
}
