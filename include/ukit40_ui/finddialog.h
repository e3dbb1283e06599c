// The modeless find and replace dialog that the text views open: "Find what",
// "Replace with", "Match case", the direction, and Find Next, Replace,
// Replace All and Cancel.  Each button is reported to the owner window with
// the registered message "commdlg_FindReplace" (lParam: the dialog); the
// owner reads the texts and flags from the dialog.  The dialog deletes
// itself when its window is destroyed.
#pragma once

#include "platform_window/controls.h"

#include <cstdint>
#include <string>

namespace ukit {

namespace pw = plat::win;

inline constexpr uint32_t FR_DOWN = 0x1;
inline constexpr uint32_t FR_WHOLEWORD = 0x2;
inline constexpr uint32_t FR_MATCHCASE = 0x4;
inline constexpr uint32_t FR_FINDNEXT = 0x8;
inline constexpr uint32_t FR_REPLACE = 0x10;
inline constexpr uint32_t FR_REPLACEALL = 0x20;
inline constexpr uint32_t FR_DIALOGTERM = 0x40;
inline constexpr uint32_t FR_NOWHOLEWORD = 0x1000;
inline constexpr uint32_t FR_HIDEWHOLEWORD = 0x10000;

class KFindReplaceDialog final : public pw::Dialog {
public:
    // Control identifiers.
    static constexpr uint32_t kFindWhat = 1152, kReplaceWith = 1153, kMatchCase = 1041, kUp = 1056, kDown = 1057,
                              kReplace = 1024, kReplaceAll = 1025;

    // The message number of "commdlg_FindReplace" (one per process).
    static uint32_t Message();
    // Opens the dialog (find-only or with the replace fields) for `owner`.
    // The returned dialog belongs to its window: destroying the window
    // deletes it.  Null when the window cannot be made.
    static KFindReplaceDialog* Open(bool findOnly, const std::string& find, const std::string& replace,
                                    uint32_t flags, pw::HWND owner);
    static KFindReplaceDialog* FromNotification(pw::LPARAM lp) { return reinterpret_cast<KFindReplaceDialog*>(lp); }

    bool FindOnly() const { return findOnly_; }
    // The notification being reported (FR_FINDNEXT, FR_REPLACE,
    // FR_REPLACEALL or FR_DIALOGTERM) with FR_DOWN and FR_MATCHCASE.
    uint32_t Flags() const { return flags_; }
    bool FindNext() const { return flags_ & FR_FINDNEXT; }
    bool IsTerminating() const { return flags_ & FR_DIALOGTERM; }
    bool MatchCase() const { return flags_ & FR_MATCHCASE; }
    bool MatchWholeWord() const { return flags_ & FR_WHOLEWORD; }
    bool SearchDown() const { return flags_ & FR_DOWN; }
    const std::string& GetFindString() const { return find_; }
    const std::string& GetReplaceString() const { return replace_; }

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void PostNcDestroy() override;

private:
    KFindReplaceDialog() = default;
    // Reads the fields and sends the notification; the owner may destroy
    // (and so delete) the dialog meanwhile.
    void Notify(uint32_t what);
    void EnableButtons();

    bool findOnly_ = true;
    uint32_t flags_ = 0;
    std::string find_, replace_;
    pw::HWND owner_ = 0;
    bool ownsItself_ = false;  // from the moment its window stands
};

}  // namespace ukit
