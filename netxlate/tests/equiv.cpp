// Equivalence of converted netlists with a Verilog reference (see equiv.h).
#include "equiv.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "nxtest.h"

namespace nxtest {

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Maps character to character, so the result keeps the length of `s` and an offset found in it
// also holds in the original text. EntityPorts depends on this.
std::string Lower(std::string s) {
    for (char& c : s) c = plat::ToLowerAscii(c);
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The Verilog name of a name of the netlist: yosys writes a name that
// begins with "$" or a digit behind a backslash.
std::string Unmarked(const std::string& name) { return name.rfind('\\', 0) == 0 ? name.substr(1) : name; }

// The Verilog name of a VHDL name: an extended identifier loses its
// backslashes (an inner one is written twice).
std::string VerilogName(const std::string& vhdl) {
    if (vhdl.size() < 2 || vhdl.front() != '\\') return vhdl;
    std::string n;
    for (size_t i = 1; i + 1 < vhdl.size(); ++i) {
        n += vhdl[i];
        if (vhdl[i] == '\\') ++i;
    }
    return Unmarked(n);
}

// Splits a port clause body at the semicolons that separate declarations,
// passing over extended identifiers.
std::vector<std::string> Declarations(const std::string& text, size_t from, size_t* end) {
    std::vector<std::string> decls;
    std::string cur;
    int depth = 0;
    for (size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            size_t j = i + 1;
            // A backslash closes the identifier unless another follows it; such a pair is stepped
            // over as one. Without a closing backslash, `j` stops at the end of the text.
            while (j < text.size() && !(text[j] == '\\' && (j + 1 >= text.size() || text[j + 1] != '\\')))
                j += text[j] == '\\' ? 2 : 1;
            // The identifier is copied whole, so a semicolon, colon or parenthesis inside it
            // neither splits the declaration nor changes the depth.
            cur += text.substr(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == '(') ++depth;
        // The first parenthesis without a partner ends the clause. The last declaration has no
        // semicolon behind it, so it is stored here.
        if (c == ')' && --depth < 0) {
            decls.push_back(cur);
            *end = i;
            return decls;
        }
        if (c == ';' && depth == 0) {
            decls.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    *end = text.size();
    return decls;
}

// A node of the EDIF tree: either an atom or a list. An empty list and an empty string both have
// no items and an empty atom.
struct Sexp {
    std::string atom;  // empty for a list
    bool string = false;
    std::vector<Sexp> items;
    // True for a list whose first item is the atom `keyword` in either case. An atom has no items
    // and so does not match, even when its text is the keyword.
    bool Is(const char* keyword) const {
        return !items.empty() && items[0].items.empty() && Lower(items[0].atom) == Lower(keyword);
    }
};

// `stack` holds the lists still open, innermost last. Its bottom entry is a root without a keyword
// that gathers the top-level expressions and is returned. A list left open at the end of the text
// is not part of the result.
Sexp ParseSexp(const std::string& text) {
    std::vector<Sexp> stack(1);
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '(') {
            stack.emplace_back();
            ++i;
        } else if (c == ')') {
            // A closing parenthesis without an open list ends the parse; popping here would take
            // away the root.
            if (stack.size() < 2) break;
            Sexp done = std::move(stack.back());
            stack.pop_back();
            stack.back().items.push_back(std::move(done));
            ++i;
        } else if (c == '"') {
            // A string runs to the next quote with no escapes, so parentheses and blanks in it are
            // plain text. An unclosed string takes the rest of the input.
            size_t j = text.find('"', i + 1);
            if (j == std::string::npos) j = text.size();
            Sexp s;
            s.atom = text.substr(i + 1, j - i - 1);
            s.string = true;
            stack.back().items.push_back(s);
            i = j + 1;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            size_t j = i;
            while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != '(' &&
                   text[j] != ')')
                ++j;
            Sexp s;
            s.atom = text.substr(i, j - i);
            // EDIF puts & before an identifier that does not begin with a letter; without it &1
            // becomes 1, which is the name to compare.
            if (!s.atom.empty() && s.atom[0] == '&') s.atom.erase(0, 1);
            stack.back().items.push_back(s);
            i = j;
        }
    }
    return stack.front();
}

// Walks depth first in text order and also searches inside a match. The pointers lead into the
// tree of `s`, which must outlive `out` and stay unchanged.
void FindAll(const Sexp& s, const char* keyword, std::vector<const Sexp*>& out) {
    if (s.Is(keyword)) out.push_back(&s);
    for (const Sexp& i : s.items) FindAll(i, keyword, out);
}

// The identifier and the display name of a nameDef.
std::pair<std::string, std::string> NameOf(const Sexp& def) {
    if (def.items.empty()) return {def.atom, def.atom};
    // (rename a_b "a.b") gives a_b and a.b. The text may also be wrapped in a list, whose second
    // item is then taken; a list too short for that falls back to the identifier.
    if (def.Is("rename") && def.items.size() >= 3) {
        std::string id = NameOf(def.items[1]).first;
        const Sexp& text = def.items[2];
        return {id, text.items.empty() ? text.atom : text.items.size() > 1 ? text.items[1].atom : id};
    }
    if (def.Is("name") && def.items.size() >= 2) return NameOf(def.items[1]);
    return {"", ""};
}

// Takes one number from the generator for one bit. The sequence of std::mt19937 is fixed by the
// standard, so a seed gives the same vectors on every platform.
char Bit(std::mt19937& rng) { return (rng() & 1) ? '1' : '0'; }

std::string VhdlValue(const std::string& bits, int width) { return width == 0 ? "'" + bits + "'" : "\"" + bits + "\""; }

// A scalar has width 0 in SimPort but is one bit in Verilog: width 0 gives 1'b1, width 4 gives
// 4'b0101.
std::string VerilogValue(const std::string& bits, int width) {
    return fmt::format("{}'b{}", width == 0 ? 1 : width, bits);
}

// An inout counts as driven: the bench puts values on it as well as printing it.
bool Driven(char dir) { return dir == 'i' || dir == 'b'; }

}  // namespace

