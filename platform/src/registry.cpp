/*
 * Provides registry-style keys and values as an in-memory tree, kept in a text file when one is
 * chosen. A single process-wide store holds the four root trees, the set of open handles and the
 * file path, all guarded by one mutex. Most API calls take the lock, load the store on first use,
 * resolve the handle to a tree node and then work on that node; calls that change the tree write
 * the whole file again. Handles share ownership of their nodes, so a node can outlive its place in
 * the tree and is then reported as deleted. A store that failed to load blocks those calls until
 * another one is chosen.
 */
#include "platform/registry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// The type is a plain number kept beside the bytes; nothing here checks that the data suits it.
struct Value {
    std::string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

struct Node {
    std::string name;
    // The lower-case map key makes lookup ignore case and sets the enumeration order, while
    // Node::name keeps the spelling from creation.
    std::map<std::string, std::shared_ptr<Node>> keys;  // by lower-case name
    std::vector<Value> values;                          // in order of first write
    // Set when the node leaves the tree. Open handles still own the node, and this flag is how
    // Resolve tells them it is gone.
    bool deleted = false;
};

// Empty parts are skipped, so leading, trailing and doubled backslashes do no harm. A null or
// empty path gives an empty list, which the open and create calls take as the parent key itself.
std::vector<std::string> SplitPath(const char* path) {
    std::vector<std::string> out;
    if (!path) return out;
    std::string cur;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The order must match the HKEY constants below: the offset from kRootBase is the index into this
// array and into Store::roots_.
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
constexpr uintptr_t kRootBase = 0x80000000u;

// The store's first line.  Version 1 had no end line, so a store cut short
// read as a smaller tree; version 2 ends with "END <bytes> <crc32>", the
// size and CRC-32 of everything between the first line and the end line.
constexpr std::string_view kHeaderV1 = "HDLWORKS-REGISTRY 1";
constexpr std::string_view kHeaderV2 = "HDLWORKS-REGISTRY 2";

// Table-driven and reflected, one byte at a time; the table is built on the first call. The text
// "123456789" gives cbf43926.
uint32_t Crc32(std::string_view data) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Used both to write the line and to check it, so the two sides cannot drift apart. An empty body
// gives "END 0 00000000".
std::string EndLine(std::string_view body) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "END %zu %08x\n", body.size(), static_cast<unsigned>(Crc32(body)));
    return buf;
}

}  // namespace

// What a non-root HKEY points to. Access belongs to the handle, while the node is shared by all
// handles open on the same key.
struct RegKeyObject {
    std::shared_ptr<Node> node;
    uint32_t access = 0;
};

// The root handles are plain numbers, not addresses, and must not be dereferenced; the store tests
// for them before it treats an HKEY as a pointer.
HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(kRootBase + 0);
HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(kRootBase + 1);
HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(kRootBase + 2);
HKEY const HKEY_USERS = reinterpret_cast<HKEY>(kRootBase + 3);

namespace {

// Apart from DefaultPath, the methods take no lock of their own and expect the caller to hold mu.
class Store {
public:
    std::mutex mu;

    void EnsureLoaded() {
        // The environment is consulted only while no store has been chosen, so an earlier UseFile
        // or UseMemory call takes precedence.
        if (chosen_) return;
        const char* env = std::getenv("HDLWORKS_REGISTRY");
        if (env && std::strcmp(env, ":memory:") == 0) {
            UseMemoryLocked();
        } else {
            // The result can be ignored because a failed load is remembered in broken_. An empty
            // variable counts as unset.
            UseFileLocked(env && *env ? fs::path(env) : DefaultPath());
        }
    }

    // XDG_CONFIG_HOME comes first, then .config under HOME, then .config under /tmp. A variable
    // that is set but empty is skipped.
    static fs::path DefaultPath() {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        fs::path base;
        if (xdg && *xdg) {
            base = xdg;
        } else {
            const char* home = std::getenv("HOME");
            base = fs::path(home && *home ? home : "/tmp") / ".config";
        }
        return base / "hdlworks" / "registry";
    }

    void UseMemoryLocked() {
        Clear();
        // An empty path is what marks a memory store: Save then succeeds without writing.
        file_.clear();
        broken_ = false;
        chosen_ = true;
        error_.clear();
    }

