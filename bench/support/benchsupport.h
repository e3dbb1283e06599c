// The command-line convention for Google Benchmark programs: --help lists
// the library's flags on standard output (status 0); an argument that is no
// flag of the library prints the usage on standard error (status 2).
#pragma once

#include <optional>

namespace benchsupport {

// Reads the library's flags (--benchmark_filter=REGEX, --benchmark_format=...,
// ...).  Nothing when the program goes on, else its exit status.
[[nodiscard]] std::optional<int> Initialize(int* argc, char** argv);

}  // namespace benchsupport