std::vector<SimPort> EntityPorts(const std::string& vhdl, const std::string& top) {
    std::vector<SimPort> ports;
    // Searching is done in the lower-case copy and cutting in the original, so the port names keep
    // their spelling.
    const std::string lower = Lower(vhdl);
    size_t at = lower.find("entity " + Lower(top) + " is");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no entity " << top;
        return ports;
    }
    size_t clause = lower.find("port (", at);
    size_t end = lower.find("end", at);
    // A port clause behind the first "end" belongs to a later unit, such as a component, and not
    // to this entity.
    if (clause == std::string::npos || clause > end) return ports;  // no ports
    size_t close = 0;
    for (const std::string& d : Declarations(vhdl, clause + 6, &close)) {
        // An extended identifier may hold a colon itself, so the search starts at its closing
        // backslash.
        size_t colon = d.find(':', d.rfind('\\') == std::string::npos ? 0 : d.rfind('\\'));
        SimPort p;
        p.vhdl = Trim(d.substr(0, colon));
        p.verilog = VerilogName(p.vhdl);
        std::string rest = Lower(Trim(d.substr(colon + 1)));
        // "inout" must be tested before "in", which is its prefix. A mode that matches neither
        // counts as an output.
        p.dir = rest.rfind("inout", 0) == 0 ? 'b' : rest.rfind("in", 0) == 0 ? 'i' : 'o';
        size_t open = rest.find('(');
        if (open != std::string::npos) {
            int l = 0, r = 0;
            char dir[8] = "";
            // "(7 downto 0)" and "(0 to 7)" both give width 8. "(0 downto 0)" gives 1, which stays
            // distinct from the 0 of a scalar. %7s leaves room for the terminator in `dir`.
            if (std::sscanf(rest.c_str() + open + 1, "%d %7s %d", &l, dir, &r) != 3) ADD_FAILURE() << "range of " << d;
            p.width = std::abs(l - r) + 1;
        }
        ports.push_back(p);
    }
    return ports;
}

