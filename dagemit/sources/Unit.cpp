// Code units of the dump.
#include "Unit.h"

#include <fmt/format.h>

namespace dagemit {

// The list owns the unit, and the returned pointer stays good until outDAGCode clears the list.
// Adding more units does not move it, since the list holds pointers to the units. Call this before
// building nodes, as temporaries, data strings and serials belong to the current unit.
Unit* NewUnit(const char* header) {
    DagState& st = State();
    auto u = std::make_unique<Unit>();
    u->header = header;
    st.units.push_back(std::move(u));
    st.current = st.units.back().get();
    st.serial = 0;
    return st.current;
}

// The first temporary of a unit is t_0x1200001_0x0_temp1, the tenth t_0x120000a_0x0_tempa. Name
// and size are pushed together because WriteUnit pairs the two lists by index.
std::string NewTemporary(int size) {
    Unit* u = State().current;
    DAG_CHECK(u, "Unit");
    const int n = ++u->tempCounter;
    std::string name = fmt::format("t_0x{:x}_0x0_temp{:x}", uint32_t(n) | 0x1200000u, n);
    u->tempNames.push_back(name);
    u->tempSizes.push_back(size);
    return name;
}

std::string NewDataString(const std::string& text) {
    Unit* u = State().current;
    DAG_CHECK(u, "Unit");
    // The text goes in before the name is formed, so the count already includes it and the first
    // name is ds_0x1.
    u->stringTexts.push_back(text);
    std::string name = fmt::format("ds_0x{:x}", u->stringTexts.size());
    u->stringNames.push_back(name);
    return name;
}

}  // namespace dagemit

// ---- the DAG dump ---------------------------------------------------------

#include "dag/daggen.h"
#include "dagemit/dagemit.h"
#include "outputs.h"

namespace dagemit {

namespace {

// The heading appears only for a table with entries, but the closing blank line is written even
// for an empty one.
void UsedSection(FILE* f, NameTable<Decl*>& table) {
    if (table.Count()) std::fputs("\n;used symbols\n", f);
    table.ForEach([&](const std::string& name, Decl* d) {
        DAG_CHECK(d, "Unit");
        std::fprintf(f, "$%s %ld ;%s\n", name.c_str(), long(StorageSize(d->storageWidth())), d->description().c_str());
    });
    std::fputs("\n", f);
}

// Prints the node, then each kid with the whole chain linked behind it, one blank deeper. The
// node's own link is shown as a serial but not followed; the caller walks that chain.
void WriteNode(FILE* f, node* n, const std::string& indent) {
    if (n->pos->start) {
        std::fputs("\n", f);
        if (n->pos->file < 0)
            std::fputs(";source info not available\n", f);
        else
            std::fprintf(f, "%s %d %d\n", "src", n->pos->file, n->pos->line);
    }
    // The end of a chain is written as -1 at the top level, where the indent is empty, and as 0
    // below it. A missing kid is 0 as well.
    const int linkSerial = n->link ? n->link->pos->serial : indent.empty() ? -1 : 0;
    std::fprintf(f, "#%-4d %4d %4d %4d %s%s%s%s ", n->pos->serial, n->kids[0] ? n->kids[0]->pos->serial : 0,
                 n->kids[1] ? n->kids[1]->pos->serial : 0, linkSerial, indent.c_str(), OpName(n->op),
                 SuffixLetter(n->op), SizeText(n->op).c_str());
    if (n->syms[0]) {
        std::fprintf(f, "\"%s\" ", n->syms[0]->text.c_str());
        if (n->syms[1]) {
            std::fprintf(f, "\"%s\" ", n->syms[1]->text.c_str());
            std::fprintf(f, "; %s, %s", SymbolDescription(n->syms[0]).c_str(),
                         SymbolDescription(n->syms[1]).c_str());
        } else {
            std::fprintf(f, "; %s", SymbolDescription(n->syms[0]).c_str());
        }
    }
    std::fputs("\n", f);
    // The indent stops growing at 99 blanks.
    const std::string deeper = indent.size() < 99 ? indent + " " : indent;
    for (int k = 0; k < 2; ++k)
        for (node* c = n->kids[k]; c; c = c->link) WriteNode(f, c, deeper);
}

void WriteUnit(FILE* f, Unit& u) {
    std::fputs("\n", f);
    std::fputs(u.header.c_str(), f);
    std::fprintf(f, "%s\n", "UNIT");
    UsedSection(f, u.drivers);
    DAG_CHECK(u.tempNames.size() == u.tempSizes.size(), "Unit");
    for (size_t i = 0; i < u.tempNames.size(); ++i) {
        // A throwaway symbol carries the name, because SymbolDescription takes a symbol and a
        // temporary is kept only as text.
        Symbol s;
        s.text = u.tempNames[i];
        std::fprintf(f, "$%s\t%d ; %s\n", u.tempNames[i].c_str(), u.tempSizes[i], SymbolDescription(&s).c_str());
    }
    // The empty indent also marks these nodes as top level for WriteNode.
    for (node* n = u.root; n; n = n->link) WriteNode(f, n, "");
    DAG_CHECK(u.stringTexts.size() == u.stringNames.size(), "Unit");
    if (!u.stringTexts.empty()) std::fputs("\n;strings\n", f);
    for (size_t i = 0; i < u.stringTexts.size(); ++i)
        std::fprintf(f, "$%s\t%s\n", u.stringNames[i].c_str(), u.stringTexts[i].c_str());
}

bool IsProcess(const Stmt* s) {
    return s->kind == hdlparse::StmtKind::Initial || s->kind == hdlparse::StmtKind::Always ||
           s->kind == hdlparse::StmtKind::ContAssign;
}

}  // namespace

}  // namespace dagemit

