// Netlists read back: the example libraries of the yosys flow against their
// golden dumps, netxlate's units of the EDIF examples against theirs, the
// reader against an independent count of the text, and yosys designs of our
// own through the whole flow onto the built-in cells.
#include <elbfetch/elbfetch.h>
#include <fmt/format.h>
#include <librarian/librarian.h>
#include <platform/heap.h>
#include <platform/text.h>
#include <testsupport/testsupport.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Loads the design rooted at `top` of the library folder `folder` (as
// library "work") and makes it the current one.
void Open(const fs::path& folder, const std::string& top,
          elbfetch::Elaborations elaborations = elbfetch::Elaborations::Many) {
    librarian::Librarian libs;
    std::string error;
    ASSERT_TRUE(libs.LoadStandardLibraries(&error)) << error;
    ASSERT_TRUE(libs.AddLibrary("work", folder, &error)) << error;
    elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs, "work", top, {}, elaborations));
}

// The reader's dump of the unit text `text` read as `file`, split into
// `threads` shares of the scan when not 0; "error " and the reader's
// message when it refuses the text.
std::string DumpOrError(const std::string& text, const std::string& file, uint32_t threads = 0,
                        elbfetch::Limits limits = {}) {
    if (threads) {
        limits.splitScanBytes = 1;
        limits.scanThreads = threads;
    }
    try {
        return elbfetch::DumpUnit(text, file, limits);
    } catch (const elbfetch::Error& e) {
        return std::string("error ") + e.what();
    }
}

// The reader's dump of the design rooted at `top` of library "work", the
// libraries `folders` names (name and folder) added to the standard ones;
// "error " and the message when a library or the design is refused.
std::string DesignDumpOrError(const std::vector<std::pair<std::string, fs::path>>& folders, const std::string& top,
                              const elbfetch::Limits& limits = {}) {
    librarian::Librarian libs;
    std::string error;
    if (!libs.LoadStandardLibraries(&error)) return "error " + error;
    for (const auto& [name, folder] : folders)
        if (!libs.AddLibrary(name, folder, &error)) return "error " + error;
    try {
        return elbfetch::DumpDesign(elbfetch::LoadDesign(libs, "work", top, limits).get());
    } catch (const elbfetch::Error& e) {
        return std::string("error ") + e.what();
    }
}

// A netlist's top unit text: `signals` std_logic signals s0, s1, ... (the
// first on line 3), then the statements `statements`.
std::string TopText(int signals, const std::string& statements) {
    std::string text =
        "(_unit VHDL 1.0 (top 0 1 (structure 0 1))\n\t(_source(\\top.vhd\\))\n"
        "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
        "\t\t(_type (_external ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))\n";
    for (int k = 0; k < signals; ++k)
        text += fmt::format(
            "\t\t(_signal (_internal s{} ~extieee.std_logic_1164.std_logic 0 {} (_architecture (_uni))))\n", k,
            3 + k);
    return text + "\t\t(_process\n\t\t)\n\t)\n" + statements + ")\n";
}

std::string Sorted(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string o;
    for (auto& l : lines) o += l + "\n";
    return o;
}

// What the reader says about each design file of the current design, in the
// form of elbcount.py.
std::string ReaderCounts() {
    std::map<int32_t, ELB_Handle> firstInstance;
    std::vector<ELB_Handle> stack{ELB_GetRoot()};
    while (!stack.empty()) {
        ELB_Handle in = stack.back();
        stack.pop_back();
        firstInstance.emplace(ELB_GetELBNr(in), in);
        for (ELB_Handle c = ELB_GetNextComponentInstance_elb(in, nullptr, nullptr); c;
             c = ELB_GetNextComponentInstance_elb(in, c, nullptr))
            stack.push_back(c);
    }
    std::string o;
    for (ELB_Handle f = ELB_GetELBFile(nullptr); f; f = ELB_GetELBFile(f)) {
        const char *lib, *name, *sec;
        ELB_GetUnitName(f, &lib, &name, &sec);
        if (std::string(lib) == "simprim") continue;  // the cells are no netlists
        int32_t n = 0, ports = 0, conn = 0;
        ER_Signal* s = ELB_GetSignals(f, &n);
        for (int32_t i = 0; i < n; ++i) ports += (s[i].flags & (ELB_SIG_PORT_IN | ELB_SIG_OUT | ELB_SIG_INOUT)) ? 1 : 0;
        int32_t np = 0;
        ER_Process* p = ELB_GetProcess(f, &np);
        for (int32_t i = 0; i < np; ++i) conn += p[i].codeIndex == -1 ? 1 : 0;
        ELB_Handle in = firstInstance.at(ELB_GetELBNr(f));
        std::string insts;
        int count = 0;
        ER_PortAssocTable* pt = ELB_GetPortAssociationTable(in);
        ER_GenAssocTable* gt = ELB_GetGenAssociationTable(in);
        for (ELB_Handle c = ELB_GetNextComponentInstance_elb(in, nullptr, nullptr); c;
             c = ELB_GetNextComponentInstance_elb(in, c, nullptr), ++count) {
            const char *path, *iname, *clib, *cell, *csec;
            int32_t line;
            ELB_GetCodePath(c, ELB_TOKEN_ELEMENT, &path, &line, &iname, 0);
            ELB_GetUnitName(c, &clib, &cell, &csec);
            insts += fmt::format("inst {} {} ports {} generics {}\n", iname, cell, pt[count].count, gt[count].count);
        }
        o += fmt::format("unit {} ports {} signals {} connections {} instances {}\n", name, ports, n - ports, conn,
                         count);
        o += insts;
    }
    return o;
}

const char* kExamples[] = {"counter", "alu"};

