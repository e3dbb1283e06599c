// scripthost runs real Perl scripts: command lines, redirections, standard
// streams through the host's callbacks, exit statuses, the idle interrupt,
// and a host environment and signal dispositions that no script changes.
#include "scripthost/scripthost.h"

#include "platform_window/uiscript.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using scripthost::KPerl;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// ---- Command lines ---------------------------------------------------------

struct SplitCase {
    // The text after the program name, which the parser takes as a separate argument.
    const char* line;
    // When false the parser must give no result at all, and the fields below are not compared.
    bool ok;
    std::vector<std::string> args;  // after the program name
    // An empty name here, as in the two fields below, expects that stream not to be redirected.
    const char* in;
    const char* out;
    const char* err;
};

// The rows fix the less obvious rules. A quote opens a quoted word only at the word's start, so
// a"b c" splits into a"b and c", and a closing quote ends the word, so 'ab'cd gives ab and cd. A
// quoted ">quoted" still redirects, while a quoted "2>" is a plain argument. Of two redirections
// of one stream the last wins, and a redirection without a file name fails.
TEST(CommandLine, SplitsWordsQuotesAndRedirections) {
    const SplitCase cases[] = {
        {"x.pl a b", true, {"x.pl", "a", "b"}, "", "", ""},
        {"x.pl <in.txt >out.txt 2>err.txt", true, {"x.pl"}, "in.txt", "out.txt", "err.txt"},
        {"x.pl > out.txt", true, {"x.pl"}, "", "out.txt", ""},
        {"x.pl 'a b' \"c 'd' e\"", true, {"x.pl", "a b", "c 'd' e"}, "", "", ""},
        {"x.pl \"\"", true, {"x.pl", ""}, "", "", ""},
        {"x.pl \">quoted\"", true, {"x.pl"}, "", "quoted", ""},
        {"x.pl \"2>\"", true, {"x.pl", "2>"}, "", "", ""},
        {"x.pl >a >b", true, {"x.pl"}, "", "b", ""},
        {"x.pl a\"b c\"", true, {"x.pl", "a\"b", "c\""}, "", "", ""},
        {"x.pl 'ab'cd", true, {"x.pl", "ab", "cd"}, "", "", ""},
        {"\tx.pl\r\n2", true, {"x.pl", "2"}, "", "", ""},
        {"", true, {}, "", "", ""},
        {"x.pl >", false, {}, "", "", ""},
        {"x.pl 2>", false, {}, "", "", ""},
        {"x.pl >''", false, {}, "", "", ""},
        {"x.pl 'open", false, {}, "", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        auto line = scripthost::ParseCommandLine("perl", c.line);
        // An ASSERT, because the lines below dereference the result.
        ASSERT_EQ(line.has_value(), c.ok);
        if (!c.ok) continue;
        std::vector<std::string> expected{"perl"};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(line->args, expected);
        EXPECT_EQ(line->stdInFile, c.in);
        EXPECT_EQ(line->stdOutFile, c.out);
        EXPECT_EQ(line->stdErrFile, c.err);
    }
}

// ---- Runs ------------------------------------------------------------------

// A host's side of a run: input blocks to hand out, output collected.
struct Console {
    // Each element is one block, handed out by one call of In; blocks need not end where lines
    // end.
    std::deque<std::string> input;
    // Owns the bytes whose address In has returned, so they stay valid until In is called again.
    std::string current;
    std::string out, err;
    int idleCalls = 0;
    int interruptAt = 0;  // idle call that answers true (0: never)

    static const char* In(int* length, void* data) {
        auto* self = static_cast<Console*>(data);
        // An empty queue answers length 0, which the script sees as the end of its input.
        if (self->input.empty()) {
            *length = 0;
            return "";
        }
        // Copied out before the pop, which destroys the queue's own string; a pointer into that
        // one would dangle.
        self->current = self->input.front();
        self->input.pop_front();
        *length = int(self->current.size());
        return self->current.data();
    }
    static int Out(const char* text, int length, void* data) {
        // The length decides how much is taken, so the text needs no terminating zero.
        static_cast<Console*>(data)->out.append(text, size_t(length));
        return length;
    }
    static int Err(const char* text, int length, void* data) {
        static_cast<Console*>(data)->err.append(text, size_t(length));
        return length;
    }
    static bool Idle(void* data) {
        auto* self = static_cast<Console*>(data);
        // Counts first and then compares, so the count is at least 1 and an interruptAt of 0 is
        // never met. With 4, only the fourth call answers true, and later calls answer false again
        // until a test resets the count.
        return ++self->idleCalls == self->interruptAt;
    }
};

// Gives each test a fresh script folder, console and interpreter, with the console's callbacks
// behind the three standard streams.
class Runs : public ::testing::Test {
protected:
    void SetUp() override {
        // The second argument is the script folder, which lets the tests name their scripts
        // without a path.
        ASSERT_TRUE(scripthost::Initialize(nullptr, dir_.path().c_str(), "", true));
        perl_ = KPerl::Create();
        ASSERT_NE(perl_, nullptr);
        perl_->StdIn(Console::In, &console_);
        perl_->StdOut(Console::Out, &console_);
        perl_->StdErr(Console::Err, &console_);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, so perl_ may be null
        // here. The interpreter goes before the members are destroyed, while the console its
        // callbacks point to still exists.
        if (perl_) perl_->Delete();
    }
    // Returns the full path for tests that build their own command line; the others ignore it and
    // use the bare name.
    std::string Script(const std::string& name, const std::string& text) {
        WriteFile(dir_ / name, text);
        return (dir_ / name).string();
    }

    ScratchDir dir_;
    Console console_;
    KPerl* perl_ = nullptr;
};

TEST_F(Runs, ArgumentsReachTheScriptAndOutputGoesThroughTheLayer) {
    Script("args.pl",
           "print scalar(@ARGV), ':', join('|', @ARGV), \"\\n\";\n"
           "print join(',', PerlIO::get_layers(STDOUT)), \"\\n\";\n"
           "printf STDOUT \"%05.1f\\n\", 3.14159;\n"
           "print STDERR \"to stderr\\n\"; warn \"warned\\n\";\n");
    // The bare name is found in the script folder.
    EXPECT_EQ(perl_->Run("perl", "args.pl one 'two words' \"it's\" ''"), 0);
    // The fourth argument is the empty '' and shows only as the trailing bar. The format %05.1f
    // pads 3.1 to five characters, 003.1.
    EXPECT_EQ(console_.out, "4:one|two words|it's|\nscripthost\n003.1\n");
    EXPECT_EQ(console_.err, "to stderr\nwarned\n");
}

TEST_F(Runs, RedirectionsReadAndWriteFiles) {
    const std::string script = Script("copy.pl",
                                      "while (my $l = <STDIN>) { print uc $l; }\n"
                                      "print STDERR \"done\\n\";\n");
    WriteFile(dir_ / "in.txt", "alpha\nbeta\n");
    const std::string line = script + " <" + (dir_ / "in.txt").string() + " > " + (dir_ / "out.txt").string() +
                             " 2>" + (dir_ / "err.txt").string();
    // Must stay unread: if the callback were used in spite of the redirection, NOT READ would turn
    // up in out.txt.
    console_.input = {"not read\n"};
    EXPECT_EQ(perl_->Run("perl", line.c_str()), 0);
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "ALPHA\nBETA\n");
    EXPECT_EQ(ReadFile(dir_ / "err.txt"), "done\n");
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(console_.err, "");
}

