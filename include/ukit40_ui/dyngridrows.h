// The rows of the time-by-signal grid: points of simulated time fetched
// lazily from the owner's signal table.  Only the rows around what was
// shown are kept; a gap marker (time -1, delta -1) stands for every stretch
// of time not fetched yet.  The view (dyngrid.h) derives from this.
#pragma once

#include "ukit40_ui/listarr.h"

#include <cstdint>

namespace ukit {

// One row: a time and the sub-step that orders events of one time.
class ev_time {
public:
    ev_time() = default;
    ev_time(int64_t t, int32_t d) : time(t), delta(d) {}
    virtual ~ev_time() = default;
    ev_time(const ev_time&) = default;
    ev_time& operator=(const ev_time&) = default;

    bool IsValid() const { return time >= 0 && delta >= 0; }
    bool IsGap() const { return time == -1 && delta == -1; }
    friend bool operator==(const ev_time& a, const ev_time& b) { return a.time == b.time && a.delta == b.delta; }
    friend bool operator<(const ev_time& a, const ev_time& b) {
        return a.time < b.time || (a.time == b.time && a.delta < b.delta);
    }
    friend bool operator>(const ev_time& a, const ev_time& b) { return b < a; }
    friend bool operator<=(const ev_time& a, const ev_time& b) { return !(b < a); }
    friend bool operator>=(const ev_time& a, const ev_time& b) { return !(a < b); }

    int64_t time = -1;
    int32_t delta = -1;
};

// What the grid reads its rows and cells from; the owner implements it.
// Events come in ascending (time, delta) order, the same ones every time a
// range is read.
class ISignalTable {
public:
    virtual ~ISignalTable() = default;
    // The next NextEvent yields the first event at or after `time`.
    virtual void SeekTime(int64_t time, bool painting) = 0;
    // Moves to the next event; negative when there is none.
    virtual int64_t NextEvent() = 0;
    virtual int64_t GetEventTime() = 0;
    virtual int32_t GetEventDelta() = 0;
    // The text of a column's signal at the current event (valid until the
    // next call).
    virtual const char* GetCellText(int32_t column) = 0;
};

class DynGridRows {
public:
    using Iterator = ListArrIterator<ev_time>;
    DynGridRows();
    virtual ~DynGridRows() = default;

    void SetInterface(ISignalTable* table);
    ISignalTable* GetInterface() const { return table_; }
    void ResetTimes();
    // Fetches until n lines at or after `from` exist; the number of rows
    // fetched (or n when they existed already).
    int FillTimes(ev_time from, int n);
    // Fetches the rows up to time `to`; the number of lines counted.
    int FillUntil(ev_time from, ev_time to);
    // Makes n lines before t exist, re-reading earlier time windows.
    int try_back(ev_time t, int n);
    // Shows (time, delta) on line 0 (position 1), near the bottom (2) or at
    // three quarters (0, and any other value).
    virtual void GoToTime(int64_t time, int delta, int position);
    bool SetCollaps(bool on);
    bool GetCollaps() const { return collapse_; }

    int GetLinesCount() const { return rows_.size() - hidden_; }
    bool IsValidLine(int i) const { return i >= 0 && i < GetLinesCount(); }
    int GetFirstVisibleLine() const { return topIndex_ > 0 ? topIndex_ - 1 : 0; }
    int GetLinesInWindow() const { return linesInWindow_; }
    void SetLinesInWindow(int n) { linesInWindow_ = n > 0 ? n : 1; }

    // Row search: the row at or after t, or the gap marker when t lies in
    // an unfetched gap; `index` counts markers too.
    Iterator szukaj(ev_time t, int* index = nullptr);
    ev_time nast(Iterator it);
    ev_time poprz(Iterator it);
    ev_time LineToTime(int line);
    bool TimeVisible(ev_time t);

    ListArr<ev_time>& Rows() { return rows_; }
    Iterator TopRow() const { return top_; }
    int TopIndex() const { return topIndex_; }
    int HiddenRows() const { return hidden_; }
    const ev_time& NoTime() const { return noTime_; }

protected:
    // Hooks of the view: the scroll bar after a jump, and a repaint.
    virtual void OnRowsMoved() {}
    virtual void ClearFocusCell() {}
    void gototime(ev_time t, int flag);
    ev_time get_time();
    ev_time init_fill(ev_time from);
    int wpis_czas(const ev_time& t);
    int spr_czas(const ev_time& t);
    void StoreFetched(const ev_time& t);
    // Moves the top row off gap markers and back by up to n rows.
    void SettleTop(int n);

    ListArr<ev_time> rows_;
    int hidden_ = 0;
    ev_time noTime_;
    Iterator top_;
    int topIndex_ = 0;
    Iterator fill_;
    ev_time fillNext_;
    int insertMode_ = 1;
    int fillContinues_ = 1;
    bool collapse_ = false;
    int linesInWindow_ = 1;
    ISignalTable* table_ = nullptr;
};

}  // namespace ukit

#include <ostream>
namespace ukit {
inline std::ostream& operator<<(std::ostream& o, const ev_time& t) { return o << "(" << t.time << ", " << t.delta << ")"; }
}  // namespace ukit