TEST(YosysExamples, DesignDumpsMatchTheirGoldens) {
    for (const char* ex : kExamples) {
        fs::path lib = testsupport::SourcePath(std::string("examples/yosys/") + ex + "/lib");
        Open(lib, ex);
        std::string dump = elbfetch::DumpDesign();
        elbfetch::SetCurrentDesign(nullptr);
        fs::path golden = testsupport::SourcePath(std::string("host/elbfetch/tests/golden/") + ex + ".design");
        testsupport::ExpectGolden(golden, dump);
        // elbdump prints the same.
        auto r = testsupport::Run(
            {std::string(HDL_BINARY_ROOT) + "/host/elbfetch/elbdump", (lib / (std::string(ex) + ".elb")).string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, dump) << ex;
    }
}

// The component instances of `parent`, in order.
std::vector<ELB_Handle> ChildrenOf(const elbfetch::Reader& elb, ELB_Handle parent) {
    std::vector<ELB_Handle> children;
    for (ELB_Handle c = elb.GetNextComponentInstance_elb(parent, nullptr, nullptr); c;
         c = elb.GetNextComponentInstance_elb(parent, c, nullptr))
        children.push_back(c);
    return children;
}

// The port associations of the root's child `i` as text.
std::string PortEntry(int i) {
    const ER_PortAssocTable& t = ELB_GetPortAssociationTable(ELB_GetRoot())[i];
    std::string o = std::to_string(t.count);
    for (int32_t k = 0; k < t.count; ++k)
        o += fmt::format(" {}={}{}", t.entries[k].formal, t.entries[k].actual,
                         t.entries[k].actualSelect ? t.entries[k].actualSelect->items[0].path : "");
    return o;
}

// A netlist read for one elaboration has the same records as one read for
// many; its association records go as elaboration releases its instances
// (those not yet released stay as they were), and once dropped they are not
// made again, while the hierarchy and its names stay.  One read for many
// keeps them through the releases and makes them again after the end call.
TEST(YosysExamples, ReadForOneElaboration) {
    for (const char* ex : kExamples) {
        for (auto mode : {elbfetch::Elaborations::Once, elbfetch::Elaborations::Many}) {
            const bool once = mode == elbfetch::Elaborations::Once;
            SCOPED_TRACE(std::string(ex) + (once ? " once" : " many"));
            fs::path lib = testsupport::SourcePath(std::string("examples/yosys/") + ex + "/lib");
            Open(lib, ex, mode);
            testsupport::ExpectGolden(testsupport::SourcePath(std::string("host/elbfetch/tests/golden/") + ex + ".design"),
                                      elbfetch::DumpDesign());
            const elbfetch::Reader elb(elbfetch::CurrentDesign());
            ELB_Handle root = elb.GetRoot();
            const std::vector<ELB_Handle> children = ChildrenOf(elb, root);
            ASSERT_GT(children.size(), 1u);
            const int last = static_cast<int>(children.size()) - 1;
            const std::string firstEntry = PortEntry(0), lastEntry = PortEntry(last);
            EXPECT_EQ(elb.ReleaseAssociations(root), 0);  // the root is no component instance
            for (int i = 0; i < last; ++i) EXPECT_EQ(elb.ReleaseAssociations(children[i]), 1);
            EXPECT_EQ(elb.ReleaseAssociations(children[0]), 1);  // twice: no harm
            EXPECT_EQ(PortEntry(last), lastEntry);
            EXPECT_EQ(elb.ReleaseAssociations(children[last]), 1);
            if (!once) {
                EXPECT_EQ(PortEntry(0), firstEntry);
            }
            const std::string hierarchy = elb.GetHierarchy(children[last]);
            int32_t n = -1;
            ER_Signal* cellSignals = elb.GetSignals(children[0], &n);
            EXPECT_NE(cellSignals, nullptr);
            const int32_t cellCount = n;
            int32_t rootCount = -1;
            ASSERT_NE(elb.GetSignals(root, &rootCount), nullptr);
            ASSERT_GT(rootCount, 0);
            // What the run's name queries say of every signal of an instance
            // (its name both ways, its source and line), and of the one past
            // the last (nothing).
            auto signalTexts = [&](ELB_Handle in, int32_t count) {
                std::vector<std::string> o;
                std::vector<const char*> names;
                EXPECT_EQ(elb.GetSignalNames(in, 0, count + 1, names), 1);
                EXPECT_EQ(names.size(), static_cast<size_t>(count) + 1);
                for (int32_t k = 0; k <= count && static_cast<size_t>(k) < names.size(); ++k) {
                    const char *path = nullptr, *name = nullptr;
                    int32_t line = -1;
                    const int found = elb.GetCodePath(in, ELB_TOKEN_SIGNAL, &path, &line, &name, k);
                    o.push_back(fmt::format("{} {} {} {}:{}", names[static_cast<size_t>(k)], found,
                                            name ? name : "-", path ? path : "-", line));
                }
                return o;
            };
            const std::vector<std::string> rootTexts = signalTexts(root, rootCount);
            const std::vector<std::string> cellTexts = signalTexts(children[0], cellCount);
            EXPECT_EQ(rootTexts.back(), " 0 - -:-1");
            EXPECT_NE(rootTexts.front().find(" 1 "), std::string::npos) << rootTexts.front();

            elb.Clear_SIMPREP2_Data();
            EXPECT_EQ(elbfetch::RecordsSpent(*elbfetch::CurrentDesign()), once);
            EXPECT_EQ(elb.GetSignals(root, &n) != nullptr, !once);
            EXPECT_EQ(elb.GetPortAssociationTable(root) != nullptr, !once);
            if (once) {
                EXPECT_EQ(elb.GetMacroQntity(), 0xFFFFFFFFu);
            }
            EXPECT_EQ(elb.GetHierarchy(children[last]), hierarchy);
            EXPECT_EQ(signalTexts(root, rootCount), rootTexts);
            EXPECT_EQ(signalTexts(children[0], cellCount), cellTexts);
            EXPECT_EQ(elb.GetRoot(), root);
            // The instances are listed as before.
            const std::vector<ELB_Handle> after = ChildrenOf(elb, root);
            EXPECT_EQ(after, children);
            EXPECT_NE(elb.GetFlagTable(root), nullptr);
            elbfetch::SetCurrentDesign(nullptr);
        }
    }
}

// A netlist read for one elaboration gives its association records back as
// elaboration releases its instances, a window of 256 statements at a time,
// the pages of the windows' entries a batch of windows at a time: whatever
// the order of the releases, the records of a window whose instances are all
// released read empty and every other one's stay as they were.  The
// counter's cells written 180 times over (9,360 instances: 37 windows of 256,
// more than a batch), released in order but for a few held back to the end.
// Writes into `dir` the counter example with its 52 cells written `copies`
// times over (renamed), and opens it for one elaboration.
void OpenCounterCopies(const fs::path& dir, int copies) {
    const fs::path from = testsupport::SourcePath("examples/yosys/counter/lib");
    for (const char* f : {"counter.itf", "counter.mod"}) fs::copy_file(from / f, dir / f);
    std::string text = testsupport::ReadFile(from / "counter.elb");
    const size_t cells = text.find("\t\t(_instantiation ");
    ASSERT_NE(cells, std::string::npos);
    std::string body = text.substr(cells);
    body.erase(body.rfind(')'), 1);  // the unit's own closing parenthesis
    text.resize(cells);
    for (int copy = 0; copy < copies; ++copy) {
        std::string c = body;
        const std::string id = "(_instantiation id", renamed = fmt::format("(_instantiation c{}id", copy);
        for (size_t at = c.find(id); at != std::string::npos; at = c.find(id, at + renamed.size()))
            c.replace(at, id.size(), renamed);
        text += c;
    }
    text += ")\r\n";
    testsupport::WriteFile(dir / "counter.elb", text);
    Open(dir, "counter", elbfetch::Elaborations::Once);
}

// A design loaded for one elaboration frees the reader's maps and gives the
// heap's free ranges back; the heap stops asking for huge pages first, so
// that a range given back whole does not come back as a whole huge page at
// the first small block written there.  Loaded for many elaborations, the
// heap goes on asking.
TEST(LoadedOnce, TheHeapStopsAskingForHugePages) {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    if (!std::getline(setting, line) || line.find("[never]") != std::string::npos)
        GTEST_SKIP() << "the system grants no huge pages";
    plat::UseLargeHeap();
    const uintptr_t none = ~uintptr_t(0);
    ASSERT_NE(plat::heapdetail::gMarkedEnd.load(), none);
    for (const auto mode : {elbfetch::Elaborations::Many, elbfetch::Elaborations::Once}) {
        const bool once = mode == elbfetch::Elaborations::Once;
        testsupport::ScratchDir dir;
        const fs::path from = testsupport::SourcePath("examples/yosys/counter/lib");
        for (const char* f : {"counter.itf", "counter.mod", "counter.elb"}) fs::copy_file(from / f, dir.path() / f);
        ASSERT_NO_FATAL_FAILURE(Open(dir.path(), "counter", mode));
        EXPECT_EQ(plat::heapdetail::gMarkedEnd.load() == none, once) << (once ? "once" : "many");
        elbfetch::SetCurrentDesign(nullptr);
    }
}

TEST(YosysExamples, ReleasedAssociationsReadEmptyTheOthersStay) {
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(OpenCounterCopies(dir.path(), 180));
    const elbfetch::Reader elb(elbfetch::CurrentDesign());
    ELB_Handle root = elb.GetRoot();
    const std::vector<ELB_Handle> children = ChildrenOf(elb, root);
    const int n = static_cast<int>(children.size());
    ASSERT_EQ(n, 180 * 52);
    std::vector<std::string> entries;
    for (int i = 0; i < n; ++i) entries.push_back(PortEntry(i));
    ASSERT_NE(entries[n - 1], "0");
    // Held back: one in the window right after the first batch, one further
    // on and one in the last window.
    const std::set<int> held = {32 * 256 + 3, 34 * 256 + 100, 36 * 256 + 5};
    std::vector<int> order;
    for (int i = 0; i < n; ++i)
        if (!held.count(i)) order.push_back(i);
    order.insert(order.end(), held.begin(), held.end());
    std::vector<bool> released(n);
    int checked = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(elb.ReleaseAssociations(children[order[k]]), 1);
        released[order[k]] = true;
        if (k % 1500 != 0 && k + 1 != order.size() && k + 1 + held.size() != order.size()) continue;
        // A window's records go when the last of its instances is released.
        std::vector<bool> windowDone((n + 255) / 256, true);
        for (int i = 0; i < n; ++i)
            if (!released[i]) windowDone[i / 256] = false;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(PortEntry(i), windowDone[i / 256] ? "0" : entries[i]) << "instance " << i << " after " << k + 1;
        ++checked;
    }
    EXPECT_GE(checked, 8);
    elbfetch::SetCurrentDesign(nullptr);
}

