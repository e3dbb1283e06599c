/*
 * Looks up text by number in a chain of string tables and can use it as a format. One mutex guards
 * the chain, which holds plain pointers: a table must outlive its place in it.
 */
#include <ukit40/format.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "internal.h"

namespace ukit {

namespace {
// Built on first use, so tables can be added during static initialization.
std::mutex& ResMutex() {
    static std::mutex m;
    return m;
}
std::vector<const plat::StringTable*>& ResChain() {
    static std::vector<const plat::StringTable*> chain;
    return chain;
}
}  // namespace

void detail::ClearResourceTables() {
    std::lock_guard<std::mutex> lock(ResMutex());
    ResChain().clear();
}

void AddResourceTable(const plat::StringTable* table) {
    if (!table) return;
    std::lock_guard<std::mutex> lock(ResMutex());
    // The newest table goes first and so overrides older ones with the same id.
    ResChain().insert(ResChain().begin(), table);
}

void RemoveResourceTable(const plat::StringTable* table) {
    std::lock_guard<std::mutex> lock(ResMutex());
    auto& c = ResChain();
    c.erase(std::remove(c.begin(), c.end(), table), c.end());
}

std::string LoadResString(uint32_t id) {
    // The text is copied into the result while the lock is held.
    std::lock_guard<std::mutex> lock(ResMutex());
    for (const plat::StringTable* t : ResChain())
        if (const char* s = t->Find(id)) return s;
    return {};
}

std::string FormatResString(uint32_t id, ...) {
    const std::string format = LoadResString(id);
    if (format.empty()) return {};
    va_list ap;
    va_start(ap, id);
    std::string s = UkitFormatStringV(format.c_str(), ap);
    va_end(ap);
    return s;
}

}  // namespace ukit
