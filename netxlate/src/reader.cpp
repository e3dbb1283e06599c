// EDIF reader: builds the netlist model in a single pass over the file.
#include <algorithm>
#include <cstring>
#include <set>

#include "nx.h"

namespace nx {

namespace {

// Names as read: the identifier is a view into the input, the rename text
// a copy held by the run's pool.
struct NameDef {
    std::string_view id;
    // Stays false as well when ReadNameDef drops the rename text, so that the object goes by its
    // identifier.
    bool hasDisplay = false;
    std::string_view display;
};

// Selects the filter that ReadProperty applies. Properties of a net's signal pass unfiltered;
// those of a port are handled in ReadPort and do not come through here.
enum PropOwner { kOwnViewOrInstance, kOwnPortInstance, kOwnNetSignal };

// True means that ReadProperty keeps the property of a view or instance outside timing mode.
// Besides the three fixed names, INIT_0 followed by one hexadecimal digit passes: INIT_0a does,
// INIT_10 does not.
bool IsFilteredName(std::string_view n) {
    if (plat::EqualNoCase(n, "eqn") || plat::EqualNoCase(n, "lut_function") || plat::EqualNoCase(n, "INIT"))
        return true;
    if (n.size() == 7 && plat::EqualNoCase(n.substr(0, 6), "INIT_0")) {
        char c = n[6];
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    return false;
}

// Recursive descent over the token stream. The lexer delivers an opening parenthesis and its
// keyword as one token, so a Read method starts behind the keyword and must consume everything up
// to the closing parenthesis of its own form. The current library, cell and view are kept in the
// Run, where the nested methods find them. References are looked up as soon as they are read, so a
// cell has to stand in the file before the instances and designs that use it.
class Reader {
public:
    Reader(Run& r, std::string_view text) : r_(r), lx_(r, text) {}
    void Read();

private:
    [[noreturn]] void Eof() {
        r_.tokenText = "end-of-file";
        r_.FatalAtId(msg::kUnexpectedEof);
    }
    // Calls f(token kind) for every token up to the closing parenthesis of
    // the current form; f consumes a form that it is given.
    template <class F>
    void Items(F f) {
        // The loop ends at the first closing parenthesis that it sees itself. If f leaves part of
        // a form unread, that form's parenthesis ends the loop early and the enclosing forms are
        // read one level off.
        for (;;) {
            int t = lx_.Next();
            if (t == kTokClose) return;
            // Input that ends inside a form has to stop the run here, as the loop has no other way
            // out but a closing parenthesis.
            if (t == kTokEof) Eof();
            f(t);
        }
    }
    // Calls f(keyword) for every form up to the closing parenthesis of the
    // current form, passing over other tokens.
    template <class F>
    void Forms(F f) {
        Items([&](int t) {
            if (t == kTokOpen) f(lx_.Text());
        });
    }
    // A number of a value list: an integer token or an (e m x) form.
    bool Number(int t, double* v) {
        // On false nothing has been consumed and *v is untouched, so a caller that passed in an
        // opening must still skip that form.
        if (t == kTokInt) {
            *v = lx_.Int();
            return true;
        }
        if (t == kTokOpen && Kw(lx_.Text(), "e")) {
            // ReadNumber expects to see the opening of the (e m x) form itself, so the token goes
            // back first.
            lx_.Unget();
            *v = lx_.ReadNumber();
            return true;
        }
        return false;
    }
    // Keywords are short: compared here, byte by byte, with no call.
    template <size_t N>
    static bool Kw(std::string_view kw, const char (&want)[N]) {
        // N counts the terminating null of the literal: for "cellRef" N is 8 and the keyword must
        // have 7 characters. Checking the length first also keeps the loop inside kw.
        if (kw.size() != N - 1) return false;
        for (size_t i = 0; i < N - 1; ++i)
            if (plat::ToLowerAscii(kw[i]) != plat::ToLowerAscii(want[i])) return false;
        return true;
    }

    NameDef ReadNameDef(bool inPort);
    std::string_view ReadNameRef();
    NameDef ReadArrayNameDef(int32_t* width);
    std::string_view ReadMemberNameRef(int32_t* member, bool* hasMember);

    Node* Insert(Tree& t, std::string_view id, bool* existed);
    // EDIF names ignore letter case, and so does VHDL: two names of a cell
    // that differ only in case (as yosys writes Verilog's `A` and `a`)
    // would silently become one port or net.
    [[noreturn]] void RefuseCaseOnlyDifference(const char* what, std::string_view first, std::string_view second) {
        r_.FatalAt("cell '%s' has %s '%s' and '%s', whose names differ only in letter case; EDIF and VHDL names "
                   "ignore case, so they would be joined: rename one of them",
                   std::string(r_.curCell->Name()), what, std::string(first), std::string(second));
    }
    // A new object of the kind under its name; one of that name already
    // there is the fatal error `duplicate`.
    Node* Define(Tree& t, const NameDef& nd, Kind kind, uint32_t duplicate);
    static void Adopt(Node* n, const NameDef& nd) {
        n->hasDisplay = nd.hasDisplay;
        n->display = nd.display;
    }
    void SetVhdlState(Node* n) {
        // 0 marks a name that VHDL accepts as it stands, 1 one that it does not. For generated
        // signals NameOwnSignals stores the generated number in the same field.
        if (r_.s.mode == kModeVhdl) n->vstate = IsLegalVhdlName(n->Name()) ? 0 : 1;
    }

    void ReadStatus();
    void ReadLibrary(bool external);
    void ReadTechnology();
    void ReadCell();
    void ReadView();
    void ReadInterface();
    void ReadPort();
    void ReadContents();
    void ReadInstance();
    void ReadPortInstance(Node* inst);
    void ReadNet();
    void ReadPortRef(Node* net);
    void ReadDesign();
    Node* ReadCellRef(bool inViewRef);
    Node* ReadProperty(Tree& props, PropOwner owner);
    void ReadPropertyValue(Property& p, std::string_view kw);
    void OfferTiming(Node* inst, std::string_view name, Node* prop);
    Node* BusFor(Node* view, std::string_view base, bool* created);
    [[nodiscard]] bool AddElement(Node* bus, Node* port, std::string_view name, size_t bracket);
    void LinkBusFromArray(Node* view, Node* port);
    void InsertPin(Node* inst, Join* j);
    Node* ViewPortFromNet(Node* view, Node* net);
    void FinishNet(Node* view, Node* net);
    static bool DirectionConflict(const Node* net);
    void NameOwnSignals(Node* view);

    Run& r_;
    Lexer lx_;
    // Nets of the view being read that get a signal of their own.
    std::vector<std::pair<Node*, Node*>> ownSignals_;  // net, its signal
};

Node* Reader::Insert(Tree& t, std::string_view id, bool* existed) {
    // A node made here has the kind kNew until the caller gives it its real one. The lookup
    // ignores letter case, so a node that existed may be spelled differently from id; ReadPort and
    // ReadNet compare the two for that reason.
    return t.FindOrAdd(id, existed, [&] { return r_.NewNode(kNew, id); });
}

Node* Reader::Define(Tree& t, const NameDef& nd, Kind kind, uint32_t duplicate) {
    bool existed;
    Node* n = Insert(t, nd.id, &existed);
    if (existed) r_.FatalAt(Msg(duplicate), nd.id);
    n->kind = kind;
    Adopt(n, nd);
    return n;
}

// Accepts three spellings: abc, (name abc) and (rename abc "text"), where either part of a rename
// may be a form of its own. The whole definition is consumed, so the caller goes on with the token
// behind it. With inPort the rename text is kept whatever it holds.
NameDef Reader::ReadNameDef(bool inPort) {
    NameDef d;
    int t = lx_.Next();
    if (t == kTokIdent) {
        d.id = lx_.Text();
        return d;
    }
    if (t == kTokOpen && Kw(lx_.Text(), "name")) {
        if (lx_.Next() != kTokIdent) r_.FatalAtId(msg::kNamedef);
        d.id = lx_.Text();
        lx_.SkipForm();
        return d;
    }
    if (t == kTokOpen && Kw(lx_.Text(), "rename")) {
        int a = lx_.Next();
        if (a == kTokIdent) {
            d.id = lx_.Text();
        } else if (a == kTokOpen && Kw(lx_.Text(), "name")) {
            if (lx_.Next() != kTokIdent) r_.FatalAtId(msg::kNamedef);
            d.id = lx_.Text();
            lx_.SkipForm();
        } else {
            r_.LogMessage("%s", Msg(msg::kWrongRename));
            // An opening needs two skips, one for the inner form and one for the rename around it;
            // another token needs the second alone. If the token was the closing parenthesis, the
            // rename has already ended and a skip would eat the rest of the enclosing form.
            if (a == kTokOpen) lx_.SkipForm();
            if (a != kTokClose) lx_.SkipForm();
            return d;
        }
        int b = lx_.Next();
        std::string_view text;
        if (b == kTokString) {
            text = lx_.String();
        } else if (b == kTokOpen && Kw(lx_.Text(), "stringDisplay")) {
            if (lx_.Next() != kTokString) r_.FatalAtId(msg::kIllegalRenameText);
            text = lx_.String();
            lx_.SkipForm();
        } else {
            r_.FatalAtId(msg::kIllegalRenameText);
        }
        // Nothing follows the text: more (yosys writes a name holding a '"'
        // as "a"b") would be skipped up to some later quote, losing objects.
        if (b == kTokString && lx_.Next() != kTokClose)
            r_.FatalAt("malformed rename of '%s': ')' expected after its text \"%s\" (a '\"' inside a name?)",
                       std::string(d.id), std::string(text));
        // With a plain string the check above has already consumed the parenthesis that ends the
        // rename. After a stringDisplay form the rename is still open and is closed here.
        if (b != kTokString) lx_.SkipForm();
        // Outside ports a text with '.', '(' or '/' is dropped: a net read as (rename n1 "u1/q")
        // goes by n1. Square brackets are not in the list, so "q[3]" survives and FinishNet can
        // recognise it as a bus element.
        bool keep =
            inPort || std::none_of(text.begin(), text.end(), [](char c) { return c == '.' || c == '(' || c == '/'; });
        if (keep) {
            d.hasDisplay = true;
            d.display = r_.Intern(text);
        }
        return d;
    }
    r_.FatalAtId(msg::kNamedef);
}

// A reference is a bare identifier or a (name ...) form. A rename is refused here, since it
// belongs to the definition of an object and not to its use.
std::string_view Reader::ReadNameRef() {
    int t = lx_.Next();
    if (t == kTokIdent) return lx_.Text();
    if (t == kTokOpen && Kw(lx_.Text(), "name")) {
        if (lx_.Next() != kTokIdent) r_.FatalAtId(msg::kNameref);
        std::string_view id = lx_.Text();
        lx_.SkipForm();
        return id;
    }
    r_.FatalAtId(msg::kNameref);
}

// A width of 0 tells the caller that the port is not an array. For (array (rename d "d[7:0]") 8)
// the width is 8 and the display text "d[7:0]", from which LinkBusFromArray takes the range.
NameDef Reader::ReadArrayNameDef(int32_t* width) {
    *width = 0;
    int t = lx_.Next();
    if (t == kTokOpen && Kw(lx_.Text(), "array")) {
        NameDef d = ReadNameDef(true);
        if (lx_.Next() != kTokInt) r_.FatalAtId(msg::kArrayIndex);
        if (lx_.Int() < 0 || lx_.Int() > 65536) r_.FatalAtId(msg::kArrayIndex);  // arrays are bounded
        *width = lx_.Int();
        // Passes over whatever follows the first size, so an array with several dimensions is read
        // with its first one alone.
        lx_.SkipForm();
        return d;
    }
    if (t == kTokIdent || (t == kTokOpen && (Kw(lx_.Text(), "name") || Kw(lx_.Text(), "rename")))) {
        // The token was only looked at to check the spelling; ReadNameDef has to read it again
        // from the start.
        lx_.Unget();
        return ReadNameDef(true);
    }
    r_.FatalAtId(msg::kIllegalArrayNamedef);
}

// For (member d 3) the name is d and the member 3. A plain reference also gives member 0, so
// hasMember is what tells it from a reference to element 0. The index is not checked here because
// the port, and with it the width, is not known yet; ReadPortRef does that.
std::string_view Reader::ReadMemberNameRef(int32_t* member, bool* hasMember) {
    *member = 0;
    *hasMember = false;
    int t = lx_.Next();
    if (t == kTokOpen && Kw(lx_.Text(), "member")) {
        std::string_view id = ReadNameRef();
        if (lx_.Next() != kTokInt) r_.FatalAtId(msg::kMemberIndex);
        *member = lx_.Int();
        *hasMember = true;
        lx_.SkipForm();
        return id;
    }
    lx_.Unget();
    return ReadNameRef();
}

void Reader::Read() {
    r_.line = 1;
    // The head of the file has a fixed order: name, edifVersion, edifLevel. The forms behind it
    // are read in the order in which they stand.
    if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "edif")) r_.FatalAtId(msg::kIllegalEdifFile);
    NameDef nd = ReadNameDef(false);
    Node* e = Define(r_.root, nd, kEdifFile, msg::kDuplicatedEdifTree);
    // Set before the nested forms are read, because libraries, status and designs are all stored
    // through r_.edif.
    r_.edif = e;
    // (edifVersion 2 0 0)
    if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "edifVersion")) r_.FatalAtId(msg::kEdifVersion);
    // Three integers must follow in exactly this order; any other version ends the run.
    for (int want : {2, 0, 0}) {
        if (lx_.Next() != kTokInt || lx_.Int() != want) r_.FatalAtId(msg::kEdifVersion);
    }
    lx_.SkipForm();
    if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "edifLevel")) r_.FatalAtId(msg::kEdifLevel0);
    if (lx_.Next() != kTokInt || lx_.Int() != 0) r_.FatalAtId(msg::kEdifLevel0);
    lx_.SkipForm();
    // A design or an instance finds just the libraries read before it, and the status form
    // influences what is kept of the libraries behind it. The order of the forms in the file
    // therefore matters here.
    Forms([&](std::string_view kw) {
        if (Kw(kw, "library")) {
            ReadLibrary(false);
        } else if (Kw(kw, "external")) {
            ReadLibrary(true);
        } else if (Kw(kw, "design")) {
            ReadDesign();
        } else if (Kw(kw, "status")) {
            ReadStatus();
        } else {
            lx_.SkipForm();
        }
    });
    // Anything behind the closing parenthesis of the edif form means that
    // the parentheses before it do not balance.
    if (lx_.Next() != kTokEof) r_.FatalAtText(false, "unbalanced parentheses: text after the end of the edif form");
}