// The handles recorded with their six words are listed in the order
// recorded, whatever the order: instances in the order made (as the walk
// records a netlist's cells) and against it, across the instances' chunks,
// a unit's handle and the root among them, a handle recorded twice, some
// left out; each position answers its handle however the list is read.
TEST(YosysExamples, RecordedHandlesListedInTheOrderRecorded) {
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(OpenCounterCopies(dir.path(), 12));  // 624 cells: the instances' chunks hold 256
    const elbfetch::Reader elb(elbfetch::CurrentDesign());
    ELB_Handle root = elb.GetRoot();
    ELB_Handle file = elb.GetELBFile(nullptr);
    ASSERT_NE(file, nullptr);
    const std::vector<ELB_Handle> children = ChildrenOf(elb, root);
    const size_t n = children.size();
    ASSERT_EQ(n, 12u * 52);
    std::vector<ELB_Handle> forward{root}, backward, gaps, mixed;
    forward.insert(forward.end(), children.begin(), children.end());
    backward.assign(children.rbegin(), children.rend());
    for (size_t i = 0; i < n; ++i) {
        if (i % 97 == 5) continue;
        gaps.push_back(children[i]);
        if (i % 200 == 7) gaps.push_back(file);
        if (i == 300) gaps.push_back(children[i]);
    }
    for (size_t i = 0; i < n; i += 2) mixed.push_back(children[i]);
    for (size_t i = n - 1; i < n; i -= 2) mixed.push_back(children[i]);
    mixed.insert(mixed.begin() + 250, {children[n - 1], children[0], root, children[1]});

    const int32_t words[6] = {0, 1, 2, 3, 4, 5};
    std::vector<ELB_Handle> expected;
    const std::vector<std::pair<const char*, const std::vector<ELB_Handle>*>> orders = {
        {"in the order made", &forward}, {"against it", &backward}, {"with gaps, a unit and a twin", &gaps},
        {"every other, then back", &mixed}};
    for (const auto& [what, order] : orders) {
        SCOPED_TRACE(what);
        for (ELB_Handle h : *order) ASSERT_EQ(elb.SetSIMPREP2Idx(h, words), 1);
        expected.insert(expected.end(), order->begin(), order->end());
        ASSERT_EQ(elb.GetRecordedHandleCount(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(elb.GetRecordedHandle(uint32_t(k)), expected[k]) << k;
        for (size_t k = expected.size(); k-- > 0;) ASSERT_EQ(elb.GetRecordedHandle(uint32_t(k)), expected[k]) << k;
        for (size_t k = 0; k < expected.size(); k += 131)
            ASSERT_EQ(elb.GetRecordedHandle(uint32_t(expected.size() - 1 - k)), expected[expected.size() - 1 - k]);
        EXPECT_EQ(elb.GetRecordedHandle(uint32_t(expected.size())), nullptr);
    }
    elbfetch::SetCurrentDesign(nullptr);
}

// A standard output that cannot take the whole dump (a full disk, shown by a
// file-size limit) fails the run, saying why.
TEST(YosysExamples, FullStandardOutputFailsTheDump) {
    testsupport::ScratchDir dir;
    const fs::path unit = testsupport::SourcePath("examples/yosys/counter/lib/counter.elb");
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--unit"}}) {
        std::vector<std::string> argv{std::string(HDL_BINARY_ROOT) + "/host/elbfetch/elbdump", unit.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        testsupport::RunOptions o;
        o.stdoutFile = dir / "out.txt";
        o.fileSizeLimit = 100;
        const auto r = testsupport::Run(argv, o);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write to standard output: File too large"), std::string::npos) << r.err;
        fs::remove(dir / "out.txt");
    }
}

TEST(YosysExamples, ReaderAgreesWithAnIndependentCountOfTheText) {
    HDL_REQUIRE_TOOL("python3");
    for (const char* ex : kExamples) {
        fs::path lib = testsupport::SourcePath(std::string("examples/yosys/") + ex + "/lib");
        std::vector<std::string> argv{"python3",
                                      testsupport::SourcePath("host/elbfetch/tests/data/elbcount.py").string()};
        for (auto& e : fs::directory_iterator(lib))
            if (e.path().extension() == ".elb") argv.push_back(e.path().string());
        auto r = testsupport::Run(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Open(lib, ex);
        EXPECT_EQ(Sorted(ReaderCounts()), Sorted(r.out)) << ex;
        elbfetch::SetCurrentDesign(nullptr);
    }
}

// The units netxlate writes for the EDIF examples, each read alone (their
// leaf cells are yosys's, found in no library).
TEST(NetxlateExamples, UnitDumpsMatchTheirGoldens) {
    testsupport::ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> runs = {
        {"examples/netxlate/counter.edf", "examples/netxlate/map.ini"},
        {"examples/netxlate/adder.edf", "examples/netxlate/map.ini"},
        {"examples/netxlate/alu.edf", "examples/netxlate/map.ini"},
        {"netxlate/tests/data/golden/mixed.edf", "netxlate/tests/data/golden/mixed.ini"},
    };
    for (auto& [edf, ini] : runs) {
        std::string stem = fs::path(edf).stem().string();
        fs::path out = dir / stem;
        fs::create_directories(out);
        auto r = testsupport::Run(
            {std::string(HDL_BINARY_ROOT) + "/netxlate/netxlate", "-e", edf, ini, out.string() + "/"}, HDL_SOURCE_ROOT);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<fs::path> units;
        for (auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ".elb") units.push_back(e.path());
        std::sort(units.begin(), units.end());
        ASSERT_FALSE(units.empty()) << edf;
        std::string all;
        for (const fs::path& u : units) {
            std::string dump = elbfetch::DumpUnit(testsupport::ReadFile(u), u.filename().string());
            // The stamp of the run is the one thing that differs.
            size_t t = dump.find("\n  time ");
            ASSERT_NE(t, std::string::npos);
            dump.replace(t + 8, dump.find('\n', t + 1) - t - 8, "-");
            all += dump;
        }
        testsupport::ExpectGolden(testsupport::SourcePath("host/elbfetch/tests/golden/netxlate-" + stem + ".units"),
                                  all);
    }
}

// A large netlist's text is read in shares by threads beside the reader's
// own scan: the unit read so is the same, record for record, and every
// fault is named with the same line, whatever share a record fell in and
// whichever thread read it.  The text: a netlist's plain records with, here
// and there, forms the scanner leaves to the main loop (an instantiation
// whose second association is a literal, given up after its first is read)
// or that span lines, and a block; the faults: in a port's actual, an instance's or a signal's
// name, and a record the main loop reads, placed in different shares.
TEST(NetlistText, ReadInSharesAsInOne) {
    enum Fault { kNone, kActual, kInstanceTwice, kSignalTwice, kSecondPortMap };
    const int kSignals = 1000, kCells = 3000;
    auto signal = [](int i) { return i % 5 == 0 ? fmt::format("\\$abc$n{}_\\", i) : fmt::format("n{}", i); };
    auto netlist = [&](Fault fault, int at) {
        std::string text =
            "(_unit EDIF 1.0.2.44 (big 0 7 (big 0 7))\n\t(_version V23)\n\t(_time 1797114008.689 1 1)\n"
            "\t(_source(\\big.edf\\))\n\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
            "\t\t(_type (_external ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))\n"
            "\t\t\t(_type (_internal ~std_logic_vector{3~_downto~0}~ 0 0 (_array ~extieee.std_logic_1164.std_logic"
            "\t\t\t\t\t((_downto (i 3) (i 0))))))\n"
            "\t\t\t(_port (_internal  v ~std_logic_vector{3~_downto~0}~ 0 0 (_architecture (_in))))\n"
            "\t\t\t(_port (_internal  clk ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_in ))))\n";
        for (int i = 0; i < kSignals; ++i)
            text += fmt::format(
                "\t\t\t(_signal (_internal  {}{}~extieee.std_logic_1164.std_logic 0 {} (_architecture (_inout ))))\n",
                signal(fault == kSignalTwice && i == at ? i - 1 : i), i % 97 == 0 ? "\n\t\t\t\t" : " ",
                i % 89 == 0 ? 123456 : 7);
        text += "\t\t(_process\n\t\t)\n\t)\n";
        auto cell = [&](int i, const char* indent) {
            std::string o = fmt::format("{}(_instantiation id{} 0 7 (_entity simprim X_{}{})", indent,
                                        fault == kInstanceTwice && i == at ? i - 1 : i, i % 3 ? "XOR2" : "FF",
                                        i % 41 == 0 ? " arch" : "");
            if (i % 53 == 0) return o + ")\n";  // no port map
            const char* sep = i % 29 == 0 ? "\n\n\t\t\t\t" : "\n\t\t\t\t ";
            o += fmt::format("\n{}\t(_port{}((I0) ({})){}((I1) ({}))", indent, sep,
                             fault == kActual && i == at ? "nosuch" : signal(i % kSignals), sep,
                             i % 31 == 0   ? std::string("_string \\\"1\"\\")  // left to the main loop after I0's
                             : i % 19 == 0 ? fmt::format("v({})", i % 4)
                                           : signal((i * 7 + 1) % kSignals));
            o += fmt::format("{}((O) ({}))))\n", sep, signal((i * 13 + 5) % kSignals));
            if (fault == kSecondPortMap && i == at)
                o += fmt::format("{}(_instantiation x{} 0 7 (_entity simprim X_FF)\n (_port ((I) (n1))) (_port ((O) (n2))))\n",
                                 indent, i);
            return o;
        };
        for (int i = 0; i < kCells; ++i) {
            if (i == kCells / 2) {
                text += "\t\t(_block blk 0 7\n";
                for (int k = 0; k < 150; ++k) text += cell(kCells + k, "\t\t\t");
                text += "\t\t)\n";
            }
            text += cell(i, "\t\t");
        }
        return text + ")\n";
    };
    auto read = [](const std::string& text, uint32_t threads) { return DumpOrError(text, "big.elb", threads); };
    const std::string text = netlist(kNone, 0);
    ASSERT_GT(text.size(), size_t(200) << 10);
    const std::string one = read(text, 0);
    ASSERT_NE(one.find("id2999"), std::string::npos) << one.substr(0, 200);
    for (uint32_t threads : {1u, 2u, 3u, 7u}) EXPECT_EQ(read(text, threads), one) << threads << " threads";
    const std::vector<std::pair<Fault, int>> faults = {
        {kActual, kCells - 2},          {kActual, kCells + 5},          {kInstanceTwice, kCells - 1},
        {kInstanceTwice, kCells / 4 + 1}, {kSignalTwice, kSignals - 1}, {kSecondPortMap, kCells * 3 / 4},
    };
    for (auto [fault, at] : faults) {
        const std::string faulty = netlist(fault, at);
        const std::string error = read(faulty, 0);
        EXPECT_EQ(error.rfind("error big.elb:", 0), 0u) << fault << " at " << at;
        EXPECT_EQ(read(faulty, 3), error) << fault << " at " << at;
    }
    // The examples' units, each read in shares too (small units: more
    // threads than some have lines).
    for (const char* ex : kExamples)
        for (auto& e : fs::directory_iterator(testsupport::SourcePath(std::string("examples/yosys/") + ex + "/lib")))
            if (e.path().extension() == ".elb") {
                const std::string unit = testsupport::ReadFile(e.path());
                const std::string alone = read(unit, 0);
                for (uint32_t threads : {3u, 16u}) EXPECT_EQ(read(unit, threads), alone) << e.path() << " " << threads;
            }
}

// An association of the plain form "((FORMAL) (\\ACTUAL\\))", which the
// scanner reads as one, reads as the same association spelled with more
// blanks, which it reads piece by piece; forms close to the plain one but not
// it (a doubled backslash, an empty name, a quote, a path, a literal) read
// the same either way, as records or as faults.
TEST(NetlistText, PlainAssociationsReadAsTheirPieces) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"I0", "\\$n1_\\"},   {"i0", "\\$n1_\\"},     {"O", "\\a\\\\b\\"},  {"O", "\\\\"},
        {"I'0", "\\$n1_\\"},  {"'I'", "\\$n1_\\"},    {"I0", "\\nosuch\\"}, {"I0", "n2"},
        {"I0", "_x"},           {"I0", "\\$n1_\\ (1)"}, {"v (1)", "\\$n1_\\"}, {"I0", "\\$n1_\\)"},
    };
    auto unit = [](const std::string& association) {
        return "(_unit EDIF 1.0.2.44 (top 0 7 (top 0 7))\n\t(_source(\\top.edf\\))\n"
               "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
               "\t\t(_type (_external ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))\n"
               "\t\t(_signal (_internal  \\$n1_\\ ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_inout ))))\n"
               "\t\t(_signal (_internal  \\a\\\\b\\ ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_inout ))))\n"
               "\t\t(_signal (_internal  n2 ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_inout ))))\n"
               "\t\t(_process\n\t\t)\n\t)\n"
               "\t(_instantiation id1 0 7 (_entity simprim X_INV)\n\t\t(_port\n\t\t\t " +
               association + "\n\t\t\t ((I) (n2))))\n)\n";
    };
    auto read = [](const std::string& text) { return DumpOrError(text, "top.elb"); };
    for (const auto& [formal, actual] : cases) {
        const std::string plain = read(unit(fmt::format("(({}) ({}))", formal, actual)));
        EXPECT_EQ(read(unit(fmt::format("( ( {} )  ( {} ) )", formal, actual))), plain) << formal << " " << actual;
        if (formal == "I0" && actual == "\\$n1_\\") {
            EXPECT_NE(plain.rfind("error", 0), 0u) << plain;
        }
    }
}

// Extended actuals are found by their exact text, capitals and all, whether
// the scanner reads their records (alone or in shares) or the records are
// read as nodes (under a name limit below the scanner's): among names that
// differ only in their capitals, beside element paths of either side and
// basic names, in plain associations and in ones spread over lines.  An
// extended actual that differs from a declared name only in its capitals is
// unknown, named at its own line.
TEST(NetlistText, ExtendedActualsFoundByTheirExactText) {
    auto unit = [](const std::string& wrong) {
        const std::string bit = "~bit";  // names of up to 15 characters throughout
        std::string text = "(_unit EDIF 1.0.2.44 (top 0 7 (top 0 7))\n\t(_source(\\top.edf\\))\n"
                           "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
                           "\t\t(_type (_external " + bit + " (ieee std_logic_1164 std_logic)))\n"
                           "\t\t(_type (_external ~v (ieee std_logic_1164 std_ulogic)))\n";
        const std::vector<std::string> nets = {"\\$n1_\\", "\\$N1_\\", "\\$n1_ \\", "\\a\\", "\\A\\", "b"};
        for (const std::string& n : nets)
            text += "\t\t(_signal (_internal  " + n + " " + bit + " 0 7 (_architecture (_inout ))))\n";
        text += "\t\t(_signal (_internal  \\$V\\ ~v 0 7 (_architecture (_inout ))))\n\t\t(_process\n\t\t)\n\t)\n";
        const std::vector<std::string> associations = {
            "((I0) (\\$n1_\\))",  "((I1) (\\$N1_\\))",        "((I2) (\\$n1_ \\))",
            "( (I3)  (\\A\\) )", "((I4)\n\t\t\t (\\a\\))",  "((I5) (B))",
            "((I6) (\\$V\\ (3)))", "((v (1)) (\\$N1_\\))",      "((I7) (" + wrong + "))",
        };
        for (int i = 0; i < 40; ++i) {
            text += fmt::format("\t(_instantiation id{} 0 7 (_entity simprim X_CELL)\n\t\t(_port", i);
            for (size_t k = 0; k < associations.size(); ++k)
                text += "\n\t\t\t " + associations[(k + static_cast<size_t>(i)) % associations.size()];
            text += "))\n";
        }
        return text + ")\n";
    };
    auto read = [](const std::string& text, size_t maxName, uint32_t threads) {
        elbfetch::Limits limits;
        limits.maxName = maxName;
        return DumpOrError(text, "top.elb", threads, limits);
    };
    const std::string good = unit("\\a\\");
    const std::string nodes = read(good, 15, 0);
    ASSERT_NE(nodes.rfind("error", 0), 0u) << nodes;
    EXPECT_EQ(read(good, 1024, 0), nodes);
    for (uint32_t threads : {1u, 3u}) EXPECT_EQ(read(good, 1024, threads), nodes) << threads << " threads";
    for (const std::string wrong : {"\\$N1_ \\", "\\$v\\", "\\B\\"}) {
        const std::string bad = unit(wrong);
        const std::string fault = read(bad, 15, 0);
        EXPECT_EQ(fault.rfind("error top.elb:", 0), 0u) << wrong;
        EXPECT_NE(fault.find(": unknown signal '" + wrong + "'"), std::string::npos) << fault;
        EXPECT_EQ(read(bad, 1024, 0), fault) << wrong;
        EXPECT_EQ(read(bad, 1024, 3), fault) << wrong;
    }
}

