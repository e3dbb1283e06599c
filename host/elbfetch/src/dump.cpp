// Readable dumps of a unit's declarations and of the records of a design.
#include <fmt/format.h>
#include <platform/timeunits.h>

#include <cstring>

#include "unit.h"

namespace elbfetch {

namespace {

// Renders a declared value as text. Aggregates recurse through their items, so nested ones come
// out as nested parentheses; the item's value pointer is followed without a test and must be set.
std::string Val(const Value& v) {
    using K = Value::Kind;
    switch (v.kind) {
    case K::Integer: return std::to_string(v.integer);
    case K::Real: return fmt::format("{}", v.real);
    case K::Time: {
        // The unit is stored as an ELB code and has to be mapped to the platform's unit index
        // before it can be named. A negative index means the code names no unit, and the number is
        // then shown with "?".
        const int unit = plat::TimeUnitFromElbCode(v.unit);
        return fmt::format("{} {}", v.real, unit >= 0 ? plat::TimeUnitName(unit) : "?");
    }
    // This kind takes its number from the integer field, whereas Time takes it from the real
    // field, so the two cases can't be merged.
    case K::TimeDirect: return fmt::format("{} (time base)", v.integer);
    case K::Char: return "'" + v.text + "'";
    case K::Ident: return v.text;
    case K::String: return "\"" + v.text + "\"";
    // Choice 0 marks the others item and choice 1 an indexed one; any further choice is printed by
    // position. Items 1, then index 3 with 5, then others with 0 give "(1, 3 => 5, others => 0)".
    case K::Aggregate: {
        std::string s = "(";
        for (size_t i = 0; i < v.items.size(); ++i) {
            const Value::Item& it = v.items[i];
            if (i) s += ", ";
            if (it.choice == 0) s += "others => ";
            if (it.choice == 1) s += std::to_string(it.index) + " => ";
            s += Val(*it.value);
        }
        return s + ")";
    }
    }
    // Reached when the kind is none of the enumerators handled above, so an unexpected value still
    // yields text.
    return "?";
}

// A direction of 1 reads as "to" and any other as "downto": left 7, dir 0, right 0 gives "7 downto
// 0". An open range shows "<>" and its right bound isn't rendered.
std::string Range(const RangeDecl& r) {
    return fmt::format("{} {} {}", Val(r.left), r.dir == 1 ? "to" : "downto", r.open ? "<>" : Val(r.right));
}

// Turns a type reference into the label under which DumpUnit lists the type: "t5" for a type of
// the unit, "x3" for entry 3 of the externals. Negative values other than -1 are external ones,
// and the flag is masked off to get the index.
std::string Ref(int32_t ref) {
    // This test has to come first, because -1 is negative too and would otherwise be printed as an
    // external index.
    if (ref == -1) return "-";
    if (ref < 0) return fmt::format("x{}", static_cast<uint32_t>(ref) & ~ELB_EXTERNAL_REF);
    return fmt::format("t{}", ref);
}

// Signals are separated by blanks, with a part selection in parentheses, as in "s4(1) s7". An
// empty list becomes "-" so that the field stays visible in the line.
std::string Refs(const std::vector<SignalRef>& refs) {
    std::string s;
    for (const SignalRef& r : refs) {
        if (!s.empty()) s += ' ';
        s += fmt::format("s{}", r.signal);
        if (!r.path.empty()) s += "(" + r.path + ")";
    }
    return s.empty() ? "-" : s;
}

// Gives empty text for a mode that is none of the five port modes, so the caller can paste the
// result in without a test.
const char* Mode(uint32_t m) {
    switch (m) {
    case ELB_SIG_PORT_IN: return "in";
    case ELB_SIG_OUT: return "out";
    case ELB_SIG_INOUT: return "inout";
    case ELB_SIG_BUFFER: return "buffer";
    case ELB_SIG_LINKAGE: return "linkage";
    default: return "";
    }
}

const char* Token(int32_t k) {
    switch (k) {
    case ELB_TOKEN_CONSTANT: return "constant";
    case ELB_TOKEN_GENERIC: return "generic";
    case ELB_TOKEN_PORT: return "port";
    case ELB_TOKEN_SIGNAL: return "signal";
    case ELB_TOKEN_TYPE: return "type";
    case ELB_TOKEN_VARIABLE: return "variable";
    case ELB_TOKEN_FILE: return "file";
    default: return "?";
    }
}

// Builds the text in a fixed order: kind, ranges, literals, members, units, resolution function.
// An integer type with base t0 and range 0 to 7 becomes "subtype of t0, integer [0 to 7]".
std::string TypeText(const TypeDecl& t) {
    std::string s;
    // The kinds are distinct powers of two but are compared as whole values, so a combination of
    // two bits falls through to "?". DumpUnitRecords tests the same numbers 32, 128 and 256 for
    // types with an element.
    switch (t.kind) {
    case 1: s = "time"; break;
    case 2: s = "integer"; break;
    case 4: s = "enumeration"; break;
    case 8: s = "real"; break;
    case 16: s = "physical"; break;
    case 32: s = "array of " + Ref(t.element); break;
    case 64: s = "record"; break;
    case 128: s = "access " + Ref(t.element); break;
    case 256: s = "file of " + Ref(t.element); break;
    default: s = "?";
    }
    // A base of -1 means there is none. The prefix goes in front of the kind text, so this must
    // run before the ranges are appended.
    if (t.base != -1) s = "subtype of " + Ref(t.base) + ", " + s;
    for (const RangeDecl& r : t.ranges) s += " [" + Range(r) + "]";
    if (t.kind == 4) {
        s += " {";
        // At most 12 literals are written out, which keeps large character types to one readable
        // line. A type with 256 literals shows the first 12 and then " ... 256 literals".
        for (size_t i = 0; i < t.literals.size() && i < 12; ++i) {
            const std::string& l = t.literals[i];
            // A three-character literal starting with a quote is a character literal, and its
            // middle byte decides how it is shown. Names get the printable 'a' instead, so they
            // pass the next test and are copied unchanged. A newline, byte 0x0a, comes out as
            // '\x0a'.
            unsigned char c = l.size() == 3 && l[0] == '\'' ? static_cast<unsigned char>(l[1]) : 'a';
            s += (i ? " " : "") + (c < 0x20 || c >= 0x7f ? fmt::format("'\\x{:02x}'", c) : l);
        }
        if (t.literals.size() > 12) s += fmt::format(" ... {} literals", t.literals.size());
        s += "}";
    }
    for (auto& [n, ty] : t.members) s += fmt::format(" {}:{}", n, Ref(ty));
    for (auto& [n, f] : t.units) s += fmt::format(" {}={}", n, f);
    if (t.resolution != -1) s += fmt::format(" resolved by f{}", t.resolution);
    return s;
}

}  // namespace

// Reads one unit from its text and lists its header, then each scope in turn. Objects are labelled
// with the scope's base plus their position, so with typeBase 10 the third type is t12, the label
// that Ref prints for a reference to it.
std::string DumpUnit(std::string_view text, const std::string& fileName, const Limits& limits) {
    // The reader needs a zero byte after the text, which a view need not have.
    const std::string ended(text);
    // The copy is a named local declared before the unit, so it outlives it, and views the unit
    // may hold into the text stay valid until the dump is done.
    auto u = ReadUnit(ended, fileName, "", limits);
    std::string o;
    o += fmt::format("unit {}({}){}{}\n", u->name, u->secondary, u->package ? " package" : "",
                     u->origin.empty() ? "" : " origin " + u->origin);
    o += fmt::format("  version {}\n", u->version.empty() ? "-" : u->version);
    o += fmt::format("  time {}\n", u->time.empty() ? "-" : u->time);
    for (const std::string& s : u->sources) o += fmt::format("  source {}\n", s);
    for (const Use& use : u->uses) o += fmt::format("  use {}.{}\n", use.library, use.package);
    // The position in this list is the number that Ref prints after "x".
    for (size_t i = 0; i < u->externals.size(); ++i) {
        const TypeDecl& e = u->externals[i];
        o += fmt::format("  x{} {} = {}.{}.{}\n", i, e.name, e.extLibrary, e.extPackage, e.extName);
    }
    if (u->model) o += fmt::format("  code {}.{}, {} blocks\n", u->model->key, u->model->name, u->model->blocks);
    for (size_t si = 0; si < u->scopes.size(); ++si) {
        const Scope& s = u->scopes[si];
        // Scope 0 is the unit itself and has no label or parent to show. For the others
        // generateIndex has two meanings: a type reference for a for-generate and a code number
        // for an if-generate, hence the separate formats.
        if (si == 0)
            o += "scope 0 (the unit)\n";
        else
            o += fmt::format("scope {} block {} in scope {}{}\n", si, s.label, s.parent,
                             s.generateKind == ELB_TOKEN_FOR_GENERATE ? " for-generate over " + Ref(s.generateIndex)
                             : s.generateKind == ELB_TOKEN_IF_GENERATE
                                 ? fmt::format(" if-generate code {}", s.generateIndex)
                                 : std::string());
        for (size_t i = 0; i < s.types.size(); ++i)
            o += fmt::format("  t{} {}: {}\n", s.typeBase + static_cast<int32_t>(i), s.types[i].name,
                             TypeText(s.types[i]));
        for (size_t i = 0; i < s.signals.size(); ++i) {
            const SignalDecl& d = s.signals[i];
            // The blank after "port" separates it from the mode; "signal" has none because Mode is
            // expected to be empty there. The results are "port in clk" and "signal clk".
            o += fmt::format("  s{} {}{} {} : {}{}\n", s.signalBase + static_cast<int32_t>(i),
                             d.port ? "port " : "signal", Mode(d.mode), d.name.view(), Ref(d.type),
                             d.Init() ? " := " + Val(*d.Init()) : "");
        }
        for (size_t i = 0; i < s.vars.size(); ++i) {
            // The word in front of the name comes from each entry's own token. A process number of
            // 0 is a valid owner, so the test is for not negative, and a negative one leaves the
            // owner out.
            const VarDecl& d = s.vars[i];
            o += fmt::format("  v{} {} {} : {}{}{}\n", s.varBase + static_cast<int32_t>(i), Token(d.token), d.name,
                             Ref(d.type), d.process >= 0 ? fmt::format(" of process {}", d.process) : "",
                             d.init ? " := " + Val(*d.init) : "");
        }
        for (size_t i = 0; i < s.files.size(); ++i) {
            const FileDecl& d = s.files[i];
            // The order must match openKind: 0 read, 1 write, 2 append. A negative openKind means
            // the declaration opens no file, and the array isn't touched.
            static const char* const kKinds[] = {"read_mode", "write_mode", "append_mode"};
            o += fmt::format("  file{} {} : {}{}\n", s.fileBase + static_cast<int32_t>(i), d.name, Ref(d.type),
                             d.openKind >= 0 ? fmt::format(" open {} is \"{}\"", kKinds[d.openKind], d.openName) : "");
        }
        // Zero means not built in, while body 0 is a real body; this is why the two tests differ.
        for (size_t i = 0; i < s.subprograms.size(); ++i) {
            const SubprogramDecl& d = s.subprograms[i];
            o += fmt::format("  f{} {}{}{}\n", s.subprogramBase + static_cast<int32_t>(i), d.name,
                             d.builtin ? fmt::format(" built-in {}", d.builtin) : "",
                             d.body >= 0 ? fmt::format(" body {}", d.body) : "");
        }
        for (size_t i = 0; i < s.processes.size(); ++i) {
            const ProcessDecl& p = s.processes[i];
            // A negative code number marks an entry without process code. It is shown as a plain
            // connection with its assigned signals, and flags, waits and reads are skipped.
            if (p.code < 0) {
                o += fmt::format("  p{} {} connects {}\n", s.processBase + static_cast<int32_t>(i), p.label,
                                 Refs(p.assigned));
                continue;
            }
            o += fmt::format("  p{} {} code {} flags {:#x}: drives {}; waits on {}; reads {}\n",
                             s.processBase + static_cast<int32_t>(i), p.label, p.code, p.flags, Refs(p.assigned),
                             Refs(p.waits), Refs(p.reads));
        }
        for (const ComponentDecl& c : s.components) {
            o += fmt::format("  component {}\n", c.name);
            for (const ComponentFormal& f : c.generics)
                o += fmt::format("    generic {}{}\n", f.name, f.init ? " := " + Val(*f.init) : "");
            for (const ComponentFormal& f : c.ports)
                o += fmt::format("    port {}{}\n", f.name, f.init ? " := " + Val(*f.init) : "");
        }
        // Shared by the configuration items of a scope and those of the unit itself. It appends
        // straight to the output through the captured reference, so the order of the calls is the
        // order in the dump.
        auto binding = [&](const ConfigItem& c) {
            std::string labels = c.all ? "all" : c.others ? "others" : "";
            for (const std::string& l : c.labels) labels += (labels.empty() ? "" : ",") + l;
            const Binding& b = c.binding;
            o += fmt::format("  for {} : {} use {}.{}{}\n", labels, c.component, b.library, b.entity,
                             b.architecture.empty() ? "" : "(" + b.architecture + ")");
            // Looping over the addresses of the two lists lets one body print both, and comparing
            // the pointer tells which word to use. For the right-hand side a value wins over a
            // local name, and with neither the formal is "open".
            for (const auto* maps : {&b.generics, &b.ports})
                for (const BindingMap& m : *maps)
                    o += fmt::format("    {} {}{} => {}\n", maps == &b.generics ? "generic" : "port", m.formal,
                                     m.formalPath.empty() ? "" : "(" + m.formalPath + ")",
                                     m.value ? Val(*m.value) : m.local.empty() ? "open" : m.local);
        };
        for (const ConfigItem& c : s.configs) binding(c);
        // The unit's own items are printed once, under scope 0, after that scope's items.
        if (&s == &u->scopes[0])
            for (const ConfigItem& c : u->configItems) binding(c);
        // An instance names either a component or a library unit directly. The names are looked up
        // through the unit with Str, and so are its generic and port maps, which the unit finds
        // for the instance.
        for (const Instantiation& in : s.instantiations) {
            if (in.component)
                o += fmt::format("  instance {} = component {}\n", in.name, u->Str(in.component));
            else
                o += fmt::format("  instance {} = {}.{}{}\n", in.name, u->Str(in.library), u->Str(in.entity),
                                 in.architecture ? "(" + u->Str(in.architecture) + ")" : "");
            for (const GenericMap& g : u->Generics(in))
                o += fmt::format("    generic {} => {}\n", g.formal, Val(*g.value));
            for (const PortMap& p : u->Ports(in)) {
                std::string f = u->Str(p.formal) + (p.formalPath ? "(" + u->Str(p.formalPath) + ")" : "");
                // A signal actual is wrapped in a one-element list so that Refs formats it like
                // the signals of a process, for example "s4(1)". A value, when present, takes
                // precedence over the signal.
                std::string a = p.value ? Val(*p.value) : Refs({SignalRef{p.actual, u->Str(p.actualPath), p.line}});
                // Conversions wrap the finished text, selection included: formal "d(0)" with
                // conversion 3 becomes "f3(d(0))". Number 0 is a valid function, so absence is a
                // negative number.
                if (p.formalConversion >= 0) f = fmt::format("f{}({})", p.formalConversion, f);
                if (p.actualConversion >= 0) a = fmt::format("f{}({})", p.actualConversion, a);
                o += fmt::format("    port {} => {}\n", f, a);
            }
        }
        std::string links;
        for (const ObjectLinkDecl& l : s.links) links += fmt::format(" {}:{}", static_cast<int>(l.kind), l.index);
        if (!links.empty()) o += "  links" + links + "\n";
    }
    return o;
}

// ---- the records of the current design, through the operations ----

namespace {

// Decodes a literal record. The two 32-bit halves are joined into one 64-bit pattern, which the
// marker then declares to be an integer or a double. With marker 'i' and both halves 0xFFFFFFFF
// the result is "i-1".
std::string Lit(const ER_Literal* l) {
    if (!l) return "null";
    int64_t v = static_cast<int64_t>(static_cast<uint64_t>(l->lo) | (static_cast<uint64_t>(l->hi) << 32));
    // The low byte alone selects the format; higher bits of the marker are ignored.
    uint32_t m = l->marker & 0xFF;
    double d;
    // The same 64 bits are reinterpreted as a double, not converted. With lo 0 and hi 0x3FF00000
    // this gives 1.0. Copying the bytes avoids reading an integer through a double pointer, which
    // the language leaves undefined.
    std::memcpy(&d, &v, sizeof d);
    if (m == 'i') return fmt::format("i{}", v);
    if (m == 'd') return fmt::format("d{}", v);
    if (m == 'r') return fmt::format("r{}", d);
    // The letter markers are tested first; what is left counts as a time if it is a known unit
    // code. Unlike Val, this prints the raw code and not the unit's name.
    if (plat::TimeUnitFromElbCode(m) >= 0) return fmt::format("t{}u{}", d, m);
    return fmt::format("?{}", m);
}

// A nested aggregate takes precedence over the literal and recurses with its own count. Index 0
// with 1 and others with 0 gives "(0=>i1, others=>i0)".
std::string Items(const ER_AggregateItem* it, int32_t n) {
    std::string s = "(";
    for (int32_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        if (it[i].choice == 0) s += "others=>";
        if (it[i].choice == 1) s += fmt::format("{}=>", it[i].index);
        s += it[i].nested ? Items(it[i].nested, it[i].nestedCount) : Lit(it[i].literal);
    }
    return s + ")";
}

// The order of the tests decides how the untyped items pointer is read. A code number other than
// -1 means it isn't read at all, a count of 0 makes it a character string, and any other count
// makes it an array of aggregate items. A single literal thus appears as "(i5)".
std::string Desc(const ER_ValueDesc* d) {
    if (!d) return "-";
    if (d->code != -1) return fmt::format("code {}", d->code);
    if (d->count == 0) return fmt::format("\"{}\"", d->items ? static_cast<const char*>(d->items) : "");
    return Items(static_cast<const ER_AggregateItem*>(d->items), d->count);
}

// Element selections carry their path as text; other tokens are shown as token and code numbers.
// No selection gives empty text, so callers append the result directly.
std::string Sel(const ER_SelectorList* s) {
    if (!s || s->count == 0) return "";
    std::string o = "(";
    for (int32_t i = 0; i < s->count; ++i) {
        if (i) o += ",";
        if (s->items[i].token == ELB_TOKEN_ELEMENT)
            o += s->items[i].path;
        else
            o += fmt::format("{}:{}", s->items[i].token, s->items[i].code);
    }
    return o + ")";
}

// Splits a 64-bit bound into the halves Lit expects. The shift is done on the unsigned value so
// that the sign bit is moved like any other: -1 gives two halves of 0xFFFFFFFF, which Lit joins
// back to -1.
std::string Bound(uint32_t marker, int64_t v) {
    ER_Literal l{marker, static_cast<uint32_t>(v), static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)};
    return Lit(&l);
}

// Each entry brings its own leading blank, and the empty case does too, so the caller writes
// "assigns{}" without a separator.
std::string ProcList(const ER_Process::List& l) {
    std::string s;
    for (int32_t i = 0; i < l.count; ++i) s += fmt::format(" {}{}", l.entries[i].reference, Sel(l.entries[i].selector));
    return s.empty() ? " -" : s;
}

// Appends one unit, package or block. The operations write their element count into n, which is
// reused for each table, so a loop has to finish before the next table is fetched.
void DumpUnitRecords(const Reader& elb, std::string& o, ELB_Handle h) {
    ER_Unit d{};
    elb.GetELBDescription(h, &d);
    const char *lib = "", *unit = "", *sec = "";
    // Level 0 is a package, which has no secondary name and is therefore asked for through a
    // different operation.
    if (d.level == 0)
        elb.GetPackageName(h, &lib, &unit);
    else
        elb.GetUnitName(h, &lib, &unit, &sec);
    o += fmt::format("unit {} {}.{}{} level {} kind {} line {}", d.number, lib, unit,
                     d.level == 0 ? "" : fmt::format("({})", sec), d.level, d.kind, d.line);
    if (d.generateKind) o += fmt::format(" generate {} index {}", d.generateKind, d.generateIndex);
    ER_Unit od{};
    elb.GetELBDescription(elb.GetELBBlockOwner(h), &od);
    // A unit that is its own block owner has the same number, so the owner appears just for units
    // that belong to another one.
    if (od.number != d.number) o += fmt::format(" owner {}", od.number);
    if (ELB_Handle prev = elb.GetPrevBlock(h)) {
        ER_Unit pd{};
        elb.GetELBDescription(prev, &pd);
        o += fmt::format(" previous {}", pd.number);
    }
    o += "\n";
    int32_t n = 0;
    ER_ObjectLink* links = elb.GetObjectLink(h, &n);
    if (n) {
        o += "  links";
        for (int32_t i = 0; i < n; ++i) o += fmt::format(" {}:{}", links[i].kind, links[i].index);
        o += "\n";
    }
    ER_Type* types = elb.GetTypes(h, &n);
    for (int32_t i = 0; i < n; ++i) {
        const ER_Type& t = types[i];
        o += fmt::format("  type {} {} kind {}", i, t.name ? t.name : "", t.kind);
        for (int32_t k = 0; k < t.constraintCount; ++k) {
            const ER_Range& r = t.constraint[k];
            o += fmt::format(" [{} {} {}]", r.flags, Bound(r.leftMarker, r.left), Bound(r.rightMarker, r.right));
        }
        // Array, access and file types have an element type. It is printed in hex, which keeps
        // flag bits in the reference visible.
        if (t.kind == 32 || t.kind == 128 || t.kind == 256)
            o += fmt::format(" element {:#x}", static_cast<uint32_t>(t.elementType));
        if (t.resolution != -1) o += fmt::format(" resolution {}", t.resolution);
        if (t.literals) o += fmt::format(" literals {}{}", t.literals->count, t.literals->flags ? " (characters)" : "");
        if (t.members)
            for (int32_t k = 0; k < t.members->count; ++k)
                o += fmt::format(" {}:{:#x}", t.members->entries[k].name,
                                 static_cast<uint32_t>(t.members->entries[k].type));
        if (t.units)
            for (int32_t k = 0; k < t.units->count; ++k)
                o += fmt::format(" {}={}", t.units->entries[k].name, t.units->entries[k].factor);
        o += "\n";
    }
    ER_Signal* sigs = elb.GetSignals(h, &n);
    for (int32_t i = 0; i < n; ++i) {
        const char *path = "", *name = "";
        int32_t line = 0;
        // The signal record itself isn't used for the name or line; both are looked up by token
        // and position. Variables, files and processes below are handled the same way.
        elb.GetCodePathPackage(h, ELB_TOKEN_SIGNAL, &path, &line, &name, i);
        std::string more;
        if (const ER_Alias* a = sigs[i].alias) more += fmt::format(" alias s{}{}", a->reference, Sel(a->selector));
        if (const ER_Implicit* m = sigs[i].implicit) {
            more += fmt::format(" implicit {:#x} of s{}{}", m->kind, m->prefix, Sel(m->selector));
            if (m->time) more += fmt::format(" time {:#x}:{:#x}:{:#x}", m->time->marker, m->time->lo, m->time->hi);
        }
        o += fmt::format("  signal {} {} flags {:#x} type {:#x} value {} line {}{}\n", i, name, sigs[i].flags,
                         static_cast<uint32_t>(sigs[i].type), Desc(sigs[i].value), line, more);
    }
    ER_Variable* vars = elb.GetVariables(h, &n);
    for (int32_t i = 0; i < n; ++i) {
        const char *path = "", *name = "";
        int32_t line = 0;
        elb.GetCodePathPackage(h, ELB_TOKEN_VARIABLE, &path, &line, &name, i);
        int32_t owner = elb.GetProcessID(h, i, ELB_TOKEN_VARIABLE);
        o += fmt::format(
            "  variable {} {} flags {} type {:#x} value {}{}{}\n", i, name, vars[i].flags,
            static_cast<uint32_t>(vars[i].type), Desc(vars[i].value),
            owner >= 0 ? fmt::format(" process {}", owner) : "",
            vars[i].alias ? fmt::format(" alias v{}{}", vars[i].alias->reference, Sel(vars[i].alias->selector)) : "");
    }
    ER_File* files = elb.GetFiles(h, &n);
    for (int32_t i = 0; i < n; ++i) {
        const char *path = "", *name = "";
        int32_t line = 0;
        elb.GetCodePathPackage(h, ELB_TOKEN_FILE, &path, &line, &name, i);
        o += fmt::format("  file {} {} type {:#x}{}\n", i, name, static_cast<uint32_t>(files[i].type),
                         files[i].openName ? fmt::format(" open {} \"{}\"", files[i].openKind, files[i].openName) : "");
    }
    ER_Subprogram* subs = elb.GetSubprograms(h, &n);
    for (int32_t i = 0; i < n; ++i)
        o += fmt::format("  subprogram {} body {} name {:#x}\n", i, subs[i].bodyIndex, subs[i].nameRef);
    ER_Process* procs = elb.GetProcess(h, &n);
    for (int32_t i = 0; i < n; ++i) {
        const ER_Process& p = procs[i];
        const char *path = "", *name = "";
        int32_t line = 0;
        elb.GetCodePath(h, ELB_TOKEN_PROCESS, &path, &line, &name, i);
        o += fmt::format("  process {} {} flags {:#x} code {} assigns{} waits{} reads{}\n", i, name, p.flags,
                         p.codeIndex, ProcList(p.assigned), ProcList(p.waits), ProcList(p.reads));
    }
    ER_ExtObject* ext = elb.GetExtTypes(h, &n);
    // The external types are listed just when the unit is its own block owner, so blocks inside it
    // don't repeat them. The code table below follows the same rule.
    if (n && elb.GetELBBlockOwner(h) == h) {
        o += "  external types";
        for (int32_t i = 0; i < n; ++i) o += fmt::format(" {}", ext[i].global);
        o += "\n";
    }
    ER_ModelTable* m = elb.GetModel(h);
    if (m && elb.GetELBBlockOwner(h) == h)
        o += fmt::format("  code table {} {}({}) blocks {} macros {:#x}\n", m->key, m->name, m->second, m->blockCount,
                         m->macroCount);
    // The two source slots are tried separately, and an empty one is skipped without a line.
    for (int w = 0; w < 2; ++w)
        if (const char* s = elb.GetSource(h, w)) o += fmt::format("  source {} {}\n", w, s);
}

// Walks the hierarchy depth first: the instance's own line, then its blocks, then its component
// instances, each preceded by its associations. Every level indents by two blanks.
void DumpInstance(const Reader& elb, std::string& o, ELB_Handle in, int depth) {
    std::string pad(static_cast<size_t>(depth) * 2, ' ');
    // Bounds the recursion, so that a very deep or circular hierarchy ends with a note instead of
    // exhausting the stack along one path.
    if (depth > 1000) {
        o += pad + "... deeper levels left out\n";
        return;
    }
    ER_Unit d{};
    elb.GetELBDescription(in, &d);
    const char *path = "", *name = "";
    int32_t line = 0;
    elb.GetCodePath(in, ELB_TOKEN_ELEMENT, &path, &line, &name, 0);
    o += fmt::format("{}{} unit {} line {}  {}  {}\n", pad, elb.GetHierarchy(in), d.number, line,
                     elb.GetPathNameHierarchy(in), elb.GetInstanceNameHierarchy(in));
    // A null second argument fetches the first block, and passing the current one fetches the
    // next, until null ends the loop.
    for (ELB_Handle b = elb.GetNextBlock_elb(in, nullptr, nullptr, nullptr); b;
         b = elb.GetNextBlock_elb(in, b, nullptr, nullptr))
        DumpInstance(elb, o, b, depth + 1);
    ER_GenAssocTable* gen = elb.GetGenAssociationTable(in);
    ER_PortAssocTable* port = elb.GetPortAssociationTable(in);
    uint8_t* flags = elb.GetFlagTable(in);
    // Position of the component instance within this parent. The association and flag tables are
    // indexed by it, so it must advance together with the instance loop, and the blocks visited
    // above don't count.
    size_t k = 0;
    for (ELB_Handle c = elb.GetNextComponentInstance_elb(in, nullptr, nullptr); c;
         c = elb.GetNextComponentInstance_elb(in, c, nullptr), ++k) {
        std::string a = fmt::format("{}  associations of {}: flag {}", pad, elb.GetHierarchy(c), flags ? flags[k] : -1);
        if (gen)
            for (int32_t i = 0; i < gen[k].count; ++i)
                a += fmt::format("; generic {}{} => {}", gen[k].entries[i].formal, Sel(gen[k].entries[i].select),
                                 Desc(gen[k].entries[i].actual));
        if (port)
            for (int32_t i = 0; i < port[k].count; ++i) {
                const ER_PortAssociation& p = port[k].entries[i];
                // An expression takes the place of the signal, so the actual's number and
                // selection are read just when there is none.
                a += fmt::format(
                    "; {}{} => {}", p.formal, Sel(p.formalSelect),
                    p.expression ? Desc(p.expression) : fmt::format("s{}{}", p.actual, Sel(p.actualSelect)));
                if (p.formalConversion != -1) a += fmt::format(" (formal through f{})", p.formalConversion);
                if (p.actualConversion != -1) a += fmt::format(" (actual through f{})", p.actualConversion);
            }
        o += a + "\n";
        DumpInstance(elb, o, c, depth + 1);
    }
    // The flag table has one entry beyond the instances, and k now equals their number: with three
    // instances this is flags[3].
    if (flags) o += fmt::format("{}  flag table ends with {}\n", pad, flags[k]);
}

}  // namespace