// Leaves `vhdl` empty, since the netlist knows no VHDL spelling; a comparison with EntityPorts
// must clear that field there too.
std::vector<SimPort> EdifPorts(const std::string& edif) {
    Sexp root = ParseSexp(edif);
    std::vector<const Sexp*> designs, cells;
    FindAll(root, "design", designs);
    FindAll(root, "cell", cells);
    std::string top;
    // The top cell is the one that the design's cellRef points to. With several designs the last
    // one holding a cellRef decides.
    for (const Sexp* d : designs) {
        std::vector<const Sexp*> refs;
        FindAll(*d, "cellRef", refs);
        if (!refs.empty() && refs[0]->items.size() > 1) top = NameOf(refs[0]->items[1]).first;
    }
    std::vector<SimPort> ports;
    for (const Sexp* c : cells) {
        // Cells are matched by identifier, which is what a cellRef holds, while ports below take
        // the display name. The first matching cell ends the search.
        if (c->items.size() < 2 || Lower(NameOf(c->items[1]).first) != Lower(top)) continue;
        std::vector<const Sexp*> defs;
        FindAll(*c, "port", defs);
        for (const Sexp* d : defs) {
            if (d->items.size() < 2) continue;
            SimPort p;
            const Sexp& def = d->items[1];
            // (array (rename a "a") 8) is a bus of width 8. Any other nameDef is a scalar and
            // keeps width 0.
            if (def.Is("array") && def.items.size() >= 3) {
                p.verilog = Unmarked(NameOf(def.items[1]).second);
                p.width = std::atoi(def.items[2].atom.c_str());
            } else {
                p.verilog = Unmarked(NameOf(def).second);
            }
            std::vector<const Sexp*> dirs;
            FindAll(*d, "direction", dirs);
            // A port without a direction is taken as an inout.
            std::string dir = dirs.empty() || dirs[0]->items.size() < 2 ? "inout" : Lower(dirs[0]->items[1].atom);
            p.dir = dir == "input" ? 'i' : dir == "output" ? 'o' : 'b';
            ports.push_back(p);
        }
        break;
    }
    return ports;
}

std::string RunVerilog(const fs::path& dir, const std::vector<std::string>& files) {
    std::vector<std::string> cmd{"iverilog", "-o", (dir / "verilog.sim").string()};
    cmd.insert(cmd.end(), files.begin(), files.end());
    auto c = testsupport::Run(cmd, dir);
    // ASSERT macros need a void function, so the failure is recorded and an empty string tells the
    // caller to stop.
    EXPECT_EQ(c.exitCode, 0) << "iverilog:\n" << c.err << c.out;
    if (c.exitCode != 0) return {};
    // -n makes $stop end the simulation instead of waiting at a prompt.
    auto r = testsupport::Run({"vvp", "-n", (dir / "verilog.sim").string()}, dir);
    EXPECT_EQ(r.exitCode, 0) << "vvp:\n" << r.err;
    return r.out;
}