void Reader::ReadStatus() {
    Forms([&](std::string_view kw) {
        if (!Kw(kw, "written")) {
            lx_.SkipForm();
            return;
        }
        // The timestamp has to come first in the written form. It is required but not evaluated.
        if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "timestamp")) r_.FatalAtId(msg::kTimestamp);
        lx_.SkipForm();
        Forms([&](std::string_view k2) {
            if (!Kw(k2, "program")) {
                lx_.SkipForm();
                return;
            }
            if (lx_.Next() != kTokString) r_.FatalAtId(msg::kStringToken);
            std::string prog = lx_.String();
            r_.program = prog;
            static const struct {
                const char* prefix;
                int code;
            } kPrograms[] = {{"SpDE", 4},          {"MAX+plus", 1}, {"esiwrite", 5},        {"Synario", 6},
                             {"AT&T NGD2EDIF", 8}, {"NGD2EDIF", 8}, {"Xilinx NGD2EDIF", 9}, {"Designer Series", 10},
                             {"Metamor", 11},      {"SCUBA", 12}};
            int code = 0;
            // The comparison covers the prefix alone and ignores letter case, so "MAX+PLUS II"
            // yields code 1. "Xilinx NGD2EDIF" needs its own entry, since it does not begin with
            // "NGD2EDIF".
            for (const auto& p : kPrograms) {
                size_t n = std::strlen(p.prefix);
                if (prog.size() >= n && plat::EqualNoCase(std::string_view(prog).substr(0, n), p.prefix)) {
                    code = p.code;
                    break;
                }
            }
            // The prefix for our own netlists comes from the message table, so changing the first
            // 15 characters of that text also changes which files get code 13.
            if (code == 0) {
                std::string own = std::string(Msg(msg::kOwnGenerator)).substr(0, 15);
                if (prog.size() >= own.size() && plat::EqualNoCase(std::string_view(prog).substr(0, own.size()), own))
                    code = 13;
            }
            r_.edif->X().programCode = code;
            // Timing mode acts while cells and instances are being read: timing records are loaded
            // and properties are kept unfiltered. It has no effect on libraries that stand before
            // the status form.
            if (code == 9) r_.timingMode = true;
            Forms([&](std::string_view k3) {
                // Stricter than the forms around it: anything but a version inside the program
                // form is fatal instead of being skipped.
                if (!Kw(k3, "version")) r_.FatalAtId(msg::kVersion);
                if (lx_.Next() != kTokString) r_.FatalAtId(msg::kVersion);
                r_.programVersion = lx_.String();
                lx_.SkipForm();
            });
        });
    });
}

