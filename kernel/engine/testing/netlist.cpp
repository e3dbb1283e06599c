// STAND-IN: see netlist.h.
#include "netlist.h"

#include <fmt/format.h>

#include <cctype>
#include <map>
#include <set>
#include <stdexcept>

#include "../queues/assign.h"
#include "kernel/builtins/builtins.h"
#include "../queues/waits.h"

namespace kpe::standin {

namespace {

// The stimulus processes: what each drives, by process index.
struct Stimulus {
    // Holds the engine scalar, not a Netlist net number: DriveNet and ClockNet store their
    // `scalar` here, and the bodies index the engine's scalar table with it.
    uint32_t net;
    Wave wave;
    // Zero for timed values; only ClockBody reads it.
    int64_t half;
};
// One table for the whole program, keyed by process index. Those indices start again at 0 with
// each new builder, so records of an earlier model stay reachable under the same numbers until
// ClearStimuli empties the table.
std::map<uint32_t, Stimulus>& Stimuli() {
    static std::map<uint32_t, Stimulus> s;
    return s;
}

// Works only while a process runs, since the search uses engine.process.current as the owner. The
// result is an index added to the driver table, so the process must own a driver on this scalar;
// DriveNet and ClockNet see to that with AddDriver.
KP_Driver* OwnDriver(uint32_t net) {
    int32_t d = detail::LookupProcessDriver(engine.tables, engine.tables.infos + net, engine.process.current);
    return engine.tables.drivers + d;
}

// Timed values: transport transactions made at the start, then waits.
void WaveBody() {
    // Throws std::out_of_range if the running process was not entered by DriveNet.
    const Stimulus& s = Stimuli().at(engine.process.current);
    std::vector<WaveElement> e;
    // The wave holds absolute times while a transaction takes a delay, so the current time is
    // taken off: at time 0 a change at 500 keeps the delay 500.
    for (auto [t, v] : s.wave) e.push_back(WaveElement{t - engine.clock.now, 0, v, 0});
    if (!e.empty()) KP_ScheduleTransportWaveform(OwnDriver(s.net), uint32_t(e.size()), e.data());
    // The whole wave is queued by now, so the process has nothing left to wake up for.
    detail::WaitForever();
}

// A clock: sensitive to its own net, it schedules the other value.
void ClockBody() {
    // There is no wait here: the static sensitivity set up in ClockNet runs the body again after
    // each change it has scheduled. With `half` 5000 and a start at '0' the net rises at 5000,
    // falls at 10000 and so on.
    const Stimulus& s = Stimuli().at(engine.process.current);
    const uint32_t v = engine.tables.curValues[engine.tables.infos[s.net].valueIndex];
    // Any value other than '1' is followed by '1', so only a net that starts at '1' falls first.
    KP_InertialOnDriver(OwnDriver(s.net), int32_t(v == logic::H1 ? logic::L0 : logic::H1), s.half);
}

// Verilog has four values: the weak levels lose their strength, and 'U', 'X', 'W' and '-' all
// become x.
char VerilogChar(uint32_t v) {
    switch (v) {
    case logic::L0:
    case logic::L: return '0';
    case logic::H1:
    case logic::H: return '1';
    case logic::Z: return 'z';
    default: return 'x';
    }
}

// Prefix tests let all widths of a gate share one primitive, as Verilog's and, or and xor take any
// number of inputs. Null tells Verilog() that no primitive fits, and it then writes flip-flops and
// latches as behaviour.
const char* VerilogGate(const std::string& type) {
    if (type.rfind("X_AND", 0) == 0) return "and";
    if (type.rfind("X_OR", 0) == 0) return "or";
    if (type.rfind("X_XOR", 0) == 0) return "xor";
    if (type == "X_INV") return "not";
    if (type == "X_BUF" || type == "X_BUF_ALT") return "buf";
    if (type == "X_TRI") return "bufif1";
    return nullptr;
}

// Rise comes first, as Verilog expects: {100, 80} gives " #(100,80)". The numbers are picoseconds
// because the module is written with a 1ps timescale. Two zeros give no delay clause at all.
std::string VerilogDelay(Delay01 d) {
    if (d.rise == 0 && d.fall == 0) return "";
    return fmt::format(" #({},{})", d.rise, d.fall);
}

// The prefix keeps a name from starting with a digit or matching a keyword. Other characters
// become '_', so "a.b" gives "n_a_b"; the names of a netlist must differ in more than punctuation.
// The cast is needed because isalnum is undefined for negative values.
std::string Id(std::string_view name) {
    std::string s = "n_";
    for (char c : name) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

std::string Time(int64_t ps) { return fmt::format("{} ps", ps); }
}  // namespace

// The process, its driver and its record belong together: WaveBody finds the record by the process
// index and then the driver by its owner, so both must carry the same number `p`.
void DriveNet(ModelBuilder& model, uint32_t scalar, Wave wave) {
    uint32_t p = model.AddProcess("stim" + std::to_string(scalar), WaveBody);
    model.AddDriver(scalar, int32_t(p));
    Stimuli()[p] = {scalar, std::move(wave), 0};
}

void ClockNet(ModelBuilder& model, uint32_t scalar, int64_t half) {
    uint32_t p = model.AddProcess("clock" + std::to_string(scalar), ClockBody);
    model.AddDriver(scalar, int32_t(p));
    // Without this the clock would run once and never toggle again.
    model.Sensitive(scalar, p);
    Stimuli()[p] = {scalar, {}, half};
}

void ClearStimuli() { Stimuli().clear(); }

// The net's number is its position in nameAt_. Names are not looked up, so asking twice for the
// same name makes two nets.
uint32_t Netlist::Net(const std::string& name) {
    // Offsets are 32 bits wide; the extra 1 counts the terminating NUL.
    if (names_.size() + name.size() + 1 > UINT32_MAX) throw std::length_error("netlist: names beyond 4 GB");
    nameAt_.push_back(uint32_t(names_.size()));
    names_ += name;
    names_ += '\0';
    return uint32_t(nameAt_.size() - 1);
}

// The NUL written by Net ends the view. It points into names_, so a later call of Net may move the
// pool and leave the view dangling; Name() returns a copy.
std::string_view Netlist::NameOf(uint32_t net) const { return names_.c_str() + nameAt_.at(net); }

// The zero `half` is what marks this input as timed values in Build, Verilog and Vhdl.
void Netlist::Drive(uint32_t net, Wave wave) { inputs_.push_back({net, std::move(wave), 0, logic::L0}); }

// `half` must not be zero, or the input would count as an empty wave everywhere.
void Netlist::Clock(uint32_t net, int64_t half, uint32_t first) { inputs_.push_back({net, {}, half, first}); }

// An unknown type throws before anything is stored. The inputs must come in the order of the
// shape's ports, since Vhdl pairs input j with port name j and Verilog picks clock, enable, reset
// and set by position.
void Netlist::Cell(const std::string& type, uint32_t out, std::vector<uint32_t> in, Delay01 path, Delay01 wire) {
    const auto* shape = builtins::cellproc::CellShapeNamed(type);
    if (!shape) throw std::invalid_argument("no built-in cell " + type);
    // The slice start is the pool's size before the inputs are appended: after cells with 2 and 3
    // inputs the next one starts at 5.
    cells_.push_back({shape, out, uint32_t(cellInputs_.size()), uint32_t(in.size()), path, wire});
    cellInputs_.insert(cellInputs_.end(), in.begin(), in.end());
}

// Nets come first because cells and stimuli refer to their scalars. Netlist numbers and engine
// scalars may differ, so everything after the first loop goes through `scalar`, which is also the
// result, indexed by net number.
std::vector<uint32_t> Netlist::Build(ModelBuilder& model, CellBuilder& cb, bool trace) const {
    std::vector<uint32_t> scalar(Nets());
    // A net starts at 'U' unless a clock drives it; ClockBody toggles from the current value, so
    // the clock's first level must already be there.
    std::vector<uint32_t> init(Nets(), logic::U);
    for (const Input& i : inputs_)
        if (i.half) init[i.net] = i.first;
    for (uint32_t n = 0; n < Nets(); ++n) {
        scalar[n] = cb.Net(Name(n), init[n]);
        if (trace) model.Trace(scalar[n]);
    }
    for (const CellRec& c : cells_) {
        std::vector<uint32_t> in;
        // Translates the cell's net numbers into engine scalars, in port order.
        for (uint32_t j = 0; j < c.inputs; ++j) in.push_back(scalar[In(c, j)]);
        cb.Add(c.type(), scalar[c.out], in, CellGenerics::AllDelays(c.type(), c.path, c.wire));
    }
    for (const Input& i : inputs_) {
        if (i.half)
            ClockNet(model, scalar[i.net], i.half);
        else
            DriveNet(model, scalar[i.net], i.wave);
    }
    return scalar;
}

// Takes engine scalars as returned by Build, not net numbers. The first one is printed leftmost,
// as in the Verilog concatenation, so that lines of both can be compared as text.
std::string Netlist::SampleLine(int64_t time, const std::vector<uint32_t>& scalars) {
    std::string s = std::to_string(time) + " ";
    for (uint32_t n : scalars) s += VerilogChar(engine.tables.curValues[engine.tables.infos[n].valueIndex]);
    return s;
}

std::string Netlist::Verilog(const std::vector<uint32_t>& outputs, const std::vector<int64_t>& samples,
                             int64_t stop) const {
    // Nets assigned in initial and always blocks must be declared reg; those driven by gates must
    // be wires.
    std::set<uint32_t> driven;
    for (const Input& i : inputs_) driven.insert(i.net);
    std::string v = "`timescale 1ps/1ps\nmodule tb;\n";
    for (uint32_t n = 0; n < Nets(); ++n)
        v += fmt::format("  {} {};\n", driven.count(n) ? "reg" : "wire", Id(NameOf(n)));
    // Numbers the cells so that the names built from it (g, q, w, wd) do not clash between
    // instances.
    int k = 0;
    for (const CellRec& c : cells_) {
        // Wire delays as buffers in front of the inputs.
        std::vector<std::string> in;
        for (size_t j = 0; j < c.inputs; ++j) {
            std::string src = Id(NameOf(In(c, j)));
            // The delayed wire belongs to this cell's input alone, so a net feeding two cells
            // passes through a buffer for each. With no wire delay the input reads the net
            // directly.
            if (c.wire.rise || c.wire.fall) {
                std::string w = fmt::format("w{}_{}", k, j);
                v += fmt::format("  wire {};\n  buf{} wd{}_{} ({}, {});\n", w, VerilogDelay(c.wire), k, j, w, src);
                src = w;
            }
            in.push_back(src);
        }
        const std::string out = Id(NameOf(c.out));
        if (const char* g = VerilogGate(c.type())) {
            std::string args;
            // A primitive lists its output first, then its inputs. For bufif1 the second input is
            // the enable, matching the port order that Vhdl uses for X_TRI.
            for (auto& s : in) args += ", " + s;
            v += fmt::format("  {}{} g{} ({}{});\n", g, VerilogDelay(c.path), k, out, args);
        } else if (c.type() == "X_FF") {
            // I CLK CE RST SET: asynchronous reset before set, clock enable.
            v += fmt::format(
                "  reg q{0};\n  assign{1} {2} = q{0};\n"
                "  always @(posedge {4} or posedge {6} or posedge {7})\n"
                "    if ({6} === 1'b1) q{0} <= 1'b0; else if ({7} === 1'b1) q{0} <= 1'b1;\n"
                "    else if ({5} === 1'b1) q{0} <= {3};\n",
                k, VerilogDelay(c.path), out, in[0], in[1], in[2], in[3], in[4]);
        } else if (c.type() == "X_LATCH") {
            // Inputs are data, gate, reset and set. Reset wins over set, and set over the gate;
            // when none is 1, q keeps its value. Comparing with === makes an unknown control count
            // as not 1 instead of spreading x.
            v += fmt::format(
                "  reg q{0};\n  assign{1} {2} = q{0};\n"
                "  always @*\n    if ({5} === 1'b1) q{0} = 1'b0; else if ({6} === 1'b1) q{0} = 1'b1;\n"
                "    else if ({4} === 1'b1) q{0} = {3};\n",
                k, VerilogDelay(c.path), out, in[0], in[1], in[2], in[3]);
        }
        ++k;
    }
    for (const Input& i : inputs_) {
        const std::string n = Id(NameOf(i.net));
        if (i.half) {
            // Any first value other than '1' is written as 0.
            v += fmt::format("  initial {} = 1'b{};\n  always #{} {} = ~{};\n", n, i.first == logic::H1 ? 1 : 0, i.half,
                             n, n);
            continue;
        }
        v += "  initial begin\n";
        // Delays in a Verilog block add up, so each is written relative to the previous change:
        // times 0, 500, 800 become #0, #500, #300. The wave must be in ascending order of time.
        int64_t at = 0;
        for (auto [t, val] : i.wave) {
            v += fmt::format("    #{} {} = 1'b{};\n", t - at, n, VerilogChar(val));
            at = t;
        }
        v += "  end\n";
    }
    std::string cat;
    for (uint32_t o : outputs) cat += (cat.empty() ? "" : ", ") + Id(NameOf(o));
    v += "  initial begin\n";
    int64_t at = 0;
    for (int64_t t : samples) {
        // The tripled braces leave one literal pair around the names, which makes the outputs a
        // single concatenation for %b. Sample times must ascend, like the wave's.
        v += fmt::format("    #{} $display(\"%0t %b\", $time, {{{}}});\n", t - at, cat);
        at = t;
    }
    // `stop` is absolute too and must not lie before the last sample.
    v += fmt::format("    #{} $finish;\n  end\nendmodule\n", stop - at);
    return v;
}

namespace {
// The expression of a cell's value from its (delayed) inputs.
std::string VhdlValue(const std::string& type, const std::vector<std::string>& in) {
    // Chains the inputs with one operator: three inputs give "a and b and c". VHDL accepts such a
    // chain without parentheses for and, or and xor. At least one input is needed.
    auto fold = [&](const char* op) {
        std::string s = in[0];
        for (size_t i = 1; i < in.size(); ++i) s += fmt::format(" {} {}", op, in[i]);
        return s;
    };
    if (type.rfind("X_AND", 0) == 0) return fold("and");
    if (type.rfind("X_OR", 0) == 0) return fold("or");
    if (type.rfind("X_XOR", 0) == 0) return fold("xor");
    if (type == "X_INV") return "not " + in[0];
    // to_x01 drops the strength, so 'H' passes as '1'; a plain copy would keep it.
    if (type == "X_BUF" || type == "X_BUF_ALT") return "to_x01(" + in[0] + ")";
    return {};
}
}  // namespace

// Writes one entity per cell type used, then a test bench that declares the nets, instantiates the
// cells, drives the inputs and prints the samples. The entities have the same ports and generics
// whether or not wire-delay processes are asked for, so the instances are written one way for
// both.
std::string Netlist::Vhdl(const std::vector<uint32_t>& outputs, const std::vector<int64_t>& samples, int64_t stop,
                          bool wireDelayProcesses) const {
    // One entity per cell type, with rise, fall and wire-delay generics.
    std::set<std::string> types;
    // The set keeps each type once; instances differ only in their delays, which are passed as
    // generics.
    for (const CellRec& c : cells_) types.insert(c.type());
    std::string v;
    for (const std::string& type : types) {
        const auto* shape = builtins::cellproc::CellShapeNamed(type);
        std::string ports = "o : out std_logic";
        for (const std::string& p : shape->inputs) ports += "; " + p + " : in std_logic";
        // The library clause is repeated for each entity because a context clause covers only the
        // design unit that follows it.
        v += fmt::format(
            "library ieee;\nuse ieee.std_logic_1164.all;\n"
            "entity {0} is\n  generic (tr, tf, wr, wf : time := 0 ps);\n  port ({1});\nend entity;\n"
            "architecture model of {0} is\n",
            type, ports);
        std::vector<std::string> in;
        for (const std::string& p : shape->inputs) {
            if (wireDelayProcesses) {
                v += fmt::format("  signal {}_ipd : std_logic;\n", p);
                in.push_back(p + "_ipd");
            } else {
                in.push_back(p);
            }
        }
        // With r 100 and f 80 a change to '1' takes 100, to '0' 80, and to any other value the
        // larger, 100.
        v += "  function after01(v : std_logic; r, f : time) return time is\n"
             "  begin\n    if v = '1' then return r; elsif v = '0' then return f; end if;\n"
             "    if r > f then return r; end if; return f;\n  end function;\nbegin\n";
        // Transport keeps pulses shorter than the wire delay, which the inertial default would
        // swallow.
        if (wireDelayProcesses)
            for (const std::string& p : shape->inputs)
                v += fmt::format(
                    "  wire_{0}: process ({0}) begin {0}_ipd <= transport {0} after after01({0}, wr, wf); "
                    "end process;\n",
                    p);
        std::string sens;
        for (auto& s : in) sens += (sens.empty() ? "" : ", ") + s;
        if (type == "X_FF") {
            // Sensitive to every input, as the cell's behaviour process is.
            v += fmt::format(
                "  behaviour: process ({0}, {1}, {2}, {3}, {4})\n  begin\n"
                "    if {3} = '1' then o <= '0' after tf;\n    elsif {4} = '1' then o <= '1' after tr;\n"
                "    elsif rising_edge({1}) and {2} = '1' then o <= {0} after after01({0}, tr, tf);\n"
                "    end if;\n  end process;\n",
                in[0], in[1], in[2], in[3], in[4]);
        } else if (type == "X_LATCH") {
            // The same priority as in the Verilog latch: reset, set, then the gate. With no branch
            // taken `o` keeps its value.
            v += fmt::format(
                "  behaviour: process ({0}, {1}, {2}, {3})\n  begin\n"
                "    if {2} = '1' then o <= '0' after tf;\n    elsif {3} = '1' then o <= '1' after tr;\n"
                "    elsif {1} = '1' then o <= {0} after after01({0}, tr, tf);\n"
                "    end if;\n  end process;\n",
                in[0], in[1], in[2], in[3]);
        } else if (type == "X_TRI") {
            // An enable of 'H' or 'L' counts as its strong level. Going to 'Z' takes the larger of
            // the two delays, by the last rule of after01.
            v += fmt::format(
                "  behaviour: process ({0}, {1})\n    variable q : std_logic;\n  begin\n"
                "    case {1} is\n      when '1' | 'H' => q := to_ux01({0});\n      when '0' | 'L' => q := 'Z';\n"
                "      when 'U' => q := 'U';\n      when others => q := 'X';\n    end case;\n"
                "    o <= q after after01(q, tr, tf);\n  end process;\n",
                in[0], in[1]);
        } else {
            // `q` is a variable so that the delay is chosen from the new value; a signal would
            // still show the old one here.
            v += fmt::format(
                "  behaviour: process ({})\n    variable q : std_logic;\n  begin\n    q := {};\n"
                "    o <= q after after01(q, tr, tf);\n  end process;\n",
                sens, VhdlValue(type, in));
        }
        v += "end architecture;\n\n";
    }
    v += "library ieee;\nuse ieee.std_logic_1164.all;\nuse std.textio.all;\nentity tb is\nend entity;\n"
         "architecture top of tb is\n";
    std::set<uint32_t> clocks;
    for (const Input& i : inputs_)
        if (i.half) clocks.insert(i.net);
    for (uint32_t n = 0; n < Nets(); ++n) {
        std::string init = "'U'";
        // A clock needs a defined start: "not 'U'" is 'U' again, so the net would never toggle.
        for (const Input& i : inputs_)
            if (i.half && i.net == n) init = i.first == logic::H1 ? "'1'" : "'0'";
        v += fmt::format("  signal {} : std_logic := {};\n", Id(NameOf(n)), init);
    }
    // Maps the values as VerilogChar does, so that every simulator prints the same characters.
    v += "  function ch(v : std_logic) return character is\n  begin\n"
         "    case v is\n      when '0' | 'L' => return '0';\n      when '1' | 'H' => return '1';\n"
         "      when 'Z' => return 'z';\n      when others => return 'x';\n    end case;\n  end function;\nbegin\n";
    int k = 0;
    for (const CellRec& c : cells_) {
        std::string map = "o => " + Id(NameOf(c.out));
        for (size_t j = 0; j < c.inputs; ++j)
            map += fmt::format(", {} => {}", c.shape->inputs[j], Id(NameOf(In(c, j))));
        v += fmt::format("  u{}: entity work.{} generic map ({}, {}, {}, {}) port map ({});\n", k++, c.type(),
                         Time(c.path.rise), Time(c.path.fall), Time(c.wire.rise), Time(c.wire.fall), map);
    }
    for (const Input& i : inputs_) {
        const std::string n = Id(NameOf(i.net));
        if (i.half) {
            // The assignment reads its own target, so each change schedules the next one.
            v += fmt::format("  {0} <= not {0} after {1};\n", n, Time(i.half));
            continue;
        }
        std::string w;
        // All changes go into one waveform evaluated at time 0, so the absolute times serve as
        // delays without subtraction. Here the values keep their full std_logic character, unlike
        // in Verilog.
        for (auto [t, val] : i.wave)
            w += fmt::format("{}'{}' after {}", w.empty() ? "" : ", ", builtins::sl::ToChar(val), Time(t));
        // A waveform without elements is not valid VHDL; such a net stays at 'U'.
        if (!w.empty()) v += fmt::format("  {} <= transport {};\n", n, w);
    }
    v += "  sample: process\n    variable l : line;\n  begin\n";
    int64_t at = 0;
    for (int64_t t : samples) {
        // The qualified string'(...) is needed because a bare literal would be ambiguous between
        // the overloads of write.
        v += fmt::format("    wait for {};\n    write(l, string'(\"{} \"));\n", Time(t - at), t);
        for (uint32_t o : outputs) v += fmt::format("    write(l, ch({}));\n", Id(NameOf(o)));
        v += "    writeline(output, l);\n";
        at = t;
    }
    // Clocks run for ever: the run ends here.
    v += fmt::format("    wait for {};\n    std.env.stop;\n    wait;\n  end process;\nend architecture;\n",
                     Time(stop > at ? stop - at : 0));
    return v;
}

}  // namespace kpe::standin
