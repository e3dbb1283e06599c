// The user's answers for the modal parts of the system: message boxes, file
// dialogs, the colour dialog, the folder browser and pop-up menus.  Tests
// and scripted runs queue answers; each modal call takes the next one (or a
// default) and is written down.
#pragma once

#include "platform_window/types.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace plat::win {

inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    uint32_t type;
    int answer;
};

struct UiScript {
    std::deque<int> messageBoxAnswers;  // IDOK, IDYES, ...
    std::vector<MessageBoxRecord> messageBoxes;
    std::deque<std::optional<std::string>> fileAnswers;    // a path, or cancel
    std::deque<std::optional<COLORREF>> colorAnswers;      // a colour, or cancel
    std::deque<std::optional<std::string>> folderAnswers;  // a folder, or cancel
    std::deque<uint32_t> popupMenuAnswers;                 // a command, or 0
    std::vector<std::string> log;                          // "MessageBox: ...", "ChooseColor: ..."

    static UiScript& Instance();
    void Clear() { *this = UiScript{}; }
};

// Without a queued answer: IDOK for MB_OK and MB_OKCANCEL, IDYES for the
// yes/no kinds.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t type);

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter;
    std::string initialDir;
    std::string fileName;
};
// The chosen path, or nothing when cancelled (the default).
std::optional<std::string> FileDialog(HWND owner, const FileDialogRequest& request);

// A window system that asks a real user: it answers the message boxes and
// file dialogs that found no queued answer (tests install none).  The
// handler belongs to its installer, who removes it with null.
class ModalHandler {
public:
    virtual ~ModalHandler() = default;
    virtual int AskMessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t type) = 0;
    virtual std::optional<std::string> AskFile(HWND owner, const FileDialogRequest& request) = 0;
};
void SetModalHandler(ModalHandler* handler);

// The common colour dialog: the chosen colour, or nothing when cancelled
// (the default).  `initial` and `flags` are recorded.
std::optional<COLORREF> ChooseColor(HWND owner, COLORREF initial, uint32_t flags);

// The shell's folder browser: the chosen folder, or nothing when cancelled
// (the default).
std::optional<std::string> BrowseForFolder(HWND owner, const std::string& title, const std::string& start,
                                           uint32_t flags);

}  // namespace plat::win