void Reader::ReadLibrary(bool external) {
    NameDef nd = ReadNameDef(false);
    Node* lib = Define(r_.edif->T().libraries, nd, kLibrary, msg::kDuplicatedLibrary);
    lib->external = external;
    // The vendor stays set for the libraries that follow, and the later of the two names wins.
    // FinishNet and ReadProperty ask for it, so it affects what is read from here on.
    if (plat::EqualNoCase(nd.id, "ALTERA")) r_.vendor = 1;
    if (plat::EqualNoCase(nd.id, "XILINX")) r_.vendor = 7;
    // Besides receiving the cells, this is the library that a cellRef without a libraryRef is
    // looked up in.
    r_.curLib = lib;
    if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "edifLevel")) r_.FatalAtId(msg::kEdifLevel0);
    lx_.SkipForm();
    if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "technology")) r_.FatalAtId(msg::kTechnology);
    ReadTechnology();
    Forms([&](std::string_view kw) {
        if (Kw(kw, "cell")) {
            ReadCell();
        } else {
            lx_.SkipForm();
        }
    });
}

void Reader::ReadTechnology() {
    // The numberDefinition must be the first form of the technology. The numbers of its scales are
    // read merely to check their syntax and to get past them; the model does not keep them.
    if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "numberDefinition")) r_.FatalAtId(msg::kNumberDefinition);
    Forms([&](std::string_view kw) {
        if (!Kw(kw, "scale")) {
            lx_.SkipForm();
            return;
        }
        lx_.ReadNumber();
        lx_.ReadNumber();
        if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "unit")) r_.FatalAtId(msg::kUnit);
        // The first skip closes the unit form, the second the scale around it. With one skip less,
        // Forms would take the end of the scale for the end of the numberDefinition.
        lx_.SkipForm();
        lx_.SkipForm();
    });
    lx_.SkipForm();  // rest of the technology form
}

void Reader::ReadCell() {
    NameDef nd = ReadNameDef(false);
    Node* cell = Define(r_.curLib->T().cells, nd, kCell, msg::kDuplicatedCell);
    cell->X().library = r_.curLib;
    r_.curCell = cell;
    // The cell type.
    int t = lx_.Next();
    // The cell type is passed over without being looked at. If the cell form ends here instead,
    // the parenthesis goes back so that Forms below sees it and stops; otherwise Forms would run
    // on into the library.
    if (t == kTokOpen) {
        lx_.SkipForm();
    } else if (t == kTokClose) {
        lx_.Unget();
    } else if (t == kTokEof) {
        Eof();
    }
    if (r_.s.mode == kModeVhdl) {
        // Cells of an external library count as written from the start.
        if (r_.curLib->external) cell->written = true;
        SetVhdlState(cell);
    }
    Forms([&](std::string_view kw) {
        if (Kw(kw, "view")) {
            ReadView();
        } else {
            lx_.SkipForm();
        }
    });
    // Taken from the first view, after it has been read completely. Its port tree also holds the
    // internal signals that nets have added, so portCount can be higher than the number of ports
    // in the interface.
    if (Node* v = cell->X().firstView) {
        cell->X().instanceCount = static_cast<int32_t>(v->instances().size());
        cell->X().portCount = static_cast<int32_t>(v->ports().size());
    }
    r_.edif->X().maxInstances = std::max(r_.edif->X().maxInstances, cell->X().instanceCount);
    r_.edif->X().maxPorts = std::max(r_.edif->X().maxPorts, cell->X().portCount);
}

void Reader::ReadView() {
    NameDef nd = ReadNameDef(false);
    Node* view = Define(r_.curCell->T().views, nd, kView, msg::kDuplicatedView);
    view->cell = r_.curCell;
    // The first view in the file stands for the cell in ReadDesign and in the counts that ReadCell
    // takes. Further views are read and stored but do not replace it.
    if (!r_.curCell->X().firstView) r_.curCell->X().firstView = view;
    r_.curView = view;
    int t = lx_.Next();  // the view type
    if (t == kTokOpen) {
        lx_.SkipForm();
    } else if (t == kTokClose) {
        lx_.Unget();
    } else if (t == kTokEof) {
        Eof();
    }
    Forms([&](std::string_view kw) {
        if (Kw(kw, "interface")) {
            ReadInterface();
        } else if (Kw(kw, "contents")) {
            ReadContents();
        } else if (Kw(kw, "property")) {
            ReadProperty(view->T().properties, kOwnViewOrInstance);
        } else {
            lx_.SkipForm();
        }
    });
    // Has to wait until the forms of the view are read: a generated name may not clash with a name
    // that appears at the very end of the contents.
    NameOwnSignals(view);
}

