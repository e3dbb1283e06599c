// Loading a design: every unit it needs, their numbering, and the instance
// hierarchy with the copies that generate unrolling makes.
#include "design.h"

#include <malloc.h>

#include <fmt/format.h>
#include <librarian/librarian.h>
#include <platform/files.h>
#include <platform/heap.h>
#include <platform/text.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <unordered_set>

#include "records.h"

namespace elbfetch {

Design::Design(const Limits& limits, Elaborations elaborations) : limits_(limits), elaborations_(elaborations) {}
Design::~Design() = default;

namespace {

std::string TextKey(std::string_view library, std::string_view unit) {
    return plat::ToLowerAscii(library) + "." + NameKey(unit);
}

// "work" and "." name the library of the unit that instantiates.
std::string LibraryOf(const std::string& written, const Unit& from) {
    if (written == "." || plat::EqualNoCase(written, "work")) return from.library;
    return written;
}

uint64_t SatAdd(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
uint64_t SatMul(uint64_t a, uint64_t b) { return (b && a > UINT64_MAX / b) ? UINT64_MAX : a * b; }

std::unique_ptr<Value> CopyOf(const std::unique_ptr<Value>& v) { return v ? std::make_unique<Value>(*v) : nullptr; }

PortMap CopyOf(const PortMap& m) {
    PortMap c;
    c.formal = m.formal;
    c.formalPath = m.formalPath;
    c.actual = m.actual;
    c.actualPath = m.actualPath;
    c.value = CopyOf(m.value);
    c.line = m.line;
    c.formalConversion = m.formalConversion;
    c.actualConversion = m.actualConversion;
    return c;
}

GenericMap CopyOf(const GenericMap& m) {
    GenericMap c;
    c.formal = m.formal;
    c.formalExtended = m.formalExtended;
    c.formalPath = m.formalPath;
    c.value = CopyOf(m.value);
    c.line = m.line;
    return c;
}

// The item of `items` for the instance `label` of `component`: one naming
// it (or _all), else an _others item of the component.
const ConfigItem* ItemFor(const std::vector<ConfigItem>& items, const std::string& label,
                          const std::string& component) {
    const std::string key = NameKey(label);
    for (const ConfigItem& c : items) {
        if (c.others || NameKey(c.component) != NameKey(component)) continue;
        if (c.all || std::find(c.labels.begin(), c.labels.end(), key) != c.labels.end()) return &c;
    }
    for (const ConfigItem& c : items)
        if (c.others && NameKey(c.component) == NameKey(component)) return &c;
    return nullptr;
}

const ComponentFormal* FormalNamed(const std::vector<ComponentFormal>& list, const std::string& name) {
    for (const ComponentFormal& f : list)
        if (NameKey(f.name) == NameKey(name)) return &f;
    return nullptr;
}

// The associations of one kind of formals (GenericMap or PortMap) after
// binding: each map of the binding takes the instance's associations of
// the component's formal it names, else that formal's default.
// A formal's name and element path, and setting them from a binding's,
// alike for both kinds of association (a port's are in the unit's strings).
std::string_view FormalName(const Unit&, const GenericMap& m) { return m.formal; }
std::string_view FormalName(const Unit& t, const PortMap& m) { return t.Str(m.formal); }
bool HasFormalPath(const Unit&, const GenericMap& m) { return !m.formalPath.empty(); }
bool HasFormalPath(const Unit&, const PortMap& m) { return m.formalPath != 0; }
void SetFormal(Unit&, GenericMap& m, const BindingMap& bm) {
    m.formal = bm.formal;
    m.formalExtended = bm.formalExtended;
    if (!bm.formalPath.empty()) m.formalPath = bm.formalPath;
}
void SetFormal(Unit& t, PortMap& m, const BindingMap& bm) {
    m.formal = t.strings.Add(bm.formal);
    if (!bm.formalPath.empty()) m.formalPath = t.strings.Add(bm.formalPath);
}

// The associations of one kind of formals (GenericMap or PortMap) after
// binding: each map of the binding takes the instance's associations of
// the component's formal it names, else that formal's default.
template <class Map>
std::vector<Map> Compose(Unit& t, const std::vector<BindingMap>& bindings, std::span<const Map> instance,
                         const std::vector<ComponentFormal>& locals, const std::string& component, const char* kind) {
    std::vector<Map> out;
    auto fresh = [&](const BindingMap& bm, const std::unique_ptr<Value>& v) {
        Map m;
        SetFormal(t, m, bm);
        m.value = CopyOf(v);
        m.line = bm.line;
        out.push_back(std::move(m));
    };
    for (const BindingMap& bm : bindings) {
        if (bm.value) {
            fresh(bm, bm.value);
            continue;
        }
        if (bm.local.empty()) continue;  // open: the entity's default
        const ComponentFormal* local = FormalNamed(locals, bm.local);
        if (!local)
            throw Error(t.file, bm.line, fmt::format("component '{}' has no {} '{}'", component, kind, bm.local));
        bool any = false;
        for (const Map& m : instance) {
            if (NameKey(FormalName(t, m)) != NameKey(bm.local)) continue;
            if (!bm.formalPath.empty() && HasFormalPath(t, m))
                throw Error(t.file, bm.line,
                            fmt::format("an element of {} '{}' bound to an element of '{}' is not supported", kind,
                                        bm.local, bm.formal));
            Map c = CopyOf(m);
            SetFormal(t, c, bm);
            out.push_back(std::move(c));
            any = true;
        }
        if (!any && local->init) fresh(bm, local->init);
    }
    return out;
}

// Replaces an instantiation's run of associations in the unit's store.
template <class Map>
void Replace(std::vector<Map>& store, std::vector<Map>&& maps, uint32_t* begin, uint32_t* count) {
    *begin = static_cast<uint32_t>(store.size());
    *count = static_cast<uint32_t>(maps.size());
    for (Map& m : maps) store.push_back(std::move(m));
}

}  // namespace

Unit* Design::LoadText(librarian::Librarian& libs, const std::string& library, const std::string& name,
                       const std::string& fromFile, uint32_t fromLine, bool wantPackage) {
    std::string key = TextKey(library, name);
    auto it = byName_.find(key);
    Unit* u = nullptr;
    if (it != byName_.end()) {
        u = it->second;
    } else {
        std::string error;
        const librarian::UnitEntry* e = libs.FindUnit(library, name, &error);
        if (!e) throw Error(fromFile, fromLine, error);
        std::string readError;
        plat::FileView text;
        // Its pages come as the reader's scan and its threads read them:
        // the scan gives the text back behind it (Tree).
        if (!text.Open(e->elb, &readError, plat::FileView::Pages::AsRead))
            throw Error(e->elb.string(), 0, fmt::format("cannot be read: {}", readError));
        const librarian::Library* lib = libs.Find(library);
        auto unit = ReadUnit(text.Text(), e->elb.string(), lib ? lib->name() : library, limits_, &text);
        if (NameKey(unit->name) != NameKey(e->name))
            throw Error(e->elb.string(), unit->line,
                        fmt::format("the unit is named '{}' but {}:{} lists it as '{}'", unit->name,
                                    e->listFile.string(), e->line, e->name));
        u = unit.get();
        texts_.push_back(std::move(unit));
        byName_.emplace(key, u);
    }
    if (wantPackage && !u->package)
        throw Error(fromFile, fromLine, fmt::format("'{}.{}' is not a package", library, name));
    if (!wantPackage && u->package)
        throw Error(fromFile, fromLine, fmt::format("'{}.{}' is a package, not a design unit", library, name));
    return u;
}

void Design::BindComponents(librarian::Librarian& libs, Unit& t, const std::vector<ConfigItem>* items) {
    for (size_t s = 0; s < t.scopes.size(); ++s) {
        for (Instantiation& in : t.scopes[s].instantiations) {
            if (!in.component) continue;
            const std::string& component = t.Str(in.component);
            const ComponentDecl& comp =
                t.scopes[static_cast<size_t>(in.componentScope)].components[static_cast<size_t>(in.componentIndex)];
            for (const PortMap& m : t.Ports(in))
                if (!FormalNamed(comp.ports, t.Str(m.formal)))
                    throw Error(t.file, m.line,
                                fmt::format("component '{}' has no port '{}'", comp.name, t.Str(m.formal)));
            for (const GenericMap& m : t.Generics(in))
                if (!FormalNamed(comp.generics, m.formal))
                    throw Error(t.file, m.line,
                                fmt::format("component '{}' has no generic '{}'", comp.name, m.formal));
            const ConfigItem* spec = ItemFor(t.scopes[s].configs, in.name, component);
            const ConfigItem* decl = items && s == 0 ? ItemFor(*items, in.name, component) : nullptr;
            if (spec && decl)
                throw Error(t.file, in.line,
                            fmt::format("instance '{}' is bound by a configuration specification and a "
                                        "configuration declaration",
                                        in.name));
            const ConfigItem* item = decl ? decl : spec;
            Binding fallback;
            fallback.library = "work";
            fallback.entity = comp.name;
            fallback.line = in.line;
            const Binding& b = item ? item->binding : fallback;
            Unit* e = LoadText(libs, LibraryOf(b.library, t), b.entity, t.file, b.line, false);
            if (e->configuration)
                throw Error(t.file, b.line, fmt::format("'{}' is a configuration, not an entity", b.entity));
            if (!b.architecture.empty() && NameKey(b.architecture) != NameKey(e->secondary))
                throw Error(t.file, b.line,
                            fmt::format("entity '{}' has no architecture '{}' (its unit's is '{}')", b.entity,
                                        b.architecture, e->secondary));
            // Without a map the entity's formals take the component's
            // formals of the same name.
            std::vector<BindingMap> byName;
            auto sameName = [&](const std::string& name) {
                BindingMap m;
                m.formal = m.local = name;
                m.line = b.line;
                byName.push_back(std::move(m));
            };
            if (!b.genericMap)
                for (const VarDecl& v : e->scopes[0].vars)
                    if (v.token == ELB_TOKEN_GENERIC && FormalNamed(comp.generics, v.name)) sameName(v.name);
            std::vector<GenericMap> generics =
                Compose(t, b.genericMap ? b.generics : byName, t.Generics(in), comp.generics, comp.name, "generic");
            byName.clear();
            if (!b.portMap)
                for (const SignalDecl& p : e->scopes[0].signals)
                    if (p.port && FormalNamed(comp.ports, p.name.str())) sameName(p.name.str());
            std::vector<PortMap> ports =
                Compose(t, b.portMap ? b.ports : byName, t.Ports(in), comp.ports, comp.name, "port");
            in.library = t.strings.Add(b.library);
            in.entity = t.strings.Add(b.entity);
            in.architecture = t.strings.Add(b.architecture);
            Replace(t.genericMaps, std::move(generics), &in.genericBegin, &in.genericCount);
            Replace(t.portMaps, std::move(ports), &in.portBegin, &in.portCount);
            in.component = 0;
        }
    }
}

void Design::Load(librarian::Librarian& libs, std::string_view library, std::string_view unit) {
    Unit* rootText = LoadText(libs, std::string(library), std::string(unit), "", 0, false);
    // A configuration declaration as the root: the entity it configures,
    // whose component instances its items bind.
    const std::vector<ConfigItem>* rootItems = nullptr;
    if (rootText->configuration) {
        rootItems = &rootText->configItems;
        rootText = LoadText(libs, rootText->library, rootText->secondary, rootText->file, rootText->line, false);
        if (rootText->configuration)
            throw Error(rootText->file, rootText->line,
                        fmt::format("'{}' is a configuration, not an entity", rootText->name));
    }
    // Every design file the root reaches, in the order they are met, and
    // the files each one instantiates, by scope and statement.  A file is
    // named by its place in that order: the walks below keep what they
    // know of each in a list, where a netlist's many instances would
    // otherwise cost a map's lookup each.
    std::vector<Unit*> fileTexts{rootText};
    std::vector<std::vector<std::vector<uint32_t>>> targets;
    std::unordered_map<const Unit*, uint32_t> fileNumbers{{rootText, 0}};
    std::vector<Unit*> packages;
    std::unordered_set<const Unit*> seenPackages;
    auto needPackages = [&](Unit* t) {
        for (const Use& use : t->uses) {
            Unit* p = LoadText(libs, LibraryOf(use.library, *t), use.package, t->file, use.line, true);
            if (seenPackages.insert(p).second) packages.push_back(p);
        }
        for (const TypeDecl& e : t->externals) {
            Unit* p = LoadText(libs, LibraryOf(e.extLibrary, *t), e.extPackage, t->file, e.line, true);
            if (seenPackages.insert(p).second) packages.push_back(p);
        }
    };
    for (size_t i = 0; i < fileTexts.size(); ++i) {
        Unit* t = fileTexts[i];
        BindComponents(libs, *t, i == 0 ? rootItems : nullptr);
        needPackages(t);
        auto& tt = targets.emplace_back();
        tt.resize(t->scopes.size());
        // A netlist instantiates a few cells many times: each (library,
        // cell) pair of the unit's strings is looked up once, and the file
        // last found for a cell's string is taken again while its library
        // is the same.
        std::unordered_map<uint64_t, uint32_t> cells;
        struct Met {
            uint32_t library = 0;
            uint32_t file = UINT32_MAX;  // none yet
        };
        std::vector<Met> met;
        for (size_t s = 0; s < t->scopes.size(); ++s) {
            tt[s].reserve(t->scopes[s].instantiations.size());
            for (const Instantiation& in : t->scopes[s].instantiations) {
                if (in.entity >= met.size()) met.resize(size_t{in.entity} + 1);
                Met& m = met[in.entity];
                if (m.file == UINT32_MAX || m.library != in.library) {
                    auto [at, fresh] = cells.try_emplace(uint64_t{in.library} << 32 | in.entity, 0);
                    if (fresh) {
                        const std::string& entity = t->Str(in.entity);
                        Unit* c = LoadText(libs, LibraryOf(t->Str(in.library), *t), entity, t->file, in.line, false);
                        if (c->configuration)
                            throw Error(t->file, in.line, fmt::format("'{}' is a configuration, not an entity", entity));
                        auto [number, first] = fileNumbers.try_emplace(c, static_cast<uint32_t>(fileTexts.size()));
                        if (first) fileTexts.push_back(c);
                        at->second = number->second;
                    }
                    m = {in.library, at->second};
                }
                tt[s].push_back(m.file);
            }
        }
    }
    for (size_t i = 0; i < packages.size(); ++i) needPackages(packages[i]);

    // No unit may instantiate itself, however indirectly.  The same walk
    // leaves the design files in an order with children before parents.
    std::vector<uint32_t> post;  // by file number
    {
        std::vector<uint8_t> state(fileTexts.size());  // 1 on the path, 2 done
        struct Frame {
            uint32_t t;
            size_t s, i;
        };
        std::vector<Frame> stack{{0, 0, 0}};
        std::vector<Unit*> path{rootText};
        state[0] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& tt = targets[f.t];
            if (f.s >= tt.size()) {
                state[f.t] = 2;
                post.push_back(f.t);
                stack.pop_back();
                path.pop_back();
                continue;
            }
            if (f.i >= tt[f.s].size()) {
                ++f.s;
                f.i = 0;
                continue;
            }
            const uint32_t c = tt[f.s][f.i];
            const size_t at = f.i++;
            const uint8_t st = state[c];
            if (st == 2) continue;
            if (st == 1) {
                Unit* u = fileTexts[c];
                std::string chain;
                bool on = false;
                for (Unit* p : path) {
                    if (p == u) on = true;
                    if (on) chain += p->name + " -> ";
                }
                chain += u->name;
                const Unit* t = fileTexts[f.t];
                throw Error(t->file, t->scopes[f.s].instantiations[at].line,
                            fmt::format("instantiation cycle: {}", chain));
            }
            state[c] = 1;
            path.push_back(fileTexts[c]);
            stack.push_back({c, 0, 0});
        }
    }

