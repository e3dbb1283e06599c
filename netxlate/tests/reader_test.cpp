// EDIF reader: model building, buses, names, properties and its errors.
#include "nxtest.h"

namespace {

using nxtest::Contains;
using nxtest::Edif;

// Reads one EDIF text in the constructor and keeps the model, the captured log and the fatal
// message side by side. A nx::FatalError ends up in fatal instead of leaving the constructor, so a
// test checks that fatal is empty before it looks into the model.
struct Parsed {
    nx::Run run;
    std::string log;
    std::string fatal;
    Parsed(const std::string& text, uint16_t mode = nx::kModeVhdl) {
        // This stores the address of the log member, so a Parsed must stay where it was built: in
        // a copy, run.capture would still point at the log of the source object.
        run.capture = &log;
        run.s.mode = mode;
        // The text comes from memory, so the input state is filled in by hand. FatalErrors expects
        // every message to start with this name and an opening parenthesis.
        run.inputOpen = true;
        run.inputName = "t.edf";
        try {
            nx::ReadNetlist(run, text);
        } catch (const nx::FatalError& e) {
            fatal = e.what();
        }
    }
    nx::Node* Lib(const std::string& n) { return run.edif->libraries().at(n); }
    nx::Node* Cell(const std::string& lib, const std::string& n) { return Lib(lib)->cells().at(n); }
    // The cells in these tests declare a single view, so the first one is the view under test.
    nx::Node* View(const std::string& lib, const std::string& n) { return Cell(lib, n)->X().firstView; }
};

// The text closes its own parenthesis, so several results can be joined to get several libraries.
// Inside Parsed the same name means the member lookup, which hides this function.
std::string Lib(const std::string& name, const std::string& cells, bool external = false) {
    return std::string(external ? "(external " : "(library ") + name +
           " (edifLevel 0) (technology (numberDefinition))\n" + cells + ")\n";
}

// The view is always named v. Instances must therefore refer to viewRef v, and the missing-view
// case can use w. Without contents the whole contents clause is left out, which gives a cell with
// an interface only.
std::string Cell(const std::string& name, const std::string& iface, const std::string& contents = {}) {
    std::string c = "(cell " + name + " (cellType GENERIC) (view v (viewType NETLIST) (interface " + iface + ")";
    if (!contents.empty()) c += "\n(contents " + contents + ")";
    return c + "))\n";
}

// Four scalar ports with the rename texts D(3) to D(0) must be gathered into one bus D, and that
// bus must notice when an element is absent.
TEST(Reader, BusFromRenamedScalarPorts) {
    std::string ports;
    for (int i = 3; i >= 0; --i)
        ports += "(port (rename D_" + std::to_string(i) + "_ \"D(" + std::to_string(i) + ")\") (direction INPUT))";
    Parsed full(Edif(Lib("L", Cell("c", ports))));
    ASSERT_EQ(full.fatal, "");
    nx::Node* bus = full.View("L", "c")->buses().at("D");
    // The indices fall from 3 to 0, so the step is -1 and the count is 3 - 0 + 1 = 4.
    EXPECT_EQ(bus->X().left, 3);
    EXPECT_EQ(bus->X().right, 0);
    EXPECT_EQ(bus->X().step, -1);
    EXPECT_EQ(bus->X().elementCount, 4);
    EXPECT_TRUE(nx::BusComplete(bus));
    EXPECT_EQ(bus->dir, nx::kIn);

    std::string gap = ports;
    // Taking out D(1) leaves 3, 2 and 0: both ends of the range stay and only the middle has a
    // hole. The two literals must match the text built in the loop, because one finds the start
    // and the other gives the length to cut.
    gap.erase(gap.find("(port (rename D_1_"), std::string("(port (rename D_1_ \"D(1)\") (direction INPUT))").size());
    Parsed partial(Edif(Lib("L", Cell("c", gap))));
    ASSERT_EQ(partial.fatal, "");
    // The bus is still entered under D, but it no longer counts as complete.
    EXPECT_FALSE(nx::BusComplete(partial.View("L", "c")->buses().at("D")));
}

// A takes its range from the rename text, where 7 down to 0 agrees with the width 8. B has a width
// only, so 3 must become 2 down to 0, and it has to count as complete without any scalar ports
// listed for it.
TEST(Reader, ArrayPortBuses) {
    Parsed p(Edif(Lib("L", Cell("c",
                                "(port (array (rename A \"A[7:0]\") 8) (direction OUTPUT))"
                                "(port (array B 3) (direction INPUT))"))));
    ASSERT_EQ(p.fatal, "");
    nx::Node* a = p.View("L", "c")->buses().at("A");
    EXPECT_TRUE(a->X().rangeDeclared);
    EXPECT_EQ(a->X().declLeft, 7);
    EXPECT_EQ(a->X().declRight, 0);
    EXPECT_EQ(a->X().step, -1);
    EXPECT_EQ(a->X().elementCount, 8);
    // An array without a range text spans (width-1 downto 0) under its own name.
    nx::Node* b = p.View("L", "c")->buses().at("B");
    EXPECT_EQ(b->X().declLeft, 2);
    EXPECT_EQ(b->X().declRight, 0);
    EXPECT_TRUE(nx::BusComplete(b));
}

// N(1) contains brackets and is dropped, so that net is known by its identifier alone. The text
// "keep me" has a space but neither dot nor bracket, and it stays as the display name.
TEST(Reader, RenameTextsOutsidePortsWithDotsOrBracketsAreDropped) {
    Parsed p(Edif(Lib("L", Cell("c", "(port P (direction INPUT))",
                                "(net (rename N_1 \"N(1)\") (joined (portRef P)))"
                                "(net (rename N_2 \"keep me\") (joined (portRef P)))"))));
    ASSERT_EQ(p.fatal, "");
    nx::Node* v = p.View("L", "c");
    EXPECT_FALSE(v->nets().at("N_1")->hasDisplay);
    EXPECT_EQ(v->nets().at("N_2")->display, "keep me");
}

// The same cells are read under two library names, so any difference comes from the name ALTERA.
// Bus q must still be found there, which shows that only the numbered form N_17 is exempt and not
// bus detection as a whole.
TEST(Reader, AlteraNumberedNetsAreNotBusElements) {
    std::string cells = Cell("c", "(port P (direction INPUT))",
                             "(net N_17 (joined (portRef P)))(net (rename q_1 \"q[1]\") (joined (portRef P)))");
    Parsed altera(Edif(Lib("ALTERA", cells)));
    ASSERT_EQ(altera.fatal, "");
    nx::Node* v = altera.View("ALTERA", "c");
    EXPECT_EQ(v->nets().at("N_17")->joins.size(), 1u);  // not appended as a view-port record
    EXPECT_EQ(v->buses().count("q"), 1u);
    Parsed other(Edif(Lib("L", cells)));
    // In another library the portRef P is joined by the view-port record, which makes two entries.
    EXPECT_EQ(other.View("L", "c")->nets().at("N_17")->joins.size(), 2u);
}

// INIT must survive for each program, while LOC is kept for code 9 alone. "Xilinx NGD2EDIF 3.1"
// also contains the text that gives code 8, so the longer name has to win over the shorter one.
TEST(Reader, PropertyFilterAndProgramCodes) {
    std::string cells = Cell("leaf", "(port A (direction INPUT))") +
                        Cell("c", "",
                             "(instance i (viewRef v (cellRef leaf)) (property INIT (string \"8\"))"
                             "(property LOC (string \"X1\")))");
    struct Case {
        const char* program;
        int code;
        bool locKept;
    } cases[] = {
        {"hand written", 0, false},
        {"NGD2EDIF", 8, false},
        {"Xilinx NGD2EDIF 3.1", 9, true},
        {"Designer Series", 10, false},
        {"Veltrix's EDIF Netlist Generator 2", 13, false},
    };
    for (const auto& c : cases) {
        std::string status =
            std::string("(status (written (timestamp 1 2 3 4 5 6) (program \"") + c.program + "\" (version \"1\"))))\n";
        Parsed p(Edif(Lib("L", cells), status));
        // A failed ASSERT leaves the test function, so the rows after it are not run.
        ASSERT_EQ(p.fatal, "") << c.program;
        EXPECT_EQ(p.run.edif->X().programCode, c.code) << c.program;
        nx::Node* i = p.View("L", "c")->instances().at("i");
        EXPECT_EQ(i->properties().count("INIT"), 1u);
        EXPECT_EQ(i->properties().count("LOC") == 1, c.locKept) << c.program;
    }
}

TEST(Reader, PropertyValues) {
    // The minomax value hangs on INIT because the property filter lets that name through without a
    // known program, unlike LOC.
    std::string cells = Cell("leaf", "(port A (direction INPUT))") +
                        Cell("c", "",
                             "(instance i (viewRef v (cellRef leaf))"
                             "(portInstance A (property del (integer 3 (e 15 -1)) (unit TIME)))"
                             "(property INIT (minomax (mnm 1 (undefined) 3))))");
    Parsed p(Edif(Lib("L", cells)));
    ASSERT_EQ(p.fatal, "");
    nx::Node* i = p.View("L", "c")->instances().at("i");
    const nx::Property& mm = *i->properties().at("INIT")->X().prop;
    EXPECT_EQ(mm.valueKind, "minomax");
    EXPECT_EQ(mm.mnm[0], 1);
    // The undefined entry is stored as 0, so the value alone does not tell it from a written 0.
    EXPECT_EQ(mm.mnm[1], 0);
    EXPECT_EQ(mm.mnm[2], 3);
    const nx::Property& del = *i->portInstances().at("A")->properties().at("del")->X().prop;
    ASSERT_EQ(del.numbers.size(), 2u);
    // The form (e 15 -1) is mantissa and power of ten: 15 * 10^-1 = 1.5. The plain 3 before it is
    // numbers[0].
    EXPECT_DOUBLE_EQ(del.numbers[1], 1.5);
    EXPECT_TRUE(del.timeFlag);

    // A fourth number is fatal rather than ignored, so it needs a netlist of its own.
    Parsed four(
        Edif(Lib("L", Cell("leaf", "(port A (direction INPUT))") + Cell("c", "",
                                                                        "(instance i (viewRef v (cellRef leaf))"
                                                                        "(property INIT (minomax (mnm 1 2 3 4))))"))));
    EXPECT_TRUE(Contains(four.fatal, "illegal min/nominal/max (>3 param)")) << four.fatal;
}

TEST(Reader, FatalErrors) {
    std::string leaf = Cell("leaf", "(port A (direction INPUT))");
    // Each row pairs a faulty netlist with a part of its message. The first two show that cell and
    // library names clash regardless of letter case. The array P of width 2 spans 1 down to 0, so
    // member 2 lies just past it. The last two rows spoil a good text, with one closing
    // parenthesis too many and with a cut after 60 characters.
    struct Case {
        std::string text;
        const char* want;
    } cases[] = {
        {Edif(Lib("L", Cell("and2", "") + Cell("AND2", ""))), "Duplicated cell 'AND2' expected, found"},
        {Edif(Lib("L", "") + Lib("l", "")), "Duplicated library 'l'"},
        {Edif(Lib("L", leaf + Cell("c", "", "(instance i (viewRef w (cellRef leaf)))"))), "missing view 'w'"},
        {Edif(Lib("L", Cell("c", "", "(instance i (cellRef leaf))"))), "Viewref expected, found 'cellRef'"},
        {Edif(Lib("L", leaf + Cell("c", "",
                                   "(instance i (viewRef v (cellRef leaf)))(net n (joined (portRef B "
                                   "(instanceRef i))))"))),
         "port 'B' in cell 'leaf' not found"},
        {Edif(Lib("L", leaf + Cell("c", "(port (array P 2))", "(net n (joined (portRef (member P 2))))"))),
         "Member index expected"},
        {Edif(Lib("L", Cell("c", "(port P (direction SIDEWAYS))"))), "Direction attribute expected, found 'SIDEWAYS'"},
        {"(edif t (edifVersion 2 0 1) (edifLevel 0))", "Edifversion 2 0 0 expected, found '1'"},
        {"(library x)", "illegal input edif file"},
        {Edif(Lib("L", "")) + ")", "unbalanced parentheses"},
        {Edif(Lib("L", leaf)).substr(0, 60), "unexpected end of file"},
    };
    for (const auto& c : cases) {
        Parsed p(c.text);
        EXPECT_TRUE(Contains(p.fatal, c.want)) << "want: " << c.want << "\ngot:  " << p.fatal;
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with this prefix.
        EXPECT_EQ(p.fatal.rfind("t.edf(", 0), 0u) << p.fatal;  // the name as given
    }
}

TEST(Reader, WarningsLetReadingGoOn) {
    std::string leaf = Cell("leaf", "(port A (direction INPUT))");
    // Three faults share one netlist, a repeated port, a repeated net and a portInstance Z that
    // leaf does not have. Finding all three messages proves that reading went on after each.
    Parsed p(Edif(Lib("L", leaf + Cell("c", "(port P) (port P)",
                                       "(instance i (viewRef v (cellRef leaf)) (portInstance Z))"
                                       "(net n (joined (portRef P))) (net n (joined (portRef P)))"))));
    EXPECT_EQ(p.fatal, "");
    EXPECT_TRUE(Contains(p.log, "Symbol 'c' duplicated port 'P'")) << p.log;
    EXPECT_TRUE(Contains(p.log, "Symbol 'c' duplicated net 'n' ignored")) << p.log;
    EXPECT_TRUE(Contains(p.log, "Cannot attach portinstance to 'leaf' (!= instance)")) << p.log;
}

TEST(Reader, CellFoundByDisplayNameIsAssumed) {
    // The instance refers to the cell by its rename text $_AND_ and not by its identifier id1. The
    // reader has to fall back to the display name and log the assumption instead of stopping.
    Parsed p(Edif(Lib("L",
                      "(cell (rename id1 \"$_AND_\") (cellType GENERIC) (view v (viewType NETLIST)"
                      "(interface (port A (direction INPUT)))))" +
                          Cell("c", "", "(instance i (viewRef v (cellRef $_AND_)))"))));
    EXPECT_EQ(p.fatal, "");
    EXPECT_TRUE(Contains(p.log, "WARNING error in EDIF file, missing cell '$_AND_', assume 'id1'")) << p.log;
}

TEST(Reader, DirectionConflictGivesNetAGeneratedSignal) {
    std::string leaf =
        "(cell buf (cellType GENERIC) (view v (viewType NETLIST) (interface (port A (direction "
        "INPUT)) (port Y (direction OUTPUT)))))";
    // Net O leaves through the output port O, is driven by Y of i and is read by A of j. A VHDL-93
    // architecture cannot read its own out port, so the net needs a separate signal.
    Parsed p(Edif(Lib("L", leaf + Cell("c", "(port O (direction OUTPUT))",
                                       "(instance i (viewRef v (cellRef buf)))(instance j (viewRef v (cellRef buf)))"
                                       "(net O (joined (portRef O) (portRef Y (instanceRef i)) (portRef A "
                                       "(instanceRef j))))"))));
    ASSERT_EQ(p.fatal, "");
    EXPECT_TRUE(Contains(p.log, "Cell 'c' net 'O'->'E_II_3'")) << p.log;
    EXPECT_EQ(p.View("L", "c")->nets().at("O")->signal->id, "E_II_3");
}

}  // namespace
