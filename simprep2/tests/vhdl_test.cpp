// VHDL constructs that netlists never hold, elaborated from hand-written ELB
// units (tests/data/vhdl: the unit texts and the assembly of their code)
// and run through the kernel library as a simulator runs them: a signal
// alias and the implicit signals 'STABLE, 'QUIET, 'TRANSACTION and
// 'DELAYED (imptop), conversion functions on both sides of a port map
// (convtop), text files opened by their declarations and used through
// TEXTIO (ftop).  The list file of each run must agree with ghdl's VCD of the
// same design written in VHDL (the .vhd beside the units) at every sampled
// time; the samples lie half-way between nanoseconds, where every delta of
// a time has settled in both simulators.  Then the refusals and faults of
// the same constructs, each with its message.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <opcoder/opcoder.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eventpipe/discard.h"
#include "eventpipe/eventpipe.h"
#include "fixture.h"
#include "kernel/builtins/vhdlfiles.h"
#include "kernel/control/library.h"
#include "kernel/control/listform.h"
#include "kernel/control/simulator.h"
#include "kernel/words.h"
#include "simprep2/records.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = testsupport::SourcePath("simprep2/tests/data/vhdl");

// A unit of the library `work` in `lib`: its ELB text and, when it has
// code, the binary code opcoder makes of its assembly.
void AddUnit(e2test::LibraryBuilder& lib, const std::string& name, const std::string& text,
             const std::string& assembly) {
    if (!assembly.empty()) {
        opcoder::Assembly a = opcoder::Assemble(assembly);
        ASSERT_TRUE(a.errors.empty()) << name << " line " << a.errors.front().line << ": "
                                      << a.errors.front().Message();
        testsupport::WriteFile(lib.folder() / (name + ".bin"),
                               std::string(reinterpret_cast<const char*>(a.image.data()), a.image.size()));
    }
    lib.Unit(name, text);
}

void AddDataUnit(e2test::LibraryBuilder& lib, const std::string& name) {
    const fs::path asmFile = kData / (name + ".asm");
    AddUnit(lib, name, testsupport::ReadFile(kData / (name + ".elb")),
            fs::exists(asmFile) ? testsupport::ReadFile(asmFile) : "");
}

struct Outcome {
    bool ready = false;
    std::string list;                  // the list file
    std::vector<std::string> journal;  // the log's texts
};

// Elaborates library `work` of `lib` rooted at `top`, as simrun does, and
// writes a list-file row at each of `times` (ps); with `restartFirst` the
// design first runs to the last of them and restarts.
Outcome Simulate(const fs::path& lib, const std::string& top, const std::vector<int64_t>& times, const fs::path& out,
                 bool restartFirst = false) {
    Outcome r;
    journal::CaptureSink log;
    journal::ScopedSink scoped(&log);
    kpc::LibraryElaboration design;
    std::string error;
    if (!design.Load({{"work", lib.string()}}, "work", top, error)) {
        r.journal.push_back(error);
        return r;
    }
    kpc::SetElaboration(&design);
    eventpipe::DiscardStream sink;
    {
        BSimul sim(top.c_str(), "", "work", top.c_str(), "", "", 0, 0, 0x100, "", &sink, BSimul::kNoThreadPriority, "",
                   nullptr, 0, 1000);
        r.ready = BSimul::GetStatus() & simstatus::Ready;
        if (r.ready && restartFirst && !times.empty())
            r.ready = sim.RunToTime(times.back()) && sim.Restart() && (BSimul::GetStatus() & simstatus::Ready);
        if (r.ready) {
            ListformOutput list;
            if (list.OpenFile((out / (top + ".lst")).c_str())) {
                list.InitTable();
                for (int64_t t : times) {
                    if (!sim.RunToTime(t)) break;
                    int delta = 0;
                    BSimul::GetCurrentSimTime(delta);
                    list.StoreValues(t, delta);
                    list.Put();
                }
                if (list.Close()) r.list = testsupport::ReadFile(out / (top + ".lst"));
            }
        }
    }
    kpc::SetElaboration(nullptr);
    // The file objects live in the run-time heap, which LeakSanitizer does
    // not scan: their names would show as leaks.
    builtins::files::ResetFiles();
    r.journal = log.Texts();
    return r;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// A list file as columns: name -> the value of each row, and the rows' times.
struct ListColumns {
    std::vector<int64_t> times;
    std::map<std::string, std::vector<std::string>> values;
};

ListColumns ReadList(const std::string& text) {
    ListColumns c;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> names;
    bool header = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream w(line);
        std::vector<std::string> words;
        for (std::string x; w >> x;) words.push_back(x);
        if (words.size() < 2) continue;
        if (header) {
            names.assign(words.begin() + 2, words.end());
            header = false;
            continue;
        }
        c.times.push_back(std::stoll(words[0]));
        for (size_t k = 0; k < names.size() && k + 2 < words.size(); ++k) c.values[names[k]].push_back(words[k + 2]);
    }
    return c;
}

