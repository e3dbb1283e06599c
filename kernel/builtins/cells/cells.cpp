// The built-in cell table and the compiled form of each cell.  The order of
// the objects is what the kernel's cell routines address by position: the
// output, the inputs and the delayed inputs as signals; TimingChecksOn,
// InstancePath, XOn, MsgOn, the delays and the process's variables as
// variables.
#include "cells.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace cells {

namespace {

std::vector<std::string> Numbered(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(fmt::format("I{}", i));
    return v;
}

const char* kDelay01 = "(_aggregate (d 0) (d 0))";
const char* kDelay01Z = "(_aggregate (d 0) (d 0) (d 0) (d 0) (d 0) (d 0))";
const char* kTimingInit = "(_aggregate FALSE 'X' (d 0) FALSE 'X' (d 0) FALSE NULL NULL NULL NULL)";
const char* kPeriodInit = "(_aggregate 'X' (d 0) (d 0) FALSE)";

}  // namespace

const std::vector<Cell>& Table() {
    static const std::vector<Cell> table = [] {
        std::vector<Cell> t;
        int n = 0;
        auto gate = [&](const char* name, Function f, int inputs) { t.push_back({n++, name, f, Numbered(inputs)}); };
        gate("X_AND16", Function::And, 16);
        gate("X_AND2", Function::And, 2);
        gate("X_AND3", Function::And, 3);
        gate("X_AND32", Function::And, 32);
        gate("X_AND4", Function::And, 4);
        gate("X_AND5", Function::And, 5);
        gate("X_AND6", Function::And, 6);
        gate("X_AND7", Function::And, 7);
        gate("X_AND8", Function::And, 8);
        t.push_back({n++, "X_BUF", Function::Buffer, {"I"}});
        t.push_back({n++, "X_BUF_ALT", Function::BufferAlt, {"I"}});
        t.push_back({n++, "X_FF", Function::FlipFlop, {"I", "CLK", "CE", "RST", "SET"}});
        t.push_back({n++, "X_INV", Function::Inverter, {"I"}});
        t.push_back({n++, "X_LATCH", Function::Latch, {"I", "CLK", "RST", "SET"}});
        gate("X_OR16", Function::Or, 16);
        gate("X_OR2", Function::Or, 2);
        gate("X_OR3", Function::Or, 3);
        gate("X_OR32", Function::Or, 32);
        gate("X_OR4", Function::Or, 4);
        gate("X_OR5", Function::Or, 5);
        gate("X_OR6", Function::Or, 6);
        gate("X_OR7", Function::Or, 7);
        gate("X_OR8", Function::Or, 8);
        t.push_back({n++, "X_TRI", Function::TriState, {"I", "CTL"}});
        gate("X_XOR16", Function::Xor, 16);
        gate("X_XOR2", Function::Xor, 2);
        gate("X_XOR3", Function::Xor, 3);
        gate("X_XOR32", Function::Xor, 32);
        gate("X_XOR4", Function::Xor, 4);
        gate("X_XOR5", Function::Xor, 5);
        gate("X_XOR6", Function::Xor, 6);
        gate("X_XOR7", Function::Xor, 7);
        gate("X_XOR8", Function::Xor, 8);
        return t;
    }();
    return table;
}

const Cell* Find(const std::string& name) {
    for (const Cell& c : Table())
        if (name == c.name) return &c;
    return nullptr;
}