    // Packages before the packages that use them.
    std::vector<Unit*> order;
    {
        std::unordered_map<const Unit*, int> state;
        auto deps = [&](Unit* p) {
            std::vector<std::pair<Unit*, uint32_t>> d;
            for (const Use& use : p->uses)
                d.emplace_back(byName_.at(TextKey(LibraryOf(use.library, *p), use.package)), use.line);
            for (const TypeDecl& e : p->externals)
                d.emplace_back(byName_.at(TextKey(LibraryOf(e.extLibrary, *p), e.extPackage)), e.line);
            return d;
        };
        for (Unit* start : packages) {
            if (state[start]) continue;
            struct Frame {
                Unit* p;
                std::vector<std::pair<Unit*, uint32_t>> d;
                size_t i;
            };
            std::vector<Frame> stack;
            stack.push_back({start, deps(start), 0});
            state[start] = 1;
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.i >= f.d.size()) {
                    state[f.p] = 2;
                    order.push_back(f.p);
                    stack.pop_back();
                    continue;
                }
                auto [q, line] = f.d[f.i++];
                if (q == f.p) continue;  // a package naming its own types
                if (state[q] == 1)
                    throw Error(f.p->file, line, fmt::format("packages use each other: {} and {}", f.p->name, q->name));
                if (state[q] == 0) {
                    state[q] = 1;
                    stack.push_back({q, deps(q), 0});
                }
            }
        }
    }

    // Numbering: packages, then each design file followed by its blocks.
    int32_t typeBase = 0, signalBase = 0, varBase = 0, subBase = 0;
    for (Unit* p : order) {
        DUnit& d = unitStore_.emplace_back();
        d.number = static_cast<int32_t>(units.size());
        d.text = p;
        d.level = 0;
        d.kind = ELB_KIND_PACKAGE;
        d.owner = &d;
        d.typeBase = typeBase;
        d.signalBase = signalBase;
        d.varBase = varBase;
        d.subprogramBase = subBase;
        typeBase += static_cast<int32_t>(p->scopes[0].types.size());
        signalBase += static_cast<int32_t>(p->scopes[0].signals.size());
        varBase += static_cast<int32_t>(p->scopes[0].vars.size());
        subBase += static_cast<int32_t>(p->scopes[0].subprograms.size());
        units.push_back(&d);
        fileOf_[p] = &d;
    }
    packageCount = static_cast<int32_t>(units.size());
    signalCount = signalBase;
    variableCount = varBase;
    subprogramCount = subBase;
    std::vector<DUnit*> fileUnits;  // by file number
    fileUnits.reserve(fileTexts.size());
    for (Unit* t : fileTexts) {
        DUnit& f = unitStore_.emplace_back();
        f.number = static_cast<int32_t>(units.size());
        f.text = t;
        f.level = 1;
        f.kind = ELB_KIND_ENTITY;
        f.owner = &f;
        units.push_back(&f);
        files.push_back(&f);
        fileOf_[t] = &f;
        fileUnits.push_back(&f);
        DUnit* prev = &f;
        for (size_t s = 1; s < t->scopes.size(); ++s) {
            const Scope& sc = t->scopes[s];
            DUnit& b = unitStore_.emplace_back();
            b.number = static_cast<int32_t>(units.size());
            b.text = t;
            b.scope = static_cast<int32_t>(s);
            int32_t level = 2;
            for (int32_t p = sc.parent; p > 0; p = t->scopes[static_cast<size_t>(p)].parent) ++level;
            b.level = level;
            b.kind = sc.generateKind ? ELB_KIND_GENERATE : ELB_KIND_BLOCK;
            b.owner = &f;
            b.previous = prev;
            prev = &b;
            units.push_back(&b);
            f.blocks.push_back(&b);
            if (sc.generateKind == ELB_TOKEN_FOR_GENERATE) forGenerate = true;
        }
        for (const Scope& sc : t->scopes) subprogramCount += static_cast<int64_t>(sc.subprograms.size());
        if (units.size() > 0x7FFFFFF) throw Error(t->file, 0, "too many units");
    }
    for (size_t i = 0; i < fileTexts.size(); ++i) {
        const auto& tt = targets[i];
        auto& dt = targets_[fileTexts[i]];
        dt.resize(tt.size());
        for (size_t s = 0; s < tt.size(); ++s) {
            dt[s].reserve(tt[s].size());
            for (uint32_t c : tt[s]) dt[s].push_back(fileUnits[c]);
        }
    }

    // How many instances the hierarchy has, before making any: a small text
    // may describe a hierarchy too large to hold.
    {
        std::vector<uint64_t> nodes(fileTexts.size());
        for (uint32_t t : post) {
            uint64_t n = fileTexts[t]->scopes.size();
            for (auto& s : targets[t])
                for (uint32_t c : s) n = SatAdd(n, nodes[c]);  // a child's count is final before its parents'
            nodes[t] = n;
        }
        if (nodes[0] > limits_.maxInstances)
            throw Error(rootText->file, rootText->line,
                        fmt::format("the hierarchy has {} instances and blocks, more than the {} a design may have",
                                    nodes[0] == UINT64_MAX ? std::string("too many") : std::to_string(nodes[0]),
                                    limits_.maxInstances));
        // Instances of each file: parents before children.
        std::vector<uint64_t> count(fileTexts.size());
        count[0] = 1;
        for (auto it = post.rbegin(); it != post.rend(); ++it) {
            const uint64_t own = count[*it];  // no unit instantiates itself
            for (auto& s : targets[*it])
                for (uint32_t c : s) count[c] = SatAdd(count[c], own);
        }
        for (size_t i = 0; i < fileTexts.size(); ++i) {
            const Unit* t = fileTexts[i];
            uint64_t n = count[i];
            DUnit* f = fileUnits[i];
            f->instances = n;
            entityInstances += static_cast<int64_t>(n);
            int64_t coded = 0;
            for (const Scope& sc : t->scopes)
                for (const ProcessDecl& p : sc.processes) coded += p.code >= 0 ? 1 : 0;
            signalCount += static_cast<int64_t>(SatMul(n, t->SignalCount()));
            variableCount += static_cast<int64_t>(SatMul(n, t->VarCount()));
            processCount += static_cast<int64_t>(SatMul(n, static_cast<uint64_t>(coded)));
        }
    }

    CheckCode(libs);

    // The hierarchy.
    root = NewInstance();
    root->unit = fileOf_.at(rootText);
    root->name = names_.Add(rootText->name);
    Expand(root);

    // Every record is made once now, so that what they need from other
    // units (types of packages, formals of instantiated cells) is checked
    // while the design is loaded.
    records_ = std::make_unique<Records>(*this);
    if (Once()) {
        DropMaps();
        // Freed inside the heap, their pages stay with the process until the
        // heap is trimmed.  The heap stops asking for huge pages first: a
        // range given back whole would otherwise come back as a whole huge
        // page at the first small block the walk writes there.
        plat::SettleLargeHeap();
    }
}