// ghdl's VCD: every signal's changes by its path (scopes joined by '/',
// the top entity first) and time in ps; one-bit values as "0"/"1",
// integers as decimal numbers (32 bits, signed), other vectors as their
// bits.
std::map<std::string, std::map<int64_t, std::string>> ReadVcd(const std::string& text) {
    std::map<std::string, std::string> names;
    std::set<std::string> numbers;  // integers; other vectors keep their bits
    std::map<std::string, std::map<int64_t, std::string>> out;
    std::vector<std::string> scopes;
    std::istringstream in(text);
    std::string line;
    int64_t now = 0;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string first;
        w >> first;
        if (first == "$scope") {
            std::string kind, name;
            w >> kind >> name;
            scopes.push_back(name);
        } else if (first == "$upscope") {
            if (!scopes.empty()) scopes.pop_back();
        } else if (first == "$var") {
            std::string kind, width, id, name;
            w >> kind >> width >> id >> name;
            std::string path;
            for (const std::string& s : scopes) path += s + "/";
            names[id] = path + name.substr(0, name.find('['));
            if (kind == "integer") numbers.insert(id);
        } else if (!first.empty() && first[0] == '#') {
            now = std::stoll(first.substr(1)) / 1000;
        } else if (!first.empty() && first[0] == 'b') {
            std::string id;
            w >> id;
            if (!names.count(id)) continue;
            out[names[id]][now] =
                numbers.count(id) ? std::to_string(int32_t(uint32_t(std::stoull(first.substr(1), nullptr, 2))))
                                  : first.substr(1);
        } else if (!first.empty() && (first[0] == '0' || first[0] == '1') && names.count(first.substr(1))) {
            out[names[first.substr(1)]][now] = first.substr(0, 1);
        }
    }
    return out;
}

std::string At(const std::map<int64_t, std::string>& changes, int64_t t) {
    auto it = changes.upper_bound(t);
    return it == changes.begin() ? std::string("?") : std::prev(it)->second;
}

// The list's text of a value in ghdl's VCD form.
std::string AsVcd(const std::string& v) {
    if (v == "TRUE") return "1";
    if (v == "FALSE") return "0";
    if (v.size() == 3 && v.front() == '\'') return v.substr(1, 1);
    return v;
}

std::vector<int64_t> HalfNanoseconds(int n) {
    std::vector<int64_t> t;
    for (int k = 0; k < n; ++k) t.push_back(500 + 1000 * int64_t(k));
    return t;
}

