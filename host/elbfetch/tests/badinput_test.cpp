// Units from outside: every malformed text, missing unit, cycle and wrong
// count ends with one message naming the file and the line.
#include <elbfetch/elbfetch.h>
#include <librarian/librarian.h>
#include <testsupport/testsupport.h>

#include <map>

namespace {

// Parses one text held in memory and turns the outcome into a string, so a case can be checked
// with a single comparison. The dump itself is thrown away; only the exception's text matters.
// Only elbfetch::Error is caught, so an exception of another type escapes to the test framework
// and fails the test instead of being compared as a message.
std::string UnitError(const std::string& text, const elbfetch::Limits& limits = {}) {
    try {
        // The second argument is the name the messages carry, which is why the expected texts in
        // both tables begin with bad.elb although no such file is written.
        elbfetch::DumpUnit(text, "bad.elb", limits);
    } catch (const elbfetch::Error& e) {
        return e.what();
    }
    // Reached when the text was accepted. A malformed text that gets through therefore shows up as
    // a mismatch against "no error", not as a silent pass.
    return "no error";
}

// Limits under which even a small text is read in shares by threads beside
// the reader's own scan (a large netlist's way): the same faults, named the
// same.
elbfetch::Limits SharedScan(elbfetch::Limits limits = {}) {
    // A threshold of one byte, so that the short texts of these tables qualify for the shared
    // scan. The argument is a copy, so other limits set by the caller, such as maxNesting in the
    // plain netlist test, stay in force.
    limits.splitScanBytes = 1;
    // Two threads are the least that make the shares run side by side, which is where a line count
    // or the choice of the first fault could come out differently.
    limits.scanThreads = 2;
    return limits;
}

// One row of a fault table: a text and the message it must produce. The comparison is for
// equality, so a changed word or a shifted line number in a message fails the row.
struct Case {
    // Label streamed into a failed expectation. The rows run in a loop, so without it a failure
    // would not tell which row it came from.
    const char* what;
    // A std::string rather than a C string, because some rows carry a zero byte and their length
    // must not end there.
    std::string text;
    std::string message;  // the whole message: file, line and text
};

// Table test over whole units. To add a fault, write a text in which nothing else is wrong before
// it, since only one message comes back and an earlier fault would hide the one meant.
TEST(BadUnitText, EachFaultIsNamedWithItsLine) {
    const std::string head = "(_unit (u 0 1 (a 0 1))\n";
    const std::vector<Case> cases = {
        {"empty file", "", "bad.elb:1: the file holds no unit"},
        {"blanks only", " \n\t\n", "bad.elb:3: the file holds no unit"},
        {"truncated inside records", head + "\t(_object\n\t\t(_signal (_internal s",
         "bad.elb:3: the file ends inside 4 open parentheses (the innermost opened at line 3)"},
        {"unbalanced closing parenthesis", head + ")\n)", "bad.elb:3: text after the end of the unit"},
        {"text after the unit", head + ")\n(x)", "bad.elb:3: text after the end of the unit"},
        {"not a unit", "(_object)", "bad.elb:1: the unit must begin with (_unit"},
        {"atom outside the unit", "abc", "bad.elb:1: the unit must begin with '('"},
        {"unknown record", head + "\t(_frobnicate 1)\n)", "bad.elb:2: unknown record '_frobnicate'"},
        {"unknown record in _object", head + "\t(_object\n\t\t(_thing (_internal x)))\n)",
         "bad.elb:3: unknown record '_thing' in _object"},
        {"number out of range", head + "\t(_model lib u 99999999999 -1)\n)",
         "bad.elb:2: the number of code blocks 99999999999 is out of range (0 to 16777216)"},
        {"line out of range", "(_unit (u 0 4294967296))",
         "bad.elb:1: the line 4294967296 is out of range (0 to 2147483647)"},
        {"not a number", head + "\t(_model lib u three -1)\n)",
         "bad.elb:2: expected the number of code blocks, found 'three'"},
        {"index bound out of 32 bits",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_type (_internal t 0 1 (_array ~e ((_to (i 0) (i "
                "4294967296))))))\n\t)\n)",
         "bad.elb:4: bound 4294967296 is out of the 32-bit range"},
        {"over-long name", head + "\t(_object (_signal (_internal " + std::string(5000, 'n') + " ~t)))\n)",
         "bad.elb:2: a name of more than 4096 characters"},
        {"over-long extended identifier", head + "\t(_source(\\" + std::string(4097, 'p') + "\\))\n)",
         "bad.elb:2: a text of more than 4096 characters"},
        {"extended identifier not closed", head + "\t(_source(\\abc))\n)",
         "bad.elb:2: an extended identifier (\\...\\) is not closed on its line"},
        {"zero byte", head + std::string("\t(_version V\0)\n)", 16), "bad.elb:2: a zero byte in the text"},
        {"backslash inside a name", head + "\t(_version a\\b)\n)", "bad.elb:2: a backslash inside a name"},
        {"nesting too deep", std::string(300, '(') + std::string(300, ')'),
         "bad.elb:1: parentheses nested deeper than 256 levels"},
        {"unknown type", head + "\t(_object (_signal (_internal s ~nothing 0 3)))\n)",
         "bad.elb:2: unknown type '~nothing'"},
        {"unknown signal in a process",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_process (p (_architecture 0 0 4 (_process "
                "(_target (nosuch))))))\n\t)\n)",
         "bad.elb:4: unknown signal 'nosuch'"},
        {"object number beyond the objects",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e 0 3))\n\t\t(_process (p "
                "(_architecture 0 0 4 (_process (_sensitivity (9))))))\n\t)\n)",
         "bad.elb:5: the object number 9 is out of range (0 to 0)"},
        {"declared twice",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_port (_internal "
                "S ~e (_architecture (_in))))\n\t)\n)",
         "bad.elb:5: object 'S' is declared twice"},
        {"element selection that is none",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_process (p "
                "(_architecture 0 0 4 (_process (_target (s(x_y)))))))\n\t)\n)",
         "bad.elb:5: 'x_y' is not an element selection"},
        {"port without direction",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_port (_internal s ~e 0 4))\n\t)\n)",
         "bad.elb:4: port 's' has no direction"},
        {"variable of a process that is not there",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_variable (_internal v ~e 0 4 (_process "
                "2)))\n\t)\n)",
         "bad.elb:4: the process index 2 is out of range (0 to -1)"},
        {"code table counts too few blocks",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_process\n"
                "\t\t\t(p0 (_architecture 0 0 6 (_process (_target (s)))))\n\t\t\t(p1 (_architecture 0 0 7 (_process "
                "(_target (s)))))\n\t\t)\n\t)\n"
                "\t(_model lib u 1 -1)\n)",
         "bad.elb:10: the code table counts 1 blocks but the unit has 2 processes with code"},
        {"process naming a block beyond the code table",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_process\n"
                "\t\t\t(p0 (_architecture 3 0 6 (_process (_target (s)))))\n\t\t)\n\t)\n\t(_model lib u 2 -1)\n)",
         "bad.elb:6: process 'p0' names code block 3 of 2"},
        {"connection with code",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_process (c "
                "(_architecture 0 0 5 (_assignment (_alias ((s) (s)))))))\n\t)\n)",
         "bad.elb:5: a connection (_assignment) has the code index -1"},
        {"alias of an unknown signal",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_signal "
                "(_internal a ~e 0 5 (_alias (nosuch))))\n\t)\n)",
         "bad.elb:5: unknown signal 'nosuch'"},
        {"port that is an alias",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_port (_internal "
                "p ~e 0 5 (_architecture (_in)) (_alias (s))))\n\t)\n)",
         "bad.elb:5: a port cannot be an alias"},
        {"alias that is also an implicit signal",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_signal "
                "(_internal a ~e 0 5 (_alias (s)) (_implicit _quiet (s))))\n\t)\n)",
         "bad.elb:5: a signal is one alias or implicit signal"},
        {"implicit signal of an unknown kind",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_signal "
                "(_internal a ~e 0 5 (_implicit _sharp (s))))\n\t)\n)",
         "bad.elb:5: expected _stable, _quiet, _delayed or _transaction"},
        {"'TRANSACTION with a time",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_signal "
                "(_internal a ~e 0 5 (_implicit _transaction (s) (t 1 ns))))\n\t)\n)",
         "bad.elb:5: 'TRANSACTION has no time parameter"},
        {"implicit signal with a time that is none",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_signal "
                "(_internal a ~e 0 5 (_implicit _stable (s) (i 3))))\n\t)\n)",
         "bad.elb:5: the time parameter must be a time, (t X UNIT) or (d N)"},
        {"alias of an unknown constant",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_constant "
                "(_internal c ~e 0 5 (_alias (nosuch))))\n\t)\n)",
         "bad.elb:5: unknown constant or variable 'nosuch'"},
        {"file of a type that is no file type",
         head + "\t(_object\n\t\t(_type (_internal i 0 2 (_integer (_to (i 0) (i 9)))))\n\t\t(_file (_internal f i 0 "
                "5))\n\t)\n)",
         "bad.elb:4: the type of file 'f' is no file type"},
        {"file opened in an unknown kind",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_type (_internal t 0 2 (_file ~e)))\n\t\t"
                "(_file (_internal f t 0 5 (_open read_write (_string \\\"a.txt\"\\))))\n\t)\n)",
         "bad.elb:5: expected read_mode, write_mode or append_mode"},
        {"file opened under no string",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_type (_internal t 0 2 (_file ~e)))\n\t\t"
                "(_file (_internal f t 0 5 (_open read_mode (i 3))))\n\t)\n)",
         "bad.elb:5: the external name must be a string"},
        {"file named like a signal",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_type (_internal t 0 2 (_file ~e)))\n\t\t"
                "(_signal (_internal f ~e))\n\t\t(_file (_internal f t 0 6))\n\t)\n)",
         "bad.elb:6: object 'f' is declared twice"},
        {"configuration of a bound entity's instances",
         "(_unit CONFIGURATION (cfg 0 1 (top 0 1))\n\t(_for (u1) c (_entity work leaf)\n\t\t(_for (v) d (_entity work "
         "x))))\n",
         "bad.elb:3: a configuration of the bound entity's own instances is not supported"},
        {"statements in a configuration", "(_unit CONFIGURATION (cfg 0 1 (top 0 1))\n\t(_block b 0 2))\n",
         "bad.elb:2: a configuration declaration holds no statements"},
        {"an instantiation in a configuration",
         "(_unit CONFIGURATION (cfg 0 1 (top 0 1))\n\t(_instantiation u 0 2 (_entity work leaf)))\n",
         "bad.elb:2: a configuration declaration holds no statements"},
        {"unknown conversion function",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_subprogram "
                "(_internal f 0 5 (_body 0)))\n\t)\n\t(_instantiation u 0 7 (_entity work c) (_port ((a) (s) "
                "(_actual_conversion nof))))\n)",
         "bad.elb:7: unknown conversion function 'nof'"},
        {"conversion function of an expression",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e))\n\t\t(_subprogram "
                "(_internal f 0 5 (_body 0)))\n\t)\n\t(_instantiation u 0 7 (_entity work c) (_port ((a) (i 1) "
                "(_formal_conversion f))))\n)",
         "bad.elb:7: an expression actual takes no conversion function"},
        {"string with a lone quote",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e (_init (_string "
                "\\\"a\"b\"\\))))\n\t)\n)",
         "bad.elb:4: a double quote inside a string must be doubled"},
        {"bit string with a wrong digit",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e (_init (_string "
                "\\B\"012\"\\))))\n\t)\n)",
         "bad.elb:4: '2' is not a digit of a 1-bit string"},
        {"subtype of an external type",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_type (_internal t 0 4 (_subtype ~e)))\n\t)\n)",
         "bad.elb:4: the base of a subtype must be a type declared before it in the same unit"},
        {"enumeration bound that is no literal",
         head + "\t(_object\n\t\t(_type (_internal t 0 3 (_enum a b)))\n\t\t(_type (_internal s 0 4 (_subtype t (_to a "
                "c))))\n\t)\n)",
         "bad.elb:4: 'c' is not a literal of the type"},
        {"blocks nested too deep",
         [] {
             std::string s = "(_unit (u 0 1)\n";
             // Makes b0 to b61, 62 nested blocks, one more than the 61 allowed. Together with
             // _unit that is only 63 open parentheses, far under the limit of 256, so it is the
             // block limit that answers and not the one on parentheses.
             for (int i = 0; i < 62; ++i) s += "(_block b" + std::to_string(i) + " ";
             // Closes the 62 blocks and then the unit. The text is balanced, which leaves the
             // depth as its only fault.
             return s + std::string(62, ')') + ")";
         }(),
         "bad.elb:2: blocks nested deeper than 61 levels"},
    };
    // EXPECT is used rather than ASSERT, so a failing row is reported and the remaining rows still
    // run.
    for (const Case& c : cases) {
        // First pass under the default limits.
        EXPECT_EQ(UnitError(c.text), c.message) << c.what;
        // Second pass over the same text with the shared scan. The expected message is the same
        // object, so the two ways of reading cannot drift apart in wording or line number without
        // failing here.
        EXPECT_EQ(UnitError(c.text, SharedScan()), c.message) << c.what << ", read in shares";
    }
}

// A netlist's instantiations and its signals' and ports' declarations are
// read by the scanner itself when they have the plain form: a fault in
// such a record, or a record that leaves the plain form part way, is named
// as any other (with the line of the piece at fault, records spread over
// several lines included).
TEST(BadUnitText, PlainNetlistRecordsNameTheirFaults) {
    // The same one-line head as in the table above, leaving the unit open for the rows to close.
    const std::string head = "(_unit (u 0 1 (a 0 1))\n";
    const std::string objects =
        "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal s ~e 0 4 (_architecture "
        "(_inout))))\n\t)\n";
    const std::vector<Case> cases = {
        {"instance declared twice",
         head + "\t(_instantiation x 0 2 (_entity work c))\n\t(_instantiation X 0 3 (_entity work c))\n)",
         "bad.elb:3: instance 'X' is declared twice"},
        {"extended instance name declared twice, on the line after its record's",
         head + "\t(_instantiation \\x\\ (_entity work c))\n\t(_instantiation\n \\x\\ 0 3 (_entity work c))\n)",
         "bad.elb:4: instance '\\x\\' is declared twice"},
        {"instance of a block declared twice",
         head + "\t(_block b 0 2\n\t\t(_instantiation u 0 3 (_entity work c))\n\t\t(_instantiation U 0 4 (_entity "
                "work c)))\n)",
         "bad.elb:4: instance 'U' is declared twice"},
        {"unknown actual on a line of its own",
         head + objects +
             "\t(_instantiation u 0 6 (_entity work c)\n\t\t(_port\n\t\t\t((a) (s))\n\t\t\t((b)\n\t\t\t "
             "(nosuch))))\n)",
         "bad.elb:10: unknown signal 'nosuch'"},
        {"formal's element selection that is none",
         head + objects + "\t(_instantiation u 0 6 (_entity work c)\n\t\t(_port\n\t\t\t((a\n(x_y)) (s))))\n)",
         "bad.elb:9: 'x_y' is not an element selection"},
        {"actual's element selection that is none",
         head + objects + "\t(_instantiation u 0 6 (_entity work c) (_port ((a) (s\n (3_)))))\n)",
         "bad.elb:7: '3_' is not an element selection"},
        {"actual's index out of range",
         head + objects + "\t(_instantiation u 0 6 (_entity work c) (_port ((a) (s(99999999999)))))\n)",
         "bad.elb:6: index 99999999999 is out of range"},
        {"line out of range", head + "\t(_instantiation u 0 2147483648 (_entity work c))\n)",
         "bad.elb:2: the line 2147483648 is out of range (0 to 2147483647)"},
        {"a second port map", head + objects + "\t(_instantiation u 0 6 (_entity work c) (_port ((a) (s))) (_port ((b) (s))))\n)",
         "bad.elb:6: a second port map"},
        {"backslash inside an actual's name",
         head + objects + "\t(_instantiation u 0 6 (_entity work c)\n (_port ((a) (s\\b))))\n)",
         "bad.elb:7: a backslash inside a name"},
        {"zero byte inside an instantiation",
         head + objects + "\t(_instantiation u 0 6 (_entity work c)\n\n (_port ((a) (s" + std::string(1, '\0') + "))))\n)",
         "bad.elb:8: a zero byte in the text"},
        {"file ending inside an instantiation", head + objects + "\t(_instantiation u 0 6 (_entity work c)\n (_port ((a) (s))",
         "bad.elb:7: the file ends inside 3 open parentheses (the innermost opened at line 7)"},
        {"instantiation in the place of the unit's names", "(_unit (_instantiation u 0 6 (_entity work c)))",
         "bad.elb:1: expected the source number, found 'u'"},
        {"unknown type of a signal, on the line after its record's",
         head + "\t(_object\n\t\t(_signal (_internal s\n ~nothing 0 3 (_architecture (_inout))))\n\t)\n)",
         "bad.elb:4: unknown type '~nothing'"},
        {"extended signal name declared twice",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_signal (_internal \\a\\ ~e 0 4 (_architecture "
                "(_inout))))\n\t\t(_port (_internal \\a\\ ~e 0 5 (_architecture (_in))))\n\t)\n)",
         "bad.elb:5: object '\\a\\' is declared twice"},
        {"port of a package",
         "(_unit PACKAGE (p 0 1)\n\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_port (_internal s ~e 0 3 "
         "(_architecture (_in))))\n\t)\n)",
         "bad.elb:4: a package has no ports"},
        {"unknown port direction",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_port (_internal p ~e 0 4 (_architecture "
                "(_sideways))))\n\t)\n)",
         "bad.elb:4: unknown port direction '_sideways'"},
        {"component's formal declared twice",
         head + "\t(_object\n\t\t(_type (_external ~e (l p e)))\n\t\t(_component c 0 3 (_object (_port (_internal cp ~e "
                "0 3 (_architecture (_in)))) (_port (_internal CP ~e 0 3 (_architecture (_in))))))\n\t)\n)",
         "bad.elb:4: formal 'CP' is declared twice"},
    };
    // Runs the rows as the first table does, going on after a failure.
    for (const Case& c : cases) {
        // Read by the reader's own scan, with default limits.
        EXPECT_EQ(UnitError(c.text), c.message) << c.what;
        // Read in shares, where a record spread over several lines must still yield the line of
        // the piece at fault.
        EXPECT_EQ(UnitError(c.text, SharedScan()), c.message) << c.what << ", read in shares";
    }
    // The caller's limits hold inside such records too.
    elbfetch::Limits small;
    // Lowers the limit for names only; the other members keep their defaults. The actual
    // long_actual has 11 characters, over this limit.
    small.maxName = 8;
    EXPECT_EQ(UnitError(head + "\t(_instantiation u 0 2 (_entity work c) (_port ((a) (long_actual))))\n)", small),
              "bad.elb:2: a name of more than 8 characters");
    // Raised so that the words of the record are what is measured: in the next text the one word
    // above 10 characters is _instantiation itself, with 14. Record words thus count against the
    // name limit as well as the names a design declares.
    small.maxName = 10;
    // Actual and formal are one letter each here, so the message can only come from the record's
    // own word.
    EXPECT_EQ(UnitError(head + "\t(_instantiation u 0 2 (_entity work c) (_port ((a) (s))))\n)", small),
              "bad.elb:2: a name of more than 10 characters");
    // Back to the defaults. Without this the name limit of 10 would stay and _instantiation would
    // be refused before the nesting was reached.
    small = {};
    // Four levels are used up by _unit, _instantiation, _port and the association's own
    // parenthesis. The formal (a) opens the fifth.
    small.maxNesting = 4;
    EXPECT_EQ(UnitError(head + "\t(_instantiation u 0 2 (_entity work c)\n (_port ((a) (s(3)))))\n)", small),
              "bad.elb:3: parentheses nested deeper than 4 levels");
    // The same text in shares. SharedScan copies the limits it is given, so the nesting limit of 4
    // also has to hold there.
    EXPECT_EQ(UnitError(head + "\t(_instantiation u 0 2 (_entity work c)\n (_port ((a) (s(3)))))\n)", SharedScan(small)),
              "bad.elb:3: parentheses nested deeper than 4 levels");
}

// Checks the limits outside the netlist records: one on a unit's name and one on the size of the
// whole text.
TEST(BadUnitText, LimitsComeFromTheCaller) {
    elbfetch::Limits small;
    small.maxName = 8;
    // The name long_unit_name has 14 characters against a limit of 8, while _unit with 5 passes.
    EXPECT_EQ(UnitError("(_unit (long_unit_name 0 1))", small), "bad.elb:1: a name of more than 8 characters");
    // Set on top of the name limit, which stays at 8. The next text has no name that long, so only
    // its size can be refused.
    small.maxFileBytes = 10;
    // The parenthesised part is 15 bytes and the four trailing blanks bring it to 19, so blanks
    // count toward the size. The message has no line number, since the fault lies in the text as a
    // whole.
    EXPECT_EQ(UnitError("(_unit (u 0 1))    ", small), "bad.elb: 19 bytes is more than a unit may hold");
}

// A library folder of units written by the test, read as a design.
class BadDesign : public ::testing::Test {
protected:
    // Writes the units and their list into the scratch folder, registers that folder as library
    // lib, loads top as a design, and returns the error text or "no error". Calls within one test
    // share the folder, so files of earlier calls stay behind, but units.mod is written anew each
    // time and decides which of them are listed.
    std::string Load(const std::map<std::string, std::string>& units, const std::string& top,
                     const elbfetch::Limits& limits = {}, const std::string& list = {}) {
        // Collects the default unit list, one line for each unit.
        std::string mod;
        // A map iterates in name order, so the list is alphabetical and not in order of
        // dependence: a unit may be listed before or after the units it instantiates.
        for (auto& [name, text] : units) {
            // The file is named after the map key, not after the name inside the text. The two can
            // therefore differ on purpose, as in the case where unit other is listed as top.
            testsupport::WriteFile(dir_ / (name + ".elb"), text);
            // For top this gives the name top, then the quoted file name top.elb, then an empty
            // pair of quotes in the place of the interface file. No binary code file is named, so
            // a unit with code needs a list written by the caller.
            mod += name + " \"" + name + ".elb\" \"\"\n";
        }
        // A list from the caller replaces the generated one. An empty argument means the generated
        // list, so a test cannot ask for an empty units.mod through this parameter.
        testsupport::WriteFile(dir_ / "units.mod", list.empty() ? mod : list);
        // A new object on each call, so that no library registered by an earlier call is carried
        // into this one.
        librarian::Librarian libs;
        std::string error;
        // The test units refer to ieee.std_logic_1164, so the standard libraries have to be there
        // before the design is loaded. EXPECT is needed because the ASSERT macros return without a
        // value, which does not compile in a function returning a string.
        EXPECT_TRUE(libs.LoadStandardLibraries(&error)) << error;
        // Must succeed even when units.mod holds a malformed list, because the tests on unit lists
        // expect that fault to arrive as an exception from LoadDesign.
        EXPECT_TRUE(libs.AddLibrary("lib", dir_.path(), &error)) << error;
        try {
            // The only call inside the try block, so the returned text comes from loading the
            // design and not from setting up the libraries.
            elbfetch::LoadDesign(libs, "lib", top, limits);
        } catch (const elbfetch::Error& e) {
            std::string m = e.what();
            // Messages name the file by its path in the scratch folder.
            size_t at;
            // Removes the folder wherever it is followed by a slash, which turns a full path into
            // plain top.elb. A message that names the folder alone, without the slash, keeps it,
            // which is why some expected texts insert dir_.path(). Each pass shortens the string,
            // so the loop ends.
            while ((at = m.find(dir_.path().string() + "/")) != std::string::npos)
                m.erase(at, dir_.path().string().size() + 1);
            return m;
        }
        return "no error";
    }
    static std::string Entity(const std::string& name, const std::string& body) {
        return "(_unit VHDL 1.0 (" + name + " 0 1 (a 0 1))\n" +
               "\t(_object\n\t\t(_type (_external ~sl (ieee std_logic_1164 std_logic)))\n"
               "\t\t(_port (_internal p ~sl 0 4 (_architecture (_in))))\n\t)\n" +
               body + ")\n";
    }
    // Belongs to the fixture object, which the test framework makes anew for each test, so the
    // folder is shared by the Load calls of one test.
    testsupport::ScratchDir dir_;
};

// Faults that show only when units are put together: each text here is well formed on its own.
TEST_F(BadDesign, MissingUnitsCyclesAndWrongFormals) {
    // The unit is sought in work, and the message names lib: work stands for the library holding
    // the instantiating unit. The folder appears without a file name, so it is not stripped.
    EXPECT_EQ(Load({{"top", Entity("top", "\t(_instantiation u1 0 6 (_entity work nothere))\n")}}, "top"),
              "top.elb:6: library 'lib' (" + dir_.path().string() + ") has no unit 'nothere'");
    EXPECT_EQ(Load({{"top", Entity("top", "\t(_instantiation u1 0 6 (_entity nolib x))\n")}}, "top"),
              "top.elb:6: library 'nolib' is unknown");
    // The message is placed at the instantiation that closes the circle, in c, and lists the path
    // from the root until the first unit comes round again.
    EXPECT_EQ(Load({{"a", Entity("a", "\t(_instantiation ub 0 6 (_entity work b))\n")},
                    {"b", Entity("b", "\t(_instantiation uc 0 6 (_entity work c))\n")},
                    {"c", Entity("c", "\t(_instantiation ua 0 6 (_entity work a))\n")}},
                   "a"),
              "c.elb:6: instantiation cycle: a -> b -> c -> a");
    // The shortest cycle, a unit that instantiates itself.
    EXPECT_EQ(Load({{"a", Entity("a", "\t(_instantiation self 0 6 (_entity work a))\n")}}, "a"),
              "a.elb:6: instantiation cycle: a -> a");
    EXPECT_EQ(Load({{"top", Entity("top", "\t(_instantiation u1 0 6 (_entity work leaf) (_port ((zz) (p))))\n")},
                    {"leaf", Entity("leaf", "")}},
                   "top"),
              "top.elb:6: lib.leaf has no port 'zz'");
    // Formals are matched without regard to case, so p and P are the same port, and the second
    // spelling is the one reported.
    EXPECT_EQ(
        Load({{"top", Entity("top", "\t(_instantiation u1 0 6 (_entity work leaf) (_port ((p) (p)) ((P) (p))))\n")},
              {"leaf", Entity("leaf", "")}},
             "top"),
        "top.elb:6: port 'P' is associated twice");
    EXPECT_EQ(Load({{"top", Entity("top", "\t(_instantiation u1 0 6 (_entity work leaf) (_generic ((g) (i 1))))\n")},
                    {"leaf", Entity("leaf", "")}},
                   "top"),
              "top.elb:6: lib.leaf has no generic 'g'");
    EXPECT_EQ(
        Load({{"top",
               Entity("top", "\t(_instantiation u1 0 6 (_entity work leaf) (_port ((p) (_string \\\"Q\"\\))))\n")},
              {"leaf", Entity("leaf", "")}},
             "top"),
        "no error");  // a character elaboration will look up
    // A character such as Q passes at this stage, as the case above shows, but an integer can
    // never be a value of std_logic and is refused while loading.
    EXPECT_EQ(Load({{"top", Entity("top", "\t(_instantiation u1 0 6 (_entity work leaf) (_port ((p) (i 12))))\n")},
                    {"leaf", Entity("leaf", "")}},
                   "top"),
              "top.elb:6: '12' is not a value of type std_logic");
    // The unit exists and its library is known, so this reaches the check on the kind of unit
    // instead of the one for an unknown name.
    EXPECT_EQ(Load({{"top", Entity("top", "\t(_instantiation u1 0 6 (_entity ieee std_logic_1164))\n")}}, "top"),
              "top.elb:6: 'ieee.std_logic_1164' is a package, not a design unit");
}

// A root `top` with a signal s and a component c (generic cg, port cp),
// more objects and its statements; leaf is an entity with port p.
std::string WithComponent(const std::string& objects, const std::string& statements) {
    return "(_unit VHDL 1.0 (top 0 1 (a 0 1))\n\t(_object\n\t\t(_type (_external ~sl (ieee std_logic_1164 "
           "std_logic)))\n\t\t(_signal (_internal s ~sl))\n\t\t(_component c 0 5 (_object (_generic (_internal cg "
           "~sl 0 5)) (_port (_internal cp ~sl 0 5 (_architecture (_in))))))\n" +
           objects + "\t)\n" + statements + ")\n";
}

// A component instance is tied to an entity in two steps: the instance maps the component's ports,
// and a binding maps those to the entity's ports. The rows break either step, or supply two
// bindings at once.
TEST_F(BadDesign, ComponentBindings) {
    // The entity the bindings point to. Its port is called p while the component's is cp, so a row
    // cannot mix up the two sides unnoticed.
    const std::string leaf = Entity("leaf", "");
    const std::string u1 = "\t(_instantiation u1 0 8 (_component c) (_port ((cp) (s))))\n";
    // Unlike Case, a row here holds several units, since a binding takes at least a root and, in
    // most rows, an entity or a configuration beside it.
    struct BindCase {
        const char* what;
        // Unit name to unit text, in the form Load expects.
        std::map<std::string, std::string> units;
        // The unit to load as root need not be an entity: one row starts from the configuration
        // cfg, which leads to top.
        std::string top, message;
    };
    const std::vector<BindCase> cases = {
        {"no entity named as the component", {{"top", WithComponent("", u1)}}, "top",
         "top.elb:8: library 'lib' (" + dir_.path().string() + ") has no unit 'c'"},
        {"unknown component", {{"top", WithComponent("", "\t(_instantiation u1 0 8 (_component nope))\n")}}, "top",
         "top.elb:7: unknown component 'nope'"},
        {"a port the component lacks",
         {{"top", WithComponent("", "\t(_instantiation u1 0 8 (_component c) (_port ((zz) (s))))\n")}}, "top",
         "top.elb:7: component 'c' has no port 'zz'"},
        {"a binding naming a port the component lacks",
         {{"top", WithComponent("\t\t(_for (u1) c (_entity work leaf) (_port ((p) (_local nope))))\n", u1)},
          {"leaf", leaf}},
         "top", "top.elb:6: component 'c' has no port 'nope'"},
        {"an element bound to an element",
         {{"top", WithComponent("\t\t(_for (u1) c (_entity work leaf) (_port ((p(0)) (_local cp))))\n",
                                "\t(_instantiation u1 0 8 (_component c) (_port ((cp(1)) (s))))\n")},
          {"leaf", leaf}},
         "top", "top.elb:6: an element of port 'cp' bound to an element of 'p' is not supported"},
        {"an architecture the entity's unit is not",
         {{"top", WithComponent("\t\t(_for _all c (_entity work leaf zz))\n", u1)}, {"leaf", leaf}}, "top",
         "top.elb:6: entity 'leaf' has no architecture 'zz' (its unit's is 'a')"},
        {"bound by a specification and a declaration",
         {{"top", WithComponent("\t\t(_for _others c (_entity work leaf))\n", u1)},
          {"leaf", leaf},
          {"cfg", "(_unit CONFIGURATION (cfg 0 1 (top 0 1))\n\t(_for (u1) c (_entity work leaf))\n)\n"}},
         "cfg", "top.elb:8: instance 'u1' is bound by a configuration specification and a configuration declaration"},
        {"a configuration instantiated",
         {{"top", Entity("top", "\t(_instantiation u1 0 6 (_entity work cfg))\n")},
          {"cfg", "(_unit CONFIGURATION (cfg 0 1 (top 0 1)))\n"}},
         "top", "top.elb:6: 'cfg' is a configuration, not an entity"},
    };
    for (const BindCase& c : cases) {
        // Clears the folder's contents but keeps the folder, so a leaf.elb or cfg.elb from an
        // earlier row cannot be found by a later one. Load then writes the files and the list
        // again.
        for (const auto& f : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(f.path());
        EXPECT_EQ(Load(c.units, c.top), c.message) << c.what;
    }
}

// References to packages, followed by the rules for units.mod: its entries must be well formed,
// stay within the folder, be unique and agree with the units they name.
TEST_F(BadDesign, PackagesTypesAndUnitLists) {
    // The three words after the type's name are library, package and type. The package is found
    // and only the type is not, so the message names the package.
    EXPECT_EQ(
        Load({{"top", "(_unit (top 0 1)\n\t(_object (_type (_external ~t (ieee std_logic_1164 nope))))\n)\n"}}, "top"),
        "top.elb:2: package ieee.std_logic_1164 has no type 'nope'");
    // The folder of ieee depends on where the standard libraries are installed, so the expected
    // text derives it from the location of their list file.
    EXPECT_EQ(Load({{"top", "(_unit (top 0 1)\n\t(_use (ieee(nopkg)))\n)\n"}}, "top"),
              "top.elb:2: library 'ieee' (" +
                  std::filesystem::path(librarian::StandardListFile()).parent_path().append("ieee").string() +
                  ") has no unit 'nopkg'");
    // The unit refers to itself through its library name. It is found, but it is an entity, and
    // _use takes packages only.
    EXPECT_EQ(Load({{"top", "(_unit (top 0 1)\n\t(_use (lib(top)))\n)\n"}}, "top"),
              "top.elb:2: 'lib.top' is not a package");
    // The name in the list and the name in the text have to agree. The message gives both places,
    // as either could be the one to correct.
    EXPECT_EQ(Load({{"top", "(_unit (other 0 1))\n"}}, "top"),
              "top.elb:1: the unit is named 'other' but units.mod:1 lists it as 'top'");
    // The file name lacks its quotes and the interface name is absent, so the line does not have
    // the expected form.
    EXPECT_EQ(Load({{"top", "(_unit (top 0 1))\n"}}, "top", {}, "top top.elb\n"),
              "units.mod:1: expected a unit name and its quoted ELB and interface file names");
    // The path is refused for leaving the folder, whatever may lie at the other end.
    EXPECT_EQ(Load({{"top", "(_unit (top 0 1))\n"}}, "top", {}, "top \"../top.elb\" \"\"\n"),
              "units.mod:1: a file name leads out of the library folder");
    // Names in the list are compared without regard to case as well. The message points to the
    // second entry and refers back to the first.
    EXPECT_EQ(Load({{"top", "(_unit (top 0 1))\n"}}, "top", {}, "top \"top.elb\" \"\"\nTOP \"top.elb\" \"\"\n"),
              "units.mod:2: unit 'TOP' is listed again (first in units.mod:1)");
}

TEST_F(BadDesign, CodeFilesMustHoldWhatTheTableCounts) {
    const std::string unit =
        "(_unit (top 0 1)\n\t(_object\n\t\t(_type (_external ~sl (ieee std_logic_1164 std_logic)))\n"
        "\t\t(_signal (_internal s ~sl))\n\t\t(_process (p (_architecture 0 0 5 (_process (_target (s))))))\n\t)\n"
        "\t(_model lib top 1 -1)\n)\n";
    // Uses the generated list, whose entries stop after the interface file, so a unit with code
    // has nothing to read it from.
    EXPECT_EQ(Load({{"top", unit}}, "top"), "top.elb:7: no binary code file for lib.top (its unit list names none)");
    // One block of 2 instructions takes 4 + 24 bytes.
    std::string bin = std::string("\x02\0\0\0", 4) + std::string(20, '\0');
    // Writes 4 bytes of block size and 20 zeros, 24 bytes in all. Two instructions of 12 bytes
    // plus the size word need 28, so the file is 4 short.
    testsupport::WriteFile(dir_ / "top.bin", bin);
    EXPECT_EQ(Load({{"top", unit}}, "top", {}, "top \"top.elb\" \"\" \"top.bin\"\n"),
              "top.elb:7: top.bin: 24 bytes, but 1 code blocks of 2 instructions take 28");
    // Four more zeros bring the file to exactly 28 bytes, and it is accepted. The same unit and
    // list are used, so the length alone decides between this case and the one before.
    testsupport::WriteFile(dir_ / "top.bin", bin + std::string(4, '\0'));
    EXPECT_EQ(Load({{"top", unit}}, "top", {}, "top \"top.elb\" \"\" \"top.bin\"\n"), "no error");
    // Two bytes do not even hold the one 4-byte size, so this has to be caught before any size is
    // read from the file.
    testsupport::WriteFile(dir_ / "top.bin", std::string(2, '\0'));
    EXPECT_EQ(Load({{"top", unit}}, "top", {}, "top \"top.elb\" \"\" \"top.bin\"\n"),
              "top.elb:7: top.bin: shorter than its 1 block sizes");
}

// Thirteen small units describe a design of millions of instances, so the limit has to act on a
// computed count and not on what has already been built.
TEST_F(BadDesign, HierarchiesTooLargeAreRefusedBeforeTheyAreMade) {
    // Each level instantiates the next one four times: 4^12 instances.
    std::map<std::string, std::string> units;
    // Makes l0 to l11, each instantiating the next level.
    for (int i = 0; i < 12; ++i) {
        std::string body;
        // The instances are called i0 to i3, because a name used twice in one unit would be
        // refused first.
        for (int k = 0; k < 4; ++k)
            body += "\t(_instantiation i" + std::to_string(k) + " 0 6 (_entity work l" + std::to_string(i + 1) + "))\n";
        units["l" + std::to_string(i)] = Entity("l" + std::to_string(i), body);
    }
    // The last level has no statements and ends the chain. Without it l11 would refer to a unit
    // that is not listed, and that fault would be reported instead.
    units["l12"] = Entity("l12", "");
    elbfetch::Limits limits;
    // Well below the size of the hierarchy, so the outcome does not depend on the default limit.
    limits.maxInstances = 1000000;
    EXPECT_EQ(Load(units, "l0", limits),
              "l0.elb:1: the hierarchy has 22369621 instances and blocks, more than the 1000000 a design may have");
}

}  // namespace