void Reader::ReadInterface() {
    Forms([&](std::string_view kw) {
        if (Kw(kw, "port")) {
            ReadPort();
        } else {
            lx_.SkipForm();
        }
    });
    // ReadInstance sizes the timing values of an instance from this record, so it must be in place
    // before an instance of the cell is read.
    if (r_.timingMode) r_.curCell->X().timing = ReadTimingRecord(r_, r_.curCell);
}

// Finds or creates the bus of that base name. A new one has a step of 1 but no bounds yet:
// AddElement lets them grow with the elements, while a declared range sets them at once. The
// caller learns from *created whether it has to fill in the direction.
Node* Reader::BusFor(Node* view, std::string_view base, bool* created) {
    bool existed;
    Node* bus = Insert(view->T().buses, base, &existed);
    *created = !existed;
    if (!existed) {
        bus->kind = kBus;
        bus->X().baseName = bus->id;
        bus->X().step = 1;
    }
    return bus;
}

// `name` is held by the pool: the index text is a view into it.
bool Reader::AddElement(Node* bus, Node* port, std::string_view name, size_t bracket) {
    if (bus->X().arrayOwner) return false;  // an EDIF array already spans this bus
    // Cuts off both brackets: in "data[12]" the bracket is at 4 and the length 8, so two
    // characters from position 5 remain. This relies on IsBusElementName having checked that the
    // closing bracket is the last character.
    std::string_view idx = name.substr(bracket + 1, name.size() - bracket - 2);
    int64_t value = 0;
    for (char c : idx) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so the value cannot overflow however long the index is. The
        // function returns before port or bus is changed, and the caller then takes the port off
        // the bus.
        if (value > 32767) return false;
    }
    port->hasIndex = true;
    port->SetIndexText(idx);
    port->indexValue = static_cast<int32_t>(value);
    // Without a declared range the bounds widen with the elements: 2, 0 and 3 in turn give 2..2,
    // 2..0 and 3..0, and the step becomes -1 as soon as right is below left. A declared range is
    // left as it is.
    if (!bus->X().rangeDeclared) {
        int32_t v = static_cast<int32_t>(value);
        if (!bus->X().boundsSet) {
            bus->X().left = bus->X().right = v;
            bus->X().boundsSet = true;
        } else {
            bus->X().left = std::max(bus->X().left, v);
            bus->X().right = std::min(bus->X().right, v);
        }
        if (bus->X().right < bus->X().left) bus->X().step = -1;
    }
    ++bus->X().elementCount;
    return true;
}

namespace {
// Parses "name[left:right]" (also with "..", and the other bracket pairs).
[[nodiscard]] bool ParseBusRange(std::string_view text, std::string* base, int32_t* l, int32_t* r) {
    // "data[7:0]" gives the base "data", 7 and 0. The bracket must not be the first character, as
    // the bus would have no name; text behind the closing bracket is ignored.
    size_t open = text.find_first_of("[{(<");
    if (open == std::string_view::npos || open == 0) return false;
    size_t close = text.find_first_of("]})>", open);
    if (close == std::string_view::npos) return false;
    std::string_view inner = text.substr(open + 1, close - open - 1);
    // The two dots are tried first, and seplen records how many characters to step over before the
    // right bound.
    size_t sep = inner.find("..");
    size_t seplen = 2;
    if (sep == std::string_view::npos) {
        sep = inner.find(':');
        seplen = 1;
    }
    if (sep == std::string_view::npos) return false;
    auto num = [](std::string_view s, int32_t* out) {
        // Six characters at most, the sign included, keep the value within 999999 and so clear of
        // an overflow of v.
        if (s.empty() || s.size() > 6) return false;
        size_t i = 0;
        bool neg = false;
        if (s[0] == '-') {
            neg = true;
            i = 1;
        }
        if (i >= s.size()) return false;
        int32_t v = 0;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        *out = neg ? -v : v;
        return true;
    };
    // On failure *l may already have been written although the right bound was refused; *base is
    // set on success alone. A caller must not use the bounds after false.
    if (!num(inner.substr(0, sep), l) || !num(inner.substr(sep + seplen), r)) return false;
    *base = text.substr(0, open);
    return true;
}
}  // namespace

void Reader::LinkBusFromArray(Node* view, Node* port) {
    std::string base;
    int32_t l = 0, rr = 0;
    if (!(port->hasDisplay && ParseBusRange(port->display, &base, &l, &rr))) {
        // An array without a usable range text spans (width-1 downto 0) under
        // its name (the rename text names it), member 0 being the left-most
        // element.
        base = port->Name();
        // Both bounds are assigned again because the failed parse may have left a value in one of
        // them. A width of 8 gives 7 down to 0.
        l = port->arrayWidth - 1;
        rr = 0;
    }
    bool created;
    Node* bus = BusFor(view, base, &created);
    // An array overrides whatever single elements or a property have recorded for a bus of this
    // name before.
    bus->X().left = bus->X().declLeft = l;
    bus->X().right = bus->X().declRight = rr;
    bus->X().boundsSet = true;
    bus->X().rangeDeclared = true;
    // The count comes from the width of the array, not from the range in its text.
    bus->X().elementCount = port->arrayWidth;
    bus->X().step = rr < l ? -1 : 1;
    // Marks the bus as taken: from now on AddElement refuses further elements, and a range
    // property in ReadPort leaves the bounds alone.
    bus->X().arrayOwner = port;
    port->bus = bus;
}

