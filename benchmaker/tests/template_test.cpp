// The template language and the generator object, one case a row: a template
// expanded over a small waveform, and what it must write or how it must fail.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <string>

#include "benchmaker/benchmaker.h"
#include "platform/classes.h"
#include "ukit40/errorinfo.h"

namespace {

namespace fs = std::filesystem;
using plat::com::ComPtr;

// a: input std_logic, b: output std_logic, n: internal integer.  Events at
// 0, 10 and 15 ns; n is written again with its value at 10 and 15 ns.
constexpr const char* kSmall =
    "$WAVE\r\n"
    "$SIGNAL 1 \"a\" -1 0 IN 20000\r\n"
    "$SIGNAL 2 \"b\" -1 0 OUT 20000\r\n"
    "$SIGNAL 3 \"n\" -1 0 SIGNAL 20000\r\n"
    "$EVENTS\r\n"
    "I 0 \"e#9#std_logicc9 UX01ZWLH-\"\r\n"
    "S 1 0\r\nS 2 0\r\n"
    "I 1 \"i#7#integerrict-2147483648 2147483647 \"\r\n"
    "S 3 1\r\n"
    "1 U\r\n2 U\r\n3 5\r\n"
    "T 10000\r\n"
    "1 1\r\n2 0\r\n3 5\r\n"
    "T 5000\r\n"
    "3 5\r\n"
    "$ENDWAVE\r\n";

// What one export left behind. The written flag tells a generation that produced an empty file
// from one that produced no file, since output is empty in both cases.
struct Result {
    HRESULT hr = S_OK;
    bool written = false;
    std::string output;
    std::string description;
};

// A generator with its own scratch folder. The object lives as long as the fixture, so options set
// by one Run are still in force at the next; a test that needs a fresh state makes a new
// Generation. Members are destroyed in reverse order, which releases the interfaces before the
// folder goes.
struct Generation {
    testsupport::ScratchDir dir;
    ComPtr<bm::IWaveToVhdl> gen;
    ComPtr<bm::IWaveToVhdlOptions> options;

    // The checks are EXPECT because gtest's ASSERT macros return from the function and can't be
    // used in a constructor. Both pointers refer to one object, so what is set through options
    // acts on exports made through gen.
    Generation() {
        EXPECT_EQ(bm::CreateWaveToVhdl(gen.put()), S_OK);
        EXPECT_EQ(gen->QueryInterface(bm::IID_IWaveToVhdlOptions, reinterpret_cast<void**>(options.put())), S_OK);
        testsupport::WriteFile(dir / "small.evs", kSmall);
    }

    // Writes the template over t.tpl and exports into out.vhd. The wave argument is a file name
    // inside the scratch folder, so a test with its own waveform must put it there first and pass
    // its name.
    Result Run(const std::string& templ, int16_t filter = 0, const char* signals = nullptr,
               const std::string& wave = "small.evs") {
        testsupport::WriteFile(dir / "t.tpl", templ);
        return RunPaths((dir / wave).string(), (dir / "t.tpl").string(), (dir / "out.vhd").string(), filter, signals);
    }

