// String, path and file helpers: formatting, names in angle brackets taken
// from the registry, taking paths apart, profile files, the environment,
// directory trees, temporary files, processes and file-error reports.
// Texts are 8-bit (Windows-1252 where a conversion is needed).  Paths
// accept both '\\' and '/'; separators that the helpers add are '/'.
#pragma once

#include <platform/registry.h>
#include <platform/strtable.h>

#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace ukit {

// ---- Formatting ---------------------------------------------------------

// Longest text UkitFormatString gives (a buffer of 2048 with its zero).
inline constexpr size_t kFormatMax = 2047;

// printf-style formatting as the original run-time library did it: "%I64d",
// "%I64u", "%I64x" take 64-bit arguments, an 'l' size takes 32 bits
// (long was 32 bits), exponents have at least three digits ("1.0e+003"),
// "%S" and "%ls" take UTF-16 text (com::OLECHAR), "%n" writes nothing.
// Output longer than 2047 characters is cut.
std::string UkitFormatString(const char* format, ...);
std::string UkitFormatStringV(const char* format, va_list args);

// String tables that FormatResString searches, most recently added first
// (the resource chain).  The tables must outlive their registration.
void AddResourceTable(const plat::StringTable* table);
void RemoveResourceTable(const plat::StringTable* table);
// The text of a string-table entry from the resource chain ("" when none).
std::string LoadResString(uint32_t id);
// The entry used as the format of UkitFormatString ("" when there is none).
std::string FormatResString(uint32_t id, ...);

// Line feed as backslash-n, '"' as backslash-quote.
std::string UkitSlashify(const std::string& text);
// The reverse; a backslash before another character is dropped, a final
// backslash too.
std::string UkitUnslashify(const std::string& text);
std::string UkitAddCR(const std::string& text);
std::string UkitRemoveCR(const std::string& text);
// Eight hexadecimal digits of the calendar time plus the processor clock.
std::string UkitUniqueNumber();
// "U12" -> "U13", "abc" -> "abc1", "7" -> "8", "" -> "noname".
std::string UkitNextLabel(const std::string& label);
// UTF-16 text in the 8-bit code page ('?' where it has no character).
std::string UkitW2AHelper(const char16_t* wide);

// Windows-1252 case mapping (as the system's CharUpper/CharLower).
char UkitCharUpper(char c);
char UkitCharLower(char c);

// ---- Paths --------------------------------------------------------------

// Replaces every "<name>" by the string value `name` of `key` (a trailing
// '\\' or '/' of the value dropped); names that cannot be read vanish, a '<'
// without '>' is dropped.
std::string SubstitutePathElements(const std::string& text, plat::HKEY key);

// A path name held as one string.
class KFileName {
public:
    KFileName() = default;
    KFileName(const char* path) : path_(path ? path : "") {}
    KFileName(std::string path) : path_(std::move(path)) {}

    const std::string& str() const { return path_; }
    operator const std::string&() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

    // The part behind the last '/', ':' or '\\' (the whole path without one).
    std::string GetNameAndExtension() const;
    // The name and extension without the part from the last '.' on.
    std::string GetName() const;
    // Behind the last '.' of the name and extension; "" without a dot or
    // when the dot is last.
    std::string GetExtension() const;
    // The folder of the full path, ending in its separator ("" on failure).
    std::string GetPath() const;
    // "\\\\server\\share\\", "C:\\" or "/"; the whole path without a separator.
    std::string GetRoot() const;
    // The absolute path ('/' separators, "." and ".." resolved).
    std::string GetFullPath() const;
    // Replaces drive and folder (an empty folder leaves the bare name).
    std::string SetPath(const char* directory);
    // Replaces the extension (an empty one removes it).
    std::string SetExtension(const char* extension);
    // 1 when the path lies directly in the folder.
    int InPath(const char* directory) const;
    // A shortened form for display ("C:\\dir\\...\\sub\\name.ext").
    std::string Abbreviate(int maximum, int atLeastName) const;

private:
    std::string path_;
};

// Where the name and extension of `path` begin (a pointer into it).
const char* NameWithExtension(const char* path);
std::string ForceExtension(const char* path, const char* extension);
// 1 when `path` lies in the folder of `other`.
int SameDirectory(const char* path, const char* other);
std::string UkitGetCurrentDirectory();
// 1 when the folder exists or was created with its missing parents.
int CreateDirTree(const char* path);
// Creates a new, empty, unique file in the temporary folder and stores its
// name in `buffer` (260 characters with the terminator).  0 when the file
// cannot be made or its name does not fit (nothing is then left behind).
int CreateTempPath(char* buffer, const char* prefix);
inline constexpr size_t kMaxPath = 260;

// ---- Profile files, environment, processes -----------------------------

// The value read through a buffer of 512 (at most 511 characters).
std::string GetPrivateProfileStringA(const char* section, const char* key, const char* def, const char* file);
// The key names of a section (read through a list of 20000 characters).
void UkitGetProfileKeys(const char* section, std::vector<std::string>& keys, const char* file);
// The variable's value; empty when unset or longer than 511 characters.
std::string GetEnvironmentVariableA(const char* name);
// Seconds of the file's last change; 0 when it cannot be found.
int32_t UkitLastModified(const char* path);

// Starts a program without a shell.  The command line is split into
// arguments as the original platform did (blanks separate, double quotes
// group, backslashes before quotes escape).  Without `application` the
// first argument names the program (looked up on PATH when it has no
// folder part).  `environment` is a block "A=1\0B=2\0\0" or null (inherit);
// `currentDirectory` may be null.  `showWindow` is accepted and ignored.
// Stores the process id in `process` (the caller waits for it); `thread`
// receives 0.  1 when the program was started.
int UkitCreateProcess(const char* application, const char* commandLine, const char* environment,
                      const char* currentDirectory, int showWindow, pid_t* process, pid_t* thread);
// The argument split used above.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// ---- Library state ------------------------------------------------------

// Forgets the process-wide state the library keeps: registered string
// tables, the message-box handler, pstrtok's saved position and the calling
// thread's error object.  For tests and for a host that reloads.
void ResetLibraryState();

// ---- Messages ------------------------------------------------------------

inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;

// Message boxes go to a handler that the host's window layer installs; by
// default the text goes to the journal as an error of source "ukit40".
using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, uint32_t flags)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
int UkitMessageBox(const std::string& text, const std::string& caption = {}, uint32_t flags = MB_OK);

// Prompts chosen by UkitReportFileException.
enum FileErrorPrompt : uint32_t {
    AFX_IDP_FAILED_INVALID_FORMAT = 0xF120,
    AFX_IDP_FAILED_INVALID_PATH = 0xF121,
    AFX_IDP_FAILED_DISK_FULL = 0xF122,
    AFX_IDP_FAILED_ACCESS_READ = 0xF123,
    AFX_IDP_FAILED_ACCESS_WRITE = 0xF124,
    AFX_IDP_FAILED_IO_ERROR_READ = 0xF125,
    AFX_IDP_FAILED_IO_ERROR_WRITE = 0xF126,
};
// The prompt for a failed load (saving 0) or save of a file, and its text
// naming the file's name and extension.
FileErrorPrompt UkitFileErrorPrompt(const std::exception& error, int saving);
std::string UkitFileErrorText(const char* path, const std::exception& error, int saving);
// Shows that text with the exclamation icon.
void UkitReportFileException(const char* path, const std::exception& error, int saving);

}  // namespace ukit
