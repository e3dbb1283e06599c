// The only file that includes CLI11 (see platform/cli.h).
#include "platform/cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <vector>

namespace plat {

// Gives the free functions below the CLI::App that a CliApp owns. The reference is good only as
// long as that CliApp lives.
struct CliAccess {
    static CLI::App& Of(CliApp& app) { return *app.app_; }
    static const CLI::App& Of(const CliApp& app) { return *app.app_; }
};

namespace {

// A non-empty usage text replaces CLI11's generated help as a whole; the two are not joined.
std::string HelpText(const CLI::App& app, const std::string& usage) { return usage.empty() ? app.help() : usage; }

}  // namespace

// Like the other setters here, it returns the same option, so calls can be chained on the result
// of add_option or add_flag.
CliOption* CliOption::required() {
    option_->required();
    return this;
}

// The kind picks the type that CLI11 parses the argument as before it compares, so text that does
// not convert to that type is refused too. Both bounds are inclusive. The int and unsigned cases
// share low_ and high_ with the 64-bit case and cast them back down.
CliOption* CliOption::check(const InRange& range) {
    switch (range.kind_) {
    case InRange::Kind::kInt:
        option_->check(CLI::Range(static_cast<int>(range.low_), static_cast<int>(range.high_)));
        break;
    case InRange::Kind::kUnsigned:
        option_->check(CLI::Range(static_cast<unsigned>(range.low_), static_cast<unsigned>(range.high_)));
        break;
    case InRange::Kind::kInt64: option_->check(CLI::Range(range.low_, range.high_)); break;
    case InRange::Kind::kDouble: option_->check(CLI::Range(range.lowReal_, range.highReal_)); break;
    }
    return this;
}

CliOption* CliOption::check(const OneOf& names) {
    option_->check(CLI::IsMember(names.names));
    return this;
}

CliOption* CliOption::check(PositiveNumberCheck) {
    option_->check(CLI::PositiveNumber);
    return this;
}

// The callable returns an empty string to accept a value. Other text is the reason for refusal,
// which CLI11 throws as a ParseError and the parse functions below report.
CliOption* CliOption::check(std::function<std::string(const std::string&)> refusal) {
    option_->check(std::move(refusal));
    return this;
}

// CLI11 looks the other option up by name at once and throws if it is not there, so add both
// options before linking them.
CliOption* CliOption::excludes(const std::string& otherOption) {
    option_->excludes(otherOption);
    return this;
}

CliOption* CliOption::type_name(const std::string& name) {
    option_->type_name(name);
    return this;
}

// CLI11 applies this to the option's name, not its value; a OneOf check still compares case.
CliOption* CliOption::ignore_case() {
    option_->ignore_case();
    return this;
}

// With false, a list option takes one value per occurrence, so in "-x a b" the b is left for the
// positional arguments.
CliOption* CliOption::allow_extra_args(bool allow) {
    option_->allow_extra_args(allow);
    return this;
}

// Zero means the option was not on the command line, which tells a default from the same value
// typed by the user.
std::size_t CliOption::count() const { return option_->count(); }

CliApp::CliApp(const std::string& description, const std::string& name)
    : name_(name), app_(std::make_unique<CLI::App>(description, name)) {}

// Defined here because deleting the CLI::App needs its full type, which the header does not have.
CliApp::~CliApp() = default;

// CLI11 owns the option and options_ owns the wrapper. Callers keep the returned address, so
// options_ has to be a container whose elements stay in place as it grows.
CliOption* CliApp::Keep(CLI::Option* option) { return &options_.emplace_back(option); }

// CLI11 keeps a reference to value and writes it during the parse, so the variable must outlive
// that call. It keeps its old content when the option is absent.
CliOption* CliApp::add_option(const std::string& name, std::string& value, const std::string& description) {
    return Keep(app_->add_option(name, value, description));
}
CliOption* CliApp::add_option(const std::string& name, int& value, const std::string& description) {
    return Keep(app_->add_option(name, value, description));
}
CliOption* CliApp::add_option(const std::string& name, unsigned& value, const std::string& description) {
    return Keep(app_->add_option(name, value, description));
}
CliOption* CliApp::add_option(const std::string& name, int64_t& value, const std::string& description) {
    return Keep(app_->add_option(name, value, description));
}
CliOption* CliApp::add_option(const std::string& name, uint64_t& value, const std::string& description) {
    return Keep(app_->add_option(name, value, description));
}
CliOption* CliApp::add_option(const std::string& name, double& value, const std::string& description) {
    return Keep(app_->add_option(name, value, description));
}
// One occurrence may take several values unless allow_extra_args(false) is set. Values given
// replace what the vector held before.
CliOption* CliApp::add_option(const std::string& name, std::vector<std::string>& values,
                              const std::string& description) {
    return Keep(app_->add_option(name, values, description));
}
CliOption* CliApp::add_option(const std::string& name, std::vector<unsigned>& values, const std::string& description) {
    return Keep(app_->add_option(name, values, description));
}
CliOption* CliApp::add_option(const std::string& name, std::vector<int64_t>& values, const std::string& description) {
    return Keep(app_->add_option(name, values, description));
}

CliOption* CliApp::add_flag(const std::string& name, bool& value, const std::string& description) {
    return Keep(app_->add_flag(name, value, description));
}

// Has no bound variable; read the result through count() after the parse.
CliOption* CliApp::add_flag(const std::string& name) { return Keep(app_->add_flag(name)); }

void CliApp::footer(const std::string& text) { app_->footer(text); }

// Replaces the current help flag; CLI11 takes an empty name as a wish for none.
void CliApp::set_help_flag(const std::string& names) { app_->set_help_flag(names); }

void CliApp::set_version_flag(const std::string& names, const std::string& text) {
    app_->set_version_flag(names, text);
}

// Reports the result as a value and prints nothing, for callers that do their own output. The
// arguments must not include the program name, since nothing here strips it. Help and version
// requests derive from ParseError in CLI11, so their handlers have to come before the general one.
CliApp::Outcome CliApp::parse(const std::vector<std::string>& args) {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    try {
        app_->parse(reversed);
        return {Outcome::kParsed, {}};
    } catch (const CLI::CallForHelp&) {
        return {Outcome::kHelp, {}};
    } catch (const CLI::CallForVersion& e) {
        return {Outcome::kVersion, e.what()};
    } catch (const CLI::ParseError& e) {
        return {Outcome::kError, e.what()};
    }
}

// HDL_VERSION has to be a string literal, because it is joined to the text before it at compile
// time.
std::string VersionText(const std::string& program) { return program + " (hdlworks) " HDL_VERSION; }

// An empty result means the program should go on; a number is the exit status it should end with.
// Help and version go to standard output with status 0, mistakes go through UsageError.
std::optional<int> ParseCommandLine(CliApp& program, int argc, const char* const* argv, const std::string& usage) {
    CLI::App& app = CliAccess::Of(program);
    // A program's own --version (none has one today) would keep its meaning.
    if (!app.get_version_ptr() && !app.get_option_no_throw("--version"))
        app.set_version_flag("--version", VersionText(app.get_name()), "print the version and exit");
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n' << std::flush;
        return 0;
    } catch (const CLI::CallForHelp&) {
        std::cout << HelpText(app, usage) << std::flush;
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << (usage.empty() ? app.help("", CLI::AppFormatMode::All) : usage) << std::flush;
        return 0;
    } catch (const CLI::ParseError& e) {
        // CLI11 checks required arguments before it complains about unknown
        // ones; the unknown argument is the likelier mistake, so name it.
        std::string reason = e.what();
        const std::vector<std::string> extra = app.remaining();
        // An ExtrasError already names the arguments. For other errors, say a missing required
        // option beside a mistyped "--otput", the reason becomes "unknown argument '--otput'".
        if (!extra.empty() && dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr) {
            reason = "unknown argument";
            for (const std::string& a : extra) reason += " '" + a + "'";
        }
        return UsageError(program, reason, usage);
    }
}

int UsageError(const CliApp& program, const std::string& reason, const std::string& usage) {
    // Flushed first, so that earlier output comes before the message when both streams reach the
    // same terminal.
    std::cout << std::flush;
    std::cerr << program.name() << ": " << reason << '\n' << HelpText(CliAccess::Of(program), usage) << std::flush;
    return kUsageError;
}

}  // namespace plat
