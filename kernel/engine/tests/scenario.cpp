/*
 * Runs one small model of signals, processes and cells in two ways, in the engine and as generated
 * VHDL under GHDL, so that their monitor lines can be compared. For the engine, RunInEngine builds
 * the model and records index maps in g; the callbacks Interpret and Monitor then execute
 * statements and log values through those maps. For GHDL, ToVhdl writes the same model as text and
 * RunInGhdl collects the reports. Comparable brings either list into a common form. Arithmetic,
 * value images and monitor order exist in both halves and must change together. Because g is
 * global, runs cannot overlap.
 */
#include "scenario.h"

#include <algorithm>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "journal/journal.h"
#include "kernel/builtins/engine_binding.h"
#include "testsupport/testsupport.h"

namespace scen {

using namespace kpe;
using namespace kpe::standin;

namespace {
// The moduli keep values bounded and are also written into the VHDL. 1000000000000 does not fit in
// 32 bits, so Big values make use of the high word.
constexpr int64_t kIntModulus = 1000;
constexpr int64_t kBigModulus = 1000000000000;
constexpr int64_t kSumModulus = 100000;
const char* const kLogic = "UX01ZWLH-";

// Gives a result from 0 to m - 1 for a positive m, like VHDL's mod, where C++ % keeps the sign:
// for -3 and 1000, -3 becomes 997.
int64_t Mod(int64_t v, int64_t m) { return ((v % m) + m) % m; }

// The scenario the engine runs now, and where its processes record.
struct Running {
    const Model* model = nullptr;
    std::vector<uint32_t> scalar;     // model signal -> scalar
    // This and the next two vectors are indexed by engine process number, so each added process
    // must push one entry to all three, even an unused one.
    std::vector<int> procOf;          // engine process -> model process (-1 monitor)
    std::vector<std::string> labels;  // engine process -> monitor label
    std::vector<std::vector<int>> watched;
    EngineRun* out = nullptr;
} g;

int64_t ValueOf(int sig) {
    // Types other than Big use the low word alone, sign-extended: 0xFFFFFFFF reads as -1 whatever
    // the high word holds.
    const KP_Info& in = engine.tables.infos[g.scalar[size_t(sig)]];
    const uint64_t w = engine.tables.CurrentValue(&in);
    return g.model->sigs[size_t(sig)].type == Type::Big ? int64_t(w) : int64_t(int32_t(uint32_t(w)));
}

int64_t Eval(const Expr& e, Type type) {
    // A constant is returned without the modulus. For Logic, Bool and Bit a signal reference gives
    // the bare value and e.c is ignored, as in ExprVhdl.
    if (e.sig < 0) return e.c;
    const int64_t v = ValueOf(e.sig);
    switch (type) {
    case Type::Int: return Mod(v + e.c, kIntModulus);
    case Type::Big: return Mod(v + e.c, kBigModulus);
    default: return v;
    }
}

std::string Image(int sig) {
    // The text must equal what the VHDL 'image attribute prints, since monitor lines are compared
    // as strings. A Logic value outside 0 to 8 is shown as 'X', index 1 of kLogic.
    const int64_t v = ValueOf(sig);
    switch (g.model->sigs[size_t(sig)].type) {
    case Type::Logic: return fmt::format("'{}'", kLogic[v >= 0 && v < 9 ? v : 1]);
    case Type::Bool: return v ? "true" : "false";
    case Type::Bit: return fmt::format("'{}'", v);
    default: return std::to_string(v);
    }
}

std::string Now() { return fmt::format("{}.{}", engine.clock.now, engine.clock.delta); }

KP_Driver* Own(int sig) { return OwnDriver(g.scalar[size_t(sig)]); }

void DoAssign(const Stmt& st) {
    const Signal& target = g.model->sigs[size_t(st.target)];
    KP_Driver* d = Own(st.target);
    std::vector<WaveElement> w;
    for (const Wave& x : st.waves) {
        // Big values are split into two words: 5000000000 gives low 705032704 and high 1. The
        // other types pass a high word of 0.
        const uint64_t v = uint64_t(Eval(x.e, target.type));
        w.push_back(WaveElement{x.delay, 0, uint32_t(v), target.type == Type::Big ? uint32_t(v >> 32) : 0u});
    }
    // The built-in services take a single value and delay, so the first wave alone is used.
    // ProcessVhdl writes out all waves, so such a statement needs exactly one for both runs to
    // agree.
    if (st.builtinService) {
        if (st.mechanism == 'T')
            KP_TransportOnDriver(d, int32_t(w[0].lo), w[0].delay);
        else
            KP_InertialOnDriver(d, int32_t(w[0].lo), w[0].delay);
        return;
    }
    const uint32_t n = uint32_t(w.size());
    switch (st.mechanism) {
    case 'T': KP_ScheduleTransportWaveform(d, n, w.data()); break;
    // The service takes the reject limit as an absolute time, while the model stores a duration: a
    // reject of 15 at time 100 is passed as 115.
    case 'R': KP_ScheduleRejectWaveform(d, n, w.data(), engine.clock.now + st.reject); break;
    default: KP_ScheduleInertialWaveform(d, n, w.data()); break;
    }
}

std::vector<ScalarRun> Runs(const std::vector<int>& sigs) {
    std::vector<ScalarRun> r;
    for (int s : sigs) r.push_back(ScalarRun{engine.tables.infos + g.scalar[size_t(s)], 1});
    return r;
}

void Interpret() {
    const uint32_t p = engine.process.current;
    const Process& P = g.model->procs[size_t(g.procOf[p])];
    g.out->runs.push_back(P.name + "@" + Now());
    // With a sensitivity list the whole body runs on each activation and every statement is
    // treated as an assignment, so such a body must not hold waits.
    if (!P.sens.empty()) {
        for (const Stmt& st : P.body) DoAssign(st);
        detail::StaticWait();
        return;
    }
    uint32_t& pc = *static_cast<uint32_t*>(detail::CurrentDataArea());
    for (size_t guard = 0; guard <= P.body.size(); ++guard) {
        const Stmt& st = P.body[pc];
        // The position moves on before the statement runs, because a wait returns to the engine
        // and the next activation must resume behind it. It lives in the process's data area to
        // outlast the call. A body that contains a wait reaches it within one round, so the guard
        // ends only bodies without one.
        pc = uint32_t((pc + 1) % P.body.size());
        switch (st.op) {
        case Stmt::Assign: DoAssign(st); break;
        case Stmt::WaitFor: detail::WaitForDelay(st.t); return;
        case Stmt::WaitOn: {
            auto r = Runs(st.on);
            detail::WaitOnScalars(r.data(), uint32_t(r.size()));
            return;
        }
        case Stmt::WaitOnFor: {
            auto r = Runs(st.on);
            detail::WaitOnScalarsFor(st.t, r.data(), uint32_t(r.size()));
            return;
        }
        case Stmt::Forever: detail::WaitForever(); return;
        }
    }
    detail::WaitForever();  // a body without a wait
}

void Monitor() {
    const uint32_t p = engine.process.current;
    // The layout is label, time, then one image per signal, as MonitorVhdl reports it; Comparable
    // splits the line at these spaces.
    std::string line = g.labels[p] + " " + std::to_string(engine.clock.now);
    for (int s : g.watched[p]) line += " " + Image(s);
    g.out->monitor.push_back(line);
    g.out->runs.push_back(g.labels[p] + "@" + Now());
}

}  // namespace

// The two conversions are not inverses, so a value that skips one shows up: 400 becomes 201 here,
// and F2A turns 995 into 2. The VHDL text of a2f and f2a spells the modulus as 1000, so a change
// to kIntModulus has to be made there too.
int64_t A2F(int64_t x) { return Mod(x * 3 + 1, kIntModulus); }
int64_t F2A(int64_t x) { return Mod(x + 7, kIntModulus); }
int64_t SumResolve(const std::vector<int64_t>& values) {
    int64_t s = 0;
    for (int64_t v : values) s = Mod(s + v, kSumModulus);
    return s;
}

EngineRun RunInEngine(const Model& m, const EngineOptions& options) {
    EngineRun out;
    g = Running{};
    g.model = &m;
    g.out = &out;
    ModelBuilder b;
    for (const Signal& s : m.sigs) {
        uint32_t x;
        // The prefix is looked up in g.scalar, which is filled by this loop, so an implicit signal
        // must come after its prefix in m.sigs.
        if (s.prefix >= 0) {
            x = b.AddImplicit(s.name, g.scalar[size_t(s.prefix)], s.kind, s.T);
        } else {
            x = b.AddSignal(s.name, s.init, s.type != Type::Big);
            if (s.res == Res::StdLogic) b.SetResolved(x, true);
            if (s.res == Res::Sum) {
                b.SetResolution(x, [](const ResolutionCall& call, uint32_t* result) {
                    std::vector<int64_t> v;
                    for (uint32_t i = 0; i < call.count; ++i) v.push_back(int32_t(call.values[i]));
                    result[0] = uint32_t(SumResolve(v));
                });
            }
            // A cell's port lies one instance deeper.
            b.SetLevel(x, s.cell >= 0 ? 0x10000 : 0);
        }
        if (s.traced) b.Trace(x);
        g.scalar.push_back(x);
    }
    // Processes, their drivers and sensitivity.
    std::vector<std::vector<int>> targets(m.procs.size());
    for (size_t i = 0; i < m.procs.size(); ++i) {
        const Process& P = m.procs[i];
        // The model's processes are added before the monitors, so engine process i is model
        // process i. The cells below rely on that when they use i as the owner of a driver.
        const uint32_t p = b.AddProcess(P.name, Interpret, 1, P.postponed);
        g.procOf.push_back(int(i));
        g.labels.push_back("");
        g.watched.emplace_back();
        for (const Stmt& st : P.body)
            if (st.op == Stmt::Assign &&
                std::find(targets[i].begin(), targets[i].end(), st.target) == targets[i].end()) {
                // One process gets one driver per signal, however many assignments it makes to it;
                // a second would count twice in a sum resolution.
                targets[i].push_back(st.target);
                b.AddDriver(g.scalar[size_t(st.target)], int32_t(p));
            }
        for (int s : P.sens) b.Sensitive(g.scalar[size_t(s)], p);
    }
    // Cells: the receiving driver of the actual belongs to the cell's first
    // process, so that it takes part in resolution.
    for (size_t k = 0; k < m.cells.size(); ++k) {
        const Cell& c = m.cells[k];
        int32_t owner = -1;
        for (size_t i = 0; i < m.procs.size() && owner < 0; ++i)
            if (m.procs[i].cell == int(k)) owner = int32_t(i);
        const uint32_t formal = g.scalar[size_t(c.formal)], actual = g.scalar[size_t(c.actual)];
        const uint32_t receiver = b.AddDriver(actual, owner);
        // On the way out the formal's value goes through F2A into the receiving driver of the
        // actual; on the way in the actual's value goes through A2F into the formal. The port map
        // in ToVhdl names the same functions for the same directions.
        b.AddDrivingConversion(
            formal, receiver, kconv::ArgWord | kconv::ResWord,
            [](const ConversionCall& call, ConversionResult& r) { r.words = {uint32_t(F2A(int32_t(call.value[0])))}; });
        b.AddUpdatingConversion(
            actual, formal, kconv::ArgWord | kconv::ResWord,
            [](const ConversionCall& call, ConversionResult& r) { r.words = {uint32_t(A2F(int32_t(call.value[0])))}; });
    }
    if (options.monitor) {
        auto addMonitor = [&](const std::string& label, const std::vector<int>& sigs) {
            const uint32_t p = b.AddProcess(label, Monitor);
            g.procOf.push_back(-1);
            g.labels.push_back(label);
            g.watched.push_back(sigs);
            for (int s : sigs) b.Sensitive(g.scalar[size_t(s)], p);
        };
        std::vector<int> top;
        for (size_t i = 0; i < m.sigs.size(); ++i)
            if (m.sigs[i].cell < 0) top.push_back(int(i));
        addMonitor("M", top);
        for (size_t k = 0; k < m.cells.size(); ++k) addMonitor("C" + std::to_string(k), {m.cells[k].formal});
    }
    builtins::engine::InstallStdLogicResolution();
    out.built = b.Build();
    // A mask of 0 means no override and leaves the engine's own features in place.
    if (options.mask) engine.run.featureMask = options.mask;
    CaptureOutput capture(&b);
    engine.neighbours.output = &capture;
    journal::CaptureSink sink;
    {
        journal::ScopedSink scoped(&sink);
        std::vector<int64_t> stops = options.stops;
        if (stops.empty()) stops.push_back(m.stop);
        if (out.built)
            for (int64_t t : stops) RunTo(t);
    }
    for (const auto& e : sink.Entries()) {
        const std::string prefix = "Chosen kernel: ";
        // The number is read as hexadecimal, so "1f" gives 31. If several such lines appear, the
        // last one counts.
        if (e.text.rfind(prefix, 0) == 0) out.chosen = uint32_t(std::stoul(e.text.substr(prefix.size()), nullptr, 16));
    }
    // The engine holds a pointer to the local capture, and g holds pointers to m and out, so both
    // are cleared before these go out of scope.
    engine.neighbours.output = nullptr;
    out.trace = capture.lines;
    builtins::engine::RemoveStdLogicResolution();
    detail::SetScalarResolver(nullptr);
    ReleaseModel();
    g = Running{};
    return out;
}

// ---------------------------------------------------------------------------
// VHDL
// ---------------------------------------------------------------------------
namespace {
std::string TypeName(const Signal& s) {
    switch (s.type) {
    case Type::Int: return s.res == Res::Sum ? "rint" : "integer";
    case Type::Big: return "big";
    case Type::Logic: return s.res == Res::StdLogic ? "std_logic" : "std_ulogic";
    case Type::Bool: return "boolean";
    case Type::Bit: return "bit";
    }
    return "integer";
}

std::string Literal(Type t, int64_t v) {
    if (t == Type::Logic) return fmt::format("'{}'", kLogic[v]);
    return std::to_string(v);
}

// The VHDL name of a signal; 'DELAYED is the explicit signal of its defining
// process (its meaning in the language), the other implicit signals are
// attributes of their prefix.
std::string Ref(const Model& m, int i) {
    const Signal& s = m.sigs[size_t(i)];
    // A prefix may itself be implicit, so the calls nest, as in s'stable(5 ps)'transaction. One
    // engine time unit is written as 1 ps.
    if (s.prefix < 0) return s.name;
    const std::string T = std::to_string(s.T) + " ps";
    switch (s.kind) {
    case implicitkind::Stable: return Ref(m, s.prefix) + "'stable(" + T + ")";
    case implicitkind::Quiet: return Ref(m, s.prefix) + "'quiet(" + T + ")";
    case implicitkind::Transaction: return Ref(m, s.prefix) + "'transaction";
    default: return s.name;
    }
}

std::string ImageOf(const Model& m, int i) {
    const Signal& s = m.sigs[size_t(i)];
    const std::string r = Ref(m, i);
    switch (s.type) {
    case Type::Int: return "integer'image(" + r + ")";
    case Type::Big: return "big'image(" + r + ")";
    case Type::Logic: return "std_ulogic'image(" + r + ")";
    case Type::Bool: return "boolean'image(" + r + ")";
    case Type::Bit: return "bit'image(" + r + ")";
    }
    return "";
}

std::string ExprVhdl(const Model& m, const Expr& e, Type t) {
    if (e.sig < 0) return Literal(t, e.c);
    const std::string s = Ref(m, e.sig);
    switch (t) {
    case Type::Int: return "(" + s + " + " + std::to_string(e.c) + ") mod " + std::to_string(kIntModulus);
    case Type::Big: return "(" + s + " + " + std::to_string(e.c) + ") mod " + std::to_string(kBigModulus);
    default: return s;
    }
}

std::string List(const Model& m, const std::vector<int>& sigs) {
    std::string out;
    for (size_t k = 0; k < sigs.size(); ++k) out += (k ? ", " : "") + Ref(m, sigs[k]);
    return out;
}

void ProcessVhdl(const Model& m, const Process& P, std::ostringstream& o) {
    o << "  proc_" << P.name << " : " << (P.postponed ? "postponed " : "") << "process";
    if (!P.sens.empty()) o << " (" << List(m, P.sens) << ")";
    o << "\n  begin\n";
    for (const Stmt& st : P.body) {
        o << "    ";
        switch (st.op) {
        case Stmt::Assign: {
            const Signal& t = m.sigs[size_t(st.target)];
            o << t.name << " <= ";
            if (st.mechanism == 'T') o << "transport ";
            if (st.mechanism == 'R') o << "reject " << st.reject << " ps inertial ";
            for (size_t k = 0; k < st.waves.size(); ++k)
                o << (k ? ", " : "") << ExprVhdl(m, st.waves[k].e, t.type) << " after " << st.waves[k].delay << " ps";
            o << ";\n";
            break;
        }
        case Stmt::WaitFor: o << "wait for " << st.t << " ps;\n"; break;
        case Stmt::WaitOn: o << "wait on " << List(m, st.on) << ";\n"; break;
        case Stmt::WaitOnFor: o << "wait on " << List(m, st.on) << " for " << st.t << " ps;\n"; break;
        case Stmt::Forever: o << "wait;\n"; break;
        }
    }
    o << "  end process;\n";
}

std::string MonitorVhdl(const Model& m, const std::string& label, const std::vector<int>& sigs) {
    // The time is divided by 1 ps and converted to integer, which gives the same plain number the
    // engine's monitor prints.
    std::string o = "  process (" + List(m, sigs) + ")\n  begin\n    report \"" + label +
                    " \" & integer'image(integer(now / 1 ps))";
    for (int s : sigs) o += " & \" \" & " + ImageOf(m, s);
    return o + ";\n  end process;\n";
}
}  // namespace

std::string ToVhdl(const Model& m) {
    std::ostringstream o;
    const char* header = "library ieee;\nuse ieee.std_logic_1164.all;\n";
    o << header << "package scen_pkg is\n"
      << "  type big is range -1000000000000000 to 1000000000000000;\n"
      << "  function sumr(v : integer_vector) return integer;\n"
      << "  subtype rint is sumr integer;\n"
      << "  function a2f(x : integer) return integer;\n"
      << "  function f2a(x : integer) return integer;\n"
      << "end package;\n"
      << "package body scen_pkg is\n"
      << "  function sumr(v : integer_vector) return integer is\n"
      << "    variable s : integer := 0;\n"
      << "  begin\n"
      << "    for i in v'range loop s := (s + v(i)) mod " << kSumModulus << "; end loop;\n"
      << "    return s;\n"
      << "  end function;\n"
      << "  function a2f(x : integer) return integer is begin return (x * 3 + 1) mod 1000; end function;\n"
      << "  function f2a(x : integer) return integer is begin return (x + 7) mod 1000; end function;\n"
      << "end package body;\n";
    // The package and the cell entities are written before the top entity because VHDL needs a
    // unit analysed before another one refers to it.
    for (size_t k = 0; k < m.cells.size(); ++k) {
        const Signal& q = m.sigs[size_t(m.cells[k].formal)];
        o << header << "use work.scen_pkg.all;\n"
          << "entity scen_cell" << k << " is port (" << q.name << " : inout integer := " << q.init << "); end entity;\n"
          << "architecture a of scen_cell" << k << " is\nbegin\n";
        for (const Process& P : m.procs)
            if (P.cell == int(k)) ProcessVhdl(m, P, o);
        o << MonitorVhdl(m, "C" + std::to_string(k), {m.cells[k].formal}) << "end architecture;\n";
    }
    o << header << "use work.scen_pkg.all;\nentity scen_top is end entity;\narchitecture a of scen_top is\n";
    for (const Signal& s : m.sigs) {
        if (s.cell >= 0) continue;
        // 'stable, 'quiet and 'transaction are written as attributes where they are used and need
        // no declaration. A delayed signal is declared with its prefix's type and initial value,
        // and a transport process further down drives it.
        if (s.prefix >= 0 && s.kind != implicitkind::Delayed) continue;
        const Type t = s.prefix >= 0 ? m.sigs[size_t(s.prefix)].type : s.type;
        Signal decl = s;
        decl.type = t;
        const int64_t init = s.prefix >= 0 ? m.sigs[size_t(s.prefix)].init : s.init;
        o << "  signal " << s.name << " : " << TypeName(decl) << " := " << Literal(t, init) << ";\n";
    }
    o << "begin\n";
    for (size_t i = 0; i < m.sigs.size(); ++i) {
        const Signal& s = m.sigs[i];
        if (s.prefix >= 0 && s.kind == implicitkind::Delayed)
            o << "  process (" << Ref(m, s.prefix) << ") begin " << s.name << " <= transport " << Ref(m, s.prefix)
              << " after " << s.T << " ps; end process;\n";
    }
    for (const Process& P : m.procs)
        if (P.cell < 0) ProcessVhdl(m, P, o);
    for (size_t k = 0; k < m.cells.size(); ++k)
        o << "  u" << k << " : entity work.scen_cell" << k << " port map (f2a("
          << m.sigs[size_t(m.cells[k].formal)].name << ") => a2f(" << m.sigs[size_t(m.cells[k].actual)].name << "));\n";
    std::vector<int> top;
    for (size_t i = 0; i < m.sigs.size(); ++i)
        if (m.sigs[i].cell < 0) top.push_back(int(i));
    o << MonitorVhdl(m, "M", top) << "end architecture;\n";
    return o.str();
}

GhdlRun RunInGhdl(const Model& m) {
    GhdlRun out;
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "scen.vhd", ToVhdl(m));
    // The 2008 standard is required for integer_vector in the package. On failure the log names
    // the step, and the monitor list may be empty or partial, so check ok first.
    auto r = testsupport::RunGhdl(dir.path(), {"scen.vhd"}, "scen_top", {"--std=08"},
                                  {"--stop-time=" + std::to_string(m.stop) + "ps"});
    out.ok = r.ok;
    out.log = r.step + "\n" + r.log;
    std::istringstream in(r.out + "\n" + r.err);
    const std::string marker = "(report note): ";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) out.monitor.push_back(line.substr(at + marker.size()));
    }
    return out;
}

std::vector<std::string> Comparable(const std::vector<std::string>& lines, int64_t stop) {
    std::vector<std::string> out;
    std::map<std::string, std::string> lastValue;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        std::string label, value;
        int64_t t = 0;
        in >> label >> t >> value;
        // What happens at the stop time itself is left out: with a stop of 100, a line at 99 stays
        // and one at 100 goes.
        if (t >= stop) continue;
        // A cell's formal takes its driving value for a moment when its
        // driver's transaction matures (the driving-side conversion reads
        // it from there), and the effective-value pass then puts the
        // converted actual back: when both are equal the formal has an
        // event without a change, which wakes its monitor.  Only changes of
        // a formal are compared.
        if (label[0] == 'C') {
            auto it = lastValue.find(label);
            if (it != lastValue.end() && it->second == value) continue;
            lastValue[label] = value;
        }
        out.push_back(l);
    }
    // The order between monitors at one time is not part of the comparison, so lines are grouped
    // by label. The sort must be stable, or the lines of one monitor would lose their order in
    // time.
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find(' ')) < b.substr(0, b.find(' '));
    });
    return out;
}

}  // namespace scen
