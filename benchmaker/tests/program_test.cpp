// The benchmaker program: its options, and bad templates that fail with the
// template's name, line and what is wrong, writing nothing.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every test here runs the real executable and judges it by exit code, error text and the output
// file. A failed run exits with 1, a wrong use of the options with 2. The tests share one good
// waveform, so that a failure comes from the template or option under test.
testsupport::CommandResult Benchmaker(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BENCHMAKER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
}

const std::string kWave = testsupport::SourcePath("benchmaker/tests/data/drawn.sbw").string();

TEST(Program, BadTemplatesWriteNothing) {
    testsupport::ScratchDir dir;
    const std::string out = (dir / "tb.vhd").string(), tpl = (dir / "t.tpl").string();
    struct Row {
        const char* templ;  // null: the template does not exist
        std::string message;
    };
    const Row rows[] = {
        {"a\nb\n[for_all_signal_begin]\n", tpl + ":3: unknown directive [for_all_signal_begin]"},
        {"{use_quoted_display}\n{raw_times}\n", tpl + ":2: unknown option {raw_times}"},
        {"[process_body_begin]\nx\n", tpl +
                                          ":1: Block tag [process_body_begin] does not have corresponding closing "
                                          "[process_body_end] tag in file " +
                                          tpl + "."},
        {"x\n[for_all_changes_end]\n", tpl + ":2: end tag [for_all_changes_end] closes no open block"},
        {nullptr, "Failed to open file " + tpl + "."},
    };
    for (const Row& row : rows) {
        // Earlier content shows that a failed run neither truncates nor replaces an existing
        // output file.
        testsupport::WriteFile(out, "before\n");
        // Without this the null row would find the previous row's template. Removing a file that
        // does not exist is no error, so the first pass works too.
        fs::remove(tpl);
        if (row.templ) testsupport::WriteFile(tpl, row.templ);
        auto r = Benchmaker({kWave, "-t", tpl, "-o", out});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "benchmaker: " + row.message + "\n");
        EXPECT_EQ(testsupport::ReadFile(out), "before\n");
    }
}

TEST(Program, BadWaveformsAndOptions) {
    testsupport::ScratchDir dir;
    const std::string out = (dir / "tb.vhd").string();
    testsupport::WriteFile(dir / "bad.evs", "$WAVE\r\n$SIGNAL x\r\n");
    auto r = Benchmaker({(dir / "bad.evs").string(), "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    // Only the start of the message is compared; the detail in parentheses is left open.
    EXPECT_NE(r.err.find("Failed to open file " + (dir / "bad.evs").string() + ". ("), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));

    // The selected filter needs at least one -s, and outputs is not a filter name; both are usage
    // errors.
    r = Benchmaker({kWave, "--filter", "selected", "-o", out});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    r = Benchmaker({kWave, "--filter", "outputs", "-o", out});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // kWave is the shared sample in the source tree, so accepting it as output would overwrite the
    // input of other tests.
    r = Benchmaker({kWave, "-o", kWave});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("it is the input"), std::string::npos) << r.err;

    // These options are well formed but match no signal, so the exit code is 1, not 2.
    r = Benchmaker({kWave, "--filter", "selected", "-s", "nothing", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "benchmaker: No signals matching specified filters found.\n");
    EXPECT_FALSE(fs::exists(out));
}

// The template joins the names without line breaks, so one string shows which signals passed, in
// what order and under what names.
TEST(Program, FiltersAndScope) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "t.tpl", "[for_all_signals_begin]\n<signal_name><no_break>\n[for_all_signals_end]\n");
    testsupport::WriteFile(dir / "w.evs",
                           "$WAVE\r\n$SIGNAL 1 \"top/a\" -1 0 IN 10\r\n$SIGNAL 2 \"/top/b\" -1 0 OUT 10\r\n"
                           "$SIGNAL 3 \"other/c\" -1 0 IN 10\r\n$EVENTS\r\n$ENDWAVE\r\n");
    const std::string out = (dir / "o.txt").string(), tpl = (dir / "t.tpl").string(), w = (dir / "w.evs").string();
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args{w, "-t", tpl, "-o", out};
        args.insert(args.end(), more.begin(), more.end());
        auto r = Benchmaker(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return testsupport::ReadFile(out);
    };
    EXPECT_EQ(run({}), "top/a/top/bother/c");
    // The scope only strips a prefix and does not filter: top/a becomes a, while other/c stays
    // whole. A leading slash makes no difference, in the scope or in the signal name.
    EXPECT_EQ(run({"--scope", "top"}), "abother/c");
    EXPECT_EQ(run({"--scope", "/top", "--filter", "inputs"}), "aother/c");
    // Selection ignores case and matches the name without its scope. The result follows the
    // waveform's order, so B before a still gives ab.
    EXPECT_EQ(run({"--scope", "top", "--filter", "selected", "-s", "B", "-s", "a"}), "ab");
    EXPECT_EQ(run({"--filter", "ports"}), "top/a/top/bother/c");
}

}  // namespace