void Design::DropMaps() {
    for (const auto& t : texts_) {
        std::vector<PortMap>().swap(t->portMaps);
        std::vector<GenericMap>().swap(t->genericMaps);
        // The scopes' object links (one entry a declaration, a netlist's
        // nets among them) are read only to make the records: the records
        // keep their own copy.
        for (Scope& s : t->scopes) std::vector<ObjectLinkDecl>().swap(s.links);
        if (forGenerate) {
            // The statements stay for the copies: they keep no run into
            // the maps they no longer have.
            for (Scope& s : t->scopes)
                for (Instantiation& in : s.instantiations)
                    in.portBegin = in.portCount = in.genericBegin = in.genericCount = 0;
            continue;
        }
        bool any = false;
        for (const Scope& s : t->scopes) any = any || !s.instantiations.empty();
        if (!any) continue;
        auto& places = places_[t.get()];
        places.resize(t->scopes.size());
        for (size_t s = 0; s < t->scopes.size(); ++s) {
            std::vector<Instantiation>& list = t->scopes[s].instantiations;
            Places& p = places[s];
            for (size_t i = 0; i < list.size(); ++i) {
                const Instantiation& in = list[i];
                if (p.empty() || p.back().line != in.line || p.back().fileNo != in.fileNo)
                    p.push_back({static_cast<uint32_t>(i), in.line, in.fileNo});
            }
            p.shrink_to_fit();
            std::vector<Instantiation>().swap(list);
        }
    }
    // The statements' target units served the instances and the records,
    // which are made: only a generate copy would ask again.
    if (!forGenerate) decltype(targets_)().swap(targets_);
}