void ExpectSimulatesLike(const fs::path& dir, const std::vector<std::string>& vhdlFiles,
                         const std::vector<std::string>& verilogFiles, const std::string& top,
                         const std::vector<SimPort>& ports, const Stimulus& st) {
    // Both benches are built side by side as text. `ch` folds std_logic to the letters that %b
    // prints, so weak levels equal strong ones; U keeps a letter of its own because the comparison
    // treats it apart from x.
    std::string vh =
        "library ieee;\nuse ieee.std_logic_1164.all;\nuse std.textio.all;\nentity tb is end;\n"
        "architecture sim of tb is\n"
        "  function ch(v : std_logic) return character is\n  begin\n    case v is\n"
        "      when '0' | 'L' => return '0';\n      when '1' | 'H' => return '1';\n"
        "      when 'Z' => return 'z';\n      when 'U' => return 'u';\n      when others => return 'x';\n"
        "    end case;\n  end function;\n";
    std::string vl = "module tb;\n";
    std::string vmap, lmap, vprint, lprint, lfmt;
    for (size_t i = 0; i < ports.size(); ++i) {
        const SimPort& p = ports[i];
        // Signals are named by port index: a port name may be a reserved word or an extended
        // identifier, and both benches can then use one name.
        std::string s = fmt::format("s{}", i);
        vh += p.width ? fmt::format("  signal {} : std_logic_vector({} downto 0);\n", s, p.width - 1)
                      : fmt::format("  signal {} : std_logic;\n", s);
        std::string range = p.width ? fmt::format("[{}:0] ", p.width - 1) : "";
        if (p.dir == 'i') vl += fmt::format("  reg {}{};\n", range, s);
        if (p.dir == 'o') vl += fmt::format("  wire {}{};\n", range, s);
        // An inout must connect to a net, which an initial block cannot assign. The reg behind it
        // holds the bench's value, and z there leaves the net to the design.
        if (p.dir == 'b') vl += fmt::format("  wire {0}{1};\n  reg {0}d{1};\n  assign {1} = d{1};\n", range, s);
        vmap += fmt::format("{}{} => {}", i ? ", " : "", p.vhdl, s);
        // An escaped Verilog identifier ends at white space, so the blank before the parenthesis
        // is needed.
        lmap += fmt::format("{}.\\{} ({})", i ? ", " : "", p.verilog, s);
        if (p.dir == 'i') continue;
        // The signal's range is descending, so the loop writes the highest bit first, as %b does.
        vprint += p.width ? fmt::format("    for i in {0}'range loop write(l, ch({0}(i))); end loop;\n", s)
                          : fmt::format("    write(l, ch({}));\n", s);
        vprint += "    write(l, ' ');\n";
        lfmt += "%b ";
        lprint += ", " + s;
    }
    vprint += "    writeline(output, l);\n";
    vh +=
        "begin\n  dut : entity work." + top + " port map (" + vmap + ");\n  process\n    variable l : line;\n  begin\n";
    vl += "  " + top + " dut(" + lmap + ");\n  initial begin\n";
    // Both simulations get the same values: first the initial ones, then
    // per vector the data inputs, then the clocks, then the outputs are
    // printed.
    auto assign = [&](const SimPort& p, const std::string& bits, size_t i) {
        // VHDL's literal is a capital Z, Verilog takes the small one. One z releases the whole
        // port in VHDL, so `bits` must be z throughout or not at all.
        bool z = bits.find('z') != std::string::npos;
        vh += fmt::format("    s{} <= {};\n", i, VhdlValue(z ? std::string(bits.size(), 'Z') : bits, p.width));
        vl += fmt::format("    {}s{} = {};\n", p.dir == 'b' ? "d" : "", i, VerilogValue(bits, p.width));
    };
    for (size_t i = 0; i < ports.size(); ++i) {
        const SimPort& p = ports[i];
        if (!Driven(p.dir)) continue;
        auto it = st.initial.find(p.verilog);
        // An inout starts released, whatever `initial` says about it.
        char v = p.dir == 'b' ? 'z' : it != st.initial.end() ? it->second : '0';
        assign(p, std::string(std::max(p.width, 1), v), i);
    }
    vh += "    wait for 1 ns;\n";
    vl += "    #1;\n";
    // The values are drawn here, once, and written into both benches as literals, so they do not
    // depend on either simulator's random functions.
    std::mt19937 rng(st.seed);
    for (int n = 0; n < st.vectors; ++n) {
        for (int phase = 0; phase < 2; ++phase) {
            for (size_t i = 0; i < ports.size(); ++i) {
                const SimPort& p = ports[i];
                // Skips a port whose kind does not fit the phase: phase 0 sets the data inputs and
                // phase 1 the clocks. The wait after each phase lets data settle before an edge
                // arrives.
                if (!Driven(p.dir) || (st.clocks.count(p.verilog) != 0) != (phase == 1)) continue;
                std::string bits;
                // An inout draws one extra bit to decide whether this vector releases it, so about
                // half of the vectors let the design drive it.
                bool z = p.dir == 'b' && (rng() & 1);
                for (int b = 0; b < std::max(p.width, 1); ++b) bits += z ? 'z' : Bit(rng);
                assign(p, bits, i);
            }
            vh += "    wait for 1 ns;\n";
            vl += "    #1;\n";
        }
        vh += vprint;
        vl += fmt::format("    $display(\"{}\"{});\n", lfmt, lprint);
    }
    // The final wait suspends the process for good; with no events left the simulation ends.
    vh += "    wait;\n  end process;\nend;\n";
    vl += "  end\nendmodule\n";
    WriteFile(dir / "tb.vhd", vh);
    WriteFile(dir / "tb.v", vl);

    std::vector<std::string> files = vhdlFiles;
    // The bench instantiates entity work.top, so it must be analysed after the files that declare
    // it.
    files.push_back("tb.vhd");
    auto g = testsupport::RunGhdl(dir, files, "tb", {"--std=93c"});
    ASSERT_TRUE(g.ok) << "ghdl " << g.step << ":\n" << g.log;
    std::vector<std::string> vfiles{"tb.v"};
    vfiles.insert(vfiles.end(), verilogFiles.begin(), verilogFiles.end());
    std::string ref = RunVerilog(dir, vfiles);
    if (ref.empty()) return;
    // Line by line, output by output.
    std::vector<std::string> outs;
    for (const SimPort& p : ports)
        if (p.dir != 'i') outs.push_back(p.verilog);
    // Offsets of the current line in the Verilog and the VHDL output; they advance separately.
    size_t a = 0, b = 0;
    for (int n = 0; n < st.vectors; ++n) {
        size_t ea = ref.find('\n', a), eb = g.out.find('\n', b);
        ASSERT_TRUE(ea != std::string::npos && eb != std::string::npos) << "output ends before vector " << n;
        std::string want = ref.substr(a, ea - a), got = g.out.substr(b, eb - b);
        a = ea + 1;
        b = eb + 1;
        std::istringstream ws(want), gs(got);
        std::string w, v;
        for (const std::string& name : outs) {
            ws >> w;
            gs >> v;
            bool same = w.size() == v.size();
            // Compares bit by bit: Verilog 1x accepts 10 or 11, and z accepts z or u, but 0
            // against x fails.
            for (size_t k = 0; same && k < w.size(); ++k)
                same = w[k] == 'x' || w[k] == v[k] || (w[k] == 'z' && v[k] == 'u');
            if (!same) {
                ADD_FAILURE() << "vector " << n << ": output " << name << " is " << v << " in VHDL, " << w
                              << " in Verilog\nin " << dir;
                // Stops at the first difference, since a wrong state would tend to repeat it in
                // the vectors that follow.
                return;
            }
        }
    }
}