void Reader::ReadPort() {
    Node* view = r_.curView;
    int32_t width = 0;
    NameDef nd = ReadArrayNameDef(&width);
    bool existed;
    Node* port = Insert(view->T().ports, nd.id, &existed);
    if (existed && port->id != nd.id) RefuseCaseOnlyDifference("ports", port->id, nd.id);
    // A port repeated in the same spelling reuses the first object and keeps its rename, while the
    // kind, direction and width below are set anew.
    if (existed) {
        r_.LogMessage(Msg(msg::kDuplicatedPort), r_.curCell->Name(), nd.id);
    } else {
        Adopt(port, nd);
    }
    port->kind = kPort;
    // A port without a direction form stays inout.
    port->dir = kInout;
    port->arrayWidth = width;
    if (r_.s.mode == kModeVhdl) SetVhdlState(port);
    size_t bracket = 0;
    if (width != 0) {
        LinkBusFromArray(view, port);
    } else if (port->hasDisplay && IsBusElementName(port->display, &bracket)) {
        // The first bracket style met in the cell is remembered; later elements written in another
        // style do not change it.
        if (!r_.curCell->X().busBracket) r_.curCell->X().busBracket = port->display[bracket];
        bool created;
        Node* bus = BusFor(view, port->display.substr(0, bracket), &created);
        if (created) bus->dir = port->dir;
        port->bus = bus;
        // When the element is refused, because its index is too large or an array owns the bus,
        // the port goes on as a single port.
        if (!AddElement(bus, port, port->display, bracket)) port->bus = nullptr;
    }
    Forms([&](std::string_view kw) {
        if (Kw(kw, "designator")) {
            if (lx_.Next() != kTokString) r_.FatalAtId(msg::kDesignatorValue);
            port->X().designator = r_.Intern(lx_.String());
            lx_.SkipForm();
        } else if (Kw(kw, "direction")) {
            if (lx_.Next() != kTokIdent) r_.FatalAtId(msg::kDirectionAttribute);
            if (plat::EqualNoCase(lx_.Text(), "INPUT")) {
                port->dir = kIn;
            } else if (plat::EqualNoCase(lx_.Text(), "OUTPUT")) {
                port->dir = kOut;
            } else if (plat::EqualNoCase(lx_.Text(), "INOUT")) {
                port->dir = kInout;
            } else {
                r_.FatalAtId(msg::kDirectionAttribute);
            }
            lx_.SkipForm();
        } else if (Kw(kw, "property")) {
            NameDef pn = ReadNameDef(false);
            // These two properties carry the range of the bus that the port was split from. ALSENM
            // counts just for files with program code 10, which needs the status form to have been
            // read already.
            bool wanted = plat::EqualNoCase(pn.id, "PortFromArray") ||
                          (plat::EqualNoCase(pn.id, "ALSENM") && r_.edif->X().programCode == 10);
            if (!wanted) {
                lx_.SkipForm();
                return;
            }
            Forms([&](std::string_view k2) {
                if (Kw(k2, "string") && lx_.Next() == kTokString) {
                    std::string text = lx_.String(), base;
                    int32_t l, rr;
                    // ParseBusRange takes other brackets too; here the range must be opened by
                    // '['. For "a[0:3]" the bounds are 0 and 3, the step 1 and the element count
                    // 4.
                    if (ParseBusRange(text, &base, &l, &rr) && text.find('[') == base.size()) {
                        bool created;
                        Node* bus = BusFor(view, base, &created);
                        if (!bus->X().arrayOwner) {
                            bus->X().left = bus->X().declLeft = l;
                            bus->X().right = bus->X().declRight = rr;
                            bus->X().boundsSet = bus->X().rangeDeclared = true;
                            bus->X().step = rr < l ? -1 : 1;
                            bus->X().elementCount = (rr < l ? l - rr : rr - l) + 1;
                            port->bus = bus;
                        }
                    }
                    lx_.SkipForm();
                } else {
                    lx_.SkipForm();
                }
            });
        } else {
            lx_.SkipForm();
        }
    });
    if (port->bus) {
        Node* bus = port->bus;
        // The direction form is read after the port has been linked, so the bus gets the final
        // direction here. With several ports on one bus the last one read decides.
        bus->dir = port->dir;
        // A port linked through its range property has no index yet. What remains of its
        // identifier behind the part shared with the bus name becomes the index text: "data3" on
        // the bus "data" gives "3". indexValue is not set on this path.
        if (!port->hasIndex && port->arrayWidth == 0) {
            std::string_view a = port->id;
            std::string_view b = bus->X().baseName;
            size_t n = 0;
            while (n < a.size() && n < b.size() && n < 254 &&
                   std::tolower(static_cast<unsigned char>(a[n])) == std::tolower(static_cast<unsigned char>(b[n])))
                ++n;
            port->hasIndex = true;
            port->SetIndexText(a.substr(n));
        }
    }
}

void Reader::ReadContents() {
    Node* view = r_.curView;
    // ReadInstance looks at this flag to decide whether the instantiated cell gets a design entry.
    view->hasContents = true;
    Forms([&](std::string_view kw) {
        if (Kw(kw, "instance")) {
            ReadInstance();
        } else if (Kw(kw, "net")) {
            ReadNet();
        } else if (Kw(kw, "netBundle")) {
            // The name of the bundle is read to get past it and then dropped; the nets in its list
            // are read like nets that stand directly in the contents.
            ReadNameDef(false);
            Forms([&](std::string_view k2) {
                if (Kw(k2, "listOfNets")) {
                    Forms([&](std::string_view k3) {
                        if (Kw(k3, "net")) {
                            ReadNet();
                        } else {
                            lx_.SkipForm();
                        }
                    });
                } else {
                    lx_.SkipForm();
                }
            });
        } else {
            lx_.SkipForm();
        }
    });
    // Numbers the buses from 1 in tree order. This comes after the nets because FinishNet may add
    // buses for their signals.
    int32_t n = 0;
    for (auto& [name, bus] : view->buses()) bus->number = ++n;
}

Node* Reader::ReadCellRef(bool inViewRef) {
    int t = lx_.Next();
    if (t != kTokOpen || !Kw(lx_.Text(), "cellRef")) r_.FatalAtId(msg::kCellref);
    t = lx_.Next();
    // A reference without a cell name is reported by the form it stands in, which is what
    // inViewRef is for.
    if (t == kTokClose) r_.FatalAtId(inViewRef ? msg::kViewrefWithoutCell : msg::kCellrefWithoutCell);
    lx_.Unget();
    std::string_view cellName = ReadNameRef();
    Node* lib = r_.curLib;
    Forms([&](std::string_view kw) {
        // The search starts with the current library and a libraryRef replaces it. The cell can be
        // looked up only after this loop, since the libraryRef follows the cell name.
        if (Kw(kw, "libraryRef")) {
            std::string_view ln = ReadNameRef();
            auto it = r_.edif->libraries().find(ln);
            if (it == r_.edif->libraries().end()) r_.FatalAt(Msg(msg::kMissingLibrary), ln);
            lib = it->second;
            lx_.SkipForm();
        } else {
            lx_.SkipForm();
        }
    });
    if (!lib) r_.FatalAt(Msg(msg::kMissingCell), cellName);
    auto it = lib->cells().find(cellName);
    if (it != lib->cells().end()) return it->second;
    // Falls back on the rename text when no identifier matches. This comparison respects letter
    // case, takes the first hit in tree order and logs which cell was assumed.
    for (auto& [id, c] : lib->cells()) {
        if (c->hasDisplay && c->display == cellName) {
            r_.LogMessage(Msg(msg::kAssumedCell), cellName, c->id);
            return c;
        }
    }
    r_.FatalAt(Msg(msg::kMissingCell), cellName);
}

void Reader::ReadInstance() {
    Node* view = r_.curView;
    NameDef nd = ReadNameDef(false);
    Node* inst = Define(view->T().instances, nd, kInstance, msg::kDuplicatedInstance);
    SetVhdlState(inst);
    if (lx_.Next() != kTokOpen || !Kw(lx_.Text(), "viewRef")) r_.FatalAtId(msg::kViewref);
    std::string_view viewName = ReadNameRef();
    int t = lx_.Next();
    if (t == kTokClose) r_.FatalAtId(msg::kViewrefWithoutCell);
    // The token was read just to detect a viewRef without a cell. ReadCellRef checks the opening
    // itself and needs it back.
    lx_.Unget();
    Node* cell = ReadCellRef(true);
    lx_.SkipForm();  // rest of the viewRef
    auto vit = cell->views().find(viewName);
    if (vit == cell->views().end()) r_.FatalAt(Msg(msg::kMissingView), viewName);
    inst->view = vit->second;
    inst->cell = cell;
    // The first instance of a view with contents enters its cell among the designs, and later
    // instances find that entry. A design form may take the same entry over afterwards.
    if (inst->view->hasContents) {
        bool ex;
        Node* d = Insert(r_.edif->T().designs, cell->id, &ex);
        if (ex && d->kind != kDesign) r_.Fatal(Msg(msg::kIncorrectDesign), cell->id);
        if (!ex) {
            d->kind = kDesign;
            d->view = inst->view;
            d->cell = cell;
        }
    }
    // The slots start at 0 and must exist before the properties are read, because OfferTiming
    // returns at once when the vector is empty.
    if (r_.timingMode && cell->X().timing) inst->X().timingValues.assign(cell->X().timing->nameCount + 100, 0);
    Forms([&](std::string_view kw) {
        if (Kw(kw, "portInstance")) {
            ReadPortInstance(inst);
        } else if (Kw(kw, "property")) {
            Node* p = ReadProperty(inst->T().properties, kOwnViewOrInstance);
            if (p) OfferTiming(inst, p->Name(), p);
        } else {
            lx_.SkipForm();
        }
    });
}

