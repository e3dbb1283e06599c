/*
 * Shows messages through a replaceable handler and turns file exceptions into readable texts.
 * UkitReportFileException gets its wording from UkitFileErrorText, which chooses it by the id from
 * UkitFileErrorPrompt, and passes it to UkitMessageBox. The handler is the only shared state, and
 * a mutex guards each access to it.
 */
#include <ukit40/archive.h>
#include <ukit40/messages.h>
#include <ukit40/paths.h>

#include <journal/journal.h>

#include <mutex>

namespace ukit {

namespace {
// A local static is built on first use, so the mutex is ready even for calls made while other
// globals are being initialized.
std::mutex& BoxMutex() {
    static std::mutex m;
    return m;
}
MessageBoxHandler& BoxHandler() {
    static MessageBoxHandler h;
    return h;
}
}  // namespace

// Answers the former handler so that the caller can put it back later. An empty handler sends
// messages to the journal again.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(BoxMutex());
    MessageBoxHandler old = std::move(BoxHandler());
    BoxHandler() = std::move(handler);
    return old;
}

int UkitMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    MessageBoxHandler h;
    {
        // The handler is copied under the lock but called after its release. It may therefore show
        // another box or replace itself without waiting for a mutex its own thread holds.
        std::lock_guard<std::mutex> lock(BoxMutex());
        h = BoxHandler();
    }
    if (h) return h(text, caption, flags);
    // With no handler there is nobody to ask, so the text is logged and the caller goes on as if
    // OK had been chosen.
    Q27log_PrintFormattedString(journal::kError, "ukit40", "", text.c_str());
    return 1;  // IDOK
}

// Starts with the general read or write id and narrows it by cause. An exception of another type,
// or a cause not listed, keeps the general id.
FileErrorPrompt UkitFileErrorPrompt(const std::exception& error, int saving) {
    FileErrorPrompt id = saving ? AFX_IDP_FAILED_IO_ERROR_WRITE : AFX_IDP_FAILED_IO_ERROR_READ;
    if (const auto* a = dynamic_cast<const CArchiveException*>(&error)) {
        switch (a->m_cause) {
        case CArchiveException::endOfFile:
        case CArchiveException::badIndex:
        case CArchiveException::badClass:
        case CArchiveException::badSchema: id = AFX_IDP_FAILED_INVALID_FORMAT; break;
        default: break;
        }
    } else if (const auto* f = dynamic_cast<const CFileException*>(&error)) {
        switch (f->m_cause) {
        case CFileException::fileNotFound:
        case CFileException::badPath: id = AFX_IDP_FAILED_INVALID_PATH; break;
        case CFileException::accessDenied:
            id = saving ? AFX_IDP_FAILED_ACCESS_WRITE : AFX_IDP_FAILED_ACCESS_READ;
            break;
        case CFileException::diskFull: id = AFX_IDP_FAILED_DISK_FULL; break;
        default: break;
        }
    }
    return id;
}

std::string UkitFileErrorText(const char* path, const std::exception& error, int saving) {
    const std::string name = path ? NameWithExtension(path) : "";
    switch (UkitFileErrorPrompt(error, saving)) {
    case AFX_IDP_FAILED_INVALID_FORMAT: return name + ": the file's format is not the expected one.";
    case AFX_IDP_FAILED_INVALID_PATH: return name + ": the file cannot be found.\nCheck the path and the file name.";
    case AFX_IDP_FAILED_DISK_FULL: return name + ": the disk is full.";
    case AFX_IDP_FAILED_ACCESS_READ: return name + ": the file cannot be read (access denied).";
    case AFX_IDP_FAILED_ACCESS_WRITE: return name + ": the file cannot be written (read-only or access denied).";
    case AFX_IDP_FAILED_IO_ERROR_WRITE: return name + ": an unexpected error occurred while writing.";
    case AFX_IDP_FAILED_IO_ERROR_READ:
    default: return name + ": an unexpected error occurred while reading.";
    }
}

void UkitReportFileException(const char* path, const std::exception& error, int saving) {
    UkitMessageBox(UkitFileErrorText(path, error, saving), {}, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace ukit