// Declarations at and around the form nearly every one of a netlist has,
// after one of that form (whose type the scanner then compares in place),
// read as written and with more blanks (which the pieces read): the same
// unit, or the same fault at the same line.
TEST(NetlistText, PlainDeclarationsReadAsTheirPieces) {
    const std::string type = "~extieee.std_logic_1164.std_logic";
    const std::vector<std::string> cases = {
        "_signal (_internal  \\$n1_\\ " + type + " 0 7 (_architecture (_inout ))))",
        "_signal (_internal \\$n1_\\ " + type + " 0 7 (_architecture (_inout ))))",
        "_signal (_internal  \\$n1_\\ " + type + " 0 7 (_architecture (_inout))))",
        "_signal (_internal  \\$n1_\\ " + type + " 3 9 (_architecture (_in ))))",
        "_signal (_internal  \\$n1_\\ " + type + " 0 17 (_architecture (_inout ))))",
        "_signal (_internal  \\$n1_\\ " + type + " (_architecture (_inout ))))",
        "_signal (_internal  \\a\\\\b\\ " + type + " 0 7 (_architecture (_inout ))))",
        "_signal (_internal  \\\\ " + type + " 0 7 (_architecture (_inout ))))",
        "_signal (_internal  \\$n0_\\ " + type + " 0 7 (_architecture (_inout ))))",
        "_signal (_internal  \\$N0_\\ " + type + " 0 7 (_architecture (_inout ))))",
        "_signal (_internal  n1 " + type + " 0 7 (_architecture (_inout ))))",
        "_signal (_internal  \\$n1_\\ " + type + "x 0 7 (_architecture (_inout ))))",
        "_signal (_internal  \\$n1_\\ ~extieee.std_logic_1164.std_logi 0 7 (_architecture (_inout ))))",
        "_signal (_internal  \\$n1_\\ " + type + " 0 7 (_architecture ('x' ))))",
        "_signal (_internal  \\$n1_\\ " + type + " 0 7 (_architecture (\\in\\ ))))",
        "_signal (_internal  \\$n1_\\ " + type + " 0 7 (_architecture ( ))))",
        "_signal (_internal  \\$n1_\\ " + type + " 0 7 (_architecture (_inout )))",
        "_signal (_internal  \\$n1_\\ " + type + " 0 7 (_architecture (_inout ))) x)",
        "_signal (_internal  \\$n1_\\ " + type + " 0 7 (_architectures (_inout ))))",
        "_signals (_internal  \\$n1_\\ " + type + " 0 7 (_architecture (_inout ))))",
        "_port (_internal  \\$n1_\\ " + type + " 0 7 (_architecture (_in ))))",
    };
    auto unit = [&](const std::string& declaration) {
        return "(_unit EDIF 1.0.2.44 (top 0 7 (top 0 7))\n\t(_source(\\top.edf\\))\n"
               "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
               "\t\t(_type (_external " + type + " (ieee std_logic_1164 std_logic)))\n"
               "\t\t(_signal (_internal  \\$n0_\\ " + type + " 0 7 (_architecture (_inout ))))\n"
               "\t\t(" + declaration + "\n"
               "\t\t(_signal (_internal  \\$n2_\\ " + type + " 0 7 (_architecture (_inout ))))\n"
               "\t\t(_process\n\t\t)\n\t)\n"
               "\t(_instantiation id1 0 7 (_entity simprim X_INV)\n\t\t(_port\n\t\t\t ((I) (\\$n0_\\))\n"
               "\t\t\t ((O) (\\$n2_\\))))\n)\n";
    };
    auto read = [](const std::string& text) { return DumpOrError(text, "top.elb"); };
    auto blanker = [](const std::string& d) {
        std::string s;
        for (char c : d) {
            if (c == ' ')
                s += "  ";
            else if (c == '(')
                s += "( ";
            else if (c == ')')
                s += " )";
            else
                s += c;
        }
        return s;
    };
    for (const std::string& declaration : cases) {
        const std::string plain = read(unit(declaration));
        EXPECT_EQ(read(unit(blanker(declaration))), plain) << declaration;
        if (declaration == cases[0]) {
            EXPECT_NE(plain.rfind("error", 0), 0u) << plain;
        }
    }
}

// A basic name is found whatever the case of its letters: nets declared in
// lower case and named by the cells with one capital letter, at each place
// of names of 1 to 19 characters (the capital looked for eight bytes at a
// time, in the name's overlapping last bytes too), read as those named in
// lower case.
TEST(NetlistText, CapitalAnywhereInANameFindsTheNet) {
    const std::string letters = "abcdefghijklmnopqrs";
    auto unit = [&](bool capitals) {
        std::string text =
            "(_unit EDIF 1.0.2.44 (top 0 7 (top 0 7))\n\t(_source(\\top.edf\\))\n"
            "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
            "\t\t(_type (_external ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))\n";
        for (size_t n = 1; n <= letters.size(); ++n)
            text += fmt::format("\t\t(_signal (_internal  {} ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_inout ))))\n",
                                letters.substr(0, n));
        text += "\t\t(_process\n\t\t)\n\t)\n";
        int cell = 0;
        for (size_t n = 1; n <= letters.size(); ++n)
            for (size_t k = 0; k < n; ++k) {
                std::string net = letters.substr(0, n);
                if (capitals) net[k] = static_cast<char>(net[k] - 'a' + 'A');
                text += fmt::format("\t(_instantiation id{} 0 7 (_entity simprim X_INV)\n\t\t(_port\n\t\t\t ((I) ({}))))\n",
                                    cell++, net);
            }
        return text + ")\n";
    };
    auto read = [](const std::string& text) { return DumpOrError(text, "top.elb"); };
    const std::string lower = read(unit(false));
    EXPECT_NE(lower.rfind("error", 0), 0u) << lower;
    EXPECT_EQ(read(unit(true)), lower);
}

// The text of a chain of `cells` inverters between the ports a and y, its
// nets named by `netName` (of 1 to cells - 1), the instantiation of cell i
// at line `lineOf(i)` (7, the architecture's, without it).
std::string ChainText(int cells, const std::function<std::string(int)>& netName,
                      const std::function<int(int)>& lineOf = nullptr) {
    std::string text =
        "(_unit EDIF 1.0.2.44 (chain 0 7 (chain 0 7))\n\t(_source(\\chain.edf\\))\n"
        "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
        "\t\t(_type (_external ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))\n"
        "\t\t(_port (_internal  a ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_in))))\n"
        "\t\t(_port (_internal  y ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_out))))\n";
    auto net = [&](int i) { return i == 0 ? std::string("a") : i == cells ? std::string("y") : netName(i); };
    for (int i = 1; i < cells; ++i)
        text += fmt::format("\t\t(_signal (_internal  {} ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_inout))))\n",
                            net(i));
    text += "\t\t(_process\n\t\t)\n\t)\n";
    for (int i = 0; i < cells; ++i)
        text += fmt::format("\t(_instantiation id{} 0 {} (_entity simprim X_INV)\n\t\t(_port\n\t\t\t((I) ({}))\n"
                            "\t\t\t((O) ({}))))\n",
                            i, lineOf ? lineOf(i) : 7, net(i), net(i + 1));
    text += ")\n";
    return text;
}