// Writes the totals, then the records of the packages, then each file followed by its blocks, and
// last the instance tree. Iteration starts with null and continues from the handle returned
// before.
std::string DumpDesign(Design* design) {
    const Reader elb(design);
    std::string o;
    o += fmt::format(
        "design: {} units ({} packages), signals {}, variables {}, processes {}, subprograms {}, instances {}, "
        "for-generate {}, macros {:#x}\n",
        elb.GetAllComponentQ(), elb.GetPackageQ(), elb.GetSignalQntity(), elb.GetVariableQntity(),
        elb.GetProcessQntity(), elb.GetSubprogramTemplateQntity(), elb.GetInstantiationNumber(),
        elb.IsGenerateForExist() ? "yes" : "no", elb.GetMacroQntity());
    for (ELB_Handle p = elb.GetELBPackage(nullptr); p; p = elb.GetELBPackage(p)) DumpUnitRecords(elb, o, p);
    for (ELB_Handle f = elb.GetELBFile(nullptr); f; f = elb.GetELBFile(f)) {
        DumpUnitRecords(elb, o, f);
        for (ELB_Handle b = elb.GetELBBlock(f, nullptr); b; b = elb.GetELBBlock(f, b)) DumpUnitRecords(elb, o, b);
    }
    o += "hierarchy:\n";
    // Without a root the heading stands alone. Depth 1 indents the root by two blanks beneath it.
    if (ELB_Handle r = elb.GetRoot()) DumpInstance(elb, o, r, 1);
    return o;
}

std::string DumpDesign() { return DumpDesign(CurrentDesign()); }

}  // namespace elbfetch