// Files the first number of a property in the slot that the cell's timing record assigns to the
// name, cut to an integer. A name that the record lacks is logged; a property without numbers
// leaves its slot at 0.
void Reader::OfferTiming(Node* inst, std::string_view name, Node* prop) {
    if (inst->X().timingValues.empty() || !inst->cell->X().timing) return;
    auto it = inst->cell->X().timing->names.find(name);
    if (it == inst->cell->X().timing->names.end()) {
        r_.LogMessage("Missing time property '%s' in mapping file", name);
        return;
    }
    size_t idx = static_cast<size_t>(it->second);
    if (idx < inst->X().timingValues.size() && prop->X().prop && !prop->X().prop->numbers.empty())
        inst->X().timingValues[idx] = TruncateTo<int32_t>(prop->X().prop->numbers.front());
}

void Reader::ReadPortInstance(Node* inst) {
    int32_t member;
    bool hasMember;
    std::string_view name = ReadMemberNameRef(&member, &hasMember);
    auto it = inst->view->ports().find(name);
    // A pin that the instantiated view lacks is not fatal: it is logged, and the whole
    // portInstance is skipped with its properties.
    if (it == inst->view->ports().end() || it->second->kind != kPort) {
        r_.LogMessage(Msg(msg::kCannotAttachPortInstance), inst->cell->Name());
        lx_.SkipForm();
        return;
    }
    Node* port = it->second;
    bool existed;
    Node* pi = Insert(inst->T().portInstances, name, &existed);
    if (existed) r_.FatalAt(Msg(msg::kDuplicatedPortInstance), name);
    pi->kind = kPort;
    pi->X().portOf = port;
    Forms([&](std::string_view kw) {
        if (Kw(kw, "property")) {
            Node* p = ReadProperty(pi->T().properties, kOwnPortInstance);
            // Timing names of a pin are composed from port and property: property x of port D is
            // looked up as "D.x", whereas a property of the instance itself is looked up by its
            // name alone.
            if (p) OfferTiming(inst, std::string(port->Name()) + "." + std::string(p->Name()), p);
        } else {
            lx_.SkipForm();
        }
    });
}

// Keeps the pins of an instance sorted as they arrive. Two elements of one bus are ordered by
// index, so d[2] stands before d[10], which a comparison of names would reverse. Anything else is
// ordered by name without regard to case, and equal pins stay in reading order thanks to
// upper_bound.
void Reader::InsertPin(Node* inst, Join* j) {
    auto less = [](const Join* a, const Join* b) {
        Node* pa = a->port;
        Node* pb = b->port;
        if (pa->bus && pa->bus == pb->bus && pa->arrayWidth == 0 && pb->arrayWidth == 0)
            return pa->indexValue < pb->indexValue;
        return plat::CompareNoCase(pa->Name(), pb->Name()) < 0;
    };
    auto pos = std::upper_bound(inst->pins.begin(), inst->pins.end(), j, less);
    inst->pins.insert(r_.pool, static_cast<size_t>(pos - inst->pins.begin()), j);
}

void Reader::ReadPortRef(Node* net) {
    Node* view = r_.curView;
    int32_t member;
    bool hasMember;
    std::string_view name = ReadMemberNameRef(&member, &hasMember);
    int t = lx_.Next();
    Node* inst = nullptr;
    Node* port = nullptr;
    // (portRef a) names a port of the view itself, and its form is already closed here. (portRef a
    // (instanceRef u1)) names a pin, looked up in the view that the instance refers to, and leaves
    // the form open for the skip below.
    if (t == kTokClose) {
        auto it = view->ports().find(name);
        if (it == view->ports().end() || it->second->kind != kPort) r_.FatalAt(Msg(msg::kPortNotFound), name);
        port = it->second;
    } else if (t == kTokOpen && Kw(lx_.Text(), "instanceRef")) {
        std::string_view in = ReadNameRef();
        lx_.SkipForm();
        auto it = view->instances().find(in);
        if (it == view->instances().end()) r_.FatalAt(Msg(msg::kInstanceNotFound), in);
        inst = it->second;
        auto pit = inst->view->ports().find(name);
        if (pit == inst->view->ports().end() || pit->second->kind != kPort)
            r_.FatalAt(Msg(msg::kPortNotInCell), name, inst->cell->Name());
        port = pit->second;
        lx_.SkipForm();  // rest of the portRef
    } else {
        r_.FatalAtId(msg::kInstanceref);
    }
    // An index is allowed on an array port alone and runs from 0 to width-1: a width of 8 accepts
    // 0 to 7.
    if (hasMember && (port->arrayWidth == 0 || member < 0 || member >= port->arrayWidth))
        r_.FatalAtId(msg::kMemberIndex);
    // One join serves both ends: the net's list (by its instance) and the
    // instance's pins or the port's nets (by its net).
    Join* j = r_.NewJoin();
    j->instance = inst;
    j->net = net;
    j->member = member;
    j->hasMember = hasMember;
    j->port = port;
    net->joins.push_back(r_.pool, j);
    if (inst) {
        InsertPin(inst, j);
    } else {
        port->portNets.push_back(r_.pool, j);
        // If several elements of array ports are on the net, the last one read remains. FinishNet
        // uses it as the carrier in modes other than VHDL and ELB.
        if (port->arrayWidth != 0) net->X().arrayJoin = j;
    }
}

// Finds the signal that stands for the net. A port of the view that is joined to the net and has
// the net's rename text as its name is preferred; otherwise the identifier decides. It works from
// the joins read so far.
Node* Reader::ViewPortFromNet(Node* view, Node* net) {
    if (net->hasDisplay) {
        for (Join* j : net->joins) {
            if (!j->instance && j->port->Name() == net->display) return j->port;
        }
    }
    bool existed;
    Node* sig = view->T().ports.FindOrAdd(net->id, &existed, [&] { return r_.NewNode(kNew, net->id, true); });
    // A port already present under the identifier is returned unchanged, so an interface port
    // keeps its direction. A node just made becomes an internal signal, stored in the same tree as
    // the ports.
    if (!existed || sig->kind == kNew) {
        sig->kind = kPort;
        sig->dir = kInternal;
        sig->hasDisplay = net->hasDisplay;  // the signal is named like its net
        sig->display = net->display;
        SetVhdlState(sig);
    }
    return sig;
}

void Reader::ReadNet() {
    Node* view = r_.curView;
    NameDef nd = ReadNameDef(false);
    bool existed;
    Node* net = view->T().nets.FindOrAdd(nd.id, &existed, [&] { return r_.NewNode(kNet, nd.id); });
    if (existed && net->id != nd.id) RefuseCaseOnlyDifference("nets", net->id, nd.id);
    if (existed) {
        r_.LogMessage(Msg(msg::kDuplicatedNet), r_.curCell->Name(), nd.id);
        // The repeated net is dropped together with its joins; they are not merged into the first
        // one.
        lx_.SkipForm();
        return;
    }
    Adopt(net, nd);
    SetVhdlState(net);
    Forms([&](std::string_view kw) {
        if (Kw(kw, "joined")) {
            Forms([&](std::string_view k2) {
                if (Kw(k2, "portRef")) {
                    ReadPortRef(net);
                } else {
                    lx_.SkipForm();
                }
            });
        } else if (Kw(kw, "property")) {
            // The properties are stored on the signal, so it is created at the first property.
            // FinishNet then uses the signal found here instead of searching again.
            if (!net->signal) net->signal = ViewPortFromNet(view, net);
            ReadProperty(net->signal->T().properties, kOwnNetSignal);
        } else {
            lx_.SkipForm();
        }
    });
    FinishNet(view, net);
}

