/*
 * Checks the command line front end against one app that binds many kinds of option. CliFixture
 * declares the options and holds the variables they fill. The first two tests call parse directly
 * and look at the outcome and the values. The last two go through ParseCommandLine and capture the
 * output streams, to see which one receives the help or the error and what status comes back.
 */
#include "platform/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One app with an option of every kind the programs bind, so that a check
// wired to the wrong CLI11 validator or value type shows here.
struct CliFixture {
    // The options write into the members below by reference, so a fixture has to stay where it was
    // built while its app is in use.
    plat::CliApp app{"Tests the front.", "clitest"};
    int n = 0;
    unsigned u = 0;
    int64_t big = 0;
    uint64_t seed = 0;
    double d = 0;
    std::string mode, time, region;
    std::vector<std::string> lib;
    std::vector<unsigned> counts;
    std::vector<int64_t> triples;
    bool a = false, b = false;
    plat::CliOption* v;
    CliFixture() {
        app.add_option("--n", n)->check(plat::InRange(1, 10));
        app.add_option("--u", u)->check(plat::InRange(1u, 10u));
        // The upper bound does not fit 32 bits, so a check or value narrowed to int would fail the
        // cases at 5000000000 and 5000000001.
        app.add_option("--big", big)->check(plat::InRange(int64_t(1), int64_t(5000000000)));
        app.add_option("--seed", seed);
        app.add_option("--d", d)->check(plat::InRange(0.5, 2.0));
        // Shares d with --d, as only the check matters here: 0 is refused although it is a valid
        // number.
        app.add_option("--p", d)->check(plat::PositiveNumber);
        app.add_option("--mode", mode)->check(plat::OneOf({"read", "compare"}));
        // A check answers with an empty string to accept the value and with the error message to
        // refuse it.
        app.add_option("--time", time)->check([](const std::string& t) {
            return t.ends_with("ns") ? std::string() : "'" + t + "' is not a time";
        });
        app.add_option("--region", region)->type_name("REGION=COMMAND");
        // A vector option would otherwise go on taking the values after it, as --counts does, and
        // leave none for TRIPLES.
        app.add_option("--lib", lib)->allow_extra_args(false);
        app.add_option("--counts", counts);
        app.add_flag("--a", a);
        // Declared on --b alone, yet it works both ways: the error expected below reads "--a
        // excludes --b".
        app.add_flag("--b", b)->excludes("--a");
        v = app.add_flag("-v")->ignore_case();
        app.add_option("TRIPLES", triples);
        app.footer("The footer.");
        app.set_version_flag("--version", "clitest 1");
    }
};

TEST(Cli, ChecksRefuseWithCli11sMessages) {
    struct Case {
        std::vector<std::string> args;
        plat::CliApp::Outcome::Kind kind;
        std::string text;
    } cases[] = {
        {{"--n", "0"}, plat::CliApp::Outcome::kError, "--n: Value 0 not in range 1 to 10"},
        {{"--n", "10"}, plat::CliApp::Outcome::kParsed, ""},
        {{"--u", "11"}, plat::CliApp::Outcome::kError, "--u: Value 11 not in range 1 to 10"},
        {{"--big", "5000000001"},
         plat::CliApp::Outcome::kError,
         "--big: Value 5000000001 not in range 1 to 5000000000"},
        {{"--big", "5000000000"}, plat::CliApp::Outcome::kParsed, ""},
        {{"--d", "0.25"}, plat::CliApp::Outcome::kError, "--d: Value 0.25 not in range 0.500000 to 2.000000"},
        {{"--p", "0"}, plat::CliApp::Outcome::kError, "--p: Value 0 not in range"},
        {{"--p", "0.5"}, plat::CliApp::Outcome::kParsed, ""},
        {{"--mode", "write"}, plat::CliApp::Outcome::kError, "--mode: write not in {read,compare}"},
        {{"--time", "5q"}, plat::CliApp::Outcome::kError, "--time: '5q' is not a time"},
        {{"--time", "5ns"}, plat::CliApp::Outcome::kParsed, ""},
        {{"--a", "--b"}, plat::CliApp::Outcome::kError, "--a excludes --b"},
        {{"--seed", "x"}, plat::CliApp::Outcome::kError, "--seed"},
        {{"--help"}, plat::CliApp::Outcome::kHelp, ""},
        {{"--version"}, plat::CliApp::Outcome::kVersion, "clitest 1"},
        {{"--nonesuch"}, plat::CliApp::Outcome::kError, "--nonesuch"},
    };
    // Each case gets a new fixture, so no value or option count carries over from the case before.
    for (const Case& c : cases) {
        CliFixture f;
        const plat::CliApp::Outcome got = f.app.parse(c.args);
        EXPECT_EQ(got.kind, c.kind) << c.args[0];
        // Success and help must leave the text empty. For errors and the version the expected text
        // need only occur somewhere, so the library's wording around it may vary.
        if (c.kind == plat::CliApp::Outcome::kParsed || c.kind == plat::CliApp::Outcome::kHelp)
            EXPECT_EQ(got.text, "") << c.args[0];
        else
            EXPECT_NE(got.text.find(c.text), std::string::npos) << got.text;
    }
}

TEST(Cli, ValuesFlagsAndCountsArrive) {
    CliFixture f;
    // The seed is 2^64-1, which a signed 64-bit value could not hold. --counts takes 4 and 5 and
    // stops at --b, because that is an option.
    const auto got = f.app.parse(
        {"--lib", "x", "1", "2", "3", "--seed", "18446744073709551615", "-V", "-v", "--counts", "4", "5", "--b"});
    ASSERT_EQ(got.kind, plat::CliApp::Outcome::kParsed) << got.text;
    // --lib takes one value, so the numbers after it are the positional triples.
    EXPECT_EQ(f.lib, std::vector<std::string>{"x"});
    EXPECT_EQ(f.triples, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(f.seed, UINT64_MAX);
    EXPECT_EQ(f.v->count(), 2u);  // the flag ignores letter case
    EXPECT_EQ(f.counts, (std::vector<unsigned>{4, 5}));
    EXPECT_TRUE(f.b);
    EXPECT_FALSE(f.a);
}

TEST(Cli, HelpNamesValueTypesAndGoesToStdout) {
    CliFixture f;
    const char* argv[] = {"clitest", "--help"};
    testing::internal::CaptureStdout();
    const auto status = plat::ParseCommandLine(f.app, 2, argv);
    // Ends the capture before the first assertion, so that a failure message reaches the real
    // output.
    const std::string help = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    for (const char* part :
         {"Tests the front.", "Usage: clitest [OPTIONS] [TRIPLES...]", "--n INT:INT in [1 - 10]",
          "--u UINT:UINT in [1 - 10]", "--d FLOAT:FLOAT in [0.5 - 2]", "--p FLOAT:POSITIVE",
          "--mode TEXT:{read,compare}", "--region REGION=COMMAND", "--b Excludes: --a", "The footer."})
        EXPECT_NE(help.find(part), std::string::npos) << part << " in\n" << help;
}

TEST(Cli, UsageErrorGoesToStderrWithStatus2) {
    CliFixture f;
    // Both the value 11 and the unknown option are errors. The checks below hold whichever is
    // reported, since they look only at the program name in front and the usage line.
    const char* argv[] = {"clitest", "--n", "11", "--nonesuch"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto status = plat::ParseCommandLine(f.app, 4, argv);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, plat::kUsageError);
    EXPECT_EQ(out, "");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(err.rfind("clitest: ", 0), 0u) << err;
    EXPECT_NE(err.find("Usage: clitest"), std::string::npos) << err;
}

}  // namespace