namespace {

// Converts the netlist in `d` with -v (NAME.vhd) and with -e, read back into
// elb.vhd.
void ConvertBothWays(const NetlistCase& c, const testsupport::ScratchDir& d) {
    // The converter works on copies, so the results and logs read below lie in the scratch
    // directory and not beside the test data.
    fs::copy_file(c.edif, d / c.edif.filename());
    fs::copy_file(c.mapping, d / c.mapping.filename());
    const std::string edif = (d / c.edif.filename()).string();
    const std::string map = (d / c.mapping.filename()).string();
    const std::string stem = c.edif.stem().string();
    ASSERT_EQ(Convert({"-v", edif, map}), 0) << ReadFile(d / (stem + ".log"));
    // Both runs leave a log called after the netlist; a directory of its own keeps the second from
    // replacing the first.
    fs::create_directory(d / "elb");
    ASSERT_EQ(Convert({"-e", edif, map, (d / "elb/").string()}), 0) << ReadFile(d / "elb" / (stem + ".log"));
    auto py = testsupport::Run({"python3", testsupport::SourcePath("netxlate/tests/elb2vhdl.py").string(),
                                (d / "elb" / (stem + ".mod")).string(), (d / "elb.vhd").string(), "--use", c.package});
    ASSERT_EQ(py.exitCode, 0) << py.err;
}

}  // namespace

