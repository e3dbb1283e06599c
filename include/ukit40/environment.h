// Profile files, environment variables and file times, read through the
// fixed buffers of the original helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ukit {

// The value read through a buffer of 512 (at most 511 characters).
std::string GetPrivateProfileStringA(const char* section, const char* key, const char* def, const char* file);
// The key names of a section (read through a list of 20000 characters).
void UkitGetProfileKeys(const char* section, std::vector<std::string>& keys, const char* file);
// The variable's value; empty when unset or longer than 511 characters.
std::string GetEnvironmentVariableA(const char* name);
// Seconds of the file's last change; 0 when it cannot be found.
int32_t UkitLastModified(const char* path);

}  // namespace ukit