void DAGGenGlobal::outDAGCode(hdlparse::Global* design, const char* outputFolder) {
    using namespace dagemit;
    DagState& st = State();
    for (auto it = design->modulesIterator(); it.hasNext();) {
        hdlparse::Module* m = it.next();
        // Library modules, excluded modules and modules without items get no file.
        if (m->libraryName || m->excluded || m->items.empty()) continue;
        const std::string path = JoinPath(outputFolder ? outputFolder : "", m->name + ".dag");
        std::string why;
        FILE* f = OpenOutput(path, &why);
        if (!f) {
            hdlparse::Error::error("VCP1000", 1, "dagemit", 0, 0, path.c_str());
            // Nothing has been built for this module yet, so the loop can go on to the next one
            // without clearing any state.
            continue;
        }
        std::fputs(";sources section\n", f);
        for (size_t i = 0; i < m->sourceFiles.size(); ++i)
            std::fprintf(f, "%s %d\t\"%s\"\n", "file", int(i), m->sourceFiles[i].c_str());
        // All units are built before the sections below are written, because building is what
        // fills the tables of used names.
        for (hdlparse::Stmt* item : m->items) {
            if (IsProcess(item)) {
                ++m->processCount;
                switch (item->kind) {
                case hdlparse::StmtKind::Initial: MakeInitialDAG(item); break;
                case hdlparse::StmtKind::Always: MakeAlwaysDAG(item); break;
                // IsProcess let three kinds through, so what is left here is a continuous
                // assignment.
                default: MakeAssignProcessDAG(item); break;
                }
            }
            // Label numbers start over for the next item.
            st.labels = 0;
        }
        UsedSection(f, st.usedSymbols);
        UsedSection(f, st.usedSignals);
        UsedSection(f, st.usedLastvals);
        UsedSection(f, st.usedEvents);
        // The tables and units belong to one module. Entries left in them would turn up in the
        // next module's file.
        st.usedSymbols.Clear();
        st.usedSignals.Clear();
        st.usedLastvals.Clear();
        st.usedEvents.Clear();
        for (auto& u : st.units) WriteUnit(f, *u);
        st.units.clear();
        // The units are gone, so the pointer must not outlive them. With null, NewTemporary and
        // NewDataString stop at their check.
        st.current = nullptr;
        // Flushing first makes ferror see errors of output that was still in the buffer.
        std::fflush(f);
        if (std::ferror(f)) hdlparse::Error::error("VCP1011", 1, "dagemit", 0, 0, path.c_str());
        CloseOutput(f);
    }
}

const char* dagemit_VERSION() { return "v.1.015"; }
