// .VTX netlist writer: one flat, numbered netlist per composite cell.
#include <platform/files.h>

#include <cstdlib>

#include "nx.h"

namespace nx {

namespace {

// Names stand between double quotes; a double quote inside one is doubled.
std::string Q(std::string_view s) {
    std::string o;
    for (char c : s) {
        o += c;
        if (c == '"') o += '"';
    }
    return o;
}

// A direction other than the three tested is written as 'B'.
char KindChar(uint16_t d) { return d == kIn ? 'I' : d == kOut ? 'O' : d == kInternal ? 'L' : 'B'; }

// Gives the "=value" text that WriteOne puts after a property name. The caller must have checked
// that the node holds a property, since prop is dereferenced at once. Only the first string
// counts; with no string the result is empty and the name stands alone.
std::string ValueText(const Node* p) {
    const Property& v = *p->X().prop;
    if (v.strings.empty()) return {};
    const std::string& t = v.strings.front();
    // Binary text loses its "2#" prefix and its last character, the closing '#': "2#0101#" becomes
    // =\B"0101"\. The empty check matters for a bare "2#", because pop_back on an empty string is
    // undefined.
    if (t.rfind("2#", 0) == 0) {
        std::string bits = t.substr(2);
        if (!bits.empty()) bits.pop_back();
        return "=\\B\"" + Q(bits) + "\"\\";
    }
    // These two properties hold text rather than a number, so they are written as a plain string,
    // =\"A*B"\, without the X mark that other values get.
    if (plat::EqualNoCase(p->Name(), "lut_function") || plat::EqualNoCase(p->Name(), "eqn"))
        return "=\\\"" + Q(t) + "\"\\";
    return "=\\X\"" + Q(t) + "\"\\";
}

// Builds the whole netlist of one view in memory and writes it at the end. The sections depend on
// each other: types, components and signals are numbered first, and those numbers, kept in the
// nodes, are what the #Node section refers to.
void WriteOne(Run& r, Node* view, const std::string& fileName) {
    std::string out;
    std::vector<Node*> insts = InOrder(view->instances());
    // The map gives one entry per cell id, ignoring letter case, and sorts them, so type numbers
    // follow the names and not the order of the instances.
    std::map<std::string, Node*, plat::NoCaseLess> types;
    for (Node* i : insts) types.emplace(i->cell->id, i->cell);
    // Type numbers start at 1 and are stored in the cell for the #Comp lines below. A cell used in
    // several views is renumbered for each file, so this must run before a component is written.
    int32_t tn = 0, composite = 0;
    for (auto& [k, c] : types) {
        c->number = ++tn;
        if (c->ViewHasContents()) ++composite;
    }
    // Counts the lines the #Sign section will hold, because #Qnty comes before it. An array port
    // counts once per member: one scalar and one port of width 4 make 5. The ports kept here are
    // the ones numbered later, so both loops stay in step.
    int64_t signals = 0;
    std::vector<Node*> ports;
    for (Node* p : InOrder(view->ports())) {
        if (p->kind != kPort || p->NotDeclared()) continue;
        ports.push_back(p);
        signals += p->arrayWidth > 0 ? p->arrayWidth : 1;
    }
    int64_t comps = static_cast<int64_t>(insts.size());
    out += fmt::sprintf("#File \"%s\";\n", Q(r.s.edifArg).c_str());
    // A view with two scalar ports, one instance without contents and two nets gives "3, 0, 2, 1,
    // 0, 2".
    out += fmt::sprintf("#Qnty %ld, %ld, %ld, %ld, 0, %ld;\n", static_cast<long>(signals + comps),
                        static_cast<long>(composite), static_cast<long>(signals), static_cast<long>(types.size()),
                        static_cast<long>(view->nets().size()));
    out += "#Type\n";
    for (auto& [k, c] : types) out += fmt::sprintf(" %ld, \"%s\";\n", static_cast<long>(c->number), Q(c->id).c_str());
    out += "#Comp\n";
    int32_t cn = 0;
    for (Node* i : insts) {
        i->number = ++cn;
        out += fmt::sprintf(" %ld, \"%s\", ,%ld, %s", static_cast<long>(cn), Q(i->Name()).c_str(),
                            static_cast<long>(i->cell->number), i->cell->ViewHasContents() ? "N" : "C");
        if (r.s.mode == kModeVtxProps) {
            // Properties whose value is not a string are passed over; the test of prop also meets
            // the precondition of ValueText.
            for (Node* p : InOrder(i->properties())) {
                if (!p->X().prop || p->X().prop->valueKind != "string") continue;
                out += ", " + Q(p->Name()) + ValueText(p);
            }
        }
        out += ";\n";
    }
    out += "#Sign\n";
    // Signals go on counting where the components stopped, so a number in #Node means one thing
    // only. With 3 components the first signal is 4.
    int32_t next = cn;
    // Array ports without a bus node get bus numbers beyond the count of the view's buses; a port
    // on no bus at all gets 0.
    int32_t extraBus = static_cast<int32_t>(view->buses().size());
    for (Node* p : ports) {
        // Number of the port's first member. The #Node section adds the member offset to it, so
        // members must be numbered without gaps and in this order.
        p->signalNumber = next + 1;
        Node* bus = p->bus;
        int32_t busNo = bus ? bus->number : 0;
        if (p->arrayWidth > 0) {
            if (!bus) busNo = ++extraBus;
            // The index walks from the left bound in the direction of the bus: left bound 7, step
            // -1 and width 4 give <7>, <6>, <5>, <4>. Without a bus it runs up from 0.
            int32_t idx = bus ? bus->LeftBound() : 0;
            int32_t step = bus ? bus->X().step : 1;
            std::string name(bus ? bus->X().baseName : p->Name());
            for (int32_t m = 0; m < p->arrayWidth; ++m, idx += step) {
                out += fmt::sprintf(" %ld, \"%s<%d>\", %c, %d;\n", static_cast<long>(++next), Q(name).c_str(), idx,
                                    KindChar(p->dir), busNo);
            }
            continue;
        }
        std::string name;
        if (bus) {
            if (p->hasIndex && !p->IndexText().empty()) {
                name = p->hasDisplay ? std::string(p->display) : fmt::format("{}({})", bus->id, p->IndexText());
            } else {
                // With no index text, the index is read from the digits after the last underscore
                // of the id, so D_3 gives 3. An id with no underscore, or with nothing after it,
                // keeps the left bound.
                int32_t idx = bus->LeftBound();
                size_t us = p->id.find_last_of('_');
                if (us != std::string::npos && us + 1 < p->id.size())
                    idx = static_cast<int32_t>(std::strtol(std::string(p->id.substr(us + 1)).c_str(), nullptr, 10));
                name = r.edif->X().programCode == 10 ? p->Name() : fmt::sprintf("%s<%d>", bus->X().baseName, idx);
            }
        } else {
            name = p->Name();
        }
        out += fmt::sprintf(" %ld, \"%s\", %c, %d;\n", static_cast<long>(++next), Q(name).c_str(), KindChar(p->dir),
                            busNo);
    }
    for (Node* net : InOrder(view->nets())) {
        out += "#Node\n";
        auto& js = net->joins;
        // A join without an instance is a port of the view itself. If that port is undeclared it
        // got no number in #Sign, so it cannot be referred to here.
        auto undeclared = [](const Join* j) { return !j->instance && j->port->NotDeclared(); };
        for (size_t k = 0; k < js.size(); ++k) {
            const Join* j = js[k];
            // Looks one join ahead, because an undeclared port writes nothing and the entry before
            // it has to close the statement. This relies on undeclared ports standing at the end
            // of the list.
            bool end = k + 1 == js.size() || undeclared(js[k + 1]);
            if (!j->instance) {
                if (!undeclared(j)) {
                    // A port whose first signal is 4, joined at member 2, is written as "6.0".
                    out += fmt::sprintf(" %ld.0", static_cast<long>(j->port->signalNumber + j->member));
                    out += end ? ";\n" : ", ";
                }
            } else {
                Node* port = j->port;
                std::string pin;
                if (port->bus && port->hasIndex && !port->IndexText().empty()) {
                    pin = fmt::format("{}{}", port->bus->id, port->IndexText());
                } else if (port->arrayWidth > 0 && port->bus) {
                    Node* b = port->bus;
                    int32_t first = b->LeftBound();
                    // Same index rule as in #Sign: left bound 7, step -1 and member 2 give <5>.
                    pin = fmt::sprintf("%s<%d>", b->X().baseName, first + j->member * b->X().step);
                } else if (port->arrayWidth > 0) {
                    pin = fmt::sprintf("%s<%d>", port->Name(), j->member);
                } else {
                    pin = port->Name();
                }
                // The cut comes before Q doubles any quotes, so a doubled quote is not split,
                // though the written text may be longer than 39 characters.
                if (pin.size() > 39) pin.resize(39);
                if (r.vendor == 1) {
                    char* endp = nullptr;
                    long v = std::strtol(pin.c_str(), &endp, 10);
                    // Only a name that is a number to its last character is changed: "1" becomes Y
                    // and "5" becomes A(5), while "1A" stays. An empty name would also leave endp
                    // at the terminator, hence the separate test.
                    if (!pin.empty() && endp && *endp == 0) {
                        if (v == 1) {
                            pin = "Y";
                        } else if (v >= 2 && v <= 129) {
                            pin = "A(" + pin + ")";
                        }
                    }
                }
                out += fmt::sprintf(" %ld.\"%s", static_cast<long>(j->instance->number), Q(pin).c_str());
                out += end ? "\";\n" : "\", ";
            }
            // Breaks the line after six joins, counted by position, so a skipped undeclared port
            // counts too.
            if ((k + 1) % 6 == 0) out += " \n";
        }
    }
    out += "#EndN\n";
    // Line ends are converted here in one pass, so the code above writes a plain '\n'. The reserve
    // is an estimate that saves reallocations.
    std::string crlf;
    crlf.reserve(out.size() + out.size() / 16);
    for (char c : out) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // The output is opened once the text is complete, so a failure while building it happens
    // before this file is touched.
    plat::AtomicFile& f = OpenOutput(r, fileName);
    f.Write(crlf);
    FinishFile(r, f);
}

}  // namespace

// Writes a file for each design view that has contents and is not yet written. The top cell takes
// the base name of the run, other cells their own name.
void WriteNetlistFiles(Run& r) {
    if (!r.edif) return;
    auto fileName = [&](const Node* d) { return d->cell == r.topCell ? r.s.baseName : std::string(d->cell->Name()); };
    // The wanted names are all handed to the namer before the first stem is asked for, so it knows
    // the full set when it gives one out.
    FileNamer files(r);
    for (Node* d : InOrder(r.edif->designs()))
        if (d->cell) files.Keep(fileName(d));
    // Repeats until a pass writes nothing. It ends because a written view is marked and skipped
    // from then on.
    for (;;) {
        bool wrote = false;
        for (Node* d : InOrder(r.edif->designs())) {
            Node* view = d->view;
            if (!view || !view->hasContents || view->viewWritten) continue;
            // A view with neither instances nor nets gets no file and stays unmarked.
            if (view->instances().empty() && view->nets().empty()) continue;
            std::string name = files.Stem(fileName(d));
            // Marked before writing, so a second design sharing this view does not write it again.
            view->viewWritten = true;
            WriteOne(r, view, r.s.edifFolder + name + ".VTX");
            wrote = true;
        }
        if (!wrote) break;
    }
}

}  // namespace nx