Layout LayoutOf(const Cell& c) {
    Layout l;
    l.ports.push_back("O");
    for (const std::string& i : c.inputs) {
        l.ports.push_back(i);
        l.delayed.push_back(i + "_ipd");
    }
    const int proc = static_cast<int>(c.inputs.size());  // the functional process
    auto generic = [&](const std::string& name, const std::string& type, const std::string& init) {
        l.variables.push_back({"_generic", name, type, init, -1});
    };
    auto variable = [&](const std::string& name, const std::string& type, const std::string& init = {}) {
        l.variables.push_back({"_variable", name, type, init, proc});
    };
    generic("TimingChecksOn", "~boolean", "FALSE");
    generic("InstancePath", "~string", "(_string \\\"*\"\\)");
    generic("Xon", "~boolean", "TRUE");
    generic("MsgOn", "~boolean", "TRUE");
    auto times = [&](std::initializer_list<std::string> names) {
        for (const std::string& n : names) generic(n, "~time", "(d 0)");
    };
    auto wireDelays = [&] {
        for (const std::string& i : c.inputs) generic("tipd_" + i, "~VitalDelayType01", kDelay01);
    };
    switch (c.function) {
    case Function::FlipFlop:
        for (const char* from : {"SET", "RST", "CLK"})
            generic(fmt::format("tpd_{}_O", from), "~VitalDelayType01", kDelay01);
        times({"tsetup_I_CLK_posedge_posedge", "tsetup_I_CLK_negedge_posedge", "thold_I_CLK_negedge_posedge",
               "thold_I_CLK_posedge_posedge", "tsetup_CE_CLK_posedge_posedge", "tsetup_CE_CLK_negedge_posedge",
               "thold_CE_CLK_negedge_posedge", "thold_CE_CLK_posedge_posedge", "trecovery_RST_CLK_negedge_posedge",
               "tremoval_RST_CLK_negedge_posedge", "trecovery_SET_CLK_negedge_posedge",
               "tremoval_SET_CLK_negedge_posedge", "tpw_CLK_posedge", "tpw_RST_posedge", "tpw_SET_posedge",
               "tpw_CLK_negedge"});
        wireDelays();
        for (const char* chk : {"I", "CE", "RST", "SET"}) {
            variable(fmt::format("Tviol_{}_CLK_posedge", chk), "~X01", "'0'");
            variable(fmt::format("Tmkr_{}_CLK_posedge", chk), "~VitalTimingDataType", kTimingInit);
        }
        for (const char* p : {"CLK", "RST", "SET"}) {
            variable(fmt::format("Pviol_{}", p), "~X01", "'0'");
            variable(fmt::format("PInfo_{}", p), "~VitalPeriodDataType", kPeriodInit);
        }
        variable("Violation", "~X01", "'0'");
        variable("PrevData_O", "~std_logic_vector{0~_to~6}~");
        variable("I_prev", "~std_ulogic");
        variable("CLK_prev", "~std_ulogic");
        variable("CE_prev", "~std_ulogic");
        variable("O_zd", "~std_ulogic");
        variable("O_GlitchData", "~VitalGlitchDataType");
        break;
    case Function::Latch:
        for (const char* from : {"I", "CLK", "RST", "SET"})
            generic(fmt::format("tpd_{}_O", from), "~VitalDelayType01", kDelay01);
        times({"tsetup_I_CLK_posedge_negedge", "tsetup_I_CLK_negedge_negedge", "thold_I_CLK_posedge_negedge",
               "thold_I_CLK_negedge_negedge", "trecovery_RST_CLK_negedge_negedge", "tremoval_RST_CLK_negedge_negedge",
               "trecovery_SET_CLK_negedge_negedge", "tremoval_SET_CLK_negedge_negedge", "tpw_CLK_posedge",
               "tpw_RST_posedge", "tpw_SET_posedge", "tpw_CLK_negedge"});
        wireDelays();
        for (const char* chk : {"I", "RST", "SET"}) {
            variable(fmt::format("Tviol_{}_CLK_negedge", chk), "~X01", "'0'");
            variable(fmt::format("Tmkr_{}_CLK_negedge", chk), "~VitalTimingDataType", kTimingInit);
        }
        for (const char* p : {"CLK", "RST", "SET"}) {
            variable(fmt::format("Pviol_{}", p), "~X01", "'0'");
            variable(fmt::format("PInfo_{}", p), "~VitalPeriodDataType", kPeriodInit);
        }
        variable("Violation", "~X01", "'0'");
        variable("PrevData_O", "~std_logic_vector{0~_to~3}~");
        // Not read by the routine; keeps the state at the place it reads.
        variable("Reserved", "~X01", "'0'");
        variable("O_zd", "~std_ulogic");
        variable("O_GlitchData", "~VitalGlitchDataType");
        break;
    default:
        for (const std::string& i : c.inputs) {
            bool enable = c.function == Function::TriState && i == "CTL";
            generic(fmt::format("tpd_{}_O", i), enable ? "~VitalDelayType01Z" : "~VitalDelayType01",
                    enable ? kDelay01Z : kDelay01);
        }
        wireDelays();
        // Not read by the routines; keeps the output at the place they read.
        variable("Reserved", "~X01", "'0'");
        variable("O_zd", "~std_ulogic");
        variable("O_GlitchData", "~VitalGlitchDataType");
        break;
    }
    return l;
}

