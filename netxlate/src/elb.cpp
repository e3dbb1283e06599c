// ELB units, interface files and the unit list of the converter.
#include <platform/files.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_map>

#include "nx.h"

namespace nx {

namespace {

// Text of a unit held before it is written out.
constexpr size_t kSpillAt = 256 * 1024;

// Lines of ELB units and interface files end with CR LF.
std::string Crlf(std::string_view s) {
    // Takes text that ends its lines with a bare LF. Text after the last LF is kept without a line
    // end, so "a\nb" becomes "a", CR, LF, "b". The reserve counts one extra byte per LF, which is
    // the exact size of the result.
    std::string o;
    o.reserve(s.size() + static_cast<size_t>(std::count(s.begin(), s.end(), '\n')));
    for (size_t i = 0; i < s.size();) {
        size_t j = s.find('\n', i);
        if (j == std::string_view::npos) j = s.size();
        o.append(s.substr(i, j - i));
        if (j < s.size()) o += "\r\n";
        i = j + 1;
    }
    return o;
}

// A name as an ELB record names a port or signal: as it is when it is a
// legal VHDL identifier, else as an extended identifier.
std::string ElbName(std::string_view n) { return IsLegalVhdlName(n) ? std::string(n) : ExtendedId(n); }

// A name written where the record format expects one atom (unit, library,
// entity and instance names): as it is unless it would break the record.
std::string ElbAtom(std::string_view n) {
    // An empty name is treated like an unsafe one, since writing nothing would shift the fields
    // that follow in the record.
    bool safe = !n.empty();
    for (char c : n) {
        unsigned char u = static_cast<unsigned char>(c);
        // Blanks and control characters would split the atom, parentheses would change the
        // nesting, and the backslash, quote and tilde have a meaning of their own in the records
        // written below.
        if (u <= 0x20 || u >= 0x7f || c == '(' || c == ')' || c == '\\' || c == '"' || c == '~') safe = false;
    }
    return safe ? std::string(n) : ExtendedId(n);
}

// Interface-file text: the characters : ; < = > [ ] are doubled.
std::string ItfEscaped(std::string_view n) {
    std::string o;
    for (char c : n) {
        o += c;
        // The character has already been added once, so this adds the second copy: "a[3]" becomes
        // "a[[3]]".
        if (c == ':' || c == ';' || c == '<' || c == '=' || c == '>' || c == '[' || c == ']') o += c;
    }
    return o;
}

// Text of a string value inside \"...\" quoting: embedded quotes doubled.
std::string QuoteText(std::string_view t) {
    std::string o;
    for (char c : t) {
        o += c;
        if (c == '"') o += '"';
    }
    return o;
}

// Whatever is neither kIn nor kOut gets "_inout". That includes kInternal, so WriteUnit writes
// internal signals with this suffix too.
const char* ElbDirSuffix(uint16_t d) { return d == kIn ? "_in" : d == kOut ? "_out" : "_inout"; }
const char* KindWord(const Node* p) { return p->dir == kInternal ? "_signal" : "_port"; }

// An element for which this holds is declared through its bus as a vector and has to be named as
// base name plus index. WriteUnit, SignalText and the formals of instances rely on the same test,
// so that declaration and use agree.
bool InCompleteBus(const Node* p) { return p->bus && BusComplete(p->bus); }

// The index of an element: the index text of a scalar bus element, or the
// bus index of an EDIF array member.
std::string IndexOf(const Node* port, int32_t member) {
    // Members count from the left bound in the direction of the step: with left bound 7 and step
    // -1, member 2 has index 5. Without a bus the member number is itself the index.
    if (port->arrayWidth > 0 && port->bus) return std::to_string(port->bus->LeftBound() + member * port->bus->X().step);
    if (port->arrayWidth > 0) return std::to_string(member);
    return std::string(port->IndexText());
}

// The constant drivers of EDIF netlists (yosys writes them without
// -nogndvcc, as do most vendors): a cell GND or VCC with a single output
// port, of a library mapped onto the built-in cells, which have no such
// cell.  Their instances are not written; the inputs they drive get the
// constant itself as actual.  0 for any other cell (other libraries may
// well have GND and VCC units of their own).
char ConstantOf(const Node* cell) {
    if (!cell || !cell->Library() || !cell->Library()->external || cell->ViewHasContents()) return 0;
    if (!IsBuiltinCellLibrary(cell->Library())) return 0;
    const Node* view = cell->X().firstView;
    if (!view) return 0;
    // A single port that is not an output rules the cell out, and so does any number of outputs
    // other than one. Name alone is therefore not enough to make a cell a constant.
    int ports = 0;
    for (auto& [k, p] : view->ports()) {
        if (p->kind != kPort) continue;
        if (p->dir != kOut) return 0;
        ++ports;
    }
    if (ports != 1) return 0;
    if (plat::EqualNoCase(cell->Name(), "GND")) return '0';
    if (plat::EqualNoCase(cell->Name(), "VCC")) return '1';
    return 0;
}

// Writes the units of one run. Write gives each cell with contents to WriteUnit, which lets
// Prepare complete the pins of the instances before it makes any text from them. The counters, the
// time stamp and the list text build up across the units.
class ElbWriter {
public:
    // Holds references to the run and the list file, so both must outlive the writer.
    ElbWriter(Run& r, plat::AtomicFile& list) : r_(r), list_(list), files_(r) {}
    void Write();

private:
    void WriteUnit(Node* cell);
    // Changes the view: pins are added to its instances and new signals to its ports.
    void Prepare(Node* view);
    std::string Generics(Node* inst);
    // The join may be null; it matters only for nets that are carried by an array port.
    std::string SignalText(Node* sig, const Join* j);