// The working folder for one scope: files a design names relatively are
// found there, as ghdl finds them in the folder it runs in.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& p) : before_(fs::current_path()) { fs::current_path(p); }
    ~WorkingFolder() { fs::current_path(before_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path before_;
};

// Files of a comparison: `inputs` (name, text) are written into the scratch
// folder both simulators run in; each of `outputs` written by our run is
// kept as `<name>.ours` before ghdl writes its own.
struct DesignFiles {
    std::map<std::string, std::string> inputs;
    std::vector<std::string> outputs;
};

// Runs a design of data/vhdl both ways and compares the columns: `compare`
// maps a list column to the VCD signal it must equal.  Answers the
// scratch folder's path (kept while `dir` lives) through `dir`.
void CompareWithGhdl(const std::vector<std::string>& units, const std::string& top, const std::string& vhd,
                     const std::map<std::string, std::string>& compare, const std::vector<std::string>& toggles = {},
                     const DesignFiles& files = {}, testsupport::ScratchDir* keep = nullptr) {
    testsupport::ScratchDir own;
    testsupport::ScratchDir& dir = keep ? *keep : own;
    e2test::LibraryBuilder lib(dir / "work", "work");
    for (const std::string& u : units) AddDataUnit(lib, u);
    lib.Finish();
    for (const auto& [name, text] : files.inputs) testsupport::WriteFile(dir / name, text);
    const std::vector<int64_t> times = HalfNanoseconds(40);
    Outcome run;
    {
        WorkingFolder here(dir.path());
        run = Simulate(lib.folder(), top, times, dir.path());
    }
    ASSERT_TRUE(run.ready) << Joined(run.journal);
    ListColumns list = ReadList(run.list);
    ASSERT_EQ(list.times.size(), times.size()) << run.list;
    for (const std::string& name : files.outputs) {
        ASSERT_TRUE(fs::exists(dir / name)) << name << " was not written";
        fs::rename(dir / name, dir / (name + ".ours"));
    }

    auto ghdl = testsupport::RunGhdl(dir.path(), {(kData / vhd).string()}, top, {},
                                     {"--stop-time=40ns", "--vcd=" + top + ".vcd"});
    ASSERT_TRUE(ghdl.ok) << ghdl.step << "\n" << ghdl.log;
    auto vcd = ReadVcd(testsupport::ReadFile(dir / (top + ".vcd")));
    for (const auto& [column, signal] : compare) {
        ASSERT_TRUE(list.values.count(column)) << column << " is no column of\n" << run.list;
        ASSERT_TRUE(vcd.count(signal)) << signal << " is not in ghdl's VCD";
        const bool toggle = std::find(toggles.begin(), toggles.end(), column) != toggles.end();
        const std::vector<std::string>& ours = list.values[column];
        for (size_t r = 0; r < times.size(); ++r) {
            std::string mine = AsVcd(ours[r]), theirs = At(vcd[signal], times[r]);
            if (toggle) {
                // Only when it toggles is defined: compare against the first row.
                mine = mine == AsVcd(ours[0]) ? "same" : "toggled";
                theirs = theirs == At(vcd[signal], times[0]) ? "same" : "toggled";
            }
            EXPECT_EQ(mine, theirs) << column << " at " << times[r] << " ps";
        }
    }
}

// clk toggles every 5 ns, d takes a transaction on every edge of clk (an
// event only at the first) from ka, an alias of an element of a constant;
// ca is an alias of clk; v takes clk and its inverse, so that 'STABLE and
// 'DELAYED of a composite prefix and 'QUIET of an element are checked too.
// The LRM leaves the initial value of 'TRANSACTION open (ghdl starts it at
// '1', this kernel at '0'), so tr is compared by when it toggles.
TEST(VhdlAgainstGhdl, SignalAliasAndImplicitSignals) {
    HDL_REQUIRE_TOOL("ghdl");
    CompareWithGhdl({"imptop"}, "imptop", "imptop.vhd",
                    {{"imptop/clk", "imptop/clk"},
                     {"imptop/d", "imptop/d"},
                     {"imptop/ca", "imptop/clk"},
                     {"imptop/st", "imptop/st"},
                     {"imptop/st0", "imptop/st0"},
                     {"imptop/qu", "imptop/qu"},
                     {"imptop/tr", "imptop/tr"},
                     {"imptop/dl", "imptop/dl"},
                     {"imptop/dl0", "imptop/dl0"},
                     {"imptop/v", "imptop/v"},
                     {"imptop/vs", "imptop/vs"},
                     {"imptop/vd", "imptop/vd"},
                     {"imptop/v1q", "imptop/v1q"}},
                    {"imptop/tr"});
}

// a => f_in(clk) converts the actual for the input port, f_out(y) => n the
// output port's value for its actual; pass copies a to y.
TEST(VhdlAgainstGhdl, ConversionFunctionsOnBothSidesOfAPortMap) {
    HDL_REQUIRE_TOOL("ghdl");
    CompareWithGhdl({"pass", "convtop"}, "convtop", "convtop.vhd",
                    {{"convtop/clk", "convtop/clk"},
                     {"convtop/n", "convtop/n"},
                     {"convtop/u/a", "convtop/u/a"},
                     {"convtop/u/y", "convtop/u/y"}});
}

// g(3) => '0', g(4) => '1' make the open generic bit_vector(3 to 4); the
// unit drives its port with g's second element.
TEST(VhdlAgainstGhdl, OpenGenericAssociatedElementByElement) {
    HDL_REQUIRE_TOOL("ghdl");
    CompareWithGhdl({"gsel", "gentop"}, "gentop", "gentop.vhd",
                    {{"gentop/s", "gentop/s"}, {"gentop/u/o", "gentop/u/o"}});
}

// src and dst are opened by their declarations, at elaboration; rd reads a
// line of src at every edge of clk and drives n with its integer, wr writes
// every value of n as a line of dst (TEXTIO through the kernel's built-ins).
// ghdl runs to 40 ns, where rd reads once more than we do at 39.5 ns: our
// dst is the first lines of ghdl's.
TEST(VhdlAgainstGhdl, FileObjectsOpenedByTheirDeclarations) {
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    DesignFiles files{{{"ftop_in.txt", "7\n3\n12\n-5\n100\n42\n8\n9\n11\n13\n14\n15\n"}}, {"ftop_out.txt"}};
    CompareWithGhdl({"ftop"}, "ftop", "ftop.vhd", {{"ftop/clk", "ftop/clk"}, {"ftop/n", "ftop/n"}}, {}, files, &dir);
    if (HasFatalFailure()) return;
    // WRITELINE ends a line with CR LF, ghdl with LF.
    auto lines = [](const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) v.push_back(l.empty() || l.back() != '\r' ? l : l.substr(0, l.size() - 1));
        return v;
    };
    const std::vector<std::string> ours = lines(testsupport::ReadFile(dir / "ftop_out.txt.ours"));
    std::vector<std::string> theirs = lines(testsupport::ReadFile(dir / "ftop_out.txt"));
    EXPECT_EQ(ours, (std::vector<std::string>{"0", "7", "3", "12", "-5", "100", "42", "8", "9"}));
    ASSERT_GE(theirs.size(), ours.size());
    theirs.resize(ours.size());
    EXPECT_EQ(ours, theirs);
}

