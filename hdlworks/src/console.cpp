/*
 * Shows the host's console lines in a text view under a painted caption, and feeds journal entries
 * into the same console. An entry arrives in JournalBridge::Write on the thread that logs it and
 * waits behind a mutex until the pane's timer drains it into Host::Write. ConsoleView::Sync then
 * copies host lines into the view, keeping its place as an absolute line number, so that trimming
 * at the host's front does not shift it. CreatePane has to succeed before View() is used, while
 * Follow and the size handler accept that there is no view yet.
 */
#include "console.h"

#include "platform_window/menu.h"
#include "platform_window/syscolors.h"

#include <algorithm>

namespace hdlworks {

namespace pw = plat::win;
namespace draw = plat::draw;

namespace {
constexpr uint32_t kJournalTimer = 7;
draw::Font ConsoleFont() {
    draw::Font f;
    f.height = -12;
    f.faceName = "Courier New";
    f.pitchAndFamily = draw::FIXED_PITCH | draw::FF_MODERN;
    return f;
}
}  // namespace

void ConsoleView::Sync() {
    const auto& lines = host_.Console();
    const uint64_t first = host_.ConsoleFirstLine();
    // Comparing counters catches a clear even when new lines were written before this call; a test
    // for an empty list would miss it.
    if (host_.ConsoleClears() != clears_) {
        clears_ = host_.ConsoleClears();
        RemoveText();
    }
    // Lines trimmed before they were shown are skipped.
    if (next_ < first) next_ = first;
    // The view keeps at most twice the host's lines: then it starts again
    // from what the host still holds.
    if (size_t(GetLineCount()) > 2 * lines.size() + 1000) {
        // With 500 lines in the host the limit is 2 * 500 + 1000 = 2000. The constant part keeps a
        // nearly empty host list from forcing a restart after a handful of lines.
        RemoveText();
        next_ = first;
    }
    for (; next_ < first + lines.size(); ++next_) {
        // With first = 300 and next_ = 305 this reads lines[5]. The clamp above keeps the unsigned
        // subtraction from wrapping.
        const ConsoleLine& l = lines[size_t(next_ - first)];
        // The last line of the view stays the empty prompt line.
        const int at = GetLineCount() - 1;
        // GetLineColors reads the kind back from here, so the colour needs no lookup in the host,
        // which may have trimmed the line by then.
        SetLineParam(at, uint32_t(l.kind));
        ChangeLine(at, l.text.c_str());
        AddLine("");
    }
}

void ConsoleView::GetLineColors(int line) {
    const uint32_t kind = GetLineParam(line);
    if (kind == uint32_t(kConsoleError))
        SetTextColor(draw::RGB(0xB0, 0, 0), 0, line_length(line));
    else if (kind == uint32_t(kConsoleWarning))
        SetTextColor(draw::RGB(0x90, 0x60, 0), 0, line_length(line));
}

pw::LRESULT ConsoleView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    // The click is only observed here and still goes on to the base view, so that selecting text
    // works as usual.
    if ((msg == pw::WM_LBUTTONDOWN || msg == pw::WM_RBUTTONDOWN) && onClick_) onClick_();
    if (msg == pw::WM_COMMAND) {
        switch (uint32_t(pw::LOWORD(wp))) {
        case pw::ID_EDIT_COPY: Copy(); return 0;
        case pw::ID_EDIT_CUT: Cut(); return 0;
        case pw::ID_EDIT_PASTE: Paste(); return 0;
        default: break;
        }
    }
    // GetKeyState gives a negative value while the key is held down.
    if (msg == pw::WM_KEYDOWN && GetDesktop().GetKeyState(pw::VK_CONTROL) < 0 && (wp == 'C' || wp == 0x2D)) {
        Copy();
        return 0;
    }
    if (msg == pw::WM_KEYDOWN && GetDesktop().GetKeyState(pw::VK_CONTROL) < 0 && wp == 'F') {
        Find();
        return 0;
    }
    // Without a search to continue, the key goes on to the base view.
    if (msg == pw::WM_KEYDOWN && wp == 0x72 /* F3 */ && CanFindNext()) {
        FindNext();
        return 0;
    }
    return KVwView::WindowProc(msg, wp, lp);
}

