// VHDL writer and the VHDL identifier rules of the converter.
#include <platform/files.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <deque>
#include <set>
#include <unordered_map>

#include "nx.h"

namespace nx {

namespace {

const char* const kReserved[] = {"abs",
                                 "access",
                                 "after",
                                 "alias",
                                 "all",
                                 "and",
                                 "allow",
                                 "architecture",
                                 "array",
                                 "assert",
                                 "attribute",
                                 "begin",
                                 "block",
                                 "body",
                                 "buffer",
                                 "bus",
                                 "case",
                                 "component",
                                 "configuration",
                                 "constant",
                                 "disconnect",
                                 "downto",
                                 "else",
                                 "elsif",
                                 "end",
                                 "entity",
                                 "exit",
                                 "file",
                                 "for",
                                 "function",
                                 "generate",
                                 "generic",
                                 "group",
                                 "guarded",
                                 "if",
                                 "impure",
                                 "in",
                                 "inertial",
                                 "inout",
                                 "is",
                                 "label",
                                 "library",
                                 "linkage",
                                 "literal",
                                 "loop",
                                 "map",
                                 "mod",
                                 "nand",
                                 "new",
                                 "next",
                                 "nor",
                                 "not",
                                 "null",
                                 "of",
                                 "on",
                                 "open",
                                 "or",
                                 "others",
                                 "out",
                                 "package",
                                 "port",
                                 "postponed",
                                 "procedure",
                                 "process",
                                 "pure",
                                 "range",
                                 "record",
                                 "register",
                                 "reject",
                                 "rem",
                                 "report",
                                 "return",
                                 "rol",
                                 "ror",
                                 "select",
                                 "severity",
                                 "signal",
                                 "shared",
                                 "sla",
                                 "sll",
                                 "sra",
                                 "srl",
                                 "subtype",
                                 "then",
                                 "to",
                                 "transport",
                                 "type",
                                 "unaffected",
                                 "units",
                                 "until",
                                 "use",
                                 "variable",
                                 "wait",
                                 "when",
                                 "while",
                                 "with",
                                 "xor",
                                 "xnor"};

bool IsReserved(std::string_view n) {
    if (n.size() < 2 || n.size() > 13) return false;  // the lengths of the reserved words
    // The words by their first letter.
    static const auto byLetter = [] {
        std::array<std::vector<std::string_view>, 26> t;
        for (std::string_view w : kReserved) t[static_cast<size_t>(w[0] - 'a')].push_back(w);
        return t;
    }();
    char first = plat::ToLowerAscii(n[0]);
    if (first < 'a' || first > 'z') return false;
    for (std::string_view w : byLetter[static_cast<size_t>(first - 'a')])
        if (w.size() == n.size() && plat::EqualNoCase(w, n)) return true;
    return false;
}

const char* DirWord(uint16_t d) { return d == kIn ? "in" : d == kOut ? "out" : "inout"; }
bool IsPortDir(uint16_t d) { return d == kIn || d == kOut || d == kInout; }

// Buffered text for one output file.
class Writer {
public:
    explicit Writer(plat::AtomicFile& f) : f_(f) {}
    void Put(std::string_view s) {
        buf_ += s;
        if (buf_.size() > 12000) Flush();
    }
    // The texts of the VHDL file are printf formats.
    template <class... A>
    void Printf(const char* format, const A&... args) {
        Put(fmt::sprintf(format, args...));
    }
    void Flush() {
        if (!buf_.empty()) f_.Write(buf_);
        buf_.clear();
    }

private:
    plat::AtomicFile& f_;
    std::string buf_;
};

// The names (Name()) of the nodes of a table, letter case ignored, made
// once and then only asked: one array, no allocation per name.
class NameSet {
public:
    explicit NameSet(const Tree& t) : nodes_(t.begin()) {
        size_t n = 16;
        while (n * 3 < t.size() * 4) n *= 2;
        slots_.assign(n, 0);
        size_t mask = n - 1;
        for (size_t k = 0; k < t.size(); ++k) {
            std::string_view name = nodes_[k].second->Name();
            uint32_t h = Hash(name);
            size_t i = h & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = static_cast<uint64_t>(k + 1) << 32 | h;
        }
    }
    bool Contains(std::string_view name) const {
        uint32_t h = Hash(name);
        size_t mask = slots_.size() - 1;
        for (size_t i = h & mask; slots_[i] != 0; i = (i + 1) & mask)
            if (Is(slots_[i], h, name)) return true;
        return false;
    }

private:
    static uint32_t Hash(std::string_view s) { return NoCaseHash32(s); }
    bool Is(uint64_t slot, uint32_t h, std::string_view name) const {
        return static_cast<uint32_t>(slot) == h && plat::EqualNoCase(nodes_[(slot >> 32) - 1].second->Name(), name);
    }
    const Tree::Entry* nodes_;
    // The hash (low half) and node index + 1 (high half), 0 when free.
    std::vector<uint64_t> slots_;
};

// The current names of all cells of the netlist, for lookups that ignore
// letter case.
class CellNames {
public:
    explicit CellNames(Run& r) {
        for (Node* lib : InOrder(r.edif->libraries()))
            for (auto& [key, c] : lib->cells()) names_.emplace_back(c->Name());
        std::sort(names_.begin(), names_.end(), plat::NoCaseLess());
        for (const std::string& n : names_) {
            if (lengths_.size() <= n.size()) lengths_.resize(n.size() + 1);
            lengths_[n.size()] = true;
        }
    }
    bool Contains(std::string_view name) const {
        // Most names have a length no cell name has.
        if (name.size() >= lengths_.size() || !lengths_[name.size()]) return false;
        return std::binary_search(names_.begin(), names_.end(), name, plat::NoCaseLess());
    }

private:
    std::vector<std::string> names_;
    std::vector<bool> lengths_;
};

// Generated names for one cell that neither the cell (a port, signal, net,
// instance or bus of it, in any letter case) nor the netlist (a cell) uses
// yet.  The cell's names are collected at the first request.
class GeneratedNames {
public:
    GeneratedNames(Run& r, const Node* view, const CellNames& cells) : r_(r), view_(view), cells_(cells) {}
    uint32_t Next() {
        if (!collected_) {
            // Only a name that begins with the prefix can be a generated one.
            auto note = [&](std::string_view name) {
                if (r_.HasGeneratedPrefix(name)) used_.emplace(name);
            };
            for (const Tree* t : {&view_->ports(), &view_->nets(), &view_->instances()}) {
                for (auto& [key, n] : *t) {
                    note(key);
                    note(n->Name());
                    if (n->vstate > 1) used_.insert(r_.GeneratedName(static_cast<uint32_t>(n->vstate)));
                }
            }
            for (auto& [key, b] : view_->buses()) note(b->X().baseName);
            collected_ = true;
        }
        uint32_t n;
        std::string gen;
        do {
            n = r_.NextGenerated();
            gen = r_.GeneratedName(n);
        } while (used_.count(gen) || cells_.Contains(gen));
        used_.insert(gen);
        return n;
    }

private:
    Run& r_;
    const Node* view_;
    const CellNames& cells_;
    std::set<std::string, plat::NoCaseLess> used_;
    bool collected_ = false;
};

// The ports, array elements and buses that an instance's pins connect.
struct PinSets {
    std::vector<const Node*> ports;                      // sorted
    std::vector<std::pair<const Node*, int32_t>> elems;  // sorted
    std::vector<const Node*> buses;                      // sorted
    void Fill(const Node* inst) {
        ports.clear();
        elems.clear();
        buses.clear();
        for (const Join* pin : inst->pins) {
            ports.push_back(pin->port);
            elems.emplace_back(pin->port, pin->member);
            if (pin->port->bus) buses.push_back(pin->port->bus);
        }
        std::sort(ports.begin(), ports.end());
        std::sort(elems.begin(), elems.end());
        std::sort(buses.begin(), buses.end());
    }
    bool HasPort(const Node* p) const { return std::binary_search(ports.begin(), ports.end(), p); }
    bool HasElem(const Node* p, int32_t m) const {
        return std::binary_search(elems.begin(), elems.end(), std::pair<const Node*, int32_t>(p, m));
    }
    bool HasBus(const Node* b) const { return std::binary_search(buses.begin(), buses.end(), b); }
};

class VhdlWriter {
public:
    VhdlWriter(Run& r, plat::AtomicFile& f) : r_(r), w_(f) {}
    void Write();

private:
    std::string ElementName(Node* n, const Join* j = nullptr);
    // The same, appended to `out`.
    void AppendElementName(std::string& out, Node* n, const Join* j = nullptr);
    std::string BusName(Node* bus);
    bool PortClause(Node* view, bool& any);
    void WriteCell(Node* cell);
    void OwnSignals(Node* view, Node* inst, GeneratedNames& names, std::deque<std::string>& made);
    // The associations of an instance's port map into map_ (empty when it
    // has none).
    void PortMap(Node* inst, std::deque<std::string>& own);
    // The associations of the port map being made, with the formal they
    // belong to; kept from one instance to the next with their room.
    std::string& NextAssoc(const void* group);
    std::vector<std::pair<const void*, std::string>> assocs_;
    size_t assocCount_ = 0;
    std::vector<size_t> order_, first_;
    std::string map_;
    std::string OwnSignal(Node* view, GeneratedNames& names);
    // The interface ports of an instantiated view, in order.  Views are
    // complete before a cell that instantiates them is written.
    struct ViewPorts {
        std::vector<Node*> ports;
        bool vectorOutputs = false;  // an output or inout port is an element of a vector
    };
    const ViewPorts& PortsOf(const Node* view);

