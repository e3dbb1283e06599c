/*
 * Handles the command line of benchmark programs and looks after one scratch folder per process.
 * ScratchFolder records its path in g_scratch and hooks normal exit and two signals, which all
 * lead to RemoveScratchFolder. That clears the path, so a second call does nothing.
 */
#include "benchsupport.h"

#include <benchmark/benchmark.h>
#include <platform/cli.h>
#include <platform/files.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <string>

namespace benchsupport {

namespace {

// The library prints its help on standard output only.
void PrintHelpOnStderr() {
    // Text already buffered must leave before the descriptors are swapped, and the help before
    // they are swapped back, or either would land in the wrong stream.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    if (saved < 0) return;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    benchmark::PrintDefaultHelp();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
}

}  // namespace

std::optional<int> Initialize(int* argc, char** argv) {
    std::string name = argv[0];
    if (size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (*argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("%s\n", plat::VersionText(name).c_str());
        return 0;
    }
    benchmark::Initialize(argc, argv);  // --help prints and exits with 0
    // The library has taken out the flags it knows, so whatever remains after the program name is
    // unknown.
    if (*argc <= 1) return std::nullopt;
    for (int i = 1; i < *argc; ++i) std::fprintf(stderr, "%s: unknown argument '%s'\n", name.c_str(), argv[i]);
    PrintHelpOnStderr();
    return 2;
}

namespace {
std::filesystem::path g_scratch;

void RemoveAtExit() { RemoveScratchFolder(); }

void RemoveOnSignal(int sig) {
    RemoveScratchFolder();
    // Raising the signal again with its default action lets the parent see that the signal ended
    // the program.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
}  // namespace

std::optional<std::filesystem::path> ScratchFolder(const std::string& prefix) {
    auto made = plat::CreateTempFile(plat::TempDirectory(), prefix, ".d");
    if (!made) return std::nullopt;
    std::error_code ec;
    // The file only served to find a free name; create_directory needs it gone.
    std::filesystem::remove(*made, ec);
    if (!std::filesystem::create_directory(*made, ec)) return std::nullopt;
    g_scratch = *made;
    std::atexit(RemoveAtExit);
    std::signal(SIGINT, RemoveOnSignal);
    std::signal(SIGTERM, RemoveOnSignal);
    return g_scratch;
}

void RemoveScratchFolder() {
    if (g_scratch.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
    g_scratch.clear();
}

}  // namespace benchsupport