    // Switching stores marks every old node as deleted, so handles opened earlier report
    // ERROR_KEY_DELETED but still have to be closed. A file that does not exist is a valid empty
    // store, created by the first save.
    bool UseFileLocked(const fs::path& file) {
        Clear();
        file_ = file;
        chosen_ = true;
        broken_ = false;
        error_.clear();
        std::error_code ec;
        if (!fs::exists(file, ec)) return true;
        std::string err;
        auto text = ReadWholeFile(file, &err);
        if (!text) {
            broken_ = true;
            error_ = "registry store " + file.string() + ": " + err;
            return false;
        }
        bool oldForm = false;
        if (!Parse(*text, &oldForm)) {
            broken_ = true;
            // Parse fills the tree as it reads, so a failure midway leaves part of it behind. That
            // part is dropped, and broken_ keeps later calls from saving an empty tree over the
            // file.
            Clear();
            return false;
        }
        // A store of the earlier form is read this once and rewritten with
        // its end line; if that fails the tree still works in memory.
        if (oldForm) (void)Save();
        return true;
    }

    bool Broken() const { return broken_; }
    const std::string& Error() const { return error_; }

    // Returns null for anything outside the four root values, which is also how callers tell root
    // handles from allocated ones. Root nodes are made on first use.
    std::shared_ptr<Node> Root(HKEY key) {
        uintptr_t v = reinterpret_cast<uintptr_t>(key);
        if (v < kRootBase || v > kRootBase + 3) return nullptr;
        auto& r = roots_[v - kRootBase];
        if (!r) {
            r = std::make_shared<Node>();
            r->name = kRootNames[v - kRootBase];
        }
        return r;
    }

    // Resolves a handle to its node and the access it was opened with.
    LSTATUS Resolve(HKEY key, std::shared_ptr<Node>* node, uint32_t* access) {
        // Must come before the handle lookup and any use of key->node, since a root handle points
        // to no object.
        if (auto r = Root(key)) {
            *node = r;
            *access = KEY_ALL_ACCESS;
            return ERROR_SUCCESS;
        }
        // The set is checked before the pointer is followed, so a closed or made-up handle is
        // refused without touching its memory.
        if (!key || !handles_.count(key)) return ERROR_INVALID_HANDLE;
        if (key->node->deleted) return ERROR_KEY_DELETED;
        *node = key->node;
        *access = key->access;
        return ERROR_SUCCESS;
    }

    // The set stores the raw pointer and Close frees it; a handle that is never closed keeps its
    // node alive.
    HKEY NewHandle(std::shared_ptr<Node> node, uint32_t access) {
        HKEY h = new RegKeyObject{std::move(node), access};
        handles_.insert(h);
        return h;
    }

    // Closing a root handle does nothing and succeeds. A handle to a deleted key can still be
    // closed, because the flag is not looked at here.
    LSTATUS Close(HKEY key) {
        if (Root(key)) return ERROR_SUCCESS;
        auto it = handles_.find(key);
        if (it == handles_.end()) return ERROR_INVALID_HANDLE;
        handles_.erase(it);
        delete key;
        return ERROR_SUCCESS;
    }

    // Persists the tree after a change.  A store that cannot be written
    // keeps the change in memory and reports ERROR_CANTWRITE.
    LSTATUS Save() {
        if (file_.empty()) return ERROR_SUCCESS;
        std::error_code ec;
        // The error code is not examined because a missing directory shows up as a failed write
        // just below.
        fs::create_directories(file_.parent_path(), ec);
        std::string err;
        if (!WriteFileAtomic(file_, Serialize(), &err)) {
            error_ = "registry store " + file_.string() + ": " + err;
            return ERROR_CANTWRITE;
        }
        return ERROR_SUCCESS;
    }

private:
    // Handles stay registered and keep their nodes; only the tree lets go of them.
    void Clear() {
        for (auto& r : roots_) {
            if (r) MarkDeleted(*r);
            r.reset();
        }
    }

    // Goes through the whole subtree because a handle may be open on a descendant at any depth.
    static void MarkDeleted(Node& n) {
        n.deleted = true;
        for (auto& [k, child] : n.keys) MarkDeleted(*child);
    }

    // Escapes the characters that structure the file, together with control and non-ASCII bytes,
    // so a name can neither end its line nor pass for syntax. "a=b" becomes "a%3Db".
    static std::string Encode(std::string_view s) {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : s) {
            if (c < 0x20 || c >= 0x7F || c == '%' || c == '"' || c == '\\' || c == '[' || c == ']' || c == '=') {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }

    static bool Decode(std::string_view s, std::string* out) {
        out->clear();
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '%') {
                // Both digits must be present: "%41" passes because 2 is below its length of 3,
                // while "%4" is refused.
                if (i + 2 >= s.size()) return false;
                auto hv = [](char c) -> int {
                    if (c >= '0' && c <= '9') return c - '0';
                    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                    return -1;
                };
                int h = hv(s[i + 1]), l = hv(s[i + 2]);
                if (h < 0 || l < 0) return false;
                *out += static_cast<char>(h * 16 + l);
                i += 2;
            } else {
                *out += s[i];
            }
        }
        return true;
    }