    Run& r_;
    Writer w_;
    std::unordered_map<const Node*, ViewPorts> viewPorts_;
    PinSets pinSets_;
    std::unique_ptr<CellNames> cells_;
    uint64_t cellCount_ = 0, instances_ = 0;
};

}  // namespace

std::vector<Node*> InOrder(const Tree& t) {
    std::vector<Node*> v;
    v.reserve(t.size());
    for (auto& [k, n] : t) v.push_back(n);
    return v;
}

bool IsCarrier(const Node* net, const Node* port, int32_t member) {
    return net->Carrier() && net->Carrier()->port == port && net->Carrier()->member == member;
}

bool DrivesPort(const Node* port, const Node* net) {
    if (port->dir != kInout) return port->dir == kOut;
    return std::any_of(net->joins.begin(), net->joins.end(),
                       [](const Join* j) { return j->instance && (j->port->dir == kOut || j->port->dir == kInout); });
}

bool BusComplete(const Node* bus) {
    if (!bus || bus->X().step == 0 || bus->X().elementCount <= 0) return false;
    int32_t l = bus->LeftBound();
    int32_t rr = bus->RightBound();
    return (rr - l) / bus->X().step == bus->X().elementCount - 1;
}

bool IsBuiltinCellLibrary(const Node* lib) {
    if (lib)
        for (const char* l : {"SIMPRIM", "SIMPRIMS", "NEOPRIM", "NEOPRIMS"})
            if (plat::EqualNoCase(lib->id, l) || plat::EqualNoCase(lib->Name(), l)) return true;
    return false;
}

char OpenInputValue(Node* cell, const Node* port) {
    const bool prim = IsBuiltinCellLibrary(cell ? cell->Library() : nullptr);
    if (prim && (plat::EqualNoCase(port->Name(), "RST") || plat::EqualNoCase(port->Name(), "SET"))) return '0';
    if (prim && plat::EqualNoCase(port->Name(), "CE")) return '1';
    return 'Z';
}

bool IsLegalVhdlName(std::string_view n) {
    if (n.empty()) return false;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!alpha(n[0]) || n.back() == '_') return false;
    for (size_t i = 0; i < n.size(); ++i) {
        char c = n[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_') return false;
        if (c == '_' && i > 0 && n[i - 1] == '_') return false;
    }
    return !IsReserved(n);
}

// Names from EDIF strings already carry every backslash doubled; a run of
// backslashes of odd length (from an identifier or the mapping file) gets
// one more, so that the identifier always closes where it should.
namespace {

void AppendExtendedId(std::string& s, std::string_view name) {
    s += '\\';
    for (size_t i = 0; i < name.size();) {
        if (name[i] != '\\') {
            size_t j = name.find('\\', i);
            if (j == std::string_view::npos) j = name.size();
            s.append(name.substr(i, j - i));
            i = j;
            continue;
        }
        size_t j = i;
        while (j < name.size() && name[j] == '\\') ++j;
        s.append(j - i, '\\');
        if ((j - i) % 2) s += '\\';
        i = j;
    }
    s += '\\';
}

// VhdlName, appended to `out`.
void AppendVhdlName(std::string& out, Run& r, Node* n) {
    if (n->vstate == 0 && !IsLegalVhdlName(n->Name())) n->vstate = 1;
    if (n->vstate == 0) {
        out += n->Name();
    } else if (n->vstate == 1) {
        AppendExtendedId(out, n->Name());
    } else {
        out += r.s.prefix;
        fmt::format_to(std::back_inserter(out), "{}", static_cast<uint32_t>(n->vstate));
    }
}

}  // namespace

std::string ExtendedId(std::string_view name) {
    std::string s;
    s.reserve(name.size() + 2);
    AppendExtendedId(s, name);
    return s;
}

std::string VhdlName(Run& r, Node* n) {
    if (n->vstate == 0 && !IsLegalVhdlName(n->Name())) n->vstate = 1;
    if (n->vstate == 0) return std::string(n->Name());
    if (n->vstate == 1) return ExtendedId(n->Name());
    return r.GeneratedName(static_cast<uint32_t>(n->vstate));
}

std::vector<Node*> WrittenLibraries(Run& r) {
    std::vector<Node*> libs;
    if (!r.edif) return libs;
    for (Node* lib : InOrder(r.edif->libraries()))
        if (!lib->external) libs.push_back(lib);
    return libs;
}

void ResolveVhdlNames(Run& r) {
    const CellNames cells(r);
    auto inCells = [&](std::string_view name) { return cells.Contains(name); };
    auto byName = [](Node* a, Node* b) { return plat::CompareNoCase(a->Name(), b->Name()) < 0; };
    for (Node* lib : InOrder(r.edif->libraries())) {
        for (Node* cell : InOrder(lib->cells())) {
            Node* view = cell->X().firstView;
            if (!view) continue;
            r.LogMessage("Cell '%s'", cell->Name());
            const NameSet portNames(view->ports());
            // Most names have a length no port name has: those need no hash.
            std::vector<bool> portLengths;
            for (auto& [key, p] : view->ports()) {
                if (portLengths.size() <= p->Name().size()) portLengths.resize(p->Name().size() + 1);
                portLengths[p->Name().size()] = true;
            }
            auto inPorts = [&](std::string_view name) {
                return name.size() < portLengths.size() && portLengths[name.size()] && portNames.Contains(name);
            };
            // The objects to rename, in the order of their names (those of
            // equal names in the order of their keys).
            auto pick = [&](const Tree& t, auto test) {
                std::vector<Node*> v;
                for (auto& [key, n] : t)
                    if (n->vstate <= 1 && test(n->Name())) v.push_back(n);
                std::stable_sort(v.begin(), v.end(), byName);
                return v;
            };
            GeneratedNames names(r, view, cells);
            auto generate = [&] { return names.Next(); };
            for (Node* i : pick(view->instances(), inPorts)) {
                uint32_t n = generate();
                i->vstate = static_cast<int32_t>(n);
                r.LogMessage("I-P '%s'->'%s'", i->Name(), r.GeneratedName(n).c_str());
            }
            for (Node* i : pick(view->instances(), inCells)) {
                uint32_t n = generate();
                i->vstate = static_cast<int32_t>(n);
                r.LogMessage("I-E '%s'->'%s'", i->Name(), r.GeneratedName(n).c_str());
            }
            for (Node* p : pick(view->ports(), inCells)) {
                uint32_t n = generate();
                p->vstate = static_cast<int32_t>(n);
                r.LogMessage("P-E '%s'->'%s'", p->Name(), r.GeneratedName(n).c_str());
            }
        }
    }
    r.LogMessage("VHDL names ambiguity resolved");
}

namespace {

std::string VhdlWriter::BusName(Node* bus) {
    return IsLegalVhdlName(bus->X().baseName) ? std::string(bus->X().baseName) : ExtendedId(bus->X().baseName);
}

// The name of a port or signal; an element of a complete bus is written as
// an indexed name of the bus.  `j` gives the element of an array port.
std::string VhdlWriter::ElementName(Node* n, const Join* j) {
    Node* bus = n->bus;
    if (bus && BusComplete(bus)) {
        if (n->arrayWidth != 0) {
            int32_t l = bus->LeftBound();
            int32_t m = j ? j->member : 0;
            return fmt::sprintf("%s(%d)", BusName(bus).c_str(), l + m * bus->X().step);
        }
        return fmt::format("{}({})", BusName(bus), n->IndexText());
    }
    return VhdlName(r_, n);
}

void VhdlWriter::AppendElementName(std::string& out, Node* n, const Join* j) {
    Node* bus = n->bus;
    if (bus && BusComplete(bus)) {
        if (n->arrayWidth != 0) {
            int32_t l = bus->LeftBound();
            int32_t m = j ? j->member : 0;
            // As "%s" writes it: up to a NUL.
            std::string name = BusName(bus);
            out.append(name.c_str());
            fmt::format_to(std::back_inserter(out), "({})", l + m * bus->X().step);
            return;
        }
        out += BusName(bus);
        out += '(';
        out += n->IndexText();
        out += ')';
        return;
    }
    AppendVhdlName(out, r_, n);
}

// Writes the port clause of a view; returns true when a port was declared.
bool VhdlWriter::PortClause(Node* view, bool& any) {
    any = false;
    auto lead = [&] {
        w_.Put(any ? ";" : " port (");
        any = true;
    };
    for (Node* bus : InOrder(view->buses())) {
        if (!BusComplete(bus) || !IsPortDir(bus->dir)) continue;
        int32_t l = bus->LeftBound();
        int32_t rr = bus->RightBound();
        // Only buses that ports of the view belong to.
        bool hasPort = false;
        for (auto& [k, p] : view->ports())
            if (p->bus == bus && p->kind == kPort && p->dir != kInternal) hasPort = true;
        if (!hasPort) continue;
        lead();
        w_.Printf("\n    %s : %s STD_LOGIC_VECTOR ( %d %s %d )", BusName(bus).c_str(), DirWord(bus->dir), l,
                  l > rr ? "downto" : "to", rr);
    }
    for (Node* p : InOrder(view->ports())) {
        if (p->kind != kPort || !IsPortDir(p->dir)) continue;
        if (p->bus && BusComplete(p->bus)) continue;
        lead();
        if (r_.s.haveInit) {
            w_.Printf("\n    %s : %s STD_LOGIC := '%s'", VhdlName(r_, p).c_str(), DirWord(p->dir), r_.s.init.c_str());
        } else {
            w_.Printf("\n    %s : %s STD_LOGIC", VhdlName(r_, p).c_str(), DirWord(p->dir));
        }
    }
    return any;
}

enum class Open {
    kBusTie,         // a vector no pin touches, tied to 'Z' as a whole (inputs)
    kArrayElement,   // an element of an array port that no pin connects
    kVectorElement,  // a port that is an element of a vector partly connected
    kScalarInput,    // an input left open, tied to 'Z'
};

// Calls f(what, port, member) for each association that completes an
// instance's port map beyond its pins, in the order they are written.
// Inputs left open are tied to 'Z'; an element of a vector that is partly
// associated is completed so that the vector is associated as a whole: 'Z'
// for an input, a signal of its own for an output or inout element (VHDL
// allows neither open nor an expression there).  Output and inout ports
// left open altogether are left out.
// `ports` are the interface ports of the instance's view in order, `sets`
// room for the pins' sets.
template <class F>
void CompletePortMap(const Node* inst, const std::vector<Node*>& ports, PinSets& sets, F f) {
    sets.Fill(inst);
    std::vector<const Node*> busesDone;
    for (Node* p : ports) {
        bool input = p->dir == kIn;
        bool vec = p->bus && BusComplete(p->bus);
        if (vec && !sets.HasBus(p->bus)) {
            if (input && std::find(busesDone.begin(), busesDone.end(), p->bus) == busesDone.end()) {
                busesDone.push_back(p->bus);
                f(Open::kBusTie, p, 0);
            }
            continue;
        }
        if (vec && p->arrayWidth > 0) {
            for (int32_t m = 0; m < p->arrayWidth; ++m)
                if (!sets.HasElem(p, m)) f(Open::kArrayElement, p, m);
            continue;
        }
        if (sets.HasPort(p)) continue;
        if (vec) {
            f(Open::kVectorElement, p, 0);
        } else if (input) {
            f(Open::kScalarInput, p, 0);
        }
    }
}

const VhdlWriter::ViewPorts& VhdlWriter::PortsOf(const Node* view) {
    auto [it, added] = viewPorts_.try_emplace(view);
    if (added) {
        for (Node* p : InOrder(view->ports())) {
            if (p->kind != kPort || p->dir == kInternal) continue;
            it->second.ports.push_back(p);
            if (p->bus && BusComplete(p->bus) && p->dir != kIn) it->second.vectorOutputs = true;
        }
    }
    return it->second;
}

// Makes the signals of their own that the instance's port map needs, in the
// order the map uses them.
void VhdlWriter::OwnSignals(Node* view, Node* inst, GeneratedNames& names, std::deque<std::string>& made) {
    const ViewPorts& vp = PortsOf(inst->view);
    if (!vp.vectorOutputs) return;
    CompletePortMap(inst, vp.ports, pinSets_, [&](Open what, Node* p, int32_t) {
        if ((what == Open::kArrayElement || what == Open::kVectorElement) && p->dir != kIn)
            made.push_back(OwnSignal(view, names));
    });
}

std::string& VhdlWriter::NextAssoc(const void* group) {
    if (assocCount_ == assocs_.size()) assocs_.emplace_back();
    auto& a = assocs_[assocCount_++];
    a.first = group;
    a.second.clear();
    return a.second;
}

// `own` holds the signals of its own that OwnSignals made for the instance.
void VhdlWriter::PortMap(Node* inst, std::deque<std::string>& own) {
    // Associations with the formal they belong to: the elements of one
    // vector are kept together, as VHDL asks of individual associations.
    assocCount_ = 0;
    auto group = [](const Node* port) {
        return port->bus && BusComplete(port->bus) ? static_cast<const void*>(port->bus)
                                                   : static_cast<const void*>(port);
    };
    for (Join* pin : inst->pins) {
        Node* net = pin->net;
        std::string& text = NextAssoc(group(pin->port));
        AppendElementName(text, pin->port, pin);
        text += " => ";
        if (Join* c = net->Carrier()) {
            AppendElementName(text, c->port, c);
        } else if (net->signal) {
            AppendElementName(text, net->signal);
        } else {
            AppendVhdlName(text, r_, net);
        }
    }
    CompletePortMap(inst, PortsOf(inst->view).ports, pinSets_, [&](Open what, Node* p, int32_t m) {
        bool input = p->dir == kIn;
        std::string& text = NextAssoc(group(p));
        // An open element: 'Z' into an input, a signal of its own out of the others.
        auto openElement = [&] {
            text += " => ";
            if (input) {
                text += "'Z'";
            } else {
                text += own.front();
                own.pop_front();
            }
        };
        switch (what) {
        case Open::kBusTie:
            text += BusName(p->bus);
            text += " => (others => 'Z')";
            break;
        case Open::kArrayElement: {
            Join tmp;
            tmp.member = m;
            AppendElementName(text, p, &tmp);
            openElement();
            break;
        }
        case Open::kVectorElement:
            AppendElementName(text, p);
            openElement();
            break;
        case Open::kScalarInput:
            AppendVhdlName(text, r_, p);
            text += fmt::format(" => '{}'", OpenInputValue(inst->cell, p));
            break;
        }
    });
    // Each group in the place of its first association.
    const size_t n = assocCount_;
    order_.resize(n);
    first_.resize(n);
    for (size_t a = 0; a < n; ++a) {
        order_[a] = a;
        first_[a] = a;
        for (size_t b = 0; b < a; ++b) {
            if (assocs_[b].first == assocs_[a].first) {
                first_[a] = first_[b];
                break;
            }
        }
    }
    // Mostly the groups are in order already.
    if (!std::is_sorted(first_.begin(), first_.end()))
        std::stable_sort(order_.begin(), order_.end(), [&](size_t x, size_t y) { return first_[x] < first_[y]; });
    map_.clear();
    int written = 0;
    for (size_t a : order_) {
        if (written > 0) {
            map_ += ", ";
            if (written % 3 == 0) map_ += "\n      ";
        }
        map_ += assocs_[a].second;
        ++written;
    }
}

// A new signal of the view under a generated name.
std::string VhdlWriter::OwnSignal(Node* view, GeneratedNames& names) {
    uint32_t n = names.Next();
    std::string gen = r_.GeneratedName(n);
    Node* sig = r_.NewNode(kPort, gen);
    sig->dir = kInternal;
    sig->vstate = static_cast<int32_t>(n);
    view->T().ports.emplace(sig);
    return gen;
}

void VhdlWriter::WriteCell(Node* cell) {
    Node* view = cell->X().firstView;
    std::string e = VhdlName(r_, cell);
    const std::string& s = r_.s.arch;
    ++cellCount_;
    instances_ += view->instances().size();
    w_.Printf("\n%s", r_.s.include.c_str());
    w_.Printf("\n\nentity %s is", e.c_str());
    bool any;
    PortClause(view, any);
    if (any) w_.Put(");");
    w_.Printf("\nend %s;\n", e.c_str());
    w_.Printf("architecture %s of %s is\n", s.c_str(), e.c_str());
    // Components.
    for (Node* lib : InOrder(r_.edif->libraries()))
        for (auto& [k, c] : lib->cells()) c->flags &= static_cast<uint16_t>(~kComponentDeclared);
    for (Node* inst : InOrder(view->instances())) {
        Node* c = inst->cell;
        if ((c->flags & kComponentDeclared) || !c->ViewHasContents()) continue;
        w_.Printf("\ncomponent %s", VhdlName(r_, c).c_str());
        bool cany;
        PortClause(c->X().firstView, cany);
        w_.Put(cany ? "\n); end component;\n" : "\nend component;\n");
        c->flags |= kComponentDeclared;
    }
    // The port maps, before the signals: completing them may add signals.
    GeneratedNames names(r_, view, *cells_);
    // Only the signals are made now; each map is written when its turn comes.
    std::vector<Node*> insts;
    std::deque<std::string> own;
    for (Node* inst : InOrder(view->instances())) {
        if (inst->cell->flags & kNotExported) continue;
        insts.push_back(inst);
        OwnSignals(view, inst, names, own);
    }
    // Signals.
    if (!view->nets().empty()) {
        for (Node* bus : InOrder(view->buses())) {
            if (!BusComplete(bus) || bus->dir != kInternal) continue;
            int32_t l = bus->LeftBound();
            int32_t rr = bus->RightBound();
            w_.Printf("\nsignal %s: STD_LOGIC_VECTOR ( %d %s %d );", BusName(bus).c_str(), l, l > rr ? "downto" : "to",
                      rr);
        }
        int count = 0;
        for (Node* p : InOrder(view->ports())) {
            if (p->kind != kPort || p->dir != kInternal) continue;
            if ((p->bus && BusComplete(p->bus)) || p->NotDeclared()) continue;
            if (count == 0) {
                w_.Put("\nsignal ");
            } else {
                w_.Put(",");
                if (count % 5 == 0) w_.Put("\n  ");
            }
            w_.Put(VhdlName(r_, p));
            ++count;
        }
        if (count > 0) w_.Put(" : STD_LOGIC;\n");
    }
    // A statement part is always opened so that the architecture is complete.
    w_.Put("  begin\n");
    // Every port of the interface is connected to the carrier of its net.
    for (Node* port : InOrder(view->ports())) {
        if (port->kind != kPort || !IsPortDir(port->dir)) continue;
        for (Join* j : port->portNets) {
            Node* net = j->net;
            Node* sig = net->signal;
            if (!sig || IsCarrier(net, port, j->member) || (!net->Carrier() && sig == port)) continue;
            std::string c = net->Carrier() ? ElementName(net->Carrier()->port, net->Carrier()) : ElementName(sig);
            std::string p = ElementName(port, j);
            if (plat::EqualNoCase(c, p)) continue;
            if (DrivesPort(port, net)) {
                w_.Printf("  %s <= %s;\n", p.c_str(), c.c_str());
            } else {
                w_.Printf("  %s <= %s;\n", c.c_str(), p.c_str());
            }
        }
    }
    for (Node* inst : insts) {
        PortMap(inst, own);
        w_.Printf("    %s : %s", VhdlName(r_, inst).c_str(), VhdlName(r_, inst->cell).c_str());
        if (!map_.empty()) {
            // As "%s" writes it: up to a NUL.
            w_.Put("\n      port map (");
            w_.Put(std::string_view(map_.c_str()));
            w_.Put(")");
        }
        w_.Put(";\n");
    }
    w_.Printf("end %s ;\n", s.c_str());
}

void VhdlWriter::Write() {
    ResolveVhdlNames(r_);
    cells_ = std::make_unique<CellNames>(r_);
    std::time_t now = std::time(nullptr);
    char when[64] = "";
    std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y\n", std::localtime(&now));
    w_.Printf("--\n-- VHDL generated: %s", when);
    w_.Printf("-- Edif 2 VHDL generator ver. '%s'", kVersion);
    w_.Put("\n-- command line:");
    for (size_t i = 1; i < r_.s.args.size(); ++i) w_.Printf(" %s", r_.s.args[i].c_str());
    w_.Put("\n--\n");
    // Cells of every library that is not external, children before parents.
    std::vector<Node*> cells;
    for (Node* lib : WrittenLibraries(r_))
        for (Node* c : InOrder(lib->cells())) cells.push_back(c);
    size_t lastPending = 0;
    for (;;) {
        size_t pending = 0;
        for (Node* c : cells) {
            if (c->written) continue;
            bool waits = false;
            if (c->X().firstView)
                for (auto& [k, i] : c->X().firstView->instances())
                    if (!i->cell->written && i->cell != c) waits = true;
            if (c->X().firstView)
                for (auto& [k, i] : c->X().firstView->instances())
                    if (i->cell == c) waits = true;  // a cell that contains itself never resolves
            if (waits) {
                ++pending;
                continue;
            }
            c->written = true;
            if (c->ViewHasContents()) WriteCell(c);
        }
        if (pending == 0) break;
        if (pending == lastPending) {
            r_.LogMessage("E_EDIF_NETLIST_CANNOT_EXPORTED");
            r_.LogMessage("E_CIRCULAR_REFERENCE_IN_CELLS");
            break;
        }
        lastPending = pending;
    }
    w_.Put("\n");
    w_.Flush();
    r_.LogMessage("  Total cells(entities) number - %lu", static_cast<unsigned long>(cellCount_));
    r_.LogMessage("  Total instances number - %lu", static_cast<unsigned long>(instances_));
}

}  // namespace

void WriteVhdl(Run& r, plat::AtomicFile& out) {
    VhdlWriter w(r, out);
    w.Write();
}

}  // namespace nx
