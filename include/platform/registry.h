// The settings registry: a tree of keys holding named, typed values, with the
// customary calling conventions (status codes, handles that the caller
// closes).  It is kept in one file per user and rewritten through a temporary
// on every change; tests use an in-memory store.
//
// Store file: $HDLWORKS_REGISTRY when set (":memory:" keeps it in memory),
// else $XDG_CONFIG_HOME/hdlworks/registry, else ~/.config/hdlworks/registry.
// The file is read once, at first use, and rewritten whole on every change;
// processes that change it at the same time do not see each other's changes.
// It ends with its size and checksum, so a store cut short is refused (and
// kept as it is) rather than read as a smaller tree; platform/README.md
// describes the form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace plat {

struct RegKeyObject;
using HKEY = RegKeyObject*;
using LSTATUS = int32_t;

// Predefined root keys.  They are never closed.
extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_USERS;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_BADDB = 1009;
inline constexpr LSTATUS ERROR_CANTWRITE = 1013;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;

inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Key and value names are compared without regard to letter case and keep
// the case they were created with.  Sub-key paths separate elements with
// "\" (a "/" is part of a name, as on the original platform).  Sub-keys
// enumerate in name order, values in the order they were first written.

// Opens an existing key.  An empty or null sub-key opens a new handle of
// `parent` itself.
[[nodiscard]] LSTATUS RegOpenKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* result);
[[nodiscard]] LSTATUS RegOpenKey(HKEY parent, const char* subKey, HKEY* result);
// Opens a key, creating it and any missing keys on its path.
[[nodiscard]] LSTATUS RegCreateKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* result,
                                     uint32_t* disposition = nullptr);
LSTATUS RegCloseKey(HKEY key);

// Reads a value.  With a null `data` only the type and size are returned.
// When `*size` is too small the result is ERROR_MORE_DATA and `*size` is set
// to the size needed.  A null or empty name is the key's default value.
[[nodiscard]] LSTATUS RegQueryValueEx(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size);
[[nodiscard]] LSTATUS RegSetValueEx(HKEY key, const char* name, uint32_t type, const uint8_t* data, uint32_t size);
LSTATUS RegDeleteValue(HKEY key, const char* name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise).
// Handles still open on the deleted key answer ERROR_KEY_DELETED.
LSTATUS RegDeleteKey(HKEY parent, const char* subKey);

// The index-th sub-key name.  `*nameSize` is the buffer's size in characters
// including the terminating zero; on success it is set to the name's length.
[[nodiscard]] LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize);
[[nodiscard]] LSTATUS RegEnumKey(HKEY key, uint32_t index, char* name, uint32_t nameSize);
// The index-th value: name (as for RegEnumKeyEx), type, data and its size.
[[nodiscard]] LSTATUS RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type,
                                   uint8_t* data, uint32_t* dataSize);
[[nodiscard]] LSTATUS RegQueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* values);
LSTATUS RegFlushKey(HKEY key);

// Which store the functions above work on.
class RegistryStore {
public:
    // Keeps the tree in the given file (loaded now; a missing file is an
    // empty tree).  Returns false when the file exists but cannot be read or
    // is malformed: the store is then unusable (every call answers
    // ERROR_BADDB) and the file is left untouched.
    [[nodiscard]] static bool UseFile(const std::filesystem::path& file);
    // Keeps the tree in memory only, starting empty.
    static void UseMemory();
    // The file that a process uses when nothing else is chosen.
    static std::filesystem::path DefaultPath();
    // The last load or save error, naming the file and what is wrong.
    static std::string LastError();
};

}  // namespace plat