    Run& r_;
    plat::AtomicFile& list_;
    std::string listText_;
    // Gives out the file name stems. Write announces the unit names to it before the first stem is
    // asked for.
    FileNamer files_;
    // Set once in Write, so the units of one run carry the same time stamp.
    int64_t secs_ = 0;
    int ms_ = 0;
    uint64_t instCount_ = 0, sigCount_ = 0;
};

// The element of an array port that carries a net.
std::string CarrierText(const Node* net) {
    // The carrier is used without a check, so callers must have found net->Carrier() to be
    // non-null.
    const Join* c = net->Carrier();
    return ElbName(c->port->bus ? c->port->bus->X().baseName : c->port->Name()) + "(" + IndexOf(c->port, c->member) +
           ")";
}

// The cases go from the most specific to the least. A net carried by an array port is named by
// that port's element, an element of a complete bus by base name and index, and anything else by
// its plain name.
std::string ElbWriter::SignalText(Node* sig, const Join* j) {
    if (j && j->net && j->net->Carrier()) return CarrierText(j->net);
    if (InCompleteBus(sig)) return ElbName(sig->bus->X().baseName) + "(" + IndexOf(sig, 0) + ")";
    return ElbName(sig->Name());
}

// Rewrites the pins of each instance in three passes: fill the gaps in scalar buses, fill the gaps
// in array ports, then give open outputs a signal. The last pass must come last, because pins
// added by the first two may be open outputs as well.
void ElbWriter::Prepare(Node* view) {
    for (Node* inst : InOrder(view->instances())) {
        Node* cv = inst->view;
        // Complete partly connected buses of the instantiated cell.
        std::vector<Join*> out;
        size_t i = 0;
        auto& pins = inst->pins;
        // Pins i up to j form a run on one bus. The grouping relies on the pins of a bus standing
        // next to each other in the list.
        while (i < pins.size()) {
            Node* bus = pins[i]->port->bus;
            size_t j = i + 1;
            if (bus && pins[i]->port->arrayWidth == 0) {
                while (j < pins.size() && pins[j]->port->bus == bus && pins[j]->port->arrayWidth == 0) ++j;
            }
            // The run is taken over unchanged when there is nothing to fill: no bus, an array port
            // (left to the next pass), as many pins as the bus has elements, or a bus that is not
            // complete and so is not written as a vector.
            if (!bus || pins[i]->port->arrayWidth != 0 || static_cast<int32_t>(j - i) >= bus->X().elementCount ||
                !BusComplete(bus)) {
                for (size_t k = i; k < j; ++k) out.push_back(pins[k]);
                i = j;
                continue;
            }
            // The bounds may run either way, while the loop below counts upwards. A bus 3 downto 0
            // with pins on 3 and 1 comes out as 0, 1, 2, 3, where 0 and 2 are new pins.
            int32_t lo = std::min(bus->LeftBound(), bus->RightBound()),
                    hi = std::max(bus->LeftBound(), bus->RightBound());
            std::map<int32_t, Join*> byIndex;
            for (size_t k = i; k < j; ++k) byIndex.emplace(pins[k]->port->indexValue, pins[k]);
            for (int32_t x = lo; x <= hi; ++x) {
                auto it = byIndex.find(x);
                if (it != byIndex.end()) {
                    out.push_back(it->second);
                    continue;
                }
                Node* port = nullptr;
                for (auto& [k, p] : cv->ports())
                    if (p->bus == bus && p->hasIndex && p->indexValue == x && p->arrayWidth == 0) port = p;
                // A complete bus should have a port for each index. If one is missing, the index
                // is logged and left out, and the run goes on.
                if (!port) {
                    r_.LogMessage("Internal error - missing port- check pinlist");
                    continue;
                }
                // The new pin gets a port but no net here. If the port is an output or inout, the
                // last pass supplies the net; an input stays open and WriteUnit writes "Z" for it.
                Join* nj = r_.NewJoin();
                nj->port = port;
                out.push_back(nj);
            }
            i = j;
        }
        pins.assign(r_.pool, out);
        // Members of an EDIF array port that are left open get pins too.
        out.clear();
        for (size_t k = 0; k < pins.size();) {
            Node* port = pins[k]->port;
            size_t e = k + 1;
            if (port->arrayWidth > 0) {
                while (e < pins.size() && pins[e]->port == port) ++e;
                std::vector<Join*> byMember(static_cast<size_t>(port->arrayWidth), nullptr);
                // Pins whose member number is out of range or already taken are kept and go after
                // the regular members. With width 4 and members 2, 0, 2 the result is 0, a new 1,
                // 2, a new 3, and then the second 2.
                std::vector<Join*> extra;
                for (size_t x = k; x < e; ++x) {
                    Join* p = pins[x];
                    if (p->member >= 0 && p->member < port->arrayWidth && !byMember[static_cast<size_t>(p->member)]) {
                        byMember[static_cast<size_t>(p->member)] = p;
                    } else {
                        extra.push_back(p);
                    }
                }
                for (int32_t m = 0; m < port->arrayWidth; ++m) {
                    Join* p = byMember[static_cast<size_t>(m)];
                    if (!p) {
                        p = r_.NewJoin();
                        p->port = port;
                        p->member = m;
                        p->hasMember = true;
                    }
                    out.push_back(p);
                }
                out.insert(out.end(), extra.begin(), extra.end());
            } else {
                out.push_back(pins[k]);
            }
            k = e;
        }
        pins.assign(r_.pool, out);
        // Outputs without a net get a signal of their own.
        for (Join* pin : pins) {
            // Open inputs are passed over, as they need a value and not a signal; WriteUnit
            // supplies it.
            if (pin->net || (pin->port->dir != kOut && pin->port->dir != kInout)) continue;
            // A number whose name the view already uses would join the pin
            // to that signal: such numbers are passed over.
            std::string gen;
            do {
                gen = r_.GeneratedName(r_.NextGenerated());
            } while (view->ports().count(gen) || view->nets().count(gen));
            // The signal is a port node with direction kInternal. Entering it in the view's ports
            // is what gets it declared by WriteUnit, and it also makes the name count as used when
            // the next number is drawn.
            Node* sig = r_.NewNode(kPort, gen);
            sig->dir = kInternal;
            view->T().ports.emplace(sig);
            Node* net = r_.NewNode(kNet, gen);
            // The net is not entered in the view's nets; it is reached through the pin and serves
            // to lead from there to the signal.
            net->signal = sig;
            pin->net = net;
        }
    }
}

// Returns the generic part of an instance, or an empty string when the instance has no properties
// and its cell no timing record. Properties come first, then the timing generics, inside one pair
// of parentheses. A property whose kind matches none of the branches adds nothing.
std::string ElbWriter::Generics(Node* inst) {
    TimingRecord* tr = inst->cell->X().timing;
    if (inst->properties().empty() && !tr) return {};
    std::string g = "\n\t\t\t(_generic";
    for (Node* p : InOrder(inst->properties())) {
        const Property& v = *p->X().prop;
        std::string name = ElbAtom(p->Name());
        if (v.valueKind == "integer" && !v.timeFlag) {
            // An integer property without a value is written as 0, so that the record keeps its
            // form.
            long x = v.numbers.empty() ? 0 : TruncateTo<long>(v.numbers.front());
            g += fmt::sprintf("\n\t\t(_time %s %ld)", name.c_str(), x);
        } else if (v.valueKind == "minomax") {
            g += fmt::sprintf("\n\t\t(_time %s %ld %ld %ld)", name.c_str(), TruncateTo<long>(v.mnm[0]),
                              TruncateTo<long>(v.mnm[1]), TruncateTo<long>(v.mnm[2]));
        } else if (v.valueKind == "string" && !v.timeFlag) {
            // This leaves one parenthesis open. Each branch below ends in two: one for its own
            // _string part and one for this entry. A new branch must do the same or the whole unit
            // loses its nesting.
            g += fmt::sprintf("\n\t\t\t\t((%s) ", name.c_str());
            std::string text = v.strings.empty() ? std::string() : v.strings.front();
            if (v.strings.empty()) {
                g += "(_string \\\"\"\\))";  // no value text: an empty string keeps the record closed
            } else if (text.rfind("2#", 0) == 0) {
                // A based binary value loses its "2#" and its last character: "2#1010#" becomes
                // 1010 and is written as B"1010". The check for empty is needed because pop_back
                // on an empty string is undefined, as with a bare "2#".
                std::string bits = text.substr(2);
                if (!bits.empty()) bits.pop_back();
                g += fmt::sprintf("(_string \\B\"%s\"\\))", QuoteText(bits).c_str());
            } else if (plat::EqualNoCase(p->Name(), "lut_function") || plat::EqualNoCase(p->Name(), "eqn")) {
                // These two properties hold text and are written as a plain string; other strings
                // get the X prefix of the branch below.
                g += fmt::sprintf("(_string \\\"%s\"\\))", QuoteText(text).c_str());
            } else {
                g += fmt::sprintf("(_string \\X\"%s\"\\))", QuoteText(text).c_str());
            }
        }
    }
    if (tr) {
        for (auto& [name, gen] : tr->generics) {
            g += fmt::sprintf("\n\t\t\t\t((%s)", ElbAtom(name).c_str());
            for (const TimingItem& it : gen.items) {
                // The first part of a timing item is an index into the timing values of the
                // instance. Index 0, a negative one or one past the end gives 0. The value is
                // repeated three times, so 120 is written as "ps 120 120 120".
                int32_t v = 0;
                if (it.first > 0 && static_cast<size_t>(it.first) < inst->X().timingValues.size())
                    v = inst->X().timingValues[static_cast<size_t>(it.first)];
                g += fmt::sprintf(" (_std_time ps %d %d %d)", v, v, v);
            }
            g += ")";
        }
    }
    g += ")";
    return g;
}

// Writes the .elb and .itf files of one cell and adds its line to the list. The text follows the
// record order: header, vector types and buses, single signals, assignments, instances. The signal
// numbers given in the declaration part are used again for the assignments, so these steps can't
// be swapped. The cell must have a first view; Write passes only cells with contents.
void ElbWriter::WriteUnit(Node* cell) {
    Node* view = cell->X().firstView;
    const std::string_view unit = cell->Name();
    // The stem names the files and the atom names the unit inside them, so the two may differ.
    const std::string stem = files_.Stem(std::string(unit));
    std::string n = ElbAtom(unit);
    std::string itf = fmt::sprintf("E %s EDIF\nL IEEE;STD;\nU IEEE.STD_LOGIC_1164;\n", n.c_str());
    std::string e;
    e += fmt::sprintf("(%s EDIF %s (%s 0 7 (%s 0 7))\n\t(%s %s)", "_unit", kVersion, n.c_str(), n.c_str(), "_version",
                      ElbAtom(r_.s.elbVersion).c_str());
    e += fmt::sprintf("\n\t(%s %lld.%d 1 1)", "_time", static_cast<long long>(secs_), ms_);
    std::string src = "\\";
    // Backslashes delimit the source name, so those inside it are doubled: a\b is written as
    // \a\\b\.
    for (char c : r_.s.edifArg) {
        src += c;
        if (c == '\\') src += '\\';
    }
    src += "\\";
    e += fmt::sprintf("\n\t(%s(%s))", "_source", src.c_str());
    e += fmt::sprintf("\n\t(%s (std(standard)) (ieee(std_logic_1164)))\n\t(%s", "_use", "_object");
    e += fmt::sprintf("\n\t\t(%s (%s ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))", "_type",
                      "_external");
    // Must come before the constants are collected and the signals declared: both loops need the
    // pins and signals that are added here.
    Prepare(view);
    // The signals and instances make most of a unit: their text goes out as
    // it is made rather than being held whole.
    std::string base = r_.s.outFolder + stem;
    plat::AtomicFile& ef = OpenOutput(r_, base + ".elb");
    // Line ends are converted one LF at a time and the held text has no CR yet, so it can be cut
    // at any point. The loops test the size before they add an entry, which means the text may
    // exceed kSpillAt by about one entry.
    auto spill = [&] {
        ef.Write(Crlf(e));
        e.clear();
    };
    // Nets driven by a constant cell: their readers take the constant, and
    // the net itself is not declared (nothing would drive it).
    std::unordered_map<const Node*, char> constants;
    // Runs over the pins as Prepare left them. The open output of a constant cell has a signal of
    // its own by now, and that one is dropped from the declarations too.
    for (Node* inst : InOrder(view->instances()))
        if (char v = ConstantOf(inst->cell))
            for (Join* pin : inst->pins)
                if (pin->net) constants[pin->net] = v;
    // Only internal signals are dropped. A port of the unit on such a net stays declared and ends
    // the run with an error in the assignment part.
    std::set<const Node*> constantSignals;
    for (auto& [net, v] : constants)
        if (net->signal && net->signal->dir == kInternal) constantSignals.insert(net->signal);
    // Holds the type texts already written, so that two buses with the same range share one
    // declaration. It is kept apart from the unit text and therefore still works after a spill.
    std::set<std::string> types;
    int32_t counter = 0;
    for (Node* bus : InOrder(view->buses())) {
        // The elements of an incomplete bus are declared one by one in the port loop below.
        if (!BusComplete(bus)) continue;
        int32_t l = bus->LeftBound(), rr = bus->RightBound();
        // Equal bounds count as "_to". Bounds 7 and 0 give the type name
        // ~std_logic_vector{7~_downto~0}~, which the declaration of the bus below must repeat
        // exactly.
        const char* d = l > rr ? "_downto" : "_to";
        std::string type = fmt::sprintf(
            "\n\t\t\t(%s (%s ~std_logic_vector{%d~%s~%d}~ %d %d (%s ~extieee.std_logic_1164.std_logic\t\t\t\t\t((%s "
            "(i %d) (i %d))))))",
            "_type", "_internal", l, d, rr, 0, 0, "_array", d, l, rr);
        if (e.size() >= kSpillAt) spill();
        if (types.insert(type).second) e += type;
        bool internal = bus->dir == kInternal;
        e += fmt::sprintf("\n\t\t\t(%s (%s  %s ~std_logic_vector{%d~%s~%d}~ %d %d (%s (%s))))",
                          internal ? "_signal" : "_port", "_internal", ElbName(bus->X().baseName).c_str(), l, d, rr, 0,
                          0, "_architecture", ElbDirSuffix(bus->dir));
        // Internal buses are not part of the interface and stay out of the .itf text.
        if (!internal)
            itf += fmt::sprintf("P %s %s Std_Logic_Vector[%d:%d]\n", ItfEscaped(ElbName(bus->X().baseName)).c_str(),
                                ElbDirSuffix(bus->dir), l, rr);
        // Ends up as the highest bus number, from which the single signals count on. With buses 1
        // and 2 the first single signal gets 3.
        counter = std::max(counter, bus->number);
    }
    for (Node* p : InOrder(view->ports())) {
        if (e.size() >= kSpillAt) spill();
        if (p->kind != kPort || p->NotDeclared() || constantSignals.count(p)) continue;
        // The vector was declared above, so an element needs no record of its own and takes over
        // the number of its bus.
        if (InCompleteBus(p)) {
            p->signalNumber = p->bus->number;
            continue;
        }
        // Array ports get a number for the comparison in the assignment part, but no record here.
        if (p->arrayWidth != 0) {
            p->signalNumber = ++counter;
            continue;
        }
        std::string name = ElbName(p->Name());
        e += fmt::sprintf("\n\t\t\t(%s (%s  %s ~extieee.std_logic_1164.std_logic 0 7 (%s (%s ))))", KindWord(p),
                          "_internal", name.c_str(), "_architecture", ElbDirSuffix(p->dir));
        if (p->dir != kInternal) itf += fmt::sprintf("P %s %s Std_Logic\n", ItfEscaped(name).c_str(), ElbDirSuffix(p->dir));
        p->signalNumber = ++counter;
    }
    // The statement part: assignments between ports and their nets.
    std::string assigns;
    // The text of the assignments is collected separately because whether there are any decides if
    // the process part is opened at all.
    int32_t lineNo = 0;
    for (Node* port : InOrder(view->ports())) {
        if (port->kind != kPort || (port->dir != kIn && port->dir != kOut && port->dir != kInout)) continue;
        for (Join* j : port->portNets) {
            Node* net = j->net;
            Node* sig = net->signal;
            // Without a signal there is nothing to connect, and a port element that carries the
            // net already is the signal by which the net is named.
            if (!sig || IsCarrier(net, port, j->member)) continue;
            if (constants.count(net))
                r_.Fatal("port '%s' of cell '%s' is driven by a constant cell (GND or VCC), which a unit cannot "
                         "express as a netlist connection: drive the port through a buffer cell",
                         std::string(port->Name()).c_str(), std::string(unit).c_str());
            // The index is put in parentheses behind the base name, so element 3 of d reads d(3).
            // A port that is neither a bus element nor an array gets a blank instead.
            std::string idx = port->bus && port->arrayWidth == 0 ? "(" + std::string(port->IndexText()) + ")"
                              : port->arrayWidth > 0             ? "(" + IndexOf(port, j->member) + ")"
                                                                 : " ";
            std::string ptext = ElbName(port->bus ? port->bus->X().baseName : port->Name());
            std::string ntext = net->Carrier() ? CarrierText(net) : SignalText(sig, nullptr);
            // Counted before the test that may skip the connection, so the line numbers in the
            // unit can have gaps.
            ++lineNo;
            if (!net->Carrier() && sig->signalNumber == port->signalNumber) continue;
            // Both branches write the same record with the sides swapped: the port stands first if
            // DrivesPort holds, otherwise the net does.
            if (DrivesPort(port, net)) {
                assigns += fmt::sprintf("(line_%d(%s %d %d %d (%s (%s((%s%s) (%s))))))\n", lineNo, "_architecture", -1,
                                        0, 0, "_assignment", "_alias", ptext.c_str(), idx.c_str(), ntext.c_str());
            } else {
                assigns += fmt::sprintf("(line_%d(%s %d %d %d (%s (%s((%s) (%s%s))))))\n", lineNo, "_architecture", -1,
                                        0, 0, "_assignment", "_alias", ntext.c_str(), ptext.c_str(), idx.c_str());
            }
        }
    }
    if (!view->instances().empty() || !assigns.empty()) {
        e += fmt::sprintf("\n\t\t(%s\n", "_process");
        e += assigns;
        e += "\t\t)\n";
    } else {
        e += "\n";
    }
    e += "\t)";  // closes the object list
    for (Node* inst : InOrder(view->instances())) {
        if (e.size() >= kSpillAt) spill();
        Node* c = inst->cell;
        // Counted before the skips below, so the totals logged at the end include instances that
        // are not written.
        ++instCount_;
        instCount_ += static_cast<uint64_t>(c->X().instanceCount);
        sigCount_ += static_cast<uint64_t>(c->X().portCount);
        if (c->flags & kNotExported) continue;
        // The inputs driven by this cell take the constant itself as actual, so an instance would
        // have nothing left to drive.
        if (ConstantOf(c)) continue;
        // A cell with contents in a library that is not external is written as a unit of the work
        // library. Other cells are referred to by the name of their own library.
        std::string lib =
            (!c->ViewHasContents() || c->Library()->external) ? std::string(c->Library()->Name()) : r_.s.worklib;
        e += fmt::sprintf("\n\t\t(%s %s 0 7 (%s %s %s)", "_instantiation", ElbAtom(inst->Name()).c_str(), "_entity",
                          ElbAtom(lib).c_str(), ElbAtom(c->Name()).c_str());
        e += Generics(inst);
        Node* cv = inst->view;
        // No port part was opened, so one parenthesis closes the instantiation.
        if (cv->ports().empty()) {
            e += ")";
            continue;
        }
        // The flag sits on the ports of the cell's view, which other instances may share. It is
        // therefore set afresh for each instance before the pins are looked at.
        int32_t inputs = 0;
        for (auto& [k, p] : cv->ports()) {
            p->declFlags &= static_cast<uint16_t>(~kNotConnectedYet);
            if (p->kind == kPort && p->dir == kIn) {
                ++inputs;
                p->declFlags |= kNotConnectedYet;
            }
        }
        // Without inputs or pins there is no port list, and the closing at the end of the loop
        // then needs one parenthesis less.
        bool opened = inputs > 0 || !inst->pins.empty();
        if (opened) e += fmt::sprintf("\n\t\t\t(%s", "_port");
        int32_t connected = 0;
        for (Join* pin : inst->pins) {
            Node* port = pin->port;
            std::string formal = InCompleteBus(port)
                                     ? ElbName(port->bus->X().baseName) + "(" + IndexOf(port, pin->member) + ")"
                                     : ElbName(port->Name());
            std::string actual;
            // Prepare has given open outputs and inouts a net, so what arrives here without one is
            // a pin of another direction, such as an open input in a partly connected bus.
            if (!pin->net) {
                actual = "_string \\\"Z\"\\";
            } else if (auto k = constants.find(pin->net); k != constants.end() && port->dir == kIn) {
                actual = fmt::sprintf("_string \\\"%c\"\\", k->second);
            } else {
                // A net without a signal is passed in itself and lends its own name.
                actual = SignalText(pin->net->signal ? pin->net->signal : pin->net, pin);
            }
            e += fmt::sprintf("\n\t\t\t\t ((%s) (%s))", formal.c_str(), actual.c_str());
            // Clearing the flag on the first pin makes an input with several pins, such as an
            // array port, count once. Otherwise the comparison below could miss an open input.
            if (port->dir == kIn && (port->declFlags & kNotConnectedYet)) {
                port->declFlags &= static_cast<uint16_t>(~kNotConnectedYet);
                ++connected;
            }
        }
        // Inputs that have no pin at all are still flagged and get a default value as actual. The
        // comparison spares a second walk over the ports when nothing is left open.
        if (connected < inputs) {
            for (Node* p : InOrder(cv->ports())) {
                if (p->kind != kPort || p->dir != kIn || !(p->declFlags & kNotConnectedYet)) continue;
                e += fmt::sprintf("\n\t\t\t\t ((%s) (_string \\\"%c\"\\))", ElbName(p->Name()).c_str(),
                                  OpenInputValue(c, p));
                p->declFlags &= static_cast<uint16_t>(~kNotConnectedYet);
            }
        }
        e += opened ? "))" : ")";
    }
    e += ")\n";
    itf += fmt::sprintf("X %s\n", n.c_str());

    // Whatever is still held after the last instance has to go out before the file is finished.
    spill();
    FinishFile(r_, ef);
    plat::AtomicFile& itff = OpenOutput(r_, base + ".itf");
    itff.Write(Crlf(itf));
    FinishFile(r_, itff);
    // The list names the unit and the files it was written to.
    listText_ += fmt::sprintf("%s \"%s.elb\" \"%s.itf\"\n", n.c_str(), stem.c_str(), stem.c_str());
}

void ElbWriter::Write() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Splits the time since the epoch: 12345 ms becomes 12 seconds and 345 ms.
    secs_ = ms / 1000;
    ms_ = static_cast<int>(ms % 1000);
    // A separate pass that announces the names of the units to come, before WriteUnit asks for the
    // first stem.
    for (Node* lib : WrittenLibraries(r_))
        for (Node* cell : InOrder(lib->cells()))
            if (!cell->written && cell->ViewHasContents()) files_.Keep(std::string(cell->Name()));
    for (Node* lib : WrittenLibraries(r_)) {
        for (Node* cell : InOrder(lib->cells())) {
            if (cell->written) continue;
            // Set for cells without contents too, so a cell is handled once even if a later pass
            // over the libraries meets it again.
            cell->written = true;
            if (cell->ViewHasContents()) WriteUnit(cell);
        }
    }
    // The list goes out in one piece after the last unit, so a run that ends early in WriteUnit
    // does not get this far.
    list_.Write(listText_);
    r_.LogMessage("  Total cells(entities) number - %lu", static_cast<unsigned long>(instCount_));
    r_.LogMessage("  Total signals number - %lu", static_cast<unsigned long>(sigCount_));
}

}  // namespace

void WriteElb(Run& r, plat::AtomicFile& list) {
    ElbWriter w(r, list);
    w.Write();
}

}  // namespace nx