TEST_F(Runs, AnOutputFileThatCannotBeMadeIsReportedAndTheRunGoesOn) {
    const std::string script = Script("count.pl", "my @l = <STDIN>; print STDERR scalar(@l), \"\\n\";\n");
    const std::string bad = (dir_ / "no such folder" / "out.txt").string();
    console_.input = {"a\n", "b\n"};
    // The quotes enclose the > as well as the path, because the path contains spaces.
    EXPECT_EQ(perl_->Run("perl", (script + " '>" + bad + "'").c_str()), 0);
    // The 2 counts the lines from the callback, so it shows that the script ran, with its input
    // intact, after the message was written.
    EXPECT_EQ(console_.err, "Error: Unable to open " + bad + "\n2\n");
}

TEST_F(Runs, StandardInputLinesComeFromTheCallbackBlocks) {
    Script("lines.pl",
           "my $n = 0; while (defined(my $l = <STDIN>)) { chomp $l; $n++; print \"[$l]\"; }\n"
           "print \"\\n$n eof=\", (eof(STDIN) ? 1 : 0), \"\\n\";\n");
    // Lines and blocks are cut at different places: the second block ends the first line, holds
    // the second and begins the third. The last line has no newline and must still arrive.
    console_.input = {"ab", "\ncd\n\xFF", "e\n", "last"};
    EXPECT_EQ(perl_->Run("perl", "lines.pl"), 0);
    // The literal is split after \xFF because the e is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(console_.out, "[ab][cd][\xFF" "e][last]\n4 eof=1\n");
}

