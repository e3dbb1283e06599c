// The built-in cells as their routines see them.
#include "kernel/builtins/cell_layout.h"

#include <fmt/format.h>

namespace builtins::cellproc {

namespace {
std::vector<std::string> Numbered(uint32_t n) {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(fmt::format("I{}", i));
    return v;
}

const char* kDelay01 = "(_aggregate (d 0) (d 0))";
const char* kDelay01Z = "(_aggregate (d 0) (d 0) (d 0) (d 0) (d 0) (d 0))";
const char* kTimingInit = "(_aggregate FALSE 'X' (d 0) FALSE 'X' (d 0) FALSE NULL NULL NULL NULL)";
const char* kPeriodInit = "(_aggregate 'X' (d 0) (d 0) FALSE)";

// The generics and the behaviour process's variables, in declaration order.
std::vector<CellVariable> VariablesOf(Behaviour b, const std::vector<std::string>& inputs) {
    std::vector<CellVariable> v;
    auto generic = [&](const std::string& name, const std::string& type, const std::string& init) {
        v.push_back({name, type, init, true, TypeWords(type)});
    };
    auto variable = [&](const std::string& name, const std::string& type, const std::string& init = {}) {
        v.push_back({name, type, init, false, TypeWords(type)});
    };
    generic("TimingChecksOn", "~boolean", "FALSE");
    generic("InstancePath", "~string", "(_string \\\"*\"\\)");
    generic("Xon", "~boolean", "TRUE");
    generic("MsgOn", "~boolean", "TRUE");
    auto times = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) generic(n, "~time", "(d 0)");
    };
    auto wireDelays = [&] {
        for (const std::string& i : inputs) generic("tipd_" + i, "~VitalDelayType01", kDelay01);
    };
    switch (b) {
    case Behaviour::FlipFlop:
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
    case Behaviour::Latch:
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
        variable("Reserved", "~X01", "'0'");
        variable("O_zd", "~std_ulogic");
        variable("O_GlitchData", "~VitalGlitchDataType");
        break;
    default:
        for (const std::string& i : inputs) {
            bool enable = b == Behaviour::TriState && i == "CTL";
            generic(fmt::format("tpd_{}_O", i), enable ? "~VitalDelayType01Z" : "~VitalDelayType01",
                    enable ? kDelay01Z : kDelay01);
        }
        wireDelays();
        variable("Reserved", "~X01", "'0'");
        variable("O_zd", "~std_ulogic");
        variable("O_GlitchData", "~VitalGlitchDataType");
        break;
    }
    return v;
}

CellShape Make(uint32_t number, std::string name, Behaviour b, std::vector<std::string> inputs) {
    CellShape c{number, std::move(name), b, std::move(inputs), {}};
    c.variables = VariablesOf(b, c.inputs);
    return c;
}
}  // namespace

uint32_t TypeWords(std::string_view type) {
    if (type == "~string") return kAnyWidth;
    if (type == "~boolean" || type == "~X01" || type == "~std_ulogic" || type == "~std_logic") return 1;
    if (type == "~time") return 2;
    if (type == "~VitalDelayType01") return 4;
    if (type == "~VitalDelayType01Z") return 12;
    if (type == "~VitalGlitchDataType" || type == "~VitalPeriodDataType") return 6;
    // Seven scalar fields and four access values of two words each.
    if (type == "~VitalTimingDataType") return 17;
    if (type == "~std_logic_vector{0~_to~6}~") return 7;
    if (type == "~std_logic_vector{0~_to~3}~") return 4;
    return 0;
}

uint32_t CellShape::WireDelayPosition(uint32_t k) const { return uint32_t(Position("tipd_" + inputs.at(k))); }

int32_t CellShape::Position(std::string_view variable) const {
    for (size_t i = 0; i < variables.size(); ++i)
        if (variables[i].name == variable) return int32_t(i);
    return -1;
}

const std::vector<CellShape>& CellShapes() {
    static const std::vector<CellShape> shapes = [] {
        std::vector<CellShape> v;
        uint32_t n = 0;
        auto gates = [&](const char* family, Behaviour b) {
            // In name order: 16, 2, 3, 32, 4, 5, 6, 7, 8.
            for (uint32_t w : {16u, 2u, 3u, 32u, 4u, 5u, 6u, 7u, 8u})
                v.push_back(Make(n++, fmt::format("{}{}", family, w), b, Numbered(w)));
        };
        gates("X_AND", Behaviour::And);
        v.push_back(Make(n++, "X_BUF", Behaviour::Buffer, {"I"}));
        v.push_back(Make(n++, "X_BUF_ALT", Behaviour::Buffer, {"I"}));
        v.push_back(Make(n++, "X_FF", Behaviour::FlipFlop, {"I", "CLK", "CE", "RST", "SET"}));
        v.push_back(Make(n++, "X_INV", Behaviour::Inverter, {"I"}));
        v.push_back(Make(n++, "X_LATCH", Behaviour::Latch, {"I", "CLK", "RST", "SET"}));
        gates("X_OR", Behaviour::Or);
        v.push_back(Make(n++, "X_TRI", Behaviour::TriState, {"I", "CTL"}));
        gates("X_XOR", Behaviour::Xor);
        return v;
    }();
    return shapes;
}

const CellShape* CellShapeOf(uint32_t number) {
    const auto& v = CellShapes();
    return number < v.size() ? &v[number] : nullptr;
}

const CellShape* CellShapeNamed(std::string_view name) {
    for (const CellShape& c : CellShapes())
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace builtins::cellproc
