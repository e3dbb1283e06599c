/*
 * Wraps the platform's registry calls in helpers that mostly answer 1 for success and 0 for
 * failure, and builds tree copying and deletion on top of them. The "Alternate" readers ask a
 * second key when the first read fails. UpdateRegistryTree walks a source tree with the value and
 * key enumerators, copies each level's values through UpdateRegistry and opens the sub-keys
 * through OpenRegistry. The enumerators hand out pointers into themselves, so a result must be
 * used or copied before the next GetNext.
 */
#include <ukit40/registry.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ukit {

using namespace plat;

// Walks the path one element at a time and returns a handle that the caller must close. The parent
// stays open and is never returned itself.
HKEY OpenRegistry(HKEY parent, const char* path, int openOnly) {
    if (!parent || !path) return nullptr;
    // The path's buffer holds 256 characters with the terminator: a longer
    // path is refused rather than cut.
    if (std::strlen(path) > kRegistryPathMax) return nullptr;
    std::vector<std::string> elements;
    std::string cur;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // Empty elements are dropped, so leading, doubled or trailing separators do no harm:
            // "/a//b\" gives "a" and "b".
            if (!cur.empty()) elements.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    if (elements.empty()) return nullptr;
    HKEY key = parent;
    for (const std::string& e : elements) {
        HKEY next = nullptr;
        LSTATUS st;
        // Opening gives a read-only handle. Creating also asks for the right to create sub-keys,
        // because the next element is made under this one.
        if (openOnly)
            st = RegOpenKeyEx(key, e.c_str(), KEY_READ, &next);
        else
            st = RegCreateKeyEx(key, e.c_str(), KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &next);
        // Each intermediate handle is released once its child has been tried, whether or not that
        // worked; the caller's parent is spared.
        if (key != parent) RegCloseKey(key);
        if (st != ERROR_SUCCESS) return nullptr;
        key = next;
    }
    return key;
}

// A size of 0 means "measure first": the value is queried without a buffer to learn its length.
// Any other size is taken as the buffer's limit. A failed read may leave zero bytes in out, so the
// return value decides.
int GetRegistryString(HKEY key, const char* name, std::string& out, uint32_t size) {
    if (size == 0) {
        uint32_t type = 0;
        if (RegQueryValueEx(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return 0;
    }
    out.assign(size, '\0');
    uint32_t got = size;
    uint32_t type = 0;
    if (RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(out.data()), &got) != ERROR_SUCCESS) return 0;
    out.resize(got);
    return 1;
}

int GetRegistryStringAlternate(HKEY key, HKEY fallback, const char* name, std::string& out, uint32_t size) {
    // The size is passed by value, so a size of 0 is measured afresh for the fallback key.
    return GetRegistryString(key, name, out, size) || GetRegistryString(fallback, name, out, size);
}

// The word is written only after a successful query, so a default placed there by the caller
// survives a failure.
int GetRegistryDWord(HKEY key, const char* name, uint32_t* out) {
    if (!out) return 0;
    uint8_t buf[4];
    uint32_t size = 4, type = 0;
    if (RegQueryValueEx(key, name, &type, buf, &size) != ERROR_SUCCESS) return 0;
    // A shorter value fills the low bytes; the rest of the word stays.
    std::memcpy(out, buf, size);
    return 1;
}

int GetRegistryDWordAlternate(HKEY key, HKEY fallback, const char* name, uint32_t* out) {
    return GetRegistryDWord(key, name, out) || GetRegistryDWord(fallback, name, out);
}

int GetRegistryBinary(HKEY key, const char* name, void* buffer, uint32_t size) {
    if (!buffer) return 0;
    uint32_t type = 0;
    return RegQueryValueEx(key, name, &type, static_cast<uint8_t*>(buffer), &size) == ERROR_SUCCESS;
}

int GetRegistryBinaryAlternate(HKEY key, HKEY fallback, const char* name, void* buffer, uint32_t size) {
    return GetRegistryBinary(key, name, buffer, size) || GetRegistryBinary(fallback, name, buffer, size);
}

int WriteRegistryString(HKEY key, const char* name, const char* text) {
    if (!text) text = "";
    // The terminator is stored with the text: "abc" takes 4 bytes, and a null text is written as
    // an empty string of 1 byte.
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text),
                         static_cast<uint32_t>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

int WriteRegistryDWord(HKEY key, const char* name, uint32_t value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    return RegSetValueEx(key, name, REG_DWORD, b, 4) == ERROR_SUCCESS;
}

int WriteRegistryBinary(HKEY key, const char* name, const void* data, uint32_t size) {
    return RegSetValueEx(key, name, REG_BINARY, static_cast<const uint8_t*>(data), size) == ERROR_SUCCESS;
}

// Deletes depth first, sub-keys before the key itself. A failure stops the work at once, but what
// was already deleted stays deleted.
int DeleteRegistryKey(HKEY parent, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKey(parent, name, &key) != ERROR_SUCCESS) return 0;
    // The names are collected before anything is deleted, because removing a key while enumerating
    // by index would shift the ones that follow.
    std::vector<std::string> subs;
    LSTATUS st;
    for (uint32_t i = 0;; ++i) {
        char buf[256];
        st = RegEnumKey(key, i, buf, sizeof buf);
        if (st != ERROR_SUCCESS) break;
        subs.emplace_back(buf);
    }
    // Any ending other than running out of items means the list may be incomplete, so nothing on
    // this level is deleted.
    if (st != ERROR_NO_MORE_ITEMS) {
        RegCloseKey(key);
        return 0;
    }
    for (const std::string& s : subs) {
        if (!DeleteRegistryKey(key, s.c_str())) {
            RegCloseKey(key);
            return 0;
        }
    }
    RegCloseKey(key);
    return RegDeleteKey(parent, name) == ERROR_SUCCESS;
}

