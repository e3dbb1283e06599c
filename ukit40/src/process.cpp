/*
 * Starts a process from a command line in the Windows style. UkitCreateProcess has
 * SplitCommandLine cut the line into arguments, settles program, environment and working folder,
 * and hands everything to plat::Spawn.
 */
#include <ukit40/process.h>

#include <platform/process.h>

#include <cstring>

#include "internal.h"

namespace ukit {

using detail::ToSlash;

std::vector<std::string> SplitCommandLine(const char* cmd) {
    std::vector<std::string> args;
    if (!cmd) return args;
    const char* p = cmd;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return args;
    // The program name: quoted or up to the first blank, no escapes.
    std::string first;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') first += *p++;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') first += *p++;
    }
    args.push_back(first);
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            // Backslashes are special only before a quote. Each pair then gives one, and an odd
            // one left over makes the quote literal: three and a quote give one backslash and a
            // quote. After an even number the quote stays unread, and the next round treats it as
            // a delimiter.
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    ++n;
                    ++p;
                }
                if (*p == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (*p == '"') {
                // Inside quotes a doubled quote is one literal quote and the quoted part goes on:
                // "a""b" gives a"b.
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                arg += *p++;
            }
        }
        // Stored even when empty, so that "" still counts as an argument.
        args.push_back(arg);
    }
    return args;
}

int UkitCreateProcess(const char* application, const char* commandLine, const char* environment,
                      const char* currentDirectory, int showWindow, pid_t* process, pid_t* thread) {
    (void)showWindow;
    std::vector<std::string> args = SplitCommandLine(commandLine);
    std::string program;
    plat::SpawnOptions options;
    if (application && *application) {
        program = ToSlash(application);
        if (args.empty()) args.push_back(program);
    } else {
        if (args.empty()) return 0;
        program = ToSlash(args[0]);
        // Only a program taken from the command line is searched for; an explicit application is
        // used as named.
        options.searchPath = true;
    }
    if (environment) {
        // Strings lie one after another and an empty one ends the block. Creating the list first
        // keeps an empty environment distinct from a null one, which leaves the option unset.
        options.environment.emplace();
        for (const char* e = environment; *e; e += std::strlen(e) + 1) options.environment->emplace_back(e);
    }
    if (currentDirectory && *currentDirectory) options.workingDirectory = currentDirectory;
    const auto pid = plat::Spawn(program, args, options);
    if (!pid) return 0;
    if (process) *process = *pid;
    if (thread) *thread = 0;
    return 1;
}

}  // namespace ukit