// Perl's die takes its status from $! when that is not zero, so the script clears it first to get
// 255. A null err marks the case whose exact message is left open; only the words "syntax error"
// are looked for there.
TEST_F(Runs, DieAndExitGiveTheScriptsStatus) {
    struct Case {
        const char* text;
        int status;
        const char* err;
    } cases[] = {
        {"print 'x'; exit 3;", 3, ""},
        {"exit 0;", 0, ""},
        {"$! = 0; die \"broken\\n\";", 255, "broken\n"},
        {"END { print STDERR \"end\\n\" } exit 7;", 7, "end\n"},
        {"my $x = ;", 255, nullptr},  // a syntax error fails the parse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one console and one interpreter, so output left from the case before
        // would spoil the comparison.
        console_.out.clear();
        console_.err.clear();
        Script("status.pl", c.text);
        EXPECT_EQ(perl_->Run("perl", "status.pl"), c.status);
        if (c.err) {
            EXPECT_EQ(console_.err, c.err);
        }
        else EXPECT_NE(console_.err.find("syntax error"), std::string::npos) << console_.err;
    }
}

TEST_F(Runs, ScriptsChangeNeitherTheHostsEnvironmentNorItsSignals) {
    ::setenv("SCRIPTHOST_KEEP", "kept", 1);
    ::unsetenv("SCRIPTHOST_NEW");
    struct sigaction before[NSIG] = {};
    bool known[NSIG] = {};
    // Some signal numbers within the range may be refused by sigaction; known marks those that can
    // be compared later.
    for (int s = 1; s < NSIG; ++s) known[s] = ::sigaction(s, nullptr, &before[s]) == 0;
    sigset_t maskBefore;
    // With a null new set the call changes nothing and only reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
    Script("env.pl",
           "use POSIX ();\n"
           "print \"$ENV{SCRIPTHOST_KEEP}\\n\";\n"
           "$ENV{SCRIPTHOST_NEW} = 'new'; $ENV{SCRIPTHOST_KEEP} = 'changed'; delete $ENV{HOME};\n"
           "$SIG{USR1} = sub { print \"usr1\\n\" }; $SIG{TERM} = 'IGNORE'; $SIG{HUP} = sub {};\n"
           "kill 'USR1', $$; sleep 0;\n"
           "POSIX::sigprocmask(POSIX::SIG_BLOCK(), POSIX::SigSet->new(POSIX::SIGUSR2())) or die;\n"
           "print `printenv SCRIPTHOST_NEW`;\n");
    // Copied into a string, since the pointer from getenv may not survive changes to the
    // environment.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Twice: a later interpreter of the process sets its handlers and its
    // environment as the first one does.  The blocks held between the runs
    // keep the second interpreter from taking the first one's place in
    // memory, where Perl would mistake it for the first.
    std::vector<std::unique_ptr<char[]>> held;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Only before the second run: 13 blocks, doubling from 16 to 65536 bytes, to take freed
        // places of many sizes.
        for (size_t size = 16; run > 1 && size <= (1u << 16); size *= 2) held.emplace_back(new char[size]);
        console_.out.clear();
        EXPECT_EQ(perl_->Run("perl", "env.pl"), 0) << console_.err;
        // The last line comes from a child process, so the script's own change must reach its
        // children although the host's environment, checked next, keeps its old values.
        EXPECT_EQ(console_.out, "kept\nusr1\nnew\n");
        EXPECT_STREQ(std::getenv("SCRIPTHOST_KEEP"), "kept");
        EXPECT_EQ(std::getenv("SCRIPTHOST_NEW"), nullptr);
        EXPECT_EQ(std::getenv("HOME") ? std::getenv("HOME") : "", home);
        for (int s = 1; s < NSIG; ++s) {
            struct sigaction now = {};
            if (!known[s] || ::sigaction(s, nullptr, &now) != 0) continue;
            // Compares the handler alone, not the flags or the mask kept with it.
            EXPECT_EQ(now.sa_handler, before[s].sa_handler) << "signal " << s;
        }
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        EXPECT_EQ(sigismember(&mask, SIGUSR2), sigismember(&maskBefore, SIGUSR2));
    }
}

TEST_F(Runs, IdleCallbackInterruptsARunawayScript) {
    perl_->Idle(Console::Idle, &console_, 3);
    // The fourth idle call answers true, and the count of exactly 4 below shows that the callback
    // is not asked again once the script is stopped.
    console_.interruptAt = 4;
    Script("loop.pl", "my $i = 0; while (1) { $i++; }\n");
    EXPECT_NE(perl_->Run("perl", "loop.pl"), 0);
    EXPECT_EQ(console_.idleCalls, 4);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(console_.err.rfind("^C", 0), 0u) << console_.err;
    // The next run starts afresh and an eval catches the interruption.
    console_.idleCalls = 0;
    console_.err.clear();
    Script("caught.pl", "eval { while (1) {} }; print \"caught $@\";\n");
    EXPECT_EQ(perl_->Run("perl", "caught.pl"), 0);
    EXPECT_EQ(console_.out.rfind("caught ^C", 0), 0u) << console_.out;
}