// Settles which signal or port carries the net. First the signal named after the net is put on its
// bus and joined to the net; then the interface ports on the net are gathered; last the carrier is
// chosen by output mode. It needs the complete list of joins, hence the call at the end of
// ReadNet.
void Reader::FinishNet(Node* view, Node* net) {
    Node* sig = net->signal ? net->signal : ViewPortFromNet(view, net);
    // Matches names such as N_12, with no leading zero and no rename text. Such nets skip the
    // block below: their signal joins no bus and is not added to the net's list.
    bool altera = r_.vendor == 1 && !net->hasDisplay && net->id.size() > 2 &&
                  plat::EqualNoCase(net->id.substr(0, 2), "N_") && net->id[2] >= '1' && net->id[2] <= '9' &&
                  std::all_of(net->id.begin() + 2, net->id.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!altera && sig->arrayWidth == 0) {
        std::string_view name = sig->Name();
        size_t bracket;
        if (!sig->bus && IsBusElementName(name, &bracket)) {
            std::string_view base = name.substr(0, bracket);
            auto pit = view->ports().find(base);
            // If an interface port already has the base name, the signal stays single, because a
            // bus of that name would collide with the port. An internal signal of that name does
            // not prevent the bus.
            bool isPort = pit != view->ports().end() && pit->second->kind == kPort && pit->second->dir != kInternal;
            if (!isPort) {
                if (!r_.curCell->X().busBracket) r_.curCell->X().busBracket = name[bracket];
                bool created;
                Node* bus = BusFor(view, base, &created);
                if (created) bus->dir = sig->dir;
                sig->bus = bus;
                if (!AddElement(bus, sig, name, bracket)) sig->bus = nullptr;
            }
        }
        // Adds the signal to the net's own list unless a portRef has already put it there, so that
        // it is not listed twice.
        bool present =
            std::any_of(net->joins.begin(), net->joins.end(), [&](Join* j) { return !j->instance && j->port == sig; });
        if (!present) {
            Join* j = r_.NewJoin();
            j->port = sig;
            net->joins.push_back(r_.pool, j);
        }
    }
    // sig may be replaced below; this remembers the signal named after the net, whose declaration
    // is decided at the end.
    Node* named = sig;
    // The interface ports on the net, each element of an array port once.
    std::vector<Join*> ports;
    for (Join* j : net->joins) {
        if (j->instance || j->port->dir == kInternal) continue;
        // Port and member are compared together: elements 0 and 1 of one array port count as two
        // ports, element 0 listed twice as one.
        bool again = std::any_of(ports.begin(), ports.end(),
                                 [&](Join* p) { return p->port == j->port && p->member == j->member; });
        if (!again) ports.push_back(j);
    }
    Join* inout = nullptr;
    for (Join* j : ports) {
        if (j->port->dir == kInout) {
            inout = j;
            break;
        }
    }
    Join* element = nullptr;  // the element of an array port that carries the net
    // The VHDL and ELB writers connect every port of the interface on the net
    // to one carrier, never reading an output port: an inout port carries the
    // net itself; several ports, or a port whose direction conflicts with
    // another port or pin on the net, get a signal of their own.
    if (r_.s.mode == kModeVhdl || r_.s.mode == kModeElb) {
        if (inout) {
            // A single inout port replaces the signal outright. An element of an array cannot,
            // since the port stands for the whole array, so the join that holds the member index
            // is recorded as the carrier instead.
            if (inout->port->arrayWidth == 0) {
                sig = inout->port;
            } else {
                element = inout;
            }
        } else if (ports.size() > 1 || DirectionConflict(net)) {
            // The signal is named once the whole view is read (NameOwnSignals),
            // when every name that the view uses is known.
            Node* ns = r_.NewNode(kPort, std::string());
            ns->dir = kInternal;
            ownSignals_.emplace_back(net, ns);
            sig = ns;
        } else if (ports.size() == 1 && ports[0]->port->arrayWidth != 0) {
            element = ports[0];
        }
    } else if (net->X().arrayJoin) {
        element = net->X().arrayJoin;
    }
    // A signal named after the net that does not carry it is not declared on
    // its own; a port of the interface always is.
    if ((element || sig != named) && named->dir == kInternal && named->arrayWidth == 0)
        named->declFlags |= kNotDeclared;
    net->signal = sig;
    if (element) net->X().carrier = element;
}

// A port of the view (input or output) conflicts when another port or pin on
// the net, internal signals aside, has a different direction.
bool Reader::DirectionConflict(const Node* net) {
    int32_t byDir[3] = {0, 0, 0};  // input, output, inout
    for (const Join* j : net->joins) {
        uint16_t d = j->port->dir;
        if (d == kIn) ++byDir[0];
        if (d == kOut) ++byDir[1];
        if (d == kInout) ++byDir[2];
    }
    for (const Join* a : net->joins) {
        uint16_t d = a->port->dir;
        // Only the view's own ports are tested, yet the pins of instances have been counted above
        // with the direction they have in their cell.
        if (a->instance || (d != kIn && d != kOut)) continue;
        // Example: output y, an instance output and an instance input give one input and two
        // outputs. For y that leaves 3 - 2 = 1, a conflict, as the net is read as well as driven.
        // Without the instance input nothing is left over.
        int32_t others = byDir[0] + byDir[1] + byDir[2] - (d == kIn ? byDir[0] : byDir[1]);
        if (others > 0) return true;
    }
    return false;
}

// Gives the nets of the view that need a signal of their own its generated
// name.  A number whose name the view already uses for a port, signal, net
// or instance (in any letter case, as VHDL reads them) is passed over, so
// that the signal is never merged with, nor declared beside, one of the
// netlist's own.
void Reader::NameOwnSignals(Node* view) {
    if (ownSignals_.empty()) return;
    // Only a name that begins with the prefix can be a generated one.
    std::set<std::string, plat::NoCaseLess> used;
    // Both the key and the name are checked, as a rename text can look like a generated name while
    // the identifier does not, and the other way round.
    for (const Tree* t : {&view->ports(), &view->nets(), &view->instances()}) {
        for (auto& [key, n] : *t) {
            if (r_.HasGeneratedPrefix(key)) used.emplace(key);
            if (r_.HasGeneratedPrefix(n->Name())) used.emplace(n->Name());
        }
    }
    for (auto [net, ns] : ownSignals_) {
        uint32_t n;
        std::string gen;
        // Draws numbers until the name is free, so the numbers in use may have gaps.
        do {
            n = r_.NextGenerated();
            gen = r_.GeneratedName(n);
        } while (used.count(gen));
        used.insert(gen);
        r_.LogMessage("Cell '%s' net '%s'->'%s'", r_.curCell->Name(), net->Name(), gen.c_str());
        // The identifier must be in place before the emplace below, which gets nothing but the
        // node to file it by. gen is local to the loop, hence the copy in the pool.
        ns->id = r_.Intern(gen);
        // Net and signal both record the number, overwriting the state that SetVhdlState may have
        // given the net.
        ns->vstate = static_cast<int32_t>(n);
        net->vstate = static_cast<int32_t>(n);
        view->T().ports.emplace(ns);
    }
    // Emptied for the next view; otherwise its signals would be named and added a second time.
    ownSignals_.clear();
}