void ExpectAnalysesInBothModes(const NetlistCase& c) {
    SCOPED_TRACE(c.edif.filename().string());
    testsupport::ScratchDir d;
    ConvertBothWays(c, d);
    // A failed ASSERT leaves only the helper, so the caller must ask. The answer covers the whole
    // running test, including fatal failures before this case.
    if (::testing::Test::HasFatalFailure()) return;
    const std::string stem = c.edif.stem().string();
    for (const std::string& file : {stem + ".vhd", std::string("elb.vhd")}) {
        // ghdl keeps its work library in the current directory. Both results declare the same
        // entities, so each gets its own directory.
        fs::path sub = d / (file + ".work");
        fs::create_directory(sub);
        std::vector<std::string> files;
        // The cells come first because the converted file uses the package that declares them.
        for (const fs::path& f : c.cells) files.push_back(f.string());
        files.push_back((d / file).string());
        for (const std::string& f : files) {
            auto r = testsupport::Run({"ghdl", "-a", "--std=93c", f}, sub);
            EXPECT_EQ(r.exitCode, 0) << "ghdl -a " << f << ":\n" << r.err << r.out;
        }
    }
}

void ExpectEquivalentInBothModes(const NetlistCase& c) {
    SCOPED_TRACE(c.edif.filename().string());
    testsupport::ScratchDir d;
    ConvertBothWays(c, d);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string stem = c.edif.stem().string();

    // Every port of the netlist's interface, in both modes alike.
    std::vector<SimPort> vports = EntityPorts(ReadFile(d / (stem + ".vhd")), c.top);
    std::vector<SimPort> eports = EntityPorts(ReadFile(d / "elb.vhd"), c.top);
    // Works on a copy: the VHDL names are cleared because EDIF has none, and sorting removes
    // differences in order. `vports` itself keeps its names for the port maps below.
    auto byName = [](std::vector<SimPort> v) {
        for (SimPort& p : v) p.vhdl.clear();
        std::sort(v.begin(), v.end(), [](const SimPort& x, const SimPort& y) { return x.verilog < y.verilog; });
        return v;
    };
    // This comparison includes order and VHDL spelling, because `vports` later describes the
    // interface for the simulation of both modes.
    EXPECT_TRUE(vports == eports) << "the -v and -e interfaces differ";
    std::vector<SimPort> netlist = byName(EdifPorts(ReadFile(c.edif)));
    std::vector<SimPort> written = byName(vports);
    EXPECT_EQ(written.size(), netlist.size()) << "ports lost or added";
    for (size_t i = 0; i < std::min(written.size(), netlist.size()); ++i)
        EXPECT_TRUE(written[i] == netlist[i])
            << "port " << netlist[i].verilog << " is written as " << written[i].verilog;

    std::vector<std::string> verilog;
    for (const fs::path& v : c.verilog) verilog.push_back(v.string());
    for (const char* mode : {"v", "e"}) {
        SCOPED_TRACE(std::string("-") + mode);
        // ExpectSimulatesLike writes fixed names such as tb.vhd and verilog.sim, so each mode
        // needs a directory of its own.
        fs::path sim = d / ("sim_" + std::string(mode));
        fs::create_directory(sim);
        std::vector<std::string> files;
        for (const fs::path& f : c.cells) files.push_back(f.string());
        files.push_back(mode[0] == 'v' ? (d / (stem + ".vhd")).string() : (d / "elb.vhd").string());
        ExpectSimulatesLike(sim, files, verilog, c.top, vports, c.stimulus);
    }
}

}  // namespace nxtest