int UpdateRegistry(HKEY destination, HKEY source, int force) {
    if (!destination || !source) return 0;
    KRegValueEnumerator values(source);
    while (const KRegValue* v = values.GetNext()) {
        // Without force, a value that the destination already holds with the same type is kept,
        // whatever its data. A missing value, or one of another type, is written.
        if (!force) {
            uint32_t type = 0, size = 0;
            if (RegQueryValueEx(destination, v->GetName().c_str(), &type, nullptr, &size) == ERROR_SUCCESS &&
                type == v->GetType())
                continue;
        }
        if (RegSetValueEx(destination, v->GetName().c_str(), v->GetType(), v->GetData(), v->GetDataSize()) !=
            ERROR_SUCCESS)
            return 0;
    }
    return 1;
}

namespace {
// Deeper trees are refused: copying a key into its own sub-tree would
// otherwise go on for ever.
constexpr int kMaxTreeDepth = 128;

// Copies the values of this level first, then descends. The top call has depth 0, so a call at
// depth 128 still copies and one at 129 returns 0.
int UpdateRegistryTreeAt(HKEY destination, HKEY source, int force, int depth) {
    if (depth > kMaxTreeDepth) return 0;
    int result = UpdateRegistry(destination, source, force);
    if (!destination || !source) return result;
    KRegKeyEnumerator keys(source);
    while (const char* name = keys.GetNext()) {
        const std::string sub = name;
        HKEY src = OpenRegistry(source, sub.c_str(), 1);
        HKEY dst = OpenRegistry(destination, sub.c_str(), 0);
        // After a failure the loop goes on opening and closing the remaining sub-keys, but no
        // longer descends, and the result stays 0.
        if (result == 1) result = (src && dst) ? UpdateRegistryTreeAt(dst, src, force, depth + 1) : 0;
        if (src) RegCloseKey(src);
        if (dst) RegCloseKey(dst);
    }
    return result;
}
}  // namespace

int UpdateRegistryTree(HKEY destination, HKEY source, int force) {
    return UpdateRegistryTreeAt(destination, source, force, 0);
}

KRegValue::KRegValue(const char* name, uint32_t type, const void* data, uint32_t size)
    : name_(name ? name : ""), type_(type) {
    // Data longer than kDataMax is cut to that length.
    size_ = size < kDataMax ? size : kDataMax;
    if (data && size_) std::memcpy(data_, data, size_);
}

KRegValue::KRegValue(const KRegValue& o) : name_(o.name_), type_(o.type_), size_(o.size_) {
    std::memcpy(data_, o.data_, size_);
}

KRegValue KRegValue::operator=(const KRegValue& o) {
    // Self-assignment is skipped because memcpy must not be given overlapping ranges.
    if (this != &o) {
        name_ = o.name_;
        type_ = o.type_;
        size_ = o.size_;
        std::memcpy(data_, o.data_, size_);
    }
    return *this;
}

namespace {
// Reopens the key so that the enumerators close this handle in their destructors and not the
// caller's. A null result makes their GetNext return null at once.
HKEY OwnHandle(HKEY key) {
    HKEY h = nullptr;
    if (!key || RegOpenKeyEx(key, nullptr, KEY_READ, &h) != ERROR_SUCCESS) return nullptr;
    return h;
}
}  // namespace

KRegKeyEnumerator::KRegKeyEnumerator(HKEY key) : key_(OwnHandle(key)) {}
KRegKeyEnumerator::~KRegKeyEnumerator() {
    if (key_) RegCloseKey(key_);
}

const char* KRegKeyEnumerator::GetNext() {
    if (!key_) return nullptr;
    char buf[1024];
    uint32_t size = sizeof buf;
    // On input size is the room in the buffer, on output the length of the name. The index moves
    // on only after success.
    if (RegEnumKeyEx(key_, index_, buf, &size) != ERROR_SUCCESS) return nullptr;
    ++index_;
    current_.assign(buf, size);
    return current_.c_str();
}

KRegNumberedKeyEnumerator::KRegNumberedKeyEnumerator(HKEY key) : key_(OwnHandle(key)) {}
KRegNumberedKeyEnumerator::~KRegNumberedKeyEnumerator() {
    if (key_) RegCloseKey(key_);
}

// Tries sub-keys whose names are consecutive decimal numbers and ends at the first gap: with "1",
// "2" and "4" present, a walk that has reached 1 yields 2 and then stops at the absent 3.
const char* KRegNumberedKeyEnumerator::GetNext() {
    if (!key_) return nullptr;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", number_);
    HKEY sub = nullptr;
    if (RegOpenKeyEx(key_, buf, KEY_READ, &sub) != ERROR_SUCCESS) return nullptr;
    // The sub-key was opened just to learn that it exists.
    RegCloseKey(sub);
    ++number_;
    current_ = buf;
    return current_.c_str();
}

KRegValueEnumerator::KRegValueEnumerator(HKEY key) : key_(OwnHandle(key)) {}
KRegValueEnumerator::~KRegValueEnumerator() {
    if (key_) RegCloseKey(key_);
}

const KRegValue* KRegValueEnumerator::GetNext() {
    if (!key_) return nullptr;
    char name[1024];
    uint32_t nameSize = sizeof name;
    uint32_t type = 0;
    uint32_t size = KRegValue::kDataMax;
    // The data goes straight into the one KRegValue that every call reuses, so an earlier result
    // changes with the next call.
    if (RegEnumValue(key_, index_, name, &nameSize, &type, current_.data_, &size) != ERROR_SUCCESS) return nullptr;
    ++index_;
    current_.name_.assign(name, nameSize);
    current_.type_ = type;
    current_.size_ = size;
    return &current_;
}

}  // namespace ukit
