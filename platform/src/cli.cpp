#include "platform/cli.h"

#include <cstdio>
#include <iostream>
#include <vector>

namespace plat {

namespace {

std::string HelpText(const CLI::App& app, const std::string& usage) { return usage.empty() ? app.help() : usage; }

}  // namespace

std::string VersionText(const std::string& program) { return program + " (hdlworks) " HDL_VERSION; }

std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv, const std::string& usage) {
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
        if (!extra.empty() && dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr) {
            reason = "unknown argument";
            for (const std::string& a : extra) reason += " '" + a + "'";
        }
        return UsageError(app, reason, usage);
    }
}

int UsageError(const CLI::App& app, const std::string& reason, const std::string& usage) {
    std::cout << std::flush;
    std::cerr << app.get_name() << ": " << reason << '\n' << HelpText(app, usage) << std::flush;
    return kUsageError;
}

}  // namespace plat