namespace {

// Text with a line counter, so that each record can name its own line.
struct Writer {
    std::string text;
    int line = 1;
    void Line(const std::string& s) {
        text += s;
        text += '\n';
        ++line;
    }
};

struct External {
    const char* name;
    const char* library;
    const char* package;
    const char* type;
};
const External kExternals[] = {
    {"~boolean", "std", "standard", "boolean"},
    {"~string", "std", "standard", "string"},
    {"~time", "std", "standard", "time"},
    {"~std_ulogic", "ieee", "std_logic_1164", "std_ulogic"},
    {"~std_logic", "ieee", "std_logic_1164", "std_logic"},
    {"~X01", "ieee", "std_logic_1164", "X01"},
    {"~VitalDelayType01", "ieee", "vital_timing", "VitalDelayType01"},
    {"~VitalDelayType01Z", "ieee", "vital_timing", "VitalDelayType01Z"},
    {"~VitalGlitchDataType", "ieee", "vital_timing", "VitalGlitchDataType"},
    {"~VitalTimingDataType", "ieee", "vital_timing", "VitalTimingDataType"},
    {"~VitalPeriodDataType", "ieee", "vital_timing", "VitalPeriodDataType"},
};

}  // namespace

std::string ElbText(const Cell& c) {
    Layout l = LayoutOf(c);
    Writer w;
    const std::string n = c.name;
    w.Line(fmt::format("(_unit VHDL 1.0 ({} 0 1 ({}_V 0 1))", n, n));
    w.Line("\t(_version V23)");
    w.Line(fmt::format("\t(_source(\\{}.elb\\))", n));
    w.Line("\t(_use (std(standard)) (ieee(std_logic_1164)) (ieee(vital_timing)))");
    w.Line("\t(_object");
    std::set<std::string> used{"~std_ulogic"};
    for (const Object& o : l.variables) used.insert(o.type);
    bool prevData = false;
    for (const Object& o : l.variables)
        if (o.type.rfind("~std_logic_vector", 0) == 0) prevData = true;
    if (prevData) used.insert("~std_logic");
    for (const External& e : kExternals)
        if (used.count(e.name))
            w.Line(fmt::format("\t\t(_type (_external {} ({} {} {})))", e.name, e.library, e.package, e.type));
    for (const Object& o : l.variables) {
        if (o.type.rfind("~std_logic_vector", 0) != 0) continue;
        int hi = o.type.find("~6}") != std::string::npos ? 6 : 3;
        w.Line(fmt::format("\t\t(_type (_internal {} 0 {} (_array ~std_logic ((_to (i 0) (i {}))))))", o.type, w.line,
                           hi));
    }
    for (const Object& o : l.variables) {
        if (o.record != "_generic") continue;
        w.Line(fmt::format("\t\t(_generic (_internal {} {} 0 {} (_init {})))", o.name, o.type, w.line, o.init));
    }
    for (size_t i = 0; i < l.ports.size(); ++i) {
        // Control inputs left open are inactive: netlists need not tie them.
        const std::string& p = l.ports[i];
        bool seq = c.function == Function::FlipFlop || c.function == Function::Latch;
        std::string init = seq && p == "CE" ? " (_init '1')" : seq && (p == "RST" || p == "SET") ? " (_init '0')" : "";
        w.Line(fmt::format("\t\t(_port (_internal {} ~std_ulogic 0 {} (_architecture ({})){}))", p, w.line,
                           i == 0 ? "_out" : "_in", init));
    }
    for (const std::string& d : l.delayed)
        w.Line(fmt::format("\t\t(_signal (_internal {} ~std_ulogic 0 {} (_architecture (_uni))))", d, w.line));
    for (const Object& o : l.variables) {
        if (o.record != "_variable") continue;
        w.Line(fmt::format("\t\t(_variable (_internal {} {} 0 {} (_process {}){}))", o.name, o.type, w.line, o.process,
                           o.init.empty() ? "" : " (_init " + o.init + ")"));
    }
    w.Line("\t\t(_process");
    for (size_t k = 0; k < c.inputs.size(); ++k)
        w.Line(fmt::format("\t\t\t(WireDelay_{} (_architecture {} 0 {} (_process (_target ({})) (_sensitivity ({})))))",
                           c.inputs[k], k, w.line, l.delayed[k], c.inputs[k]));
    std::string waits;
    for (const std::string& d : l.delayed) waits += " (" + d + ")";
    w.Line(fmt::format("\t\t\t(VITALBehavior (_architecture {} 0 {} (_process (_target (O)) (_sensitivity{}))))",
                       c.inputs.size(), w.line, waits));
    w.Line("\t\t)");
    w.Line("\t)");
    w.Line(fmt::format("\t(_model {} {} {} -1)", kLibrary, n, l.processes()));
    w.Line(")");
    return w.text;
}