std::pair<uint32_t, uint32_t> Design::StatementPlace(const Unit* u, int32_t scope, int32_t stmt) const {
    const size_t s = static_cast<size_t>(scope), i = static_cast<size_t>(stmt);
    auto it = places_.find(u);
    if (it != places_.end()) {
        const Places& p = it->second[s];
        // The last run that begins at or before the statement.
        auto run = std::upper_bound(p.begin(), p.end(), static_cast<uint32_t>(i),
                                    [](uint32_t k, const PlaceRun& r) { return k < r.first; });
        return {std::prev(run)->line, std::prev(run)->fileNo};
    }
    const Instantiation& in = u->scopes[s].instantiations[i];
    return {in.line, in.fileNo};
}

void Design::CheckCode(librarian::Librarian& libs) {
    // A unit with a code table needs its binary code file, and the file must
    // hold exactly the blocks the table counts.
    for (const auto& t : texts_) {
        if (!t->model) continue;
        const CodeModel& m = *t->model;
        std::filesystem::path file;
        uint32_t offset = 0;
        if (!libs.GetBinaryFile(m.key, m.name, t->secondary, &file, &offset))
            throw Error(t->file, m.line,
                        fmt::format("no binary code file for {}.{} (its unit list names none)", m.key, m.name));
        std::vector<uint32_t> sizes;
        std::string error;
        if (!librarian::ReadCode(file, offset, static_cast<uint32_t>(m.blocks), &sizes, nullptr, &error))
            throw Error(t->file, m.line, error);
        uint64_t words = 0;
        for (uint32_t s : sizes) words += s;
        std::error_code ec;
        uint64_t bytes = std::filesystem::file_size(file, ec);
        if (ec || bytes != offset + 4ull * static_cast<uint64_t>(m.blocks) + 12 * words)
            throw Error(
                t->file, m.line,
                fmt::format("{}: {} bytes, but {} code blocks of {} instructions take {}", file.string(),
                            ec ? 0 : bytes, m.blocks, words, 4ull * static_cast<uint64_t>(m.blocks) + 12 * words));
    }
}