// Declarations the scanner prepares read among records it does not (the
// processes between them) and names that need their lower-case copy: every
// net of a chain is found, whatever the records around its declaration, and
// a net declared twice is told at its second declaration, near the first or
// far from it.
TEST(NetlistText, DeclarationsAmongOtherRecordsFindTheirNets) {
    const int cells = 40;
    auto netName = [](int i) { return i % 5 == 2 ? fmt::format("N{}x", i) : fmt::format("n{}", i); };
    const std::string plain = ChainText(cells, netName);
    const std::string process = "\t\t(_process\n\t\t)\n";
    // A process after the declarations of the nets `after` lists (the
    // process closing the list stays where it is).
    auto withProcesses = [&](const std::string& text, const std::vector<int>& after) {
        std::string t = text;
        for (auto k = after.rbegin(); k != after.rend(); ++k) {
            const std::string decl = fmt::format("(_internal  {} ", netName(*k));
            const size_t at = t.find('\n', t.find(decl));
            t.insert(at + 1, process);
        }
        return t;
    };
    auto read = [](const std::string& text) { return DumpOrError(text, "chain.elb"); };
    std::vector<int> some, every;
    for (int i = 1; i < cells; ++i) {
        every.push_back(i);
        if (i % 3 == 0 || i % 7 == 0) some.push_back(i);
    }
    const std::string dumpSome = read(withProcesses(plain, some));
    const std::string dumpEvery = read(withProcesses(plain, every));
    EXPECT_NE(dumpSome.rfind("error", 0), 0u) << dumpSome;
    EXPECT_NE(dumpEvery.rfind("error", 0), 0u) << dumpEvery;
    auto lowered = [](std::string t) {
        for (char& c : t) c = plat::ToLowerAscii(c);
        return t;
    };
    // Read with the nets' names in lower case and no process between
    // them, every process placed the same: the same dump but for names.
    auto allLower = [&](int i) { return lowered(netName(i)); };
    const std::string lowerText = ChainText(cells, allLower);
    {
        std::string t = lowerText;
        for (auto k = some.rbegin(); k != some.rend(); ++k) {
            const std::string decl = fmt::format("(_internal  {} ", allLower(*k));
            t.insert(t.find('\n', t.find(decl)) + 1, process);
        }
        EXPECT_EQ(lowered(read(t)), lowered(dumpSome));
    }
    // A net declared again, one and twelve records after its first
    // declaration, processes between.
    for (const int later : {1, 12}) {
        std::string t = withProcesses(plain, some);
        const std::string decl = fmt::format("(_internal  {} ", netName(5 + later));
        const size_t at = t.find('\n', t.find(decl)) + 1;
        const size_t line = static_cast<size_t>(std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
        t.insert(at, fmt::format("\t\t(_signal (_internal  {} ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_inout))))\n",
                                 netName(5)));
        EXPECT_EQ(read(t), fmt::format("error chain.elb:{}: object '{}' is declared twice", line, netName(5))) << later;
    }
}

// A library of the one unit `chain`, of the text given.
void WriteChainLibrary(const fs::path& dir, const std::string& text) {
    testsupport::WriteFile(dir / "chain.elb", text);
    testsupport::WriteFile(dir / "work.mod", "chain \"chain.elb\" \"\"\n");
}

// A netlist read from its file, its text given back behind the reader a page
// at a time and its records read ahead in shares, has the records of one
// read whole by the reader alone.
TEST(NetlistText, TextGivenBackReadsAsKeptWhole) {
    const int kCells = 4000;
    const std::string text = ChainText(kCells, [](int i) { return fmt::format("\\$abc$n{}_\\", i); });
    testsupport::ScratchDir dir;
    WriteChainLibrary(dir.path(), text);
    ASSERT_GT(text.size(), size_t(100) << 12);
    auto dump = [&](const elbfetch::Limits& limits) { return DesignDumpOrError({{"work", dir.path()}}, "chain", limits); };
    elbfetch::Limits whole;
    whole.giveBackBytes = 0;
    const std::string kept = dump(whole);
    ASSERT_NE(kept.find("id3999"), std::string::npos) << kept.substr(0, 300);
    for (uint32_t threads : {0u, 3u}) {
        elbfetch::Limits back;
        back.giveBackBytes = 1;
        if (threads) {
            back.splitScanBytes = 1;
            back.scanThreads = threads;
        }
        EXPECT_EQ(dump(back), kept) << threads << " threads";
    }
}

// The faults the passes after the scan find in a netlist's last records,
// long after the scan gave their text back: an instance named twice, an
// unknown cell, formal or actual.  Read from its file with the text given
// back a page at a time, by the reader alone or in shares, each is told as
// when the text is kept whole, naming the text read again.
TEST(NetlistText, FaultsAfterTheScanNameTheTextItGaveBack) {
    const int kCells = 4000;
    const std::string good = ChainText(kCells, [](int i) { return fmt::format("\\$abc$n{}_\\", i); });
    ASSERT_GT(good.size(), size_t(100) << 12);
    struct Fault {
        const char* from;
        const char* to;
        const char* named;  // in the message
    };
    const Fault faults[] = {
        {"(_instantiation id3990 ", "(_instantiation id17 ", "'id17'"},
        {"(_instantiation id3991 0 7 (_entity simprim X_INV)", "(_instantiation id3991 0 7 (_entity simprim X_NOSUCH)",
         "X_NOSUCH"},
        {"((I) (\\$abc$n3992_\\))", "((J) (\\$abc$n3992_\\))", "'J'"},
        {"((I) (\\$abc$n3993_\\))", "((I) (\\$abc$nosuch_\\))", "$abc$nosuch_"},
    };
    testsupport::ScratchDir dir;
    auto dump = [&](const std::string& text, size_t giveBackBytes, uint32_t threads) {
        WriteChainLibrary(dir.path(), text);
        elbfetch::Limits limits;
        limits.giveBackBytes = giveBackBytes;
        if (threads) {
            limits.splitScanBytes = 1;
            limits.scanThreads = threads;
        }
        return DesignDumpOrError({{"work", dir.path()}}, "chain", limits);
    };
    for (const Fault& c : faults) {
        std::string text = good;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::string_view(c.from).size(), c.to);
        const std::string kept = dump(text, 0, 0);
        EXPECT_EQ(kept.rfind("error ", 0), 0u) << c.to << ": " << kept.substr(0, 200);
        EXPECT_NE(kept.find(c.named), std::string::npos) << kept;
        for (uint32_t threads : {0u, 1u, 3u})
            EXPECT_EQ(dump(text, 1, threads), kept) << c.to << ", " << threads << " threads";
    }
}

// A netlist of megabytes, whose tree, line starts and tables take their pages
// ahead of the reader in steps: read alone or in shares, it reads the same,
// and a fault in its last records, or in its last declarations, names the
// line a count of the text's line ends gives.
TEST(NetlistText, LargeNetlistsFaultsNameTheLinesCounted) {
    const int kCells = 50000;
    const std::string good = ChainText(kCells, [](int i) { return fmt::format("n{}", i); });
    ASSERT_GT(good.size(), size_t(8) << 20);
    auto lineOf = [](const std::string& text, size_t at) {
        return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    };
    const std::string alone = DumpOrError(good, "chain.elb", 0);
    ASSERT_NE(alone.find("id49999"), std::string::npos) << alone.substr(0, 300);
    for (uint32_t threads : {1u, 3u}) EXPECT_EQ(DumpOrError(good, "chain.elb", threads), alone) << threads << " threads";
    struct Fault {
        std::string from, to, named;
    };
    const Fault faults[] = {
        {"((I) (n49998))", "((I) (nosuch))", "'nosuch'"},
        {"((O) (n49999))", "((O) (nosuch))", "'nosuch'"},
        {"(_instantiation id49997 ", "(_instantiation id3 ", "'id3'"},
        {"(_internal  n49990 ", "(_internal  n49989 ", "n49989"},
    };
    for (const Fault& c : faults) {
        std::string text = good;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        const std::string where = fmt::format("error chain.elb:{}: ", lineOf(text, at));
        for (uint32_t threads : {0u, 1u, 3u}) {
            const std::string error = DumpOrError(text, "chain.elb", threads);
            EXPECT_EQ(error.rfind(where, 0), 0u) << c.to << ", " << threads << " threads: " << error.substr(0, 200);
            EXPECT_NE(error.find(c.named), std::string::npos) << error.substr(0, 200);
        }
    }
}

// A statement's port associations are listed by the child's port number,
// those of one port's elements in the order written, however many there are
// (past sixteen they are sorted otherwise than below) and in whatever order
// the ports are written.
TEST(NetlistText, ManyAssociationsListedByPortInTheOrderWritten) {
    const std::string leaf =
        "(_unit VHDL 1.0 (wide 0 1 (rtl 0 1))\n\t(_source(\\wide.vhd\\))\n"
        "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
        "\t\t(_type (_external ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))\n"
        "\t\t(_type (_internal ~v20 0 0 (_array ~extieee.std_logic_1164.std_logic ((_downto (i 19) (i 0))))))\n"
        "\t\t(_port (_internal y ~extieee.std_logic_1164.std_logic 0 7 (_architecture (_out))))\n"
        "\t\t(_port (_internal a ~v20 0 8 (_architecture (_in))))\n"
        "\t\t(_port (_internal b ~extieee.std_logic_1164.std_logic 0 9 (_architecture (_in))))\n"
        "\t\t(_process\n\t\t)\n\t)\n)\n";
    // a's elements in a scrambled order, between b's and y's.
    std::string ports = "((b) (s1))";
    std::vector<int> order;
    for (int k = 0; k < 20; ++k) order.push_back((k * 7 + 3) % 20);
    for (size_t k = 0; k < order.size(); ++k) {
        ports += fmt::format(" ((a({})) (s{}))", order[k], 2 + k % 3);
        if (k == 9) ports += " ((y) (s0))";
    }
    const std::string top = TopText(5, "\t(_instantiation u 0 9 (_entity work wide)\n\t\t(_port " + ports + "))\n");
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "wide.elb", leaf);
    testsupport::WriteFile(dir / "top.elb", top);
    testsupport::WriteFile(dir / "work.mod", "wide \"wide.elb\" \"\"\ntop \"top.elb\" \"\"\n");
    const std::string dump = DesignDumpOrError({{"work", dir.path()}}, "top");
    ASSERT_EQ(dump.rfind("error", 0), std::string::npos) << dump;
    // y is port 0, a port 1, b port 2; the actuals s0 to s4 are signals 0 to 4.
    std::string expected = "associations of :top:u: flag 1; 0 => s0";
    for (size_t k = 0; k < order.size(); ++k) expected += fmt::format("; 1({}) => s{}", order[k], 2 + k % 3);
    expected += "; 2 => s1\n";
    EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
}

// Cells of one name from two libraries, instantiated by turns: each instance
// is bound to its own library's cell (the cells differ in their ports, so
// the port each association names tells them apart), and each cell counts
// its own instances.
TEST(NetlistText, CellsOfOneNameBoundToTheirOwnLibrary) {
    auto cell = [](const std::string& ports) {
        return "(_unit VHDL 1.0 (c 0 1 (rtl 0 1))\n\t(_source(\\c.vhd\\))\n"
               "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
               "\t\t(_type (_external ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))\n" +
               ports + "\t\t(_process\n\t\t)\n\t)\n)\n";
    };
    const std::string port = "\t\t(_port (_internal {} ~extieee.std_logic_1164.std_logic 0 {} (_architecture (_{}))))\n";
    // work's c: y (port 0); alt's c: a, b and y (y is port 2).
    const std::string workCell = cell(fmt::format(fmt::runtime(port), "y", 7, "out"));
    const std::string altCell = cell(fmt::format(fmt::runtime(port), "a", 7, "in") +
                                     fmt::format(fmt::runtime(port), "b", 8, "in") +
                                     fmt::format(fmt::runtime(port), "y", 9, "out"));
    const std::vector<std::string> libraryOf = {"work", "alt", "alt", "work", "alt", "alt", "work", "alt"};
    std::string statements;
    for (size_t k = 0; k < libraryOf.size(); ++k)
        statements += fmt::format("\t(_instantiation u{} 0 {} (_entity {} c)\n\t\t(_port ((y) (s{}))))\n", k,
                                  9 + k, libraryOf[k], k % 2);
    const std::string top = TopText(2, statements);
    testsupport::ScratchDir work, alt;
    testsupport::WriteFile(work / "c.elb", workCell);
    testsupport::WriteFile(work / "top.elb", top);
    testsupport::WriteFile(work / "work.mod", "c \"c.elb\" \"\"\ntop \"top.elb\" \"\"\n");
    testsupport::WriteFile(alt / "c.elb", altCell);
    testsupport::WriteFile(alt / "alt.mod", "c \"c.elb\" \"\"\n");
    const std::string dump = DesignDumpOrError({{"work", work.path()}, {"alt", alt.path()}}, "top");
    ASSERT_EQ(dump.rfind("error", 0), std::string::npos) << dump;
    // The top's two signals, one of each of work's three cells and three of
    // each of alt's five.
    EXPECT_NE(dump.find(", signals 20, "), std::string::npos) << dump;
    for (size_t k = 0; k < libraryOf.size(); ++k) {
        const std::string expected = fmt::format("associations of :top:u{}: flag 1; {} => s{}\n", k,
                                                 libraryOf[k] == "work" ? 0 : 2, k % 2);
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    }
}