    // Writes a key line, its values, then the children, each with its full path. A value "Size" of
    // type 4 with bytes 10 and 0 becomes "Size"=4:0a00. Keys without values get their line too, so
    // they survive a reload.
    static void SerializeNode(const Node& n, const std::string& path, std::ostringstream& os) {
        static const char hex[] = "0123456789abcdef";
        os << '[' << path << "]\n";
        for (const auto& v : n.values) {
            os << '"' << Encode(v.name) << "\"=" << v.type << ':';
            for (uint8_t b : v.data) os << hex[b >> 4] << hex[b & 15];
            os << '\n';
        }
        // The path uses the child's own name, not the lower-case map key, so the spelling is kept
        // across a reload.
        for (const auto& [k, child] : n.keys) SerializeNode(*child, path + "\\" + Encode(child->name), os);
    }

    std::string Serialize() const {
        std::ostringstream os;
        // Untouched roots leave no trace in the file; Root makes them again when needed.
        for (const auto& r : roots_)
            if (r && (!r->keys.empty() || !r->values.empty())) SerializeNode(*r, r->name, os);
        const std::string body = os.str();
        return std::string(kHeaderV2) + "\n" + body + EndLine(body);
    }

    // Returns false so that a parse step can record the error and leave in one statement.
    bool Fail(size_t line, const std::string& what) {
        error_ = "registry store " + file_.string() + ": line " + std::to_string(line) + ": " + what;
        return false;
    }

    bool Damaged(const std::string& what) {
        error_ = "registry store " + file_.string() + ": damaged: " + what;
        return false;
    }

    // Checks the end line of a version-2 store and cuts `text` down to the
    // body between the first line and the end line.
    bool CheckEnd(std::string& text) {
        // Without any line feed, find gives npos and the sum wraps to 0; the test on the last
        // character below then rejects the text.
        const size_t bodyStart = text.find('\n') + 1;
        if (text.empty() || text.back() != '\n') return Damaged("cut short (no end line)");
        // The search starts before the final line feed so that it finds the one ahead of the last
        // line. When the header is the only line this gives 0, which is less than bodyStart.
        const size_t lineStart = text.rfind('\n', text.size() - 2) + 1;
        if (lineStart < bodyStart) return Damaged("cut short (no end line)");
        const std::string last = text.substr(lineStart, text.size() - 1 - lineStart);
        unsigned long long size = 0;
        unsigned crc = 0;
        int used = 0;
        // The %n conversion is not counted in the result, so two matches are expected. Comparing
        // used with the line length rejects extra text after the checksum.
        if (std::sscanf(last.c_str(), "END %20llu %8x%n", &size, &crc, &used) != 2 ||
            static_cast<size_t>(used) != last.size())
            return Damaged("cut short (no end line)");
        std::string_view body(text.data() + bodyStart, lineStart - bodyStart);
        if (size != body.size()) return Damaged("cut short (its end line gives a different size)");
        if (crc != Crc32(body)) return Damaged("its checksum does not match");
        // sscanf also accepts extra blanks or upper-case digits; building the line again and
        // comparing it demands the exact written form.
        if (EndLine(body) != last + "\n") return Damaged("malformed end line");
        // Parse would otherwise stop at the end line as unexpected text.
        text.resize(lineStart);
        return true;
    }

