// The command-line convention for Google Benchmark programs: --help lists
// the library's flags on standard output (status 0); an argument that is no
// flag of the library prints the usage on standard error (status 2).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace benchsupport {

// Reads the library's flags (--benchmark_filter=REGEX, --benchmark_format=...,
// ...).  Nothing when the program goes on, else its exit status.
[[nodiscard]] std::optional<int> Initialize(int* argc, char** argv);

// A fresh folder for the files a benchmark writes, removed when the program
// ends, also on an error or on SIGINT/SIGTERM.  Nothing when it cannot be
// made.
std::optional<std::filesystem::path> ScratchFolder(const std::string& prefix);
// Removes the scratch folder now (nothing when there is none).
void RemoveScratchFolder();

}  // namespace benchsupport