// A restart closes every file; the ones their declarations opened are
// opened again, so the second run reads and writes as the first did.
TEST(FileObjects, ARestartOpensDeclaredFilesAgain) {
    testsupport::ScratchDir dir;
    e2test::LibraryBuilder lib(dir / "work", "work");
    AddDataUnit(lib, "ftop");
    lib.Finish();
    testsupport::WriteFile(dir / "ftop_in.txt", "7\n3\n12\n-5\n100\n42\n8\n9\n11\n13\n14\n15\n");
    Outcome run;
    {
        WorkingFolder here(dir.path());
        run = Simulate(lib.folder(), "ftop", HalfNanoseconds(20), dir.path(), true);
    }
    ASSERT_TRUE(run.ready) << Joined(run.journal);
    ListColumns list = ReadList(run.list);
    ASSERT_EQ(list.values["ftop/n"].size(), 20u) << run.list;
    EXPECT_EQ(list.values["ftop/n"][0], "7");
    EXPECT_EQ(list.values["ftop/n"][19], "-5");
    EXPECT_EQ(testsupport::ReadFile(dir / "ftop_out.txt"), "0\r\n7\r\n3\r\n12\r\n-5\r\n");
}

// Component instances bound to entities: u1 and u2 by configuration
// specifications of cfgtop (andg and org, the component's generic flip
// passed on, u2's inputs crossed, u2 taking flip's default), u3 by the
// configuration declaration cfg (andg, a literal generic, crossed inputs),
// u4 by default (entity andg, the formals by name, the component's default
// '1' for inv).  Both simulators run the configuration cfg.
TEST(VhdlAgainstGhdl, ComponentsBoundByConfigurations) {
    HDL_REQUIRE_TOOL("ghdl");
    CompareWithGhdl({"andg", "org", "cfgtop", "cfg"}, "cfg", "cfgtop.vhd",
                    {{"cfgtop/clk", "cfgtop/clk"},
                     {"cfgtop/q", "cfgtop/q"},
                     {"cfgtop/y1", "cfgtop/y1"},
                     {"cfgtop/y2", "cfgtop/y2"},
                     {"cfgtop/y3", "cfgtop/y3"},
                     {"cfgtop/y4", "cfgtop/y4"},
                     {"cfgtop/u1/y", "cfgtop/u1/y"},
                     {"cfgtop/u2/z", "cfgtop/u2/z"},
                     {"cfgtop/u3/a", "cfgtop/u3/a"}});
}