    // Builds straight into roots_, so the caller must clear the tree beforehand and again on
    // failure. The text is taken by value because CheckEnd shortens it.
    bool Parse(std::string text, bool* oldForm) {
        const std::string_view first = std::string_view(text).substr(0, text.find('\n'));
        // A carriage return after the header text is tolerated.
        auto isHeader = [&](std::string_view h) {
            return first == h ||
                   (first.size() == h.size() + 1 && first.substr(0, h.size()) == h && first.back() == '\r');
        };
        if (text.empty()) return Damaged("the file is empty");
        *oldForm = isHeader(kHeaderV1);
        // The earlier form has no end line, so there is nothing to verify and parsing goes
        // straight on.
        if (!*oldForm) {
            if (!isHeader(kHeaderV2)) return Fail(1, "not a registry store (bad header)");
            if (!CheckEnd(text)) return false;
        }
        std::istringstream in(text);
        std::string line;
        size_t no = 0;
        std::shared_ptr<Node> cur;
        while (std::getline(in, line)) {
            ++no;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The header was checked above but is still counted, so error messages give line
            // numbers as they are in the file.
            if (no == 1) continue;
            if (line.empty()) continue;
            if (line.front() == '[') {
                if (line.back() != ']') return Fail(no, "key line without closing ']'");
                std::string body = line.substr(1, line.size() - 2);
                std::vector<std::string> parts;
                size_t start = 0;
                while (true) {
                    // Splitting comes before decoding, so a backslash inside a name, written as
                    // %5C, is not taken for a separator.
                    size_t e = body.find('\\', start);
                    std::string dec;
                    if (!Decode(body.substr(start, e == std::string::npos ? std::string::npos : e - start), &dec) ||
                        dec.empty())
                        return Fail(no, "malformed key name");
                    parts.push_back(dec);
                    if (e == std::string::npos) break;
                    start = e + 1;
                }
                int root = -1;
                for (int i = 0; i < 4; ++i)
                    if (parts[0] == kRootNames[i]) root = i;
                if (root < 0) return Fail(no, "unknown root key '" + parts[0] + "'");
                cur = Root(reinterpret_cast<HKEY>(kRootBase + root));
                for (size_t i = 1; i < parts.size(); ++i) {
                    // Parents that have no line of their own are created on the way. Two spellings
                    // of one key share a node, and the first spelling is kept.
                    auto& slot = cur->keys[ToLowerAscii(parts[i])];
                    if (!slot) {
                        slot = std::make_shared<Node>();
                        slot->name = parts[i];
                    }
                    cur = slot;
                }
                continue;
            }
            if (line.front() == '"') {
                // A value belongs to the latest key line above it, so one must have been read
                // already.
                if (!cur) return Fail(no, "value outside any key");
                // Quotes inside a name are stored as %22, so the first quote found here closes the
                // name.
                size_t q = line.find('"', 1);
                if (q == std::string::npos || q + 1 >= line.size() || line[q + 1] != '=')
                    return Fail(no, "malformed value line");
                Value v;
                if (!Decode(line.substr(1, q - 1), &v.name)) return Fail(no, "malformed value name");
                size_t colon = line.find(':', q + 2);
                if (colon == std::string::npos || colon == q + 2) return Fail(no, "value without a type");
                std::string typeText = line.substr(q + 2, colon - q - 2);
                // The limit of 10 digits is tested first so that std::stoull cannot overflow and
                // throw; 9999999999 gets through to the comparison and is refused there.
                if (typeText.size() > 10 || typeText.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoull(typeText) > UINT32_MAX)
                    return Fail(no, "bad value type '" + typeText + "'");
                v.type = static_cast<uint32_t>(std::stoull(typeText));
                std::string hex = line.substr(colon + 1);
                // Each byte takes two digits. Nothing after the colon is valid and means empty
                // data.
                if (hex.size() % 2) return Fail(no, "odd number of hexadecimal digits");
                if (hex.size() / 2 > UINT32_MAX) return Fail(no, "value too large");
                for (size_t i = 0; i < hex.size(); i += 2) {
                    auto hv = [](char c) -> int {
                        if (c >= '0' && c <= '9') return c - '0';
                        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                        return -1;
                    };
                    int h = hv(hex[i]), l = hv(hex[i + 1]);
                    if (h < 0 || l < 0) return Fail(no, "bad hexadecimal data");
                    v.data.push_back(static_cast<uint8_t>(h * 16 + l));
                }
                auto it = std::find_if(cur->values.begin(), cur->values.end(),
                                       [&](const Value& x) { return EqualNoCase(x.name, v.name); });
                // Names are compared without case, as in FindValue, which would only ever reach
                // the first of two equal names.
                if (it != cur->values.end()) return Fail(no, "duplicate value '" + v.name + "'");
                cur->values.push_back(std::move(v));
                continue;
            }
            return Fail(no, "unexpected text");
        }
        return true;
    }

    // Indexed by handle value minus kRootBase; an entry stays null until Root is asked for it.
    std::shared_ptr<Node> roots_[4];
    // Handles given out and not yet closed. Root handles are not in it.
    std::set<HKEY> handles_;
    // Empty for a memory store.
    fs::path file_;
    bool chosen_ = false;
    bool broken_ = false;
    // The latest load or save failure. A later successful save does not clear it; choosing another
    // store does.
    std::string error_;
};

