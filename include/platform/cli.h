// The command-line convention of every program, on CLI11:
//   --help (and -h)  prints the usage on standard output, exit status 0;
//   --version        prints "<name> (hdlworks) <version>" the same way;
//   a usage error    (unknown option, missing or extra argument, bad value)
//                    prints the reason and the usage on standard error,
//                    exit status 2 (kUsageError);
//   anything else    is the program's own: 1 for a failed run by habit.
//
//   CLI::App app{"What the program does.", "name"};
//   app.add_option("input", input, "file to read")->required();
//   if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace plat {

inline constexpr int kUsageError = 2;

// Parses the command line.  Nothing when the program goes on; otherwise the
// exit status, with the help or the error already printed.  `usage` replaces
// CLI11's generated help text where a program's usage text is fixed.
[[nodiscard]] std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                                  const std::string& usage = {});

// "<name> (hdlworks) <version>": what --version prints, for programs that
// parse their command line otherwise.
std::string VersionText(const std::string& program);

// Prints "<name>: <reason>" and the usage on standard error and returns
// kUsageError, for usage errors that a program finds after parsing (two
// options that exclude each other in a way CLI11 cannot say, and the like).
[[nodiscard]] int UsageError(const CLI::App& app, const std::string& reason, const std::string& usage = {});

}  // namespace plat