// The same generic's subtype: as many elements as are named, from the
// lowest index named.
TEST(ElementAssociations, AnOpenGenericTakesItsRangeFromTheNamedElements) {
    testsupport::ScratchDir dir;
    e2test::LibraryBuilder lib(dir / "work", "work");
    AddDataUnit(lib, "gsel");
    AddDataUnit(lib, "gentop");
    e2test::Elaboration e;
    std::string error;
    ASSERT_TRUE(e.Load(lib.Finish(), "work", "gentop", &error)) << error;
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    ASSERT_EQ(e.Total(e2::tot::Variables), 1u);
    const auto* vars = kpe::Ptr<const e2::KP_ConstVar>(e.model()->w[e2::msw::Variables]);
    const auto* types = kpe::Ptr<const e2::S_Type>(e.model()->w[e2::msw::Types]);
    const e2::S_Type& t = types[vars[0].type];
    ASSERT_NE(t.rangeList, 0u);
    const auto* h = kpe::Ptr<const e2::ListHeader>(t.rangeList);
    ASSERT_EQ(h->count, 1u);
    const auto* r = kpe::Ptr<const e2::RangeEntry>(h->entries);
    EXPECT_TRUE(r->Ascending());
    EXPECT_EQ(r->left, 3);
    EXPECT_EQ(r->right, 4);
    const auto* words = kpe::Ptr<const uint32_t>(e.model()->w[e2::msw::VarValues]);
    EXPECT_EQ(words[vars[0].value], 0u);
    EXPECT_EQ(words[vars[0].value + 1], 1u);
}

// The refusals and faults, one design each: a unit `sink` with one input
// port of the case's type, and a root `top` that associates it through a
// conversion function `f` (its code is the case's assembly; none: a
// built-in) and declares the case's further objects.  Every case must fail
// the initialisation with its message, except the last, whose two
// conversions must each give the formal its own result.
struct Refusal {
    const char* name;
    const char* portType;  // the declaration of type `pt` in sink
    const char* function;  // f's body (assembly), or "" for a built-in f
    const char* objects;   // more of top's declarations
    const char* message;   // expected in the journal; empty: elaborates
};