Instance* Design::NewInstance() {
    if (instanceCount_ % kInstanceChunk == 0) {
        instanceChunks_.push_back(std::make_unique<Instance[]>(kInstanceChunk));
        chunkOf_.emplace(instanceChunks_.back().get(), instanceChunks_.size() - 1);
    }
    Instance* in = &instanceChunks_.back()[instanceCount_ % kInstanceChunk];
    ++instanceCount_;
    return in;
}

const Design::TargetTable* Design::Targets(const Unit* u) const {
    auto it = targets_.find(u);
    return it != targets_.end() ? &it->second : nullptr;
}

void Design::Populate(Instance* top, std::vector<Instance*>& made) {
    const Unit* t = top->unit->text;
    DUnit* file = top->unit->owner;
    // The target design files of the unit's statements, looked up once.
    const TargetTable* tt = Targets(t);
    // The scopes under `top`: its own, then its blocks depth first.
    std::vector<std::pair<Instance*, int32_t>> scopes{{top, top->unit->scope}};
    while (!scopes.empty()) {
        auto [si, s] = scopes.back();
        scopes.pop_back();
        const Scope& sc = t->scopes[static_cast<size_t>(s)];
        if (!sc.instantiations.empty()) {
            Instance::Extra& x = si->X();
            if (x.componentCount == 0) x.componentsFrom = instanceCount_;
        }
        made.reserve(made.size() + sc.instantiations.size());
        // A component instance's path text is made with it, and its label is
        // that text's end: the label takes no room of its own (every
        // instance's text is asked for by elaboration anyway).  A component
        // instance never has a postfix; a later change of a label above it
        // makes its text again, and the old one, where the label stays, stays
        // with the design's names.
        const std::string_view parentText =
            sc.instantiations.empty() ? std::string_view() : std::string_view(Hierarchy(si));
        for (size_t i = 0; i < sc.instantiations.size(); ++i) {
            Instance* c = NewInstance();
            c->unit = tt ? (*tt)[static_cast<size_t>(s)][i] : nullptr;
            c->parent = si;
            c->component = true;
            SetHierarchy(c, names_.Add(parentText, ':', sc.instantiations[i].name), parentText.size() + 1);
            ++si->extra->componentCount;
            made.push_back(c);
        }
        for (int32_t b : sc.blocks) {
            Instance* bi = NewInstance();
            bi->unit = file->blocks[static_cast<size_t>(b - 1)];
            bi->parent = si;
            bi->name = names_.Add(t->scopes[static_cast<size_t>(b)].label);
            si->X().blocks.push_back(bi);
            scopes.push_back({bi, b});
        }
    }
}

void Design::Expand(Instance* top) {
    // Iterative: a deep hierarchy must not exhaust the stack.
    std::vector<Instance*> pending{top};
    while (!pending.empty()) {
        Instance* in = pending.back();
        pending.pop_back();
        // Most instances of a netlist are of leaf cells, with nothing inside.
        const Scope& sc = in->unit->S();
        if (sc.instantiations.empty() && sc.blocks.empty()) continue;
        Populate(in, pending);
    }
}

DUnit* Design::AsUnit(void* h) {
    auto* b = static_cast<HandleBase*>(h);
    if (!b || b->magic != HandleBase::kMagic || b->kind != HandleBase::Kind::Unit) return nullptr;
    return static_cast<DUnit*>(b);
}

Instance* Design::AsInstance(void* h) {
    auto* b = static_cast<HandleBase*>(h);
    if (!b || b->magic != HandleBase::kMagic || b->kind != HandleBase::Kind::Instance) return nullptr;
    return static_cast<Instance*>(b);
}

DUnit* Design::UnitOf(void* h) {
    if (DUnit* u = AsUnit(h)) return u;
    if (Instance* in = AsInstance(h)) return in->unit;
    return nullptr;
}

Records& Design::Rec() {
    if (!records_) {
        // Their sources are gone (DropMaps): made again they would differ.
        if (spent_)
            throw Error(root && root->unit ? root->unit->text->file : std::string(), 0,
                        "the design was read for one elaboration and its records are gone: read it again to "
                        "elaborate it again");
        records_ = std::make_unique<Records>(*this);
    }
    return *records_;
}

bool Design::ReleaseAssociations(Instance* in) {
    if (!in || !in->parent || !in->component) return false;
    if (records_)
        records_->Release(in->parent->unit->text, in->parent->unit->scope, static_cast<int32_t>(StatementIndex(in)));
    return true;
}

bool Design::ReleaseSignals(Instance* in) {
    if (!in || !in->unit || !records_ || !records_->ReleaseSignals(in->unit)) return false;
    // Freed inside the heap, the block's pages would stay with the process.
    malloc_trim(0);
    return true;
}

void Design::DropRecords() {
    if (records_ && Once()) spent_ = true;
    records_.reset();
    for (size_t i = 0; i < instanceCount_; ++i) {
        Instance& in = instanceChunks_[i / kInstanceChunk][i % kInstanceChunk];
        if (in.extra) in.extra->flat.reset();
    }
    // The records are not made again: after the walk the signals'
    // declarations are read only for their names and places (the run's
    // queries), so they keep those alone (a netlist declares a signal a net),
    // and the heap gives back the pages the records and declarations held.
    if (spent_) {
        for (const auto& t : texts_)
            for (Scope& s : t->scopes) s.KeepSignalPlaces();
        PackBases();
        malloc_trim(0);
    }
}

DUnit* Design::Package(const std::string& library, const std::string& name) const {
    auto it = byName_.find(TextKey(library, name));
    if (it == byName_.end()) return nullptr;
    auto f = fileOf_.find(it->second);
    return f == fileOf_.end() ? nullptr : f->second;
}

std::pair<DUnit*, int32_t> Design::ExternalType(const Unit& u, uint32_t ext) const {
    auto& known = externalTypes_[&u];
    if (known.size() != u.externals.size()) known.assign(u.externals.size(), {nullptr, -1});
    if (ext < known.size() && known[ext].first) return known[ext];
    const TypeDecl& e = u.externals[ext];
    DUnit* p = Package(LibraryOf(e.extLibrary, u), e.extPackage);
    if (!p) return {nullptr, -1};
    const Scope& s = p->text->scopes[0];
    std::string want = NameKey(e.extName);
    std::pair<DUnit*, int32_t> found{p, -1};
    for (size_t i = 0; i < s.types.size(); ++i)
        if (NameKey(s.types[i].name) == want) {
            found.second = static_cast<int32_t>(i);
            break;
        }
    known[ext] = found;
    return found;
}