// Never destroyed, so registry calls made from static destructors at exit still find it.
Store& TheStore() {
    static Store* s = new Store;  // lives for the whole process
    return *s;
}

// Declares st and lock in the calling function, so the mutex stays held until that function
// returns. It may itself return ERROR_BADDB, so it fits only functions that return LSTATUS.
#define REG_PROLOGUE()                       \
    Store& st = TheStore();                  \
    std::lock_guard<std::mutex> lock(st.mu); \
    st.EnsureLoaded();                       \
    if (st.Broken()) return ERROR_BADDB

// A null name and an empty one both mean the unnamed value. The pointer is good only until the
// value list changes.
Value* FindValue(Node& n, const char* name) {
    std::string_view nm = name ? name : "";
    for (auto& v : n.values)
        if (EqualNoCase(v.name, nm)) return &v;
    return nullptr;
}

}  // namespace

// The new handle carries the access asked for, whatever the parent handle was opened with. An
// empty subKey opens a second handle to the same key.
LSTATUS RegOpenKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t pa = 0;
    if (LSTATUS s = st.Resolve(parent, &node, &pa)) return s;
    for (const auto& el : SplitPath(subKey)) {
        auto it = node->keys.find(ToLowerAscii(el));
        if (it == node->keys.end()) return ERROR_FILE_NOT_FOUND;
        node = it->second;
    }
    *result = st.NewHandle(node, access);
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKey(HKEY parent, const char* subKey, HKEY* result) {
    return RegOpenKeyEx(parent, subKey, KEY_ALL_ACCESS, result);
}

// Walks the path and creates what is missing. The parent's access matters only when a key has to
// be created, so opening an existing path needs no create right.
LSTATUS RegCreateKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* result, uint32_t* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t pa = 0;
    if (LSTATUS s = st.Resolve(parent, &node, &pa)) return s;
    bool created = false;
    for (const auto& el : SplitPath(subKey)) {
        // The lookup itself inserts an empty slot for a missing key, which is why the refusal
        // below has to erase it; later walks expect every child to be set.
        auto& slot = node->keys[ToLowerAscii(el)];
        if (!slot) {
            // The right is needed for the first missing key only; keys below one created in this
            // call are covered by it.
            if (!(pa & KEY_CREATE_SUB_KEY) && !created) {
                node->keys.erase(ToLowerAscii(el));
                return ERROR_ACCESS_DENIED;
            }
            slot = std::make_shared<Node>();
            slot->name = el;
            created = true;
        }
        node = slot;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    // A failed save does not undo the creation: the caller gets ERROR_CANTWRITE together with a
    // valid handle that still has to be closed.
    LSTATUS saved = created ? st.Save() : ERROR_SUCCESS;
    *result = st.NewHandle(node, access);
    return saved;
}

// Skips the prologue, so handles can be released even when the store is broken, and closing does
// not trigger a load.
LSTATUS RegCloseKey(HKEY key) {
    Store& st = TheStore();
    std::lock_guard<std::mutex> lock(st.mu);
    return st.Close(key);
}

