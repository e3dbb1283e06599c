// Message boxes and the reports of failed file loads and saves.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace ukit {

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