std::string InterfaceText(const Cell& c) {
    Layout l = LayoutOf(c);
    std::string s = fmt::format("E {} VHDL\nL IEEE;STD;\nU IEEE.STD_LOGIC_1164;\n", c.name);
    for (size_t i = 0; i < l.ports.size(); ++i)
        s += fmt::format("P {} {} Std_Logic\n", l.ports[i], i == 0 ? "_out" : "_in");
    s += fmt::format("X {}\n", c.name);
    return s;
}

std::vector<uint32_t> CodeWords(const Cell& c) {
    // Lines of the process records in the ELB text, for the source records.
    std::string text = ElbText(c);
    std::vector<uint32_t> lines;
    uint32_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 11, "(_architect") == 0) lines.push_back(line);
        if (text[i] == '\n') ++line;
    }
    const uint32_t n = static_cast<uint32_t>(c.inputs.size()) + 1;
    std::vector<uint32_t> w(n, 3);
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t entry = 100 * static_cast<uint32_t>(c.number) + k;
        uint32_t l = k < lines.size() ? lines[k] : 0;
        for (uint32_t x : {kCodeHeader, 3u, 0u, kCodeSource, 0u, l, kBuiltinMarker, entry, 0u}) w.push_back(x);
    }
    return w;
}

namespace {
std::string PortList(const Cell& c) {
    std::string s = "output O";
    for (const std::string& i : c.inputs) s += ", input " + i;
    return s;
}
}  // namespace

std::string VerilogBlackboxes() {
    std::string s =
        "// The kernel's built-in cells as yosys sees them (generated from the cell\n"
        "// table by cellgen --verilog; do not edit).\n";
    for (const Cell& c : Table()) s += fmt::format("(* blackbox *) module {}({}); endmodule\n", c.name, PortList(c));
    return s;
}

std::string VerilogModels() {
    std::string s =
        "// Models of the kernel's built-in cells for Verilog simulators, without\n"
        "// delays (generated from the cell table by cellgen --verilog; do not edit).\n"
        "// An open CE is 1 and an open RST or SET 0, as in the cells' units.\n";
    for (const Cell& c : Table()) {
        s += fmt::format("module {}({});\n", c.name, PortList(c));
        std::string all;
        for (const std::string& i : c.inputs) all += (all.empty() ? "" : ", ") + i;
        switch (c.function) {
        case Function::And: s += fmt::format("  assign O = &{{{}}};\n", all); break;
        case Function::Or: s += fmt::format("  assign O = |{{{}}};\n", all); break;
        case Function::Xor: s += fmt::format("  assign O = ^{{{}}};\n", all); break;
        case Function::Buffer:
        case Function::BufferAlt: s += "  assign O = I === 1'b1 ? 1'b1 : I === 1'b0 ? 1'b0 : 1'bx;\n"; break;
        case Function::Inverter: s += "  assign O = ~I;\n"; break;
        case Function::TriState:
            s += "  assign O = CTL === 1'b1 ? (I === 1'b1 ? 1'b1 : I === 1'b0 ? 1'b0 : 1'bx) : CTL === 1'b0 ? 1'bz : 1'bx;\n";
            break;
        case Function::FlipFlop:
            s += "  wire ce = CE === 1'bz ? 1'b1 : CE, rst = RST === 1'bz ? 1'b0 : RST, set = SET === 1'bz ? 1'b0 : SET;\n"
                 "  reg q;\n  assign O = q;\n"
                 "  always @(posedge CLK) if (rst === 1'b0 && set === 1'b0 && ce === 1'b1) q <= I;\n"
                 "  always @(rst or set) if (rst === 1'b1) q <= 1'b0; else if (set === 1'b1) q <= 1'b1;\n";
            break;
        case Function::Latch:
            s += "  wire rst = RST === 1'bz ? 1'b0 : RST, set = SET === 1'bz ? 1'b0 : SET;\n"
                 "  reg q;\n  assign O = q;\n"
                 "  always @* if (rst === 1'b1) q = 1'b0; else if (set === 1'b1) q = 1'b1; else if (CLK === 1'b1) q = I;\n";
            break;
        }
        s += "endmodule\n";
    }
    return s;
}

}  // namespace cells
