// The frame's console pane: a caption band over the foundation's console
// line view, which shows the host's console lines (errors red, warnings
// amber), follows new output, and lets the user select, copy and find.
// Messages of the journal (the simulator's and every library's) reach the
// console through JournalBridge, from any thread.
#pragma once

#include "host.h"

#include "journal/journal.h"
#include "ukit40_ui/vwview.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace hdlworks {

class ConsoleView final : public ukit::KVwView {
public:
    ConsoleView(Host& host, std::function<void()> onClick) : host_(host), onClick_(std::move(onClick)) {}
    // Shows the host's console lines that are not shown yet (all of them
    // again after the console was cleared or trimmed).
    void Sync();
    void GetLineColors(int line) override;
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    Host& host_;
    std::function<void()> onClick_;
    uint64_t next_ = 0;  // the next host line to show, counted from the start
    uint64_t clears_ = 0;
};

class ConsolePane final : public plat::win::Wnd {
public:
    static constexpr int kCaption = 18;
    ConsolePane(Host& host, std::function<void()> onClick) : host_(host), onClick_(std::move(onClick)) {}
    bool CreatePane(plat::win::HWND parent, uint32_t id);
    ConsoleView& View() { return *view_; }
    void Follow();
    // Drains the bridge into the host's console every 100 ms.
    void SetJournal(class JournalBridge* bridge);
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    Host& host_;
    std::function<void()> onClick_;
    std::unique_ptr<ConsoleView> view_;
    class JournalBridge* journal_ = nullptr;
};

// Journal entries, collected from any thread, written to the console on
// the display's thread (Drain).
class JournalBridge final : public journal::Sink {
public:
    void Write(const journal::Entry& e) override;
    // Writes what was collected; true when there was something.
    bool Drain(Host& host);

private:
    std::mutex mu_;
    std::vector<ConsoleLine> pending_;
};

}  // namespace hdlworks