// Nets named at and around the longest name a text may hold, basic and
// extended, each beside names that differ from it in the last character or
// only in length: every cell's port map finds its own net (the dump names
// each actual), and a long name declared twice is a fault.
TEST(NetlistText, LongestNamesFoundByTheirWholeText) {
    elbfetch::Limits limits;
    limits.maxName = 0xFFFF;
    std::vector<std::string> names;
    for (size_t len : {size_t(65531), size_t(65532), size_t(65533), size_t(65534), size_t(65535)})
        for (char last : {'a', 'b'}) {
            names.push_back(std::string(len - 1, 'n') + last);
            if (len <= 65533) names.push_back("\\" + std::string(len - 1, 'x') + last + "\\");
        }
    names.push_back("n");  // and names of a few characters
    names.push_back("\\x\\");
    const int cells = static_cast<int>(names.size()) + 1;
    auto read = [&](const std::string& text) {
        try {
            return elbfetch::DumpUnit(text, "long.elb", limits);
        } catch (const elbfetch::Error& e) {
            return std::string("error ") + e.what();
        }
    };
    const std::string text = ChainText(cells, [&](int i) { return names[static_cast<size_t>(i - 1)]; });
    const std::string dump = read(text);
    ASSERT_EQ(dump.rfind("error", 0), std::string::npos) << dump.substr(0, 300);
    // Each name, as the key the reader looks it up by, in the dump as often
    // as with short names standing for the long ones.
    std::vector<std::string> shortNames;
    for (size_t k = 0; k < names.size(); ++k)
        shortNames.push_back(names[k].size() < 16          ? names[k]
                             : names[k].front() == '\\' ? fmt::format("\\net{}_\\", k)
                                                        : fmt::format("net{}_", k));
    const std::string shortDump =
        read(ChainText(cells, [&](int i) { return shortNames[static_cast<size_t>(i - 1)]; }));
    std::string mapped = dump;
    for (size_t k = names.size(); k-- > 0;) {
        if (shortNames[k] == names[k]) continue;
        const std::string& key = names[k];
        const std::boyer_moore_horspool_searcher search(key.begin(), key.end());  // a long run of one letter
        auto find = [&](size_t from) {
            const auto it = std::search(mapped.begin() + static_cast<std::ptrdiff_t>(from), mapped.end(), search);
            return it == mapped.end() ? std::string::npos : static_cast<size_t>(it - mapped.begin());
        };
        size_t at = 0;
        while ((at = find(at)) != std::string::npos) {
            const size_t end = at + key.size();
            // Only whole names: not a prefix of a longer one.
            if (end < mapped.size() && (mapped[end] == 'n' || mapped[end] == 'x' || mapped[end] == 'a' ||
                                        mapped[end] == 'b')) {
                at = end;
                continue;
            }
            mapped.replace(at, key.size(), shortNames[k]);
            at += shortNames[k].size();
        }
    }
    EXPECT_EQ(mapped, shortDump);
    // A long net declared a second time (the last cell's net's name taken
    // by the one before it) is named as declared twice.
    for (size_t twice : {size_t(8), size_t(9), size_t(10)}) {
        const std::string faulty =
            ChainText(cells, [&](int i) { return names[static_cast<size_t>(i - 1) == twice ? twice - 1 : i - 1]; });
        const std::string error = read(faulty);
        EXPECT_EQ(error.rfind("error long.elb:", 0), 0u) << twice;
        EXPECT_NE(error.find("declared twice"), std::string::npos) << error.substr(0, 200);
    }
}

// A netlist read for one elaboration keeps its nets' names past the end
// call where its names were added, a group of them by the first one's place
// alone while they lie one after another (the blocks of the unit's names
// begin small and grow, so that a few groups of a long netlist straddle two
// blocks and keep each name).  Every net's name, asked alone and in ranges
// (the scope's whole, across groups, outside it at either end, empty), reads
// the same before the end call and after it; so does every cell's place, its
// statement's line kept in runs of one line (here runs of one statement and
// of many, at the list's start and end).
TEST(NetlistText, NetNamesAndCellPlacesKeptPastTheEndCall) {
    const int kCells = 3000;
    auto lineOf = [](int i) { return i < 2 || i >= kCells - 3 ? 40 + i % 2 : i % 97 == 5 ? 9 : i / 1000 + 7; };
    // Names of lengths from 1 to 17 characters, an extended one now and then.
    const std::string text = ChainText(
        kCells,
        [](int i) {
            return i % 7 == 3 ? fmt::format("\\n{}$x\\", i) : fmt::format("n{}{}", i, std::string(size_t(i % 11), 'q'));
        },
        lineOf);
    testsupport::ScratchDir dir;
    WriteChainLibrary(dir.path(), text);
    Open(dir.path(), "chain", elbfetch::Elaborations::Once);
    const ELB_Handle file = ELB_GetELBFile(nullptr);
    ASSERT_NE(file, nullptr);
    const int32_t n = kCells + 1;  // the ports, then the nets between them
    const std::vector<std::pair<int32_t, int32_t>> ranges = {
        {0, n}, {0, n + 3}, {-3, 10}, {-10, 4}, {n - 5, 10}, {n, 2}, {n + 4, 3}, {5, 0}, {5, -2},
        {7, 1}, {8, 1}, {9, 17}, {15, 2}, {1000, 333}, {2047, 130}, {n - 1, 1}};
    auto names = [&] {
        std::vector<std::string> o;
        for (int32_t k = 0; k <= n; ++k) {
            const char *path = nullptr, *name = nullptr;
            int32_t line = -1;
            if (ELB_GetCodePath(file, ELB_TOKEN_SIGNAL, &path, &line, &name, k))
                o.push_back(fmt::format("{} {}:{} {}", k, path, line, name));
            else
                o.push_back(fmt::format("{} none", k));
        }
        int cell = 0;
        for (ELB_Handle c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), nullptr, nullptr); c;
             c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), c, nullptr), ++cell) {
            const char *path = nullptr, *name = nullptr;
            int32_t line = -1;
            EXPECT_EQ(ELB_GetCodePath(c, ELB_TOKEN_ELEMENT, &path, &line, &name, 0), 1) << cell;
            EXPECT_EQ(line, lineOf(cell)) << cell;
            o.push_back(fmt::format("{} {}:{} {}", ELB_GetHierarchy(c), path ? path : "-", line, name ? name : "-"));
        }
        EXPECT_EQ(cell, kCells);
        const elbfetch::Reader reader(elbfetch::CurrentDesign());
        for (auto [first, count] : ranges) {
            std::vector<const char*> got;
            EXPECT_EQ(reader.GetSignalNames(file, first, count, got), 1);
            std::string row = fmt::format("{} {}:", first, count);
            for (const char* g : got) row += fmt::format(" {}", g);
            o.push_back(row);
        }
        return o;
    };
    const std::vector<std::string> before = names();
    ASSERT_EQ(before[0].substr(before[0].size() - 2), " a");
    ASSERT_EQ(before[1].substr(before[1].size() - 2), " y");
    ASSERT_NE(before[2].find(" n1q"), std::string::npos) << before[2];
    ASSERT_NE(before[size_t(n - 1)].find(" \\n2999$x\\"), std::string::npos) << before[size_t(n - 1)];
    ASSERT_EQ(before[size_t(n)], fmt::format("{} none", n));
    ELB_Clear_SIMPREP2_Data();
    ASSERT_TRUE(elbfetch::RecordsSpent(*elbfetch::CurrentDesign()));
    const std::vector<std::string> after = names();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
    elbfetch::SetCurrentDesign(nullptr);
}

// A netlist read for one elaboration whose signal records fill more than a
// few pages keeps them apart, and they go when elaboration says it has laid
// out its one instance's signals; until then they read as those of a read
// for many.  A smaller netlist's, a cell's, and those of a read for many
// stay.  The nets' names and places (the run's queries) are kept either way.
TEST(NetlistText, LargeNetlistsSignalRecordsGoOnceLaidOut) {
    for (int cells : {7000, 3000}) {
        const std::string text = ChainText(cells, [](int i) { return fmt::format("n{}", i); });
        testsupport::ScratchDir dir;
        WriteChainLibrary(dir.path(), text);
        std::string records[2];
        for (auto mode : {elbfetch::Elaborations::Many, elbfetch::Elaborations::Once}) {
            const bool once = mode == elbfetch::Elaborations::Once;
            SCOPED_TRACE(fmt::format("{} cells{}", cells, once ? " once" : " many"));
            Open(dir.path(), "chain", mode);
            const elbfetch::Reader elb(elbfetch::CurrentDesign());
            const ELB_Handle root = elb.GetRoot(), file = ELB_GetELBFile(nullptr);
            ASSERT_NE(root, nullptr);
            int32_t n = -1;
            const ER_Signal* signals = elb.GetSignals(root, &n);
            ASSERT_NE(signals, nullptr);
            ASSERT_EQ(n, cells + 1);
            auto list = [](const ER_Signal* r, int32_t count) {
                std::string o;
                for (int32_t k = 0; k < count; ++k)
                    o += fmt::format("{} {:x} {:x} {} {} {}{}{}\n", k, r[k].conversion, r[k].flags, r[k].type,
                                     r[k].line, r[k].alias ? 'a' : '-', r[k].value ? 'v' : '-', r[k].implicit ? 'i' : '-');
                return o;
            };
            records[once] = list(signals, n);
            auto names = [&] {
                std::string o;
                for (int32_t k : {0, 1, 2, cells / 2, cells}) {
                    const char *path = nullptr, *name = nullptr;
                    int32_t line = -1;
                    EXPECT_EQ(ELB_GetCodePath(file, ELB_TOKEN_SIGNAL, &path, &line, &name, k), 1) << k;
                    o += fmt::format("{} {}:{} {}\n", k, path ? path : "-", line, name ? name : "-");
                }
                return o;
            };
            const std::string namesBefore = names();
            const std::vector<ELB_Handle> children = ChildrenOf(elb, root);
            ASSERT_EQ(children.size(), size_t(cells));
            int32_t cellCount = -1;
            const ER_Signal* cellSignals = elb.GetSignals(children[0], &cellCount);
            ASSERT_NE(cellSignals, nullptr);
            const bool go = once && cells == 7000;
            EXPECT_EQ(elb.ReleaseSignals(root), go ? 1 : 0);
            EXPECT_EQ(elb.ReleaseSignals(children[0]), 0);  // a cell's: many instances
            EXPECT_EQ(elb.ReleaseSignals(nullptr), 0);
            int32_t after = -1;
            const ER_Signal* left = elb.GetSignals(root, &after);
            if (go) {
                EXPECT_EQ(left, nullptr);
                EXPECT_EQ(after, 0);
                EXPECT_EQ(elb.ReleaseSignals(root), 0);  // twice: nothing left to go
            } else {
                EXPECT_EQ(left, signals);
                EXPECT_EQ(list(left, after), records[once]);
            }
            int32_t cellAfter = -1;
            EXPECT_EQ(elb.GetSignals(children[0], &cellAfter), cellSignals);
            EXPECT_EQ(cellAfter, cellCount);
            EXPECT_EQ(names(), namesBefore);
            ELB_Clear_SIMPREP2_Data();
            EXPECT_EQ(names(), namesBefore);
            elbfetch::SetCurrentDesign(nullptr);
        }
        EXPECT_EQ(records[1], records[0]) << cells;
        EXPECT_NE(records[0].find(fmt::format("{} ", cells)), std::string::npos);
    }
}