Design::TypeView Design::ResolveType(const Unit* u, int32_t ref) const {
    if (!u) return {};
    if (ref >= 0) return {u, u->TypeAt(ref)};
    uint32_t ext = static_cast<uint32_t>(ref) & ~ELB_EXTERNAL_REF;
    if (ext >= u->externals.size()) return {};
    auto [p, local] = ExternalType(*u, ext);
    if (!p || local < 0) return {};
    return {p->text, &p->text->scopes[0].types[static_cast<size_t>(local)]};
}

// ---- hierarchy texts ----

namespace {
std::vector<Instance*> Chain(Instance* in) {
    std::vector<Instance*> c;
    for (Instance* p = in; p; p = p->parent) c.push_back(p);
    std::reverse(c.begin(), c.end());
    return c;
}
}  // namespace

const char* Design::Hierarchy(Instance* in) {
    if (!in->hierarchyMade) {
        // The parent's text and this label: each instance's text is made
        // once, and a change of a label clears the texts below it (the
        // texts it had stay with the design's names, and so does a label
        // kept inside one).
        const std::string_view parentText =
            in->parent ? std::string_view(Hierarchy(in->parent)) : std::string_view();
        SetHierarchy(in, names_.Add({parentText, ":", in->name, in->Postfix()}), parentText.size() + 1);
    }
    const Instance::Texts* t = in->TextsIf();
    return t && t->hierarchy ? t->hierarchy : in->name - in->nameAt;
}

void Design::SetHierarchy(Instance* in, const char* text, size_t labelAt) {
    in->hierarchyMade = true;
    if (in->Postfix().empty() && labelAt <= UINT16_MAX) {
        // The label is the text's end: kept there, the text is found from it.
        in->name = text + labelAt;
        in->nameAt = static_cast<uint16_t>(labelAt);
        if (Instance::Texts* t = in->TextsIf()) t->hierarchy = nullptr;
    } else {
        in->T().hierarchy = text;
    }
}

const std::string& Design::PathName(Instance* in) {
    Instance::Texts& t = in->T();
    if (t.pathName.empty()) {
        t.pathName = Hierarchy(in);
        t.pathName += ':';
    }
    return t.pathName;
}

const std::string& Design::InstanceName(Instance* in) {
    Instance::Texts& texts = in->T();
    if (texts.instanceName.empty()) {
        std::string s;
        for (Instance* p : Chain(in)) {
            s += ":";
            if (p->IsEntity()) {
                const Unit* t = p->unit->text;
                if (p != root) s += p->Label() + "@";
                s += t->name + "(" + t->secondary + ")";
            } else {
                s += p->Label();
            }
        }
        texts.instanceName = s + ":";
    }
    return texts.instanceName;
}

// ---- generate copies ----

bool Design::NameTaken(Instance* branch, const std::string& postfix) const {
    if (!branch->parent) return false;
    std::string want = NameKey(branch->name + postfix);
    for (Instance* s : branch->parent->Blocks())
        if (s != branch && !s->deleted && NameKey(s->Label()) == want) return true;
    return false;
}

void Design::ClearTexts(Instance* in) {
    std::vector<Instance*> stack{in};
    while (!stack.empty()) {
        Instance* p = stack.back();
        stack.pop_back();
        p->hierarchyMade = false;
        if (Instance::Texts* t = p->TextsIf()) {
            t->hierarchy = nullptr;
            t->pathName.clear();
            t->instanceName.clear();
        }
        for (Instance* b : p->Blocks()) stack.push_back(b);
        for (size_t i = 0; i < p->ComponentCount(); ++i) stack.push_back(Component(p, i));
    }
}

void Design::InvalidateFlat(Instance* in) {
    if (Instance* e = in ? in->Entity() : nullptr; e && e->extra) e->extra->flat.reset();
}

Instance* Design::Copy(Instance* last, const std::string& postfix) {
    Instance* parent = last->parent;
    Instance* c = NewInstance();
    c->unit = last->unit;
    c->parent = parent;
    c->name = last->name;
    if (!postfix.empty()) c->T().postfix = postfix;
    // A copy is the branch as the unit describes it, not as an earlier
    // iteration left it: its nested generates are unrolled afresh.
    std::vector<Instance*> entities;
    Populate(c, entities);
    for (Instance* e : entities) Expand(e);
    auto& sib = parent->X().blocks;
    auto at = std::find(sib.begin(), sib.end(), last);
    sib.insert(at == sib.end() ? sib.end() : at + 1, c);
    InvalidateFlat(c);
    return c;
}

void Design::SetPostfix(Instance* branch, const std::string& postfix) {
    Instance::Texts& t = branch->T();
    t.postfix = postfix;
    t.label.clear();
    ClearTexts(branch);
}

void Design::Delete(Instance* branch) {
    branch->deleted = true;
    InvalidateFlat(branch);
    ClearTexts(branch);
}

Instance::Flat& Design::FlatOf(Instance* e) {
    if (Instance::Flat* had = e->FlatIf()) return *had;
    auto f = std::make_unique<Instance::Flat>();
    // A netlist's entity: no blocks, its components its own statements of
    // its one scope, the i-th made by statement i (a hundred thousand
    // entries, neither copied nor grown by doubling: listed by number).
    const bool exact = e->Blocks().empty();
    if (exact) {
        f->from = e->ComponentCount() ? e->extra->componentsFrom : 0;
        f->count = e->ComponentCount();
    } else {
        // Own statements first, then those of each block in order, depth first.
        f->ownList.reserve(e->ComponentCount());
        std::vector<Instance*> stack{e};
        while (!stack.empty()) {
            Instance* s = stack.back();
            stack.pop_back();
            for (size_t i = 0; i < s->ComponentCount(); ++i) f->ownList.push_back(Component(s, i));
            for (auto it = s->Blocks().rbegin(); it != s->Blocks().rend(); ++it)
                if (!(*it)->deleted) stack.push_back(*it);
        }
        f->count = f->ownList.size();
    }
    // The association tables need the records; the list and its flags do
    // not (a design whose records are spent still lists its instances).
    if (!spent_ && f->count) {
        Records& r = Rec();
        const ScopeStatements* st =
            exact ? &r.Statements(e->unit->text)[static_cast<size_t>(e->unit->scope)] : nullptr;
        if (st && st->gen.size() >= f->count) {
            f->gen = st->gen.data();
            f->port = st->port.data();
        } else {
            f->ownGen.reserve(f->count);
            f->ownPort.reserve(f->count);
            const Unit* lastText = nullptr;
            const std::vector<ScopeStatements>* statements = nullptr;  // of lastText's scopes
            for (size_t i = 0; i < f->count; ++i) {
                const Instance* c = FlatAt(*f, i);
                const Unit* text = c->parent->unit->text;
                if (text != lastText) {
                    lastText = text;
                    statements = &r.Statements(text);
                }
                const ScopeStatements& of = (*statements)[static_cast<size_t>(c->parent->unit->scope)];
                const size_t stmt = StatementIndex(c);
                f->ownGen.push_back(of.gen[stmt]);
                f->ownPort.push_back(of.port[stmt]);
            }
            f->gen = f->ownGen.data();
            f->port = f->ownPort.data();
        }
    }
    f->flags.assign(f->count, ELB_FLAG_BOUND);
    f->flags.push_back(ELB_FLAG_NONE);
    Instance::Flat& made = *f;
    e->X().flat = std::move(f);
    return made;
}

