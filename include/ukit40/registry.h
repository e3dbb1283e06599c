// Helpers over the settings registry (platform/registry.h): nested keys
// opened by a path, typed reads and writes with a fallback key, copying and
// deleting key trees, and enumerators of sub-keys and values.  All functions
// answer 1 for success and 0 for failure unless said otherwise.
#pragma once

#include <platform/registry.h>

#include <cstdint>
#include <string>

namespace ukit {

using plat::HKEY;

// Longest path OpenRegistry accepts (characters, without the terminator).
inline constexpr size_t kRegistryPathMax = 255;

// Opens (open-only != 0) or creates (open-only == 0) the key at `path` below
// `parent`; elements are separated by '/' or '\\', empty elements skipped.
// Returns the key, which the caller closes with RegCloseKey, or nullptr when
// the path has no element, is longer than kRegistryPathMax characters, or a
// step fails.  The parent is never closed.
HKEY OpenRegistry(HKEY parent, const char* path, int openOnly);

// Reads a value (of any type) into `out`.  With size 0 the value's size is
// asked first.  On success `out` holds the bytes stored, so for a string
// value its length counts the terminating zero too: a stored "abc" gives a
// string of length 4 whose last character is '\0'.  Use out.c_str() as the
// text, or drop the last character before appending.
[[nodiscard]] int GetRegistryString(HKEY key, const char* name, std::string& out, uint32_t size);
[[nodiscard]] int GetRegistryStringAlternate(HKEY key, HKEY fallback, const char* name, std::string& out,
                                             uint32_t size);
// Reads a value of at most 4 bytes (any type) into `out`.
[[nodiscard]] int GetRegistryDWord(HKEY key, const char* name, uint32_t* out);
[[nodiscard]] int GetRegistryDWordAlternate(HKEY key, HKEY fallback, const char* name, uint32_t* out);
// Reads a value of at most `size` bytes into the buffer.
[[nodiscard]] int GetRegistryBinary(HKEY key, const char* name, void* buffer, uint32_t size);
[[nodiscard]] int GetRegistryBinaryAlternate(HKEY key, HKEY fallback, const char* name, void* buffer, uint32_t size);

[[nodiscard]] int WriteRegistryString(HKEY key, const char* name, const char* text);
[[nodiscard]] int WriteRegistryDWord(HKEY key, const char* name, uint32_t value);
[[nodiscard]] int WriteRegistryBinary(HKEY key, const char* name, const void* data, uint32_t size);

// Deletes the sub-key and everything below it.
int DeleteRegistryKey(HKEY parent, const char* name);
// Copies the source's values into the destination; without force a value
// that the destination already holds with the same type is left alone.
[[nodiscard]] int UpdateRegistry(HKEY destination, HKEY source, int force);
// The same for the whole tree below the source (at most 128 levels deep;
// deeper trees, such as a key copied into its own sub-tree, give 0).
[[nodiscard]] int UpdateRegistryTree(HKEY destination, HKEY source, int force);

// One value as the value enumerator delivers it (at most 1024 data bytes).
class KRegValue {
public:
    static constexpr uint32_t kDataMax = 1024;
    KRegValue() = default;
    KRegValue(const char* name, uint32_t type, const void* data, uint32_t size);
    KRegValue(const KRegValue& other);
    KRegValue operator=(const KRegValue& other);

    const std::string& GetName() const { return name_; }
    uint32_t GetType() const { return type_; }
    const uint8_t* GetData() const { return data_; }
    uint8_t* GetData() { return data_; }
    uint32_t GetDataSize() const { return size_; }

private:
    friend class KRegValueEnumerator;
    std::string name_;
    uint32_t type_ = plat::REG_BINARY;
    uint8_t data_[kDataMax] = {};
    uint32_t size_ = 0;
};

// Enumerators open their own handle of the key they are given and close it
// when destroyed.  The texts and values GetNext returns stay valid until
// the next GetNext or the enumerator's end.
class KRegKeyEnumerator {
public:
    explicit KRegKeyEnumerator(HKEY key);
    ~KRegKeyEnumerator();
    KRegKeyEnumerator(const KRegKeyEnumerator&) = delete;
    KRegKeyEnumerator& operator=(const KRegKeyEnumerator&) = delete;
    // The next sub-key name, or nullptr.
    const char* GetNext();

private:
    uint32_t index_ = 0;
    HKEY key_ = nullptr;
    std::string current_;
};

// Yields the sub-keys "0", "1", "2", ... and stops at the first number that
// has none.
class KRegNumberedKeyEnumerator {
public:
    explicit KRegNumberedKeyEnumerator(HKEY key);
    ~KRegNumberedKeyEnumerator();
    KRegNumberedKeyEnumerator(const KRegNumberedKeyEnumerator&) = delete;
    KRegNumberedKeyEnumerator& operator=(const KRegNumberedKeyEnumerator&) = delete;
    const char* GetNext();

private:
    int32_t number_ = 0;
    HKEY key_ = nullptr;
    std::string current_;
};

// Yields the values; one whose data is longer than 1024 bytes ends it.
class KRegValueEnumerator {
public:
    explicit KRegValueEnumerator(HKEY key);
    ~KRegValueEnumerator();
    KRegValueEnumerator(const KRegValueEnumerator&) = delete;
    KRegValueEnumerator& operator=(const KRegValueEnumerator&) = delete;
    const KRegValue* GetNext();

private:
    uint32_t index_ = 0;
    HKEY key_ = nullptr;
    KRegValue current_;
};

}  // namespace ukit