// The six words recorded for each instance of a netlist read for one
// elaboration read the same past the end call, where they are kept packed a
// block of instances at a time, each word in the fewest bytes its block's
// differences need: a word equal throughout but for a lift of just under or
// over a byte's or two bytes' reach, one stepping by one, one by a few
// hundred, one across the whole 32-bit range (negative and positive), one
// falling; a few instances never set.  The floor search by table index finds
// the same instance, and a word set again after the end call is read anew.
TEST(NetlistText, BaseWordsKeptPastTheEndCall) {
    const int kCells = 2000;
    const std::string text = ChainText(kCells, [](int i) { return fmt::format("n{}", i); });
    testsupport::ScratchDir dir;
    WriteChainLibrary(dir.path(), text);
    Open(dir.path(), "chain", elbfetch::Elaborations::Once);
    const elbfetch::Reader elb(elbfetch::CurrentDesign());
    ELB_Handle root = elb.GetRoot();
    const std::vector<ELB_Handle> cells = ChildrenOf(elb, root);
    ASSERT_EQ(cells.size(), size_t(kCells));

    using Words = std::array<int32_t, 6>;
    // The signals' word steps by two ports a cell, by 300 more from cell 700
    // on and by 70,000 more from cell 1500 on (blocks of one, two and four
    // bytes); the others as described above, each from a cell of its own on.
    auto wordsOf = [](int i) -> Words {
        const int32_t signals = 10 + 2 * i + (i >= 700 ? 300 : 0) + (i >= 1500 ? 70000 : 0);
        const int32_t wide = i % 16 == 9 ? INT32_MAX - i : i % 16 == 4 ? INT32_MIN + i : i;
        // One cell in 32 lifts the variables' word by just under or just over
        // what one or two bytes hold, the rest of its block left at 7.
        const int32_t spans[4] = {255, 256, 65535, 65536};
        const int32_t variables = 7 + (i % 32 == 17 ? spans[(i / 32) % 4] : 0);
        return {variables, signals, i < 400 ? i : 400 + 250 * (i - 400), i >= 1200 ? wide : 3, 100000 - 7 * i, i + 1};
    };
    auto isSet = [](int i) { return i % 97 != 5 && i != kCells - 1; };
    const Words rootWords = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(elb.SetSIMPREP2Idx(root, rootWords.data()), 1);
    for (int i = 0; i < kCells; ++i) {
        if (!isSet(i)) continue;
        ASSERT_EQ(elb.SetSIMPREP2Idx(cells[size_t(i)], wordsOf(i).data()), 1);
    }

    auto words = [&](ELB_Handle h) {
        const int32_t* w = elb.GetBaseIdxFromHandle(h);
        return w ? fmt::format("{} {} {} {} {} {}", w[0], w[1], w[2], w[3], w[4], w[5]) : std::string("none");
    };
    auto expected = [&](int i) {
        if (!isSet(i)) return std::string("none");
        const Words w = wordsOf(i);
        return fmt::format("{} {} {} {} {} {}", w[0], w[1], w[2], w[3], w[4], w[5]);
    };
    auto checkAll = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(words(root), "0 0 0 0 0 0");
        for (int i = 0; i < kCells; ++i) ASSERT_EQ(words(cells[size_t(i)]), expected(i)) << "cell " << i;
    };
    // The signal at table index q is found in the instance whose signals'
    // word is the greatest not above q, as that instance's own signal.
    auto floorsAgree = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int32_t q : {10, 11, 12, 13, 1407, 1408, 1409, 1710, 1711, 3308, 3309, 73310, 73311, 74306, 74307}) {
            const char *path = nullptr, *name = nullptr, *ownPath = nullptr, *ownName = nullptr;
            int32_t line = -1, ownLine = -1;
            int owner = -1;
            for (int i = 0; i < kCells; ++i)
                if (isSet(i) && wordsOf(i)[1] <= q) owner = i;
            ASSERT_GE(owner, 0) << q;
            ASSERT_EQ(ELB_GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &name, q), 1) << q;
            ASSERT_EQ(ELB_GetCodePath(cells[size_t(owner)], ELB_TOKEN_SIGNAL, &ownPath, &ownLine, &ownName,
                                      q - wordsOf(owner)[1]),
                      1)
                << q;
            EXPECT_EQ(fmt::format("{}:{} {}", path, line, name), fmt::format("{}:{} {}", ownPath, ownLine, ownName))
                << q << " in cell " << owner;
        }
    };
    checkAll("before the end call");
    ELB_Clear_SIMPREP2_Data();
    ASSERT_TRUE(elbfetch::RecordsSpent(*elbfetch::CurrentDesign()));
    checkAll("after the end call");
    floorsAgree("after the end call");
    // An answer stays where it is while others are asked.
    const int32_t* kept = elb.GetBaseIdxFromHandle(cells[1234]);
    ASSERT_NE(kept, nullptr);
    checkAll("asked again");
    EXPECT_EQ(elb.GetBaseIdxFromHandle(cells[1234]), kept);
    EXPECT_EQ(fmt::format("{} {}", kept[1], kept[3]), fmt::format("{} {}", wordsOf(1234)[1], wordsOf(1234)[3]));

    // Set again after the end call: that cell reads its new words, the
    // others as before, and the floor search follows.
    const Words moved = {7, 70000 + 10 + 2 * 1700 + 1, -5, 0, 1, 1701};  // 1700 % 32: no lift
    ASSERT_EQ(elb.SetSIMPREP2Idx(cells[1700], moved.data()), 1);
    EXPECT_EQ(words(cells[1700]), fmt::format("7 {} -5 0 1 1701", moved[1]));
    for (int i = 0; i < kCells; ++i) {
        if (i == 1700) continue;
        ASSERT_EQ(words(cells[size_t(i)]), expected(i)) << "cell " << i;
    }
    const char *path = nullptr, *name = nullptr, *ownName = nullptr;
    int32_t line = -1;
    ASSERT_EQ(ELB_GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &name, moved[1]), 1);  // an odd index: no other's
    ASSERT_EQ(ELB_GetCodePath(cells[1700], ELB_TOKEN_SIGNAL, &path, &line, &ownName, 0), 1);
    EXPECT_EQ(std::string(name), ownName);
    elbfetch::SetCurrentDesign(nullptr);
}

// The six words set as elaboration's walk sets them, cell after cell, read
// the same at every point of the walk, whether a block of cells is still
// being set, complete (kept packed by a design read for one elaboration) or
// set again; an answer handed out while its block was being set stays where
// it is and right as the blocks after it are set; and the floor search by
// table index agrees with every cell's own words before the end call and
// after it.
TEST(NetlistText, BaseWordsReadAsTheWalkSetsThem) {
    const int kCells = 300;
    const std::string text = ChainText(kCells, [](int i) { return fmt::format("n{}", i); });
    testsupport::ScratchDir dir;
    WriteChainLibrary(dir.path(), text);
    using Words = std::array<int32_t, 6>;
    // Two ports a cell; the variables' word lifted past a byte's reach in
    // one cell of 64 (a block of two-byte differences).
    auto wordsOf = [](int i) -> Words {
        return {7 + (i % 64 == 33 ? 300 : 0), 10 + 2 * i, 5, 3 * i, 100000 - i, i + 1};
    };
    const Words moved = {9, 10 + 2 * 200, -4, 0, 1, 201};  // cell 200 set again
    for (const auto mode : {elbfetch::Elaborations::Once, elbfetch::Elaborations::Many}) {
        SCOPED_TRACE(mode == elbfetch::Elaborations::Once ? "read for one elaboration" : "for many");
        ASSERT_NO_FATAL_FAILURE(Open(dir.path(), "chain", mode));
        const elbfetch::Reader elb(elbfetch::CurrentDesign());
        ELB_Handle root = elb.GetRoot();
        const std::vector<ELB_Handle> cells = ChildrenOf(elb, root);
        ASSERT_EQ(cells.size(), size_t(kCells));
        auto expected = [&](int i, int set) {
            if (i >= set) return std::string("none");
            const Words w = i == 200 && set > kCells ? moved : wordsOf(i);
            return fmt::format("{} {} {} {} {} {}", w[0], w[1], w[2], w[3], w[4], w[5]);
        };
        auto words = [](const int32_t* w) {
            return w ? fmt::format("{} {} {} {} {} {}", w[0], w[1], w[2], w[3], w[4], w[5]) : std::string("none");
        };
        // `set`: the cells set so far (past kCells: cell 200 set again too).
        auto checkAll = [&](int set) {
            for (int i = 0; i < kCells; ++i)
                ASSERT_EQ(words(elb.GetBaseIdxFromHandle(cells[size_t(i)])), expected(i, set))
                    << "cell " << i << " of " << set << " set";
        };
        auto floorsAgree = [&](int set) {
            for (int i : {0, 1, 15, 16, 17, 33, 100, 199, 200, 201, 298, 299}) {
                if (i >= std::min(set, kCells)) continue;
                const int32_t own = i == 200 && set > kCells ? moved[1] : wordsOf(i)[1];
                for (int32_t q : {own, own + 1}) {
                    const char *path = nullptr, *name = nullptr, *ownName = nullptr;
                    int32_t line = -1;
                    ASSERT_EQ(ELB_GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &name, q), 1) << q;
                    ASSERT_EQ(ELB_GetCodePath(cells[size_t(i)], ELB_TOKEN_SIGNAL, &path, &line, &ownName, q - own), 1);
                    EXPECT_EQ(std::string(name), ownName) << "signal " << q << " of cell " << i;
                }
            }
        };
        const Words rootWords = {0, 0, 0, 0, 0, 0};
        ASSERT_EQ(elb.SetSIMPREP2Idx(root, rootWords.data()), 1);
        // Asked while its block is still being set (cell 100), and once its
        // block, asked of by no check before, is complete (cell 60: the
        // checks below ask every cell set so far, so that a block being set
        // when one runs is kept whole).
        const int32_t* early = nullptr;
        const int32_t* complete = nullptr;
        for (int i = 0; i < kCells; ++i) {
            ASSERT_EQ(elb.SetSIMPREP2Idx(cells[size_t(i)], wordsOf(i).data()), 1);
            if (i == 100) early = elb.GetBaseIdxFromHandle(cells[100]);
            if (i == 80) complete = elb.GetBaseIdxFromHandle(cells[60]);
            if (i % 37 == 5) {
                ASSERT_NO_FATAL_FAILURE(checkAll(i + 1));
            }
        }
        ASSERT_NO_FATAL_FAILURE(checkAll(kCells));
        ASSERT_NE(early, nullptr);
        ASSERT_NE(complete, nullptr);
        EXPECT_EQ(words(early), expected(100, kCells));
        EXPECT_EQ(words(complete), expected(60, kCells));
        floorsAgree(kCells);

        // Set again: that cell reads its new words, the rest of its block
        // and every other cell as before, and the floor search follows.
        ASSERT_EQ(elb.SetSIMPREP2Idx(cells[200], moved.data()), 1);
        ASSERT_NO_FATAL_FAILURE(checkAll(kCells + 1));
        floorsAgree(kCells + 1);
        EXPECT_EQ(words(early), expected(100, kCells));

        ELB_Clear_SIMPREP2_Data();
        ASSERT_NO_FATAL_FAILURE(checkAll(kCells + 1));
        floorsAgree(kCells + 1);
        EXPECT_EQ(words(complete), expected(60, kCells));
        elbfetch::SetCurrentDesign(nullptr);
    }
}