// ---- queries by table index ----

size_t Design::NumberOf(const Instance* in) const {
    const std::less<const Instance*> before;
    const size_t last = lastChunk_.load(std::memory_order_relaxed);
    if (last < instanceChunks_.size()) {
        const Instance* base = instanceChunks_[last].get();
        if (!before(in, base) && before(in, base + kInstanceChunk)) {
            const size_t number = last * kInstanceChunk + static_cast<size_t>(in - base);
            return number < instanceCount_ ? number : kNotNumbered;
        }
    }
    auto it = chunkOf_.upper_bound(in);
    if (it == chunkOf_.begin()) return kNotNumbered;
    --it;
    const size_t offset = static_cast<size_t>(in - it->first);
    if (offset >= kInstanceChunk) return kNotNumbered;
    const size_t number = it->second * kInstanceChunk + offset;
    lastChunk_.store(it->second, std::memory_order_relaxed);
    return number < instanceCount_ ? number : kNotNumbered;
}

void Design::Record(HandleBase* h, size_t number) {
    if (!recordedRuns_.empty()) {
        // The instance made right after the last one of a numbered run
        // extends it.
        const RecordedRun& last = recordedRuns_.back();
        if (last.number != kNotNumbered) {
            const size_t next = last.number + (recordedCount_ - last.at);
            if (next < instanceCount_ && InstanceAt(next) == h) {
                ++recordedCount_;
                return;
            }
        }
    }
    RecordedRun run;
    run.at = recordedCount_;
    if (h->kind == HandleBase::Kind::Instance)
        run.number = number != kNotNumbered ? number : NumberOf(static_cast<const Instance*>(h));
    if (run.number == kNotNumbered) run.one = h;
    recordedRuns_.push_back(run);
    ++recordedCount_;
}

HandleBase* Design::Recorded(size_t k) const {
    if (k >= recordedCount_) return nullptr;
    const size_t n = recordedRuns_.size();
    auto holds = [this, n, k](size_t r) {
        return r < n && recordedRuns_[r].at <= k && (r + 1 == n || k < recordedRuns_[r + 1].at);
    };
    size_t r = recordedHint_.load(std::memory_order_relaxed);
    if (!holds(r)) {
        if (holds(r + 1)) {
            ++r;
        } else {
            auto it = std::upper_bound(recordedRuns_.begin(), recordedRuns_.end(), k,
                                       [](size_t at, const RecordedRun& run) { return at < run.at; });
            r = static_cast<size_t>(it - recordedRuns_.begin()) - 1;
        }
        recordedHint_.store(r, std::memory_order_relaxed);
    }
    const RecordedRun& run = recordedRuns_[r];
    return run.number == kNotNumbered ? run.one : InstanceAt(run.number + (k - run.at));
}

// ---- base words ----

bool Design::SetBases(HandleBase* h, const int32_t* words) {
    if (h->kind == HandleBase::Kind::Unit) {
        std::copy(words, words + 6, static_cast<DUnit*>(h)->idx);
    } else {
        const size_t number = NumberOf(static_cast<const Instance*>(h));
        if (number == kNotNumbered) return false;
        const size_t bk = number / kBaseBlock;
        if (baseBlocks_.size() <= bk) {
            // Room for every instance made so far: the walk sets nearly
            // every instance's words, a byte a word when packed.
            baseBlocks_.resize((instanceCount_ + kBaseBlock - 1) / kBaseBlock);
            if (Once() && packedBases_.capacity() < instanceCount_ * 6) packedBases_.reserve(instanceCount_ * 6);
        }
        if (baseWords_.size() < baseBlocks_.size()) baseWords_.resize(baseBlocks_.size());
        BaseBlock& b = baseBlocks_[bk];
        if (b.packed) UnpackBlock(bk);
        auto& whole = baseWords_[bk];
        if (!whole) whole = std::make_unique<Words[]>(kBaseBlock);
        std::copy(words, words + 6, whole[number % kBaseBlock].data());
        if (!h->idxSet) {
            h->idxSet = true;
            ++b.set;
        }
        basesDirty_ = true;
        Record(h, number);
        if (b.set == kBaseBlock && !b.pinned && Once()) PackBlock(bk);
        return true;
    }
    h->idxSet = true;
    Record(h);
    basesDirty_ = true;
    return true;
}

namespace {
// A block's word width code (two bits) and the bytes it stands for.
constexpr size_t WidthOfCode(unsigned code) { return code == 3 ? 4 : code; }
unsigned CodeOfSpan(uint64_t span) { return span == 0 ? 0 : span <= 0xFF ? 1 : span <= 0xFFFF ? 2 : 3; }
}  // namespace

bool Design::CopyBases(const HandleBase* h, int32_t* out) const {
    if (!h->idxSet) return false;
    if (h->kind == HandleBase::Kind::Unit) {
        std::copy_n(static_cast<const DUnit*>(h)->idx, 6, out);
        return true;
    }
    const size_t number = NumberOf(static_cast<const Instance*>(h));
    return number != kNotNumbered && CopyBases(number, out);
}