void Reader::ReadDesign() {
    NameDef nd = ReadNameDef(false);
    bool existed;
    Node* d = Insert(r_.edif->T().designs, nd.id, &existed);
    // An entry without designForm was made by ReadInstance for a cell of the same name and is
    // taken over. A second design form of that name is fatal.
    if (existed && d->designForm) r_.FatalAt(Msg(msg::kDuplicatedDesign), nd.id);
    d->kind = kDesign;
    d->designForm = true;
    d->SetDisplay(r_.Intern(r_.s.baseName));
    Node* saveLib = r_.curLib;
    Node* cell = nullptr;
    bool haveRef = false;
    Forms([&](std::string_view kw) {
        // The first cellRef counts; a further one is skipped like any other form.
        if (Kw(kw, "cellRef") && !haveRef) {
            lx_.Unget();
            // ReadCellRef expects to read the opening itself.
            cell = ReadCellRef(false);
            haveRef = true;
        } else {
            lx_.SkipForm();
        }
    });
    r_.curLib = saveLib;
    if (!cell) r_.FatalAtId(msg::kCellref);
    // The design refers to a cell but not to a view, so the cell's first view is used. This also
    // replaces the view that ReadInstance may have entered.
    d->view = cell->X().firstView;
    d->cell = cell;
    // With several designs in the file, the last one read determines the top cell.
    r_.topCell = cell;
}

Node* Reader::ReadProperty(Tree& props, PropOwner owner) {
    NameDef nd = ReadNameDef(false);
    bool keep = true;
    // In timing mode everything is kept. Otherwise views and instances keep the names of
    // IsFilteredName, and pins keep del, ldel and inv if the vendor is 7. A dropped property gives
    // nullptr, which the callers test before they offer it as a timing value.
    if (!r_.timingMode) {
        if (owner == kOwnViewOrInstance) {
            keep = IsFilteredName(nd.id);
        } else if (owner == kOwnPortInstance && r_.vendor == 7) {
            keep =
                plat::EqualNoCase(nd.id, "del") || plat::EqualNoCase(nd.id, "ldel") || plat::EqualNoCase(nd.id, "inv");
        }
    }
    if (!keep) {
        lx_.SkipForm();
        return nullptr;
    }
    // Runs after the filter, so a repeated property is fatal just when it is one that is kept.
    Node* p = Define(props, nd, kProperty, msg::kDuplicatedProperty);
    p->X().prop = std::make_unique<Property>();
    bool haveValue = false;
    Forms([&](std::string_view kw) {
        if (Kw(kw, "unit")) {
            int t = lx_.Next();
            if (t == kTokIdent && plat::EqualNoCase(lx_.Text(), "TIME")) p->X().prop->timeFlag = true;
            if (t != kTokClose) lx_.SkipForm();
        } else if (!haveValue) {
            haveValue = true;
            ReadPropertyValue(*p->X().prop, kw);
        } else {
            lx_.SkipForm();
        }
    });
    return p;
}

// The keyword has been read already, and each branch must consume the value form to its end, since
// ReadProperty goes on with the next form.
void Reader::ReadPropertyValue(Property& p, std::string_view kw) {
    if (Kw(kw, "boolean")) {
        p.valueKind = "boolean";
        int t = lx_.Next();
        if (t == kTokOpen) {
            p.boolValue = Kw(lx_.Text(), "true");
            // For (boolean (true)) the first skip ends the inner form and the second the boolean
            // form.
            lx_.SkipForm();
            lx_.SkipForm();
        } else if (t != kTokClose) {
            lx_.SkipForm();
        }
    } else if (Kw(kw, "integer")) {
        p.valueKind = "integer";
        Items([&](int t) {
            double v;
            if (Number(t, &v)) {
                p.numbers.push_back(v);
            } else if (t == kTokOpen) {
                lx_.SkipForm();
            }
        });
    } else if (Kw(kw, "minomax")) {
        p.valueKind = "minomax";
        Items([&](int t) {
            double v;
            if (Number(t, &v)) {
                // A bare number is the nominal value and goes into the middle slot. An mnm form
                // fills the slots 0, 1 and 2 in order: minimum, nominal, maximum.
                p.mnm[1] = v;
                p.mnmPresent[1] = true;
            } else if (t == kTokOpen && Kw(lx_.Text(), "mnm")) {
                int slot = 0;
                Items([&](int u) {
                    // Checked before the token is stored, so a fourth entry stops the run before
                    // it can write behind the arrays.
                    if (slot >= 3) r_.FatalAtId(msg::kIllegalMinomax);
                    double w;
                    if (Number(u, &w)) {
                        p.mnm[slot] = w;
                    } else if (u == kTokOpen) {
                        p.mnm[slot] = 0;  // (undefined) and the like
                        lx_.SkipForm();
                    }
                    // An undefined entry counts as present with the value 0: (mnm 1 (undefined) 3)
                    // gives 1, 0, 3 with the three flags set.
                    p.mnmPresent[slot] = true;
                    ++slot;
                });
            } else if (t == kTokOpen) {
                lx_.SkipForm();
            }
        });
    } else if (Kw(kw, "string")) {
        p.valueKind = "string";
        Items([&](int t) {
            if (t == kTokString) {
                p.strings.push_back(lx_.String());
            } else if (t == kTokOpen) {
                // A nested string form contributes an empty entry that holds its place in the
                // list; its text is not read.
                if (Kw(lx_.Text(), "string")) p.strings.emplace_back();
                lx_.SkipForm();
            }
        });
    } else {
        // For other kinds of value just the keyword is recorded.
        p.valueKind = kw;
        lx_.SkipForm();
    }
}

}  // namespace

// Accepts a name with exactly one pair of matching brackets at its end and digits between them:
// "d[3]" gives position 1. "a[1][2]" has four brackets, "[3]" no base name and "d[3:0]" a colon,
// so these are refused. bracketPos may be null and is written on success alone.
bool IsBusElementName(std::string_view text, size_t* bracketPos) {
    size_t count = 0, open = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool bracket = c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '<' || c == '>';
        if (bracket) {
            ++count;
            if (open == std::string_view::npos) open = i;
        }
    }
    if (count != 2 || open == std::string_view::npos || open == 0 || text.size() < 2) return false;
    static const char* pairs[] = {"()", "[]", "{}", "<>"};
    bool match = false;
    for (const char* p : pairs)
        if (text[open] == p[0] && text.back() == p[1]) match = true;
    if (!match) return false;
    for (size_t i = open + 1; i + 1 < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    if (bracketPos) *bracketPos = open;
    return true;
}

// The result is left in the Run, with edif as the root of the model and topCell from the last
// design form. The Reader itself lives for this call alone.
void ReadNetlist(Run& r, std::string_view text) {
    Reader rd(r, text);
    rd.Read();
    // The model holds copies of the names it keeps: the input's pages are
    // not needed any more.
    if (r.input && r.input->Text().data() == text.data()) r.input->Release(text.data() + text.size());
}

}  // namespace nx