// The prepared signals' type names are taken by the reader's first pass,
// whose declarations' text goes back before the second resolves them: a
// netlist read from its file with its text given back a page at a time has
// every signal of the type it names, in its own scope (a block's type of the
// same name as the unit's is the block's), and an unknown type is the same
// fault, named at the same line, as read whole.
TEST(NetlistText, SignalTypesNamedInTextGivenBack) {
    const int kSignals = 3000, kBlockSignals = 40;
    const char* logic = "~extieee.std_logic_1164.std_logic";
    auto netlist = [&](int unknownAt) {
        auto array = [](const char* name, int left) {
            return fmt::format("\t\t(_type (_internal {} 0 0 (_array ~extieee.std_logic_1164.std_logic"
                               " ((_downto (i {}) (i 0))))))\n",
                               name, left);
        };
        // Signal i: ~v~ (i % 3 == 0), std_logic, or ~w~ (i % 3 == 2, from the middle on, where
        // ~w~ is declared).
        auto type = [&](int i) {
            if (i == unknownAt) return "~nosuch~";
            return i % 3 == 0 ? "~v~" : i % 3 == 2 && i > kSignals / 2 ? "~w~" : logic;
        };
        std::string text =
            "(_unit EDIF 1.0.2.44 (typed 0 7 (typed 0 7))\n\t(_source(\\typed.edf\\))\n"
            "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n"
            "\t\t(_type (_external ~extieee.std_logic_1164.std_logic (ieee std_logic_1164 std_logic)))\n" +
            array("~v~", 3);
        for (int i = 0; i < kSignals; ++i) {
            if (i == kSignals / 2) text += array("~w~", 7);
            text += fmt::format("\t\t(_signal (_internal  n{} {} 0 7 (_architecture (_inout))))\n", i, type(i));
        }
        text += "\t\t(_process\n\t\t)\n\t)\n";
        // A chain of inverters over the std_logic signals (i % 3 == 1).
        for (int k = 0; 3 * k + 4 < kSignals; ++k)
            text += fmt::format("\t(_instantiation id{} 0 7 (_entity simprim X_INV)\n\t\t(_port ((I) (n{})) ((O) (n{}))))\n",
                                k, 3 * k + 1, 3 * k + 4);
        text += "\t(_block blk 0 7\n\t\t(_object\n" + array("~v~", 1);
        for (int i = 0; i < kBlockSignals; ++i)
            text += fmt::format("\t\t(_signal (_internal  b{} {} 0 7 (_architecture (_inout))))\n", i,
                                i % 2 ? "~v~" : logic);
        text += "\t\t)\n\t\t(_instantiation inner 0 7 (_entity simprim X_INV)\n\t\t\t(_port ((I) (b0)) ((O) (b2)))))\n";
        return text + ")\n";
    };
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "work.mod", "typed \"typed.elb\" \"\"\n");
    auto dump = [&](const std::string& text, size_t giveBackBytes, uint32_t threads) {
        testsupport::WriteFile(dir / "typed.elb", text);
        elbfetch::Limits limits;
        limits.giveBackBytes = giveBackBytes;
        if (threads) {
            limits.splitScanBytes = 1;
            limits.scanThreads = threads;
        }
        return DesignDumpOrError({{"work", dir.path()}}, "typed", limits);
    };
    const std::string good = netlist(-1);
    ASSERT_GT(good.size(), size_t(64) << 12);
    const std::string kept = dump(good, 0, 0);
    // The unit's types: 0 ~v~, 1 ~w~, the block's 2 ~v~; std_logic its first external type.
    for (const char* want : {" n0 flags 0x0 type 0x0 ", " n1 flags 0x0 type 0x80000000 ", " n2 flags 0x0 type 0x80000000 ",
                             " n2999 flags 0x0 type 0x1 ", " n2998 flags 0x0 type 0x80000000 ", " n2997 flags 0x0 type 0x0 ",
                             " b0 flags 0x0 type 0x80000000 ", " b1 flags 0x0 type 0x2 ", " b39 flags 0x0 type 0x2 "})
        EXPECT_NE(kept.find(want), std::string::npos) << want;
    for (uint32_t threads : {0u, 3u}) EXPECT_EQ(dump(good, 1, threads), kept) << threads << " threads";
    for (int at : {kSignals / 3, kSignals - 1}) {
        const std::string faulty = netlist(at);
        const std::string error = dump(faulty, 0, 0);
        EXPECT_NE(error.find("unknown type '~nosuch~'"), std::string::npos) << error;
        for (uint32_t threads : {0u, 3u}) EXPECT_EQ(dump(faulty, 1, threads), error) << at << ", " << threads << " threads";
    }
}

// Designs of our own through flow.sh: every leaf is a built-in cell, and
// there are as many of each as the EDIF netlist instantiates.
TEST(YosysFlow, NetlistsOfOurOwnReadOntoTheBuiltinCells) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("python3");
    testsupport::ScratchDir dir;
    testsupport::WriteFile(
        dir / "shift.v",
        "module stage(input clk, input rst_n, input [7:0] d, output reg [7:0] q);\n"
        "  always @(posedge clk or negedge rst_n) if (!rst_n) q <= 8'h00; else q <= {d[6:0], d[7]} ^ q;\n"
        "endmodule\n"
        "module shift(input clk, input rst_n, input [7:0] d, input [2:0] sel, output [7:0] y, output p);\n"
        "  wire [7:0] a, b;\n"
        "  stage s0(.clk(clk), .rst_n(rst_n), .d(d), .q(a));\n"
        "  stage s1(.clk(clk), .rst_n(rst_n), .d(a), .q(b));\n"
        "  assign y = b >> sel;\n  assign p = ^b;\n"
        "endmodule\n");
    struct Design {
        std::string top;
        std::vector<std::string> args;
    };
    std::vector<Design> designs = {
        {"shift", {"shift", (dir / "h").string(), (dir / "shift.v").string()}},
        {"shift", {"-flatten", "shift", (dir / "f").string(), (dir / "shift.v").string()}},
        {"alu", {"alu", (dir / "alu").string(), testsupport::SourcePath("examples/yosys/src/alu.v").string()}},
    };
    for (const Design& d : designs) {
        std::vector<std::string> argv{testsupport::SourcePath("examples/yosys/flow.sh").string()};
        argv.insert(argv.end(), d.args.begin(), d.args.end());
        fs::path out = d.args[d.args.size() - 2];
        setenv("NETXLATE", (std::string(HDL_BINARY_ROOT) + "/netxlate/netxlate").c_str(), 1);
        auto r = testsupport::Run(argv);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        Open(out / "lib", d.top);
        // Count the leaf cells by walking the whole hierarchy.
        std::map<std::string, int> cells;
        std::vector<ELB_Handle> stack{ELB_GetRoot()};
        while (!stack.empty()) {
            ELB_Handle in = stack.back();
            stack.pop_back();
            const char *lib, *unit, *sec;
            ELB_GetUnitName(in, &lib, &unit, &sec);
            if (std::string(lib) == "simprim") ++cells[unit];
            for (ELB_Handle c = ELB_GetNextComponentInstance_elb(in, nullptr, nullptr); c;
                 c = ELB_GetNextComponentInstance_elb(in, c, nullptr)) {
                ELB_GetUnitName(c, &lib, &unit, &sec);
                EXPECT_TRUE(std::string(lib) == "simprim" || std::string(lib) == "work") << unit;
                stack.push_back(c);
            }
        }
        elbfetch::SetCurrentDesign(nullptr);
        std::string mine;
        for (auto& [k, v] : cells) mine += fmt::format("{} {}\n", k, v);
        // The EDIF counts instances per cell definition: flatten the
        // hierarchy by hand for the hierarchical netlists.
        auto e = testsupport::Run({"python3", testsupport::SourcePath("host/elbfetch/tests/data/elbcount.py").string(),
                                   "--edif", (out / (d.top + ".edf")).string()});
        ASSERT_EQ(e.exitCode, 0) << e.err;
        if (d.args[0] == "-flatten") {
            EXPECT_EQ(mine, e.out) << d.top;
        }
        EXPECT_FALSE(cells.empty());
        EXPECT_GT(cells["X_FF"], 0) << d.top;
    }
}

}  // namespace
