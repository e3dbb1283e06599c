// The command-line convention of every program:
//   --help (and -h)  prints the usage on standard output, exit status 0;
//   --version        prints "<name> (hdlworks) <version>" the same way;
//   a usage error    (unknown option, missing or extra argument, bad value)
//                    prints the reason and the usage on standard error,
//                    exit status 2 (kUsageError);
//   anything else    is the program's own: 1 for a failed run by habit.
//
//   plat::CliApp app{"What the program does.", "name"};
//   app.add_option("input", input, "file to read")->required();
//   if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
//
// CLI11 parses underneath, but only platform/src/cli.cpp includes it: its
// headers cost seconds of compile time in every file that sees them.  The
// calls keep CLI11's names and meaning, so its documentation holds for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace plat {

inline constexpr int kUsageError = 2;

// Value checks for CliOption::check, CLI11's Range, IsMember and
// PositiveNumber.  The range keeps the type of its bounds, which names the
// value in the help ("INT in [1 - 1000]", "FLOAT in [...]").
class InRange {
public:
    InRange(int low, int high) : kind_(Kind::kInt), low_(low), high_(high) {}
    InRange(unsigned low, unsigned high) : kind_(Kind::kUnsigned), low_(low), high_(high) {}
    InRange(int64_t low, int64_t high) : kind_(Kind::kInt64), low_(low), high_(high) {}
    InRange(double low, double high) : kind_(Kind::kDouble), lowReal_(low), highReal_(high) {}

private:
    friend class CliOption;
    enum class Kind { kInt, kUnsigned, kInt64, kDouble };
    Kind kind_;
    int64_t low_ = 0, high_ = 0;
    double lowReal_ = 0, highReal_ = 0;
};

struct OneOf {
    OneOf(std::initializer_list<const char*> choices) : names(choices.begin(), choices.end()) {}
    std::vector<std::string> names;
};

struct PositiveNumberCheck {};
inline constexpr PositiveNumberCheck PositiveNumber{};

// One option or positional argument of a CliApp, which owns it.
class CliOption {
public:
    explicit CliOption(CLI::Option* option) : option_(option) {}

    CliOption* required();
    CliOption* check(const InRange& range);
    CliOption* check(const OneOf& names);
    CliOption* check(PositiveNumberCheck);
    // The reason the text is refused, "" when it is taken.
    CliOption* check(std::function<std::string(const std::string&)> refusal);
    CliOption* excludes(const std::string& otherOption);
    CliOption* type_name(const std::string& name);
    CliOption* ignore_case();
    CliOption* allow_extra_args(bool allow);
    // How many times the option was given.
    std::size_t count() const;

private:
    CLI::Option* option_;
};

// A program's command line: its options and positional arguments, bound to
// the variables that receive their values.
class CliApp {
public:
    CliApp(const std::string& description, const std::string& name);
    ~CliApp();
    CliApp(const CliApp&) = delete;
    CliApp& operator=(const CliApp&) = delete;

    CliOption* add_option(const std::string& name, std::string& value, const std::string& description = {});
    CliOption* add_option(const std::string& name, int& value, const std::string& description = {});
    CliOption* add_option(const std::string& name, unsigned& value, const std::string& description = {});
    CliOption* add_option(const std::string& name, int64_t& value, const std::string& description = {});
    CliOption* add_option(const std::string& name, uint64_t& value, const std::string& description = {});
    CliOption* add_option(const std::string& name, double& value, const std::string& description = {});
    CliOption* add_option(const std::string& name, std::vector<std::string>& values,
                          const std::string& description = {});
    CliOption* add_option(const std::string& name, std::vector<unsigned>& values, const std::string& description = {});
    CliOption* add_option(const std::string& name, std::vector<int64_t>& values, const std::string& description = {});
    CliOption* add_flag(const std::string& name, bool& value, const std::string& description = {});
    // A flag that is only counted (CliOption::count).
    CliOption* add_flag(const std::string& name);

    // Text printed after the options in the help.
    void footer(const std::string& text);
    void set_help_flag(const std::string& names);
    void set_version_flag(const std::string& names, const std::string& text);
    const std::string& name() const { return name_; }

    // Parses arguments (the program's name left out) for a program whose
    // usage text and statuses are its own: nothing printed, the outcome
    // told instead.
    struct Outcome {
        enum Kind { kParsed, kHelp, kVersion, kError } kind;
        std::string text;  // the version text, or the reason of the error
    };
    Outcome parse(const std::vector<std::string>& args);

private:
    friend struct CliAccess;
    CliOption* Keep(CLI::Option* option);

    std::string name_;
    std::unique_ptr<CLI::App> app_;
    std::deque<CliOption> options_;
};

// Parses the command line.  Nothing when the program goes on; otherwise the
// exit status, with the help or the error already printed.  `usage` replaces
// the generated help text where a program's usage text is fixed.
[[nodiscard]] std::optional<int> ParseCommandLine(CliApp& app, int argc, const char* const* argv,
                                                  const std::string& usage = {});

// "<name> (hdlworks) <version>": what --version prints, for programs that
// parse their command line otherwise.
std::string VersionText(const std::string& program);

// Prints "<name>: <reason>" and the usage on standard error and returns
// kUsageError, for usage errors that a program finds after parsing (two
// options that exclude each other in a way the checks cannot say, and the
// like).
[[nodiscard]] int UsageError(const CliApp& app, const std::string& reason, const std::string& usage = {});

}  // namespace plat