bool Design::CopyBases(size_t number, int32_t* out) const {
    const size_t bk = number / kBaseBlock;
    if (bk >= baseBlocks_.size()) return false;
    const BaseBlock& b = baseBlocks_[bk];
    const size_t i = number % kBaseBlock;
    if (!b.packed) {
        const Words* whole = bk < baseWords_.size() ? baseWords_[bk].get() : nullptr;
        if (!whole) return false;
        std::copy(whole[i].begin(), whole[i].end(), out);
        return true;
    }
    size_t at = b.at;
    for (unsigned w = 0; w < 6; ++w) {
        const size_t width = WidthOfCode((b.widths >> (2 * w)) & 3u);
        uint32_t difference = 0;
        for (size_t k = 0; k < width; ++k) difference |= uint32_t(packedBases_[at + i * width + k]) << (8 * k);
        out[w] = static_cast<int32_t>(static_cast<uint32_t>(b.least[w]) + difference);
        at += kBaseBlock * width;
    }
    return true;
}

const int32_t* Design::Bases(const HandleBase* h) const {
    if (!h->idxSet) return nullptr;
    if (h->kind == HandleBase::Kind::Unit) return static_cast<const DUnit*>(h)->idx;
    const size_t number = NumberOf(static_cast<const Instance*>(h));
    if (number == kNotNumbered) return nullptr;
    const size_t bk = number / kBaseBlock;
    if (bk >= baseBlocks_.size()) return nullptr;
    const BaseBlock& b = baseBlocks_[bk];
    if (!b.packed) {
        Words* whole = bk < baseWords_.size() ? baseWords_[bk].get() : nullptr;
        if (!whole) return nullptr;
        if (!b.pinned) b.pinned = true;
        return whole[number % kBaseBlock].data();
    }
    std::lock_guard<std::mutex> lock(askedMutex_);
    auto [it, fresh] = asked_.try_emplace(number);
    if (fresh && !CopyBases(number, it->second.data())) {
        asked_.erase(it);
        return nullptr;
    }
    return it->second.data();
}

void Design::PackBlock(size_t bk) {
    BaseBlock& b = baseBlocks_[bk];
    std::unique_ptr<Words[]> whole = std::move(baseWords_[bk]);
    const size_t first = bk * kBaseBlock, end = std::min(first + kBaseBlock, instanceCount_);
    const size_t count = end - first;
    // Which instances have their words set: every one when the block's count
    // says so (a block the walk completed), else each instance's mark.  An
    // unset instance's words are read as the block's least.
    bool set[kBaseBlock] = {};
    const bool all = b.set == count;
    bool any = all && count;
    for (size_t i = 0; i < count; ++i) set[i] = all || InstanceAt(first + i)->idxSet;
    if (!all)
        for (size_t i = 0; i < count; ++i) any = any || set[i];
    b = BaseBlock{};
    b.packed = true;
    b.at = static_cast<uint32_t>(packedBases_.size());
    for (unsigned k = 0; k < 6 && any; ++k) {
        int32_t least = INT32_MAX, most = INT32_MIN;
        if (all) {
            for (size_t i = 0; i < count; ++i) {
                least = std::min(least, whole[i][k]);
                most = std::max(most, whole[i][k]);
            }
        } else {
            for (size_t i = 0; i < count; ++i)
                if (set[i]) {
                    least = std::min(least, whole[i][k]);
                    most = std::max(most, whole[i][k]);
                }
        }
        b.least[k] = least;
        const unsigned code = CodeOfSpan(static_cast<uint64_t>(int64_t(most) - least));
        b.widths = static_cast<uint16_t>(b.widths | (code << (2 * k)));
        const size_t width = WidthOfCode(code);
        if (width == 0) continue;
        const size_t at = packedBases_.size();
        packedBases_.resize(at + kBaseBlock * width);
        uint8_t* out = packedBases_.data() + at;
        // Each difference in `width` bytes, the lowest first (the rest of a
        // partial block's room stays zero, as resize made it).
        auto differences = [&]<class T>(T*) {
            for (size_t i = 0; i < count; ++i) {
                const T d = set[i] ? static_cast<T>(static_cast<uint32_t>(whole[i][k]) - static_cast<uint32_t>(least)) : 0;
                for (size_t byte = 0; byte < sizeof(T); ++byte) out[i * sizeof(T) + byte] = uint8_t(d >> (8 * byte));
            }
        };
        if (width == 1)
            differences(static_cast<uint8_t*>(nullptr));
        else if (width == 2)
            differences(static_cast<uint16_t*>(nullptr));
        else
            differences(static_cast<uint32_t*>(nullptr));
    }
    // Words answered before, set again since: the answers stay where they
    // were and hold the words now set.
    std::lock_guard<std::mutex> lock(askedMutex_);
    if (asked_.empty()) return;
    for (size_t n = first; n < end; ++n) {
        auto it = asked_.find(n);
        if (it != asked_.end()) CopyBases(n, it->second.data());
    }
}

void Design::UnpackBlock(size_t bk) {
    // The block's bytes stay behind in packedBases_, read no more.
    auto whole = std::make_unique<Words[]>(kBaseBlock);
    const size_t first = bk * kBaseBlock, end = std::min(first + kBaseBlock, instanceCount_);
    uint8_t set = 0;
    for (size_t n = first; n < end; ++n)
        if (InstanceAt(n)->idxSet) {
            CopyBases(n, whole[n - first].data());
            ++set;
        }
    BaseBlock& b = baseBlocks_[bk];
    b = BaseBlock{};
    b.set = set;
    baseWords_[bk] = std::move(whole);
}

void Design::PackBases() {
    for (size_t bk = 0; bk < baseWords_.size(); ++bk)
        if (baseWords_[bk]) PackBlock(bk);
    std::vector<std::unique_ptr<Words[]>>().swap(baseWords_);
    if (packedBases_.capacity() > packedBases_.size() + packedBases_.size() / 4) packedBases_.shrink_to_fit();
}

HandleBase* Design::FloorHandle(int word, int32_t index, int32_t* base) {
    if (basesDirty_) {
        floors_.assign(6, {});
        std::vector<std::map<int32_t, HandleBase*>> maps(6);
        for (size_t k = 0; k < recordedCount_; ++k) {
            HandleBase* h = Recorded(k);
            int32_t words[6];
            if (!CopyBases(h, words)) continue;
            for (int w = 0; w < 6; ++w) maps[static_cast<size_t>(w)][words[w]] = h;
        }
        for (int w = 0; w < 6; ++w)
            for (auto& [k, h] : maps[static_cast<size_t>(w)]) floors_[static_cast<size_t>(w)].emplace_back(k, h);
        basesDirty_ = false;
    }
    auto& v = floors_[static_cast<size_t>(word)];
    auto it = std::upper_bound(v.begin(), v.end(), index,
                               [](int32_t i, const std::pair<int32_t, HandleBase*>& e) { return i < e.first; });
    if (it == v.begin()) return nullptr;
    --it;
    *base = it->first;
    return it->second;
}

}  // namespace elbfetch