LSTATUS RegQueryValueEx(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t access = 0;
    if (LSTATUS s = st.Resolve(key, &node, &access)) return s;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    Value* v = FindValue(*node, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    uint32_t need = static_cast<uint32_t>(v->data.size());
    // Null data asks for the length alone, letting the caller size a buffer before the real call.
    if (!data) {
        if (size) *size = need;
        return ERROR_SUCCESS;
    }
    // A short buffer receives no data, but the type and needed length are reported: a 4-byte value
    // with *size 2 sets *size to 4.
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(data, v->data.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

// Overwriting keeps the value's position and its original spelling. Data may be null only when
// size is 0, which stores an empty value.
LSTATUS RegSetValueEx(HKEY key, const char* name, uint32_t type, const uint8_t* data, uint32_t size) {
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t access = 0;
    if (LSTATUS s = st.Resolve(key, &node, &access)) return s;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (size && !data) return ERROR_INVALID_PARAMETER;
    Value* v = FindValue(*node, name);
    if (!v) {
        node->values.push_back(Value{name ? name : "", type, {}});
        v = &node->values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
    return st.Save();
}

LSTATUS RegDeleteValue(HKEY key, const char* name) {
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t access = 0;
    if (LSTATUS s = st.Resolve(key, &node, &access)) return s;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string_view nm = name ? name : "";
    auto it =
        std::find_if(node->values.begin(), node->values.end(), [&](const Value& v) { return EqualNoCase(v.name, nm); });
    if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
    // Later values move down one place, so a loop deleting by RegEnumValue index must not advance
    // after a deletion.
    node->values.erase(it);
    return st.Save();
}

// Removes a single key together with its values. Every part of the path but the last only leads to
// the parent of that key.
LSTATUS RegDeleteKey(HKEY parent, const char* subKey) {
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t access = 0;
    if (LSTATUS s = st.Resolve(parent, &node, &access)) return s;
    auto path = SplitPath(subKey);
    // An empty path would name the key behind the handle itself, which cannot be removed this way.
    if (path.empty()) return ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        auto it = node->keys.find(ToLowerAscii(path[i]));
        if (it == node->keys.end()) return ERROR_FILE_NOT_FOUND;
        node = it->second;
    }
    auto it = node->keys.find(ToLowerAscii(path.back()));
    if (it == node->keys.end()) return ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys can go, so a tree has to be deleted from the leaves upwards.
    if (!it->second->keys.empty()) return ERROR_ACCESS_DENIED;
    // Marked before the erase because the iterator is gone afterwards, while open handles may
    // still hold the node.
    it->second->deleted = true;
    node->keys.erase(it);
    return st.Save();
}

// Follows the order of lower-case names, not of creation, so adding or deleting keys between calls
// shifts the indexes.
LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize) {
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t access = 0;
    if (LSTATUS s = st.Resolve(key, &node, &access)) return s;
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    if (index >= node->keys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = node->keys.begin();
    std::advance(it, index);
    const std::string& n = it->second->name;
    // On input *nameSize counts the null, on output it does not: "Font" needs 5 and reports 4.
    // When the buffer is too small *nameSize is left as it was.
    if (n.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameSize = static_cast<uint32_t>(n.size());
    return ERROR_SUCCESS;
}

// The size is passed by value, so the length of the name does not get back to the caller.
LSTATUS RegEnumKey(HKEY key, uint32_t index, char* name, uint32_t nameSize) {
    return RegEnumKeyEx(key, index, name, &nameSize);
}

// Values come in the order they were first written. Both buffers are checked before either is
// filled, so a failed call leaves name and data untouched.
LSTATUS RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                     uint32_t* dataSize) {
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t access = 0;
    if (LSTATUS s = st.Resolve(key, &node, &access)) return s;
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = node->values[index];
    if (v.name.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    uint32_t need = static_cast<uint32_t>(v.data.size());
    // Only a short data buffer reports the length it needs; a short name buffer, tested first,
    // changes nothing.
    if (data && *dataSize < need) {
        *dataSize = need;
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameSize = static_cast<uint32_t>(v.name.size());
    if (type) *type = v.type;
    if (data && need) std::memcpy(data, v.data.data(), need);
    if (dataSize) *dataSize = need;
    return ERROR_SUCCESS;
}

// Counts direct children only; either pointer may be null.
LSTATUS RegQueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* values) {
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t access = 0;
    if (LSTATUS s = st.Resolve(key, &node, &access)) return s;
    if (subKeys) *subKeys = static_cast<uint32_t>(node->keys.size());
    if (values) *values = static_cast<uint32_t>(node->values.size());
    return ERROR_SUCCESS;
}

// Changes are already saved as they happen, so this mainly serves to try again after an earlier
// ERROR_CANTWRITE.
LSTATUS RegFlushKey(HKEY key) {
    REG_PROLOGUE();
    std::shared_ptr<Node> node;
    uint32_t access = 0;
    if (LSTATUS s = st.Resolve(key, &node, &access)) return s;
    return st.Save();
}

// Skips EnsureLoaded, so the environment is not consulted. False means the file exists but could
// not be read or parsed; LastError then tells why.
bool RegistryStore::UseFile(const fs::path& file) {
    Store& st = TheStore();
    std::lock_guard<std::mutex> lock(st.mu);
    return st.UseFileLocked(file);
}

void RegistryStore::UseMemory() {
    Store& st = TheStore();
    std::lock_guard<std::mutex> lock(st.mu);
    st.UseMemoryLocked();
}

fs::path RegistryStore::DefaultPath() { return Store::DefaultPath(); }

// Returns a copy made under the lock, since the stored text may change once it is released. It
// does not trigger a load, so it is empty before first use.
std::string RegistryStore::LastError() {
    Store& st = TheStore();
    std::lock_guard<std::mutex> lock(st.mu);
    return st.Error();
}

}  // namespace plat
