// What the library does when it starts and when it is unloaded: it asks the
// host for the VHDL hierarchy separator, and it removes the temporary files
// that were handed over to it.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "hostcore/hostcore.h"
#include "wiretools/signals.h"
#include "wiretools/tempfiles.h"

namespace wtools {

namespace {

// "\" until the library has started; hostcore is linked in, so the host's
// answer is taken on first use.
char AskHost() {
    char c = GetVHDLHierarchySeparator();
    return c ? c : '\\';
}

struct TemporaryFilesList {
    std::mutex lock;
    std::vector<std::string> paths;
    ~TemporaryFilesList() { RemoveAll(); }
    void RemoveAll() {
        std::vector<std::string> todo;
        {
            std::lock_guard<std::mutex> guard(lock);
            todo.swap(paths);
        }
        for (const auto& p : todo) std::remove(p.c_str());  // failures are ignored
    }
};

TemporaryFilesList& TheList() {
    static TemporaryFilesList list;  // destroyed, and its files removed, at unload
    return list;
}

}  // namespace

char GetHierarchySeparator() {
    static const char separator = AskHost();
    return separator;
}

void AddTemporaryFile(const char* path) {
    if (!path || !*path) return;
    TemporaryFilesList& list = TheList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.paths.emplace_back(path);
}

void RemoveTemporaryFiles() { TheList().RemoveAll(); }

}  // namespace wtools
