// Running Perl scripts in the desktop's own process through scripthost,
// which is loaded by name on the first run (the desktop never links it, so
// a session that runs no script never loads Perl).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hdlworks {

class ScriptRunner {
public:
    struct Where {
        std::filesystem::path scriptHostDir;  // holds libscripthost.so
        std::string perlDir;                  // holds Perl's library (empty: where the build found it)
        std::string perl5lib;                 // hostbridge's folder, put first on PERL5LIB
    };
    // What a run gives the host: whole lines of the script's output (error
    // lines from its standard error) and an idle call that may stop it.
    struct Hooks {
        std::function<void(bool error, const std::string& line)> line;
        std::function<bool()> stop;
    };

    explicit ScriptRunner(Where where);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Loads scripthost and Perl once; false with the reason (naming what is
    // missing).  A failed load is tried again at the next call.
    bool Ready(std::string* error);
    // Runs `commandLine` (the script and its arguments, as scripthost splits
    // them) with an empty standard input.  The script's status, or nothing
    // when the command line cannot be split.
    std::optional<int> Run(const std::string& commandLine, const Hooks& hooks);

    struct Entries;

private:
    Where where_;
    std::unique_ptr<Entries> entries_;
};

// The command line that gives `script` to scripthost as one word, then the
// argument text as scripthost splits it; nothing when the path cannot be
// quoted (it holds both kinds of quote).
std::optional<std::string> ScriptCommandLine(const std::string& script, const std::string& arguments);

}  // namespace hdlworks