    // Takes complete paths, so that a test can name files that don't exist. It deletes the output
    // before exporting; otherwise a file from an earlier run would make a failed run look as if it
    // had written something.
    Result RunPaths(const std::string& wave, const std::string& templ, const std::string& out, int16_t filter = 0,
                    const char* signals = nullptr) {
        std::error_code ec;
        // The error_code overload keeps a missing file or folder from throwing. The result is
        // ignored, since an absent output is the wanted state.
        fs::remove(out, ec);
        Result r;
        r.hr = gen->ExportWaveform(wave.c_str(), out.c_str(), templ.c_str(), nullptr, filter, signals);
        r.written = fs::exists(out);
        if (r.written) r.output = testsupport::ReadFile(out);
        ukit::CErrorInfo info;
        // The error text is asked for after a failure and stays empty if the object offers none.
        if (FAILED(r.hr) && info.GetErrorInfo(gen.get(), bm::IID_IWaveToVhdl)) r.description = info.GetDescription();
        return r;
    }
};

// A row's expected text is compared whole, line ends included. Times follow from kSmall: its steps
// lie at 0, 10000 and 15000 ps, and the last one lasts until the 20000 declared for the signals.
// That is why process_body_steps ends in 15 ns/5 ns, and why raw_time gives the same steps as bare
// numbers.
struct Case {
    const char* name;
    const char* templ;
    const char* expected;
};

// Expansions that succeed.
const Case kCases[] = {
    {"variable_names_in_any_case", "[for_all_signals_begin]\n<SIGNAL_name>|<Signal_Name>\n[for_all_signals_end]\n",
     "a|a\nb|b\nn|n\n"},
    {"unknown_names_stay_literal", "<signal name> <foo> <signal_name\n", "<signal name> <foo> <signal_name\n"},
    {"assignment_operator_before_a_reference",
     "[for_all_signals_begin]\n  x <= <signal_name>; y <=<signal_name>;\n[for_all_signals_end]\n",
     "  x <= a; y <=a;\n  x <= b; y <=b;\n  x <= n; y <=n;\n"},
    {"tag_in_upper_case_with_blanks_and_words",
     "   [FOR_ALL_SIGNALS_BEGIN] further words\n<signal_name>\n  [for_all_signals_END] more\n", "a\nb\nn\n"},
    {"no_break_joins_lines", "[for_all_signals_begin]\n<signal_name><no_break>\n[for_all_signals_end]\n;\n", "abn;\n"},
    {"no_break_keeps_the_rest_of_its_line", "x<no_break>y\nz\n", "xyz\n"},
    {"signal_variable_at_top_level", "<signal_value> <direction> <value_bits_count>\n", "#NUL# #NUL# #NUL#\n"},
    {"stray_end_tag_is_text", "[process_body_end]\nx\n", "[process_body_end]\nx\n"},
    {"end_tag_of_another_block_is_text", "[for_all_signals_begin]\n[process_body_end]\n[for_all_signals_end]\n",
     "[process_body_end]\n[process_body_end]\n[process_body_end]\n"},
    {"unknown_directive_is_text_for_callers", "[for_all_things_begin]\n{no_such_option}\n",
     "[for_all_things_begin]\n{no_such_option}\n"},
    {"per_signal_records",
     "[for_all_signals_begin]\n<signal_name>:<direction>:<vhdl_type>:<stim_state>:<clock_process_label>:"
     "<clock_formula>:<clock_period>\n[for_all_signals_end]\n",
     "a:in:std_logic:1:CLOCK_a::0 ps\nb:out:std_logic:0:CLOCK_b::0 ps\nn:sig:integer:0:CLOCK_n::0 ps\n"},
    {"globals_before_any_step", "<current_time>|<wait_time>|<max_time>|<version>\n", "0||20. ns|1.16\n"},
    {"process_body_steps", "[process_body_begin]\n<current_time>/<wait_time>\n[process_body_end]\n",
     "0 ps/10 ns\n10 ns/5 ns\n15 ns/5 ns\n"},
    {"raw_time", "{raw_time}\n[process_body_begin]\n<current_time>/<wait_time>\n[process_body_end]\n",
     "0/10000\n10000/5000\n15000/5000\n"},
    {"changes_at_each_step",
     "[process_body_begin]\n@<current_time>\n[for_all_changes_begin]\n<signal_name>=<signal_value>\n"
     "[for_all_changes_end]\n[process_body_end]\n",
     "@0 ps\na=U\nb=U\nn=5\n@10 ns\na=1\nb=0\n@15 ns\n"},
    {"on_any_event_and_if_wait_time",
     "[on_any_event_begin]\nbefore\n[on_any_event_end]\n[process_body_begin]\n[on_any_event_begin]\nevent\n"
     "[on_any_event_end]\n[if_wait_time_begin]\nwait <wait_time>\n[if_wait_time_end]\n[process_body_end]\n",
     "event\nwait 10 ns\nevent\nwait 5 ns\nwait 5 ns\n"},
    {"nested_iterations_keep_the_outer_signal",
     "[for_all_signals_begin]\n[for_all_signals_begin]\n<no_break>\n[for_all_signals_end]\n<signal_name>\n"
     "[for_all_signals_end]\n",
     "a\nb\nn\n"},
    {"values_before_any_step_are_empty",
     "[for_all_signals_begin]\n<signal_value>|<value_bits_count>\n"
     "[for_all_signals_end]\n",
     "|0\n|0\n|0\n"},
    {"values_at_each_step",
     "[process_body_begin]\n[for_all_signals_begin]\n<signal_value><no_break>\n"
     "[for_all_signals_end]\n;\n[process_body_end]\n",
     "UU5;\n105;\n105;\n"},
    {"values_after_the_walk_are_the_last_ones",
     "[process_body_begin]\n[process_body_end]\n[for_all_signals_begin]\n<signal_value>\n[for_all_signals_end]\n",
     "1\n0\n5\n"},
    {"quoted_display",
     "{use_quoted_display}\n[process_body_begin]\n[for_all_changes_begin]\n"
     "<signal_value> <value_bits_count>\n[for_all_changes_end]\n[process_body_end]\n",
     "'U' 3\n'U' 3\n5 1\n'1' 3\n'0' 3\n"},
    {"option_after_a_block_acts_after_it",
     "[process_body_begin]\n[process_body_end]\n[for_all_signals_begin]\n<signal_value>\n[for_all_signals_end]\n"
     "{use_quoted_display}\n[for_all_signals_begin]\n<signal_value>\n[for_all_signals_end]\n",
     "1\n0\n5\n'1'\n'0'\n5\n"},
    {"unknown_conversion",
     "{apply_unknown_conversion}\n[process_body_begin]\n[for_all_changes_begin]\n"
     "<signal_value> <value_bits_count>\n[for_all_changes_end]\n[process_body_end]\n",
     "X 1\n- 1\n5 1\n1 1\n0 1\n"},
    {"vectors_and_integers_quoted",
     "{use_quoted_display}\n[process_body_begin]\n[process_body_end]\n[for_all_signals_begin]\n"
     "<signal_name>:<vhdl_type>:<signal_value>\n[for_all_signals_end]\n",
     "a:std_logic:'1'\nb:std_logic:'0'\nn:integer:5\n"},
    {"filter_options",
     "{use_filter_inports}\n{use_filter_signals}\n{use_filter_inports}\n{apply_filter}\n"
     "[for_all_signals_begin]\n<signal_name>\n[for_all_signals_end]\n",
     "a\nn\n"},
    {"filter_inside_a_signal_loop",
     "[for_all_signals_begin]\n<signal_name>\n{use_filter_inports}\n{apply_filter}\n[for_all_signals_end]\n"
     "[for_all_signals_begin]\n<signal_name>\n[for_all_signals_end]\n",
     "a\na\n"},
    {"no_clock_process_without_clocks",
     "{separate_clock_process}\n[if_any_clock_process_begin]\nclocks\n[if_any_clock_process_end]\n"
     "[for_all_clocks_begin]\n<signal_name>\n[for_all_clocks_end]\n",
     ""},
};

// The rows tell an event from a change. At 15 ns the stream writes n again with its old value 5,
// which makes a step with a wait time but no change. So changes_at_each_step ends with a bare "@15
// ns", and the last wait in on_any_event_and_if_wait_time has no "event" in front of it.
class TemplateCase : public ::testing::TestWithParam<Case> {};

// A new Generation per row keeps options such as {raw_time} from leaking into the rows after it.
TEST_P(TemplateCase, Expands) {
    Generation g;
    Result r = g.Run(GetParam().templ);
    // Stops here on failure, with the generator's own message, instead of going on to compare an
    // empty output.
    ASSERT_EQ(r.hr, S_OK) << r.description;
    EXPECT_EQ(r.output, GetParam().expected);
}

// The row's name becomes the last part of the test's name. gtest accepts letters, digits and
// underscores there and wants the names in a suite to differ, so a new row needs an unused name of
// that form.
INSTANTIATE_TEST_SUITE_P(Language, TemplateCase, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The clocks of the hand-drawn waveform: clk has an active formula
// stimulator repeating from 0.
TEST(Clocks, OnePeriodOfEventsPerClock) {
    Generation g;
    // Run looks for its waveform in the scratch folder, so the shared data file is copied there
    // and the original is left alone.
    fs::copy_file(testsupport::SourcePath("benchmaker/tests/data/drawn.sbw"), g.dir / "drawn.sbw");
    // The template lists the signals before and after {separate_clock_process}, to show what the
    // option does to the ordinary signal loop. Between the two lists it walks the clocks and the
    // steps of their own body.
    Result r = g.Run(
        "[for_all_signals_begin]\n<signal_name> <clock_period>\n[for_all_signals_end]\n{separate_clock_process}\n"
        "[if_any_clock_process_begin]\nclocks:\n[if_any_clock_process_end]\n[for_all_clocks_begin]\n"
        "<clock_process_label> <clock_formula>\n[clock_process_body_begin]\n<current_time> <signal_value> "
        "<value_bits_count>\n[if_wait_time_begin]\nwait <wait_time>\n[if_wait_time_end]\n[clock_process_body_end]\n"
        "[for_all_clocks_end]\n[for_all_signals_begin]\n<signal_name>\n[for_all_signals_end]\n",
        0, nullptr, "drawn.sbw");
    ASSERT_EQ(r.hr, S_OK) << r.description;
    // The first list has all five signals, and clk is gone from the second, because by then it has
    // a process of its own. Its body has two steps of 5 ns, which add up to the 10 ns period. The
    // values come quoted although the template doesn't ask for it, and the count of 3 includes the
    // quotes: '0' is three characters.
    EXPECT_EQ(r.output,
              "clk 10 ns\nrst 0 ps\nv 0 ps\nn 0 ps\ny 0 ps\nclocks:\nCLOCK_clk 0 0ns, 1 5ns -r 10ns\n"
              "0 ps '0' 3\nwait 5 ns\n5 ns '1' 3\nwait 5 ns\nrst\nv\nn\ny\n");
}

// The failing counterpart of Case: the exact result code and the exact message.
struct Failure {
    const char* name;
    const char* templ;
    HRESULT code;
    const char* description;  // "%T" stands for the template's path
};

// In unclosed_inner_block the end tag of the outer block doesn't close the inner one, so the
// message names the inner tag. The clock body needs a current signal that is a clock; without a
// signal, or on one without a clock, it gives the same E_UNEXPECTED. {apply_filter} with no
// {use_filter_...} before it keeps no signal, which is an error and not an empty output.
const Failure kFailures[] = {
    {"unclosed_block", "x\n[for_all_signals_begin]\n<signal_name>\n", static_cast<HRESULT>(0x8004006Au),
     "Block tag [for_all_signals_begin] does not have corresponding closing [for_all_signals_end] tag in file %T."},
    {"unclosed_inner_block", "[process_body_begin]\n[for_all_changes_begin]\n[process_body_end]\n",
     static_cast<HRESULT>(0x8004006Au),
     "Block tag [for_all_changes_begin] does not have corresponding closing [for_all_changes_end] tag in file %T."},
    {"clock_body_outside_a_signal", "[clock_process_body_begin]\nx\n[clock_process_body_end]\n", E_UNEXPECTED,
     "Internal Application Error."},
    {"clock_body_on_a_signal_without_clock",
     "[for_all_signals_begin]\n[clock_process_body_begin]\nx\n[clock_process_body_end]\n[for_all_signals_end]\n",
     E_UNEXPECTED, "Internal Application Error."},
    {"empty_filter_set_removes_everything", "{apply_filter}\nx\n", static_cast<HRESULT>(0x80040070u),
     "No signals matching specified filters found."},
};

class FailureCase : public ::testing::TestWithParam<Failure> {};

// Every row must fail with its own code and message and must leave no output file behind.
TEST_P(FailureCase, FailsAndWritesNothing) {
    Generation g;
    Result r = g.Run(GetParam().templ);
    EXPECT_EQ(r.hr, GetParam().code);
    std::string expected = GetParam().description;
    // The scratch folder's path isn't known when the table is written, so it is put in here. The
    // first %T is replaced, and the rows that have one have just one.
    if (auto at = expected.find("%T"); at != std::string::npos) expected.replace(at, 2, (g.dir / "t.tpl").string());
    EXPECT_EQ(r.description, expected);
    // RunPaths removed any earlier output, so a file found now would come from this run.
    EXPECT_FALSE(r.written);
}

INSTANTIATE_TEST_SUITE_P(Language, FailureCase, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

// Goes through the files in turn: waveform, template and output, then a waveform that opens but
// has nothing to drive. The one good template and waveform are reused, so that one path is wrong
// at a time.
TEST(Generator, FilesThatCannotBeUsed) {
    Generation g;
    testsupport::WriteFile(g.dir / "t.tpl", "x\n");
    const std::string templ = (g.dir / "t.tpl").string(), out = (g.dir / "out.vhd").string();
    const std::string wave = (g.dir / "small.evs").string();

    Result r = g.RunPaths((g.dir / "none.evs").string(), templ, out);
    EXPECT_EQ(r.hr, static_cast<HRESULT>(0x80040065u));
    EXPECT_EQ(r.description, "Failed to open file " + (g.dir / "none.evs").string() + ".");
    EXPECT_FALSE(r.written);

    // The code is the same as for a missing waveform; the path in the message is what tells the
    // two apart.
    r = g.RunPaths(wave, (g.dir / "none.tpl").string(), out);
    EXPECT_EQ(r.hr, static_cast<HRESULT>(0x80040065u));
    EXPECT_EQ(r.description, "Failed to open file " + (g.dir / "none.tpl").string() + ".");
    EXPECT_FALSE(r.written);

    // The folders no/such are not created, so the output can't be created either, though both
    // inputs are good.
    const std::string nowhere = (g.dir / "no" / "such" / "out.vhd").string();
    r = g.RunPaths(wave, templ, nowhere);
    EXPECT_EQ(r.hr, static_cast<HRESULT>(0x80040067u));
    EXPECT_EQ(r.description, "Failed to create testbech file " + nowhere + ".");

    // A stream with its section lines but without a $SIGNAL line can be read, so the failure isn't
    // the one for opening a file. It has its own code for a waveform without input ports.
    testsupport::WriteFile(g.dir / "empty.evs", "$WAVE\r\n$EVENTS\r\n$ENDWAVE\r\n");
    r = g.RunPaths((g.dir / "empty.evs").string(), templ, out);
    EXPECT_EQ(r.hr, static_cast<HRESULT>(0x80040069u));
    EXPECT_EQ(r.description, "No input ports were found in file " + (g.dir / "empty.evs").string() + ".");
    EXPECT_FALSE(r.written);
}

// Calls GenerateVhdl directly, because Run and RunPaths delete the output first and would destroy
// the very file this test watches.
TEST(Generator, FailureKeepsTheOldOutput) {
    Generation g;
    testsupport::WriteFile(g.dir / "out.vhd", "old\n");
    // The block is left open, so the generation must fail with 0x8004006A even though the template
    // itself can be read.
    testsupport::WriteFile(g.dir / "t.tpl", "[process_body_begin]\n");
    const HRESULT hr = g.gen->GenerateVhdl((g.dir / "small.evs").c_str(), (g.dir / "out.vhd").c_str(),
                                           (g.dir / "t.tpl").c_str(), nullptr);
    EXPECT_EQ(hr, static_cast<HRESULT>(0x8004006Au));
    // The old text must be intact, not just the file present: an output opened or emptied before
    // the template was found bad would fail here.
    EXPECT_EQ(testsupport::ReadFile(g.dir / "out.vhd"), "old\n");
}

// kSmall has one input a, one output b and one internal signal n, so the names that come out show
// which kinds a filter lets through.
TEST(Generator, ExportFilters) {
    Generation g;
    const char* names = "[for_all_signals_begin]\n<signal_name>\n[for_all_signals_end]\n";
    EXPECT_EQ(g.Run(names, bm::kFilterInputs).output, "a\n");
    EXPECT_EQ(g.Run(names, bm::kFilterPorts).output, "a\nb\n");
    // The waveform has no bidirectional port, so this gives the same list as the plain input
    // filter.
    EXPECT_EQ(g.Run(names, bm::kFilterInputsInouts).output, "a\n");
    // A bare number instead of one of the named filters; it keeps all three signals.
    EXPECT_EQ(g.Run(names, 5).output, "a\nb\nn\n");
    // Names without regard to case; an empty line ends the list.
    EXPECT_EQ(g.Run(names, bm::kFilterSelected, "N\nA\n\nb\n").output, "a\nn\n");

    // An empty list is refused as a bad argument. A list that names no signal of the waveform is
    // accepted as an argument and then fails because nothing is left, with the same code as the
    // empty filter set in kFailures.
    Result r = g.Run(names, bm::kFilterSelected, "");
    EXPECT_EQ(r.hr, E_INVALIDARG);
    EXPECT_EQ(r.description, "Invalid argument: missing selected signals list");
    EXPECT_FALSE(r.written);
    r = g.Run(names, bm::kFilterSelected, "nothing\n");
    EXPECT_EQ(r.hr, static_cast<HRESULT>(0x80040070u));
    EXPECT_FALSE(r.written);
}

// Runs three templates through one object. Just the first one sets options, and the other two must
// still show their effect.
TEST(Generator, OptionsStayOnTheObject) {
    Generation g;
    const char* times = "[process_body_begin]\n<current_time>\n[process_body_end]\n";
    EXPECT_EQ(g.Run(std::string("{raw_time}\n{use_quoted_display}\n{apply_unknown_conversion}\n") + times).output,
              "0\n10000\n15000\n");
    // No {raw_time} in this template, yet the times are bare numbers: the option was kept from the
    // run before.
    EXPECT_EQ(g.Run(times).output, "0\n10000\n15000\n");
    // Quoting and the unknown conversion are still on as well. The U of input a becomes 'X' and
    // that of output b becomes '-', while the integer 5 is neither converted nor quoted.
    EXPECT_EQ(g.Run("[process_body_begin]\n[for_all_changes_begin]\n<signal_value>\n[for_all_changes_end]\n"
                    "[process_body_end]\n")
                  .output,
              "'X'\n'-'\n5\n'1'\n'0'\n");
}

// In strict mode a line that looks like a tag or an option but names none is an error. The same
// kind of line is plain text in the rows of kCases, which run without this setting.
TEST(Generator, StrictTemplatesNameTheLine) {
    Generation g;
    g.options->SetStrictTemplates(true);
    // Lines count from 1, and the text in what has to appear somewhere in the error text, not make
    // up the whole of it.
    struct Row {
        const char* templ;
        int line;
        const char* what;
    };
    const Row rows[] = {
        {"x\n[for_all_signal_begin]\n", 2, "unknown directive [for_all_signal_begin]"},
        {"x\ny\n  {use_filter_input}\n", 3, "unknown option {use_filter_input}"},
        {"[process_body_end]\n", 1, "end tag [process_body_end] closes no open block"},
        {"[process_body_begin]\n\n[for_all_signals_end]\n[process_body_end]\n", 3,
         "end tag [for_all_signals_end] found inside [process_body_begin] (expected [process_body_end])"},
        {"a\n[for_all_signals_begin]\nb\n", 2,
         "Block tag [for_all_signals_begin] does not have corresponding closing [for_all_signals_end] tag in file"},
    };
    // The rows share one generator, so each row also checks that the file, line and text of the
    // failure before it have been replaced.
    for (const Row& row : rows) {
        Result r = g.Run(row.templ);
        EXPECT_TRUE(FAILED(r.hr)) << row.templ;
        EXPECT_FALSE(r.written) << row.templ;
        EXPECT_EQ(g.options->LastErrorFile(), (g.dir / "t.tpl").string());
        EXPECT_EQ(g.options->LastErrorLine(), row.line) << row.templ;
        EXPECT_NE(g.options->LastErrorText().find(row.what), std::string::npos) << g.options->LastErrorText();
    }
    // Text that merely contains brackets is still text.
    Result r = g.Run("  a(1) <= b [x];\n{ not an option }\n");
    // Strict mode is still on. The [x] stands inside a line of other text, and the braces hold
    // several words, so neither is taken for a tag or an option.
    EXPECT_EQ(r.output, "  a(1) <= b [x];\n{ not an option }\n");
}

// A process body gets no steps when the stream has no values at time 0, but the rest of the
// template is still expanded and the export succeeds.
TEST(Generator, StreamStartingAfterTimeZeroHasNoSteps) {
    Generation g;
    // The T line comes before the first value, so the signal's first value is at 5000 ps. The 9000
    // on the $SIGNAL line is the end time that <max_time> shows below.
    testsupport::WriteFile(g.dir / "late.evs",
                           "$WAVE\r\n$SIGNAL 1 \"a\" -1 0 IN 9000\r\n$EVENTS\r\n"
                           "I 0 \"e#9#std_logicc9 UX01ZWLH-\"\r\nS 1 0\r\nT 5000\r\n1 1\r\n"
                           "$ENDWAVE\r\n");
    Result r = g.Run("[process_body_begin]\nstep\n[process_body_end]\n<max_time>\n", 0, nullptr, "late.evs");
    ASSERT_EQ(r.hr, S_OK) << r.description;
    // The word step is absent, and the maximum time still comes from the declaration: 9000 ps is
    // written as "9. ns".
    EXPECT_EQ(r.output, "9. ns\n");
}

TEST(Generator, LongLinesAreReadInPieces) {
    Generation g;
    // A reference cut at the 1023rd character is two pieces of text.
    std::string line(1020, 'x');
    // The reference takes the characters 1021 to 1033. A piece of 1023 characters ends after
    // "<si", and the next one starts with "gnal_name>", so neither holds a complete reference and
    // both are written as they are.
    line += "<signal_name>\n";
    Result r = g.Run("[for_all_signals_begin]\n" + line + "[for_all_signals_end]\n");
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.output.substr(0, 1020), std::string(1020, 'x'));
    // Fourteen characters are the 13 of the reference and the line end after it. The check covers
    // the copy made for the first signal; the loop writes the line again for the others.
    EXPECT_EQ(r.output.substr(1020, 14), "<signal_name>\n");
}

// Creates the generator through the class registry instead of CreateWaveToVhdl, so the class must
// be registered first or CoCreateInstance can't find it.
TEST(Generator, ClassObjectAndErrorInfoSupport) {
    ASSERT_EQ(bm::RegisterWaveToVhdl(), S_OK);
    ComPtr<bm::IWaveToVhdl> gen;
    ASSERT_EQ(plat::com::CoCreateInstance(bm::CLSID_WaveToVhdl, nullptr, bm::IID_IWaveToVhdl,
                                          reinterpret_cast<void**>(gen.put())),
              S_OK);
    ComPtr<plat::com::ISupportErrorInfo> support;
    ASSERT_EQ(gen->QueryInterface(plat::com::IID_ISupportErrorInfo, reinterpret_cast<void**>(support.put())), S_OK);
    // S_OK says that the interface reports rich error information, which is what RunPaths relies
    // on for its descriptions. S_FALSE for IUnknown is a plain no, not a failure.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(bm::IID_IWaveToVhdl), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(plat::com::IID_IUnknown), S_FALSE);
    // Takes the registration back, so that tests run later in this process don't depend on it.
    EXPECT_EQ(bm::UnregisterWaveToVhdl(), S_OK);
}

}  // namespace