bool ConsolePane::CreatePane(pw::HWND parent, uint32_t id) {
    if (!Create("Window", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_CLIPCHILDREN, {0, 0, 10, 10}, parent, id))
        return false;
    view_ = std::make_unique<ConsoleView>(host_, onClick_);
    if (!view_->CreateView(hwnd_, {0, kCaption, 10, 10 + kCaption}, 1)) return false;
    view_->SetFont(ConsoleFont(), 0);
    view_->SetReadOnly(1);
    view_->SetSelVisible(true);
    view_->SetDelayedRefresh(true);
    // Brings in the lines that the host collected before the pane existed.
    view_->Sync();
    return true;
}

// The bridge is kept as a plain pointer, so it has to outlive the pane or be detached with null,
// which also stops the timer.
void ConsolePane::SetJournal(JournalBridge* bridge) {
    journal_ = bridge;
    if (bridge)
        SetTimer(kJournalTimer, 100);
    else
        KillTimer(kJournalTimer);
}

void ConsolePane::Follow() {
    if (view_) view_->Sync();
}

pw::LRESULT ConsolePane::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        draw::DC& dc = pdc.dc();
        const pw::Rect c = GetClientRect();
        dc.FillSolidRect({0, 0, c.right, kCaption}, pw::GetSysColor(pw::COLOR_BTNFACE));
        dc.FillSolidRect({0, 0, c.right, 1}, pw::GetSysColor(pw::COLOR_BTNSHADOW));
        dc.SelectFont(draw::StockFont(draw::DEFAULT_GUI_FONT));
        dc.SetBkMode(draw::TRANSPARENT);
        dc.SetTextColor(pw::GetSysColor(pw::COLOR_BTNTEXT));
        dc.TextOut(6, 3, "Console");
        return 0;
    }
    case pw::WM_SIZE: {
        Wnd::WindowProc(msg, wp, lp);
        const pw::Rect c = GetClientRect();
        // The max keeps the view at least one pixel high: with c.bottom = 10 it covers 18 to 19.
        if (view_) view_->MoveWindow({0, kCaption, c.right, std::max<int32_t>(kCaption + 1, c.bottom)});
        return 0;
    }
    case pw::WM_LBUTTONDOWN:
        if (onClick_) onClick_();
        return 0;
    case pw::WM_TIMER:
        if (wp == kJournalTimer && journal_) journal_->Drain(host_);
        return 0;
    default:
        return Wnd::WindowProc(msg, wp, lp);
    }
}

void JournalBridge::Write(const journal::Entry& e) {
    using Kind = journal::Entry::Kind;
    if (e.kind == Kind::ProgressCreate || e.kind == Kind::ProgressUpdate || e.kind == Kind::ProgressDestroy) return;
    if (e.kind == Kind::Formatted && e.level == journal::kDetail) return;
    const int32_t kind = e.level == journal::kError || e.level == journal::kFailure ? kConsoleError
                         : e.level == journal::kWarning || e.level == journal::kReportWarning ? kConsoleWarning
                                                                                              : kConsoleInfo;
    // Any thread may be here, so pending_ is touched under the lock only. The entry is stored as
    // finished text and need not outlive this call.
    std::lock_guard<std::mutex> lock(mu_);
    pending_.push_back({kind, journal::EntryLine(e)});
}

// Swaps the lines out under the lock and writes them after releasing it. Logging threads do not
// wait for the console, and an entry logged from within host.Write can take the lock without a
// deadlock; it goes out with the next drain.
bool JournalBridge::Drain(Host& host) {
    std::vector<ConsoleLine> lines;
    {
        std::lock_guard<std::mutex> lock(mu_);
        lines.swap(pending_);
    }
    for (const ConsoleLine& l : lines) host.Write(l.kind, l.text);
    return !lines.empty();
}

}  // namespace hdlworks