TEST_F(Runs, MessageBoxAsksTheWindowSystem) {
    auto& ui = plat::win::UiScript::Instance();
    // The instance is shared by the whole process, so answers and boxes of earlier tests are
    // dropped first.
    ui.Clear();
    // Used in order, one for each box, hence the 1,7 printed by the script.
    ui.messageBoxAnswers = {1, 7};
    Script("box.pl",
           "print Win32::MsgBox('Hi'), ',', Win32::MsgBox('Go on?', 4, 'Question'), \"\\n\";\n"
           "eval { Win32::MsgBox(1, 2, 3, 4) }; print $@;\n");
    EXPECT_EQ(perl_->Run("perl", "box.pl"), 0);
    EXPECT_EQ(console_.out, "1,7\nusage: Win32::MsgBox($Message [, $Buttons [, $Title]]);\n");
    // Two and not three: the call with four arguments dies with the usage text before it shows a
    // box.
    ASSERT_EQ(ui.messageBoxes.size(), 2u);
    EXPECT_EQ(ui.messageBoxes[0].caption, "Perl for Win32");
    EXPECT_EQ(ui.messageBoxes[0].type, 48u);
    EXPECT_EQ(ui.messageBoxes[1].text, "Go on?");
}

TEST_F(Runs, CommandLinesThatCannotBeSplitRunNothing) {
    Script("never.pl", "print \"ran\\n\";\n");
    // The status -1 tells a command line that could not be split from a status of the script
    // itself.
    EXPECT_EQ(perl_->Run("perl", "never.pl 'open"), -1);
    EXPECT_EQ(perl_->Run("perl", "never.pl >"), -1);
    EXPECT_EQ(console_.out, "");
}

// Without preload the instances still depend on one loaded Perl. Deleting a takes it away from b
// as well, whose Run then answers 1, and creating c loads it again for both.
TEST(Library, WithoutPreloadEachInstanceLoadsAndDeleteFreesIt) {
    ScratchDir dir;
    ASSERT_TRUE(scripthost::Initialize(nullptr, nullptr, "", false));
    KPerl* a = KPerl::Create();
    KPerl* b = KPerl::Create();
    ASSERT_TRUE(a && b);
    testsupport::WriteFile(dir / "one.pl", "exit 0;\n");
    const std::string line = (dir / "one.pl").string();
    EXPECT_EQ(b->Run("perl", line.c_str()), 0);
    a->Delete();
    EXPECT_EQ(b->Run("perl", line.c_str()), 1);
    KPerl* c = KPerl::Create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(b->Run("perl", line.c_str()), 0);
    b->Delete();
    c->Delete();
}

TEST(Library, AFolderWithoutPerlLoadsNothing) {
    ScratchDir dir;
    EXPECT_FALSE(scripthost::Initialize(dir.path().c_str(), nullptr, "", true));
    // The preload flag stays set: Create does not try again and Run finds
    // no interpreter.
    KPerl* perl = KPerl::Create();
    ASSERT_NE(perl, nullptr);
    // The status 1 comes from the host; no file x.pl was ever written.
    EXPECT_EQ(perl->Run("perl", "x.pl"), 1);
    perl->Delete();
    // Succeeds even for this folder, because without preload nothing is loaded until Create, which
    // then returns null.
    ASSERT_TRUE(scripthost::Initialize(dir.path().c_str(), nullptr, "", false));
    EXPECT_EQ(KPerl::Create(), nullptr);

    // Once Perl is loaded, a folder without it still fails, and what was
    // loaded keeps running.
    ASSERT_TRUE(scripthost::Initialize(nullptr, nullptr, "", true));
    KPerl* loaded = KPerl::Create();
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(scripthost::Initialize(dir.path().c_str(), nullptr, "", true));
    ASSERT_TRUE(scripthost::Initialize(dir.path().c_str(), nullptr, "", false));
    EXPECT_EQ(KPerl::Create(), nullptr);
    testsupport::WriteFile(dir / "seven.pl", "exit 7;\n");
    // The status 7 can only come from the script, so the instance made before the failed calls
    // still has its interpreter.
    EXPECT_EQ(loaded->Run("perl", (dir / "seven.pl").c_str()), 7);
    loaded->Delete();
}

}  // namespace
