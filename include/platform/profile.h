// INI profile files ("[section]" headers, "key=value" lines), read and
// written with the customary profile semantics:
// - section and key names compare without regard to letter case; blanks
//   around names and values are dropped; a value enclosed in a matching pair
//   of single or double quotes loses them;
// - lines that start with ';' are comments, ignored by the lookups;
// - the first of duplicate sections or keys is the one found;
// - writing keeps every other line of the file as it was and replaces the
//   file through a temporary.
// The file is read at every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The value of `key` in `section`, or `def` (trailing blanks dropped) when
// the file, section or key is missing.
std::string GetProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key,
                             const std::string& def = {});
// As above but tells a missing key from an empty value.
[[nodiscard]] std::optional<std::string> FindProfileString(const std::filesystem::path& file,
                                                           const std::string& section, const std::string& key);
// The leading decimal number of the value (optional sign), 0 when it does
// not start with one, `def` when the key is missing.
int32_t GetProfileInt(const std::filesystem::path& file, const std::string& section, const std::string& key,
                      int32_t def);
// The section's lines in file order, comments and blank lines left out,
// each "key=value" with blanks around key and value dropped (lines without
// '=' as they stand, trimmed).
std::vector<std::string> GetProfileSection(const std::filesystem::path& file, const std::string& section);
// The keys of a section, in file order.
std::vector<std::string> GetProfileKeys(const std::filesystem::path& file, const std::string& section);
std::vector<std::string> GetProfileSectionNames(const std::filesystem::path& file);

// Buffer form with the customary truncation: copies at most size-1
// characters and a terminating zero; returns the number copied.  With a null
// section it lists the section names, with a null key the section's keys,
// each followed by a zero and the list by one more (cut to size-2 when it
// does not fit, the result then being size-2).
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, uint32_t size,
                                 const char* file);
uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* file);

// Sets a key (creating the file and section when missing).  A null key
// deletes the whole section, a null value deletes the key.  Returns false
// and sets `error` (when given) if the file cannot be written.
[[nodiscard]] bool WriteProfileString(const std::filesystem::path& file, const std::string& section, const char* key,
                                      const char* value, std::string* error = nullptr);
// Replaces a section's contents with the given "key=value" lines.
[[nodiscard]] bool WriteProfileSection(const std::filesystem::path& file, const std::string& section,
                                       const std::vector<std::string>& lines, std::string* error = nullptr);

}  // namespace plat