const Refusal kRefusals[] = {
    {"ValueOutOfIntegerRange", "(_type (_internal pt 0 2 (_integer (_to (i 0) (i 255)))))", "MOV EAX, 300\nRET", "",
     "Value 300 out of range (0 to 255)."},
    {"ValueOutOfRealRange", "(_type (_internal pt 0 2 (_real (_to (r 0.0) (r 255.0)))))",
     "MOV EAX, 0\nMOV EDX, 1081262080\nRET", "", "Value 300.000000 out of range (0.000000 to 255.000000)."},
    {"ValueOutOfTimeRange", "(_type (_internal pt 0 2 (_time (_to (i 0) (i 255000)) (ps 1) (ns 1000))))",
     "MOV EAX, 300000\nMOV EDX, 0\nRET", "", "Value 300000 out of range (0 to 255000)."},
    {"OpenFormalWithConversion", "(_type (_internal pt 0 2 (_array ~bit ((_to (i 0) <>)))))", "MOV EAX, 0\nRET", "",
     "Port \"a\" is not constrained."},
    {"BuiltinConversionFunction", "(_type (_internal pt 0 2 (_integer (_to (i 0) (i 255)))))", "", "",
     "NOT SUPPORTED: a built-in conversion function in the port map of"},
    // A result the exchange records cannot carry would have left an earlier
    // call's result in place of this one's.
    {"ResultOfAKindWithoutExchange", "(_type (_internal pt 0 2 (_access ~integer)))", "MOV EAX, 0\nRET", "",
     "NOT SUPPORTED: a conversion function of types of kinds 4 and 128"},
    {"AliasOfAnElementOutside", "(_type (_internal pt 0 2 (_integer (_to (i 0) (i 255)))))", "MOV EAX, 3\nRET",
     "(_signal (_internal al ~bit 0 6 (_alias (v(5)))))", "Index 5 is out of range (0 to 3) of \"al\"."},
    {"ImplicitSignalOfAnElementOutside", "(_type (_internal pt 0 2 (_integer (_to (i 0) (i 255)))))", "MOV EAX, 3\nRET",
     "(_signal (_internal sv ~boolean 0 7 (_implicit _stable (v(7)))))", "Index 7 is out of range (0 to 3) of \"v\"."},
    {"ImplicitSignalOfASliceOutside", "(_type (_internal pt 0 2 (_integer (_to (i 0) (i 255)))))", "MOV EAX, 3\nRET",
     "(_signal (_internal sv ~boolean 0 7 (_implicit _quiet (v(t_2_5)))))",
     "Range (2 to 5) exceeds range (0 to 3) of \"v\"."},
    {"FileThatCannotBeOpened", "(_type (_internal pt 0 2 (_integer (_to (i 0) (i 255)))))", "MOV EAX, 3\nRET",
     "(_type (_external ~string (std standard string)))\n(_type (_internal tx 0 6 (_file ~string)))\n"
     "(_file (_internal fx tx 0 7 (_open read_mode (_string \\\"no_such_file.txt\"\\))))",
     "Error in IO File operation with \"no_such_file.txt\" file - cannot open fx in read_mode"},
    {"EachConversionItsOwnResult", "(_type (_internal pt 0 2 (_integer (_to (i 0) (i 255)))))", "MOV EAX, 3\nRET", "",
     ""},
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, ReportTheirMessage) {
    const Refusal& c = GetParam();
    testsupport::ScratchDir dir;
    e2test::LibraryBuilder lib(dir / "work", "work");
    AddUnit(lib, "sink",
            fmt::format("(_unit VHDL 1.0 (sink 0 1 (rtl 0 1))\n(_source(\\sink.vhd\\))\n(_use (std(standard)))\n"
                        "(_object\n(_type (_external ~bit (std standard bit)))\n(_type (_external ~integer (std "
                        "standard integer)))\n{}\n(_port (_internal a pt 0 3 (_architecture (_in))))))\n",
                        c.portType),
            "");
    const bool builtin = !*c.function;
    const bool two = std::string(c.name) == "EachConversionItsOwnResult";
    // A second instance converts through g, which gives 9 where f gives 3.
    std::string text = fmt::format(
        "(_unit VHDL 1.0 (top 0 1 (rtl 0 1))\n(_source(\\top.vhd\\))\n(_use (std(standard)))\n(_object\n"
        "(_type (_external ~bit (std standard bit)))\n(_type (_external ~boolean (std standard boolean)))\n"
        "(_type (_internal v4 0 2 (_array ~bit ((_to (i 0) (i 3))))))\n"
        "(_subprogram (_internal f 0 3 {}))\n{}"
        "(_signal (_internal clk ~bit 0 4 (_architecture (_uni)) (_init '0')))\n"
        "(_signal (_internal v v4 0 5 (_architecture (_uni))))\n{}\n)\n"
        "(_instantiation u 0 9 (_entity work sink) (_port ((a) (clk) (_actual_conversion f))))\n{}{})\n",
        builtin ? "(_builtin 532)" : "(_body 0)", two ? "(_subprogram (_internal g 0 3 (_body 1)))\n" : "", c.objects,
        two ? "(_instantiation u2 0 10 (_entity work sink) (_port ((a) (clk) (_actual_conversion g))))\n" : "",
        builtin ? "" : fmt::format("(_model work top {} -1)\n", two ? 2 : 1));
    std::string code = builtin ? "" : fmt::format(";unit\n{}\n", c.function);
    if (two) code += ";unit\nMOV EAX, 9\nRET\n";
    AddUnit(lib, "top", text, code);
    lib.Finish();
    Outcome run = Simulate(lib.folder(), "top", {500}, dir.path());
    const std::string journal = Joined(run.journal);
    if (!*c.message) {
        ASSERT_TRUE(run.ready) << journal;
        ListColumns list = ReadList(run.list);
        ASSERT_EQ(list.values["top/u/a"].size(), 1u) << run.list;
        EXPECT_EQ(list.values["top/u/a"][0], "3");
        EXPECT_EQ(list.values["top/u2/a"][0], "9");
        return;
    }
    EXPECT_FALSE(run.ready);
    EXPECT_NE(journal.find(c.message), std::string::npos) << journal;
}

INSTANTIATE_TEST_SUITE_P(Elaboration, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

}  // namespace
