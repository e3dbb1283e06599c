/*
 * Keeps the event times of a signal table as one ordered list of rows, fetched piece by piece,
 * with a gap marker wherever times have not been read. Lookups land on a row or on the gap
 * covering the wanted time. A fill then seeks the table, reads events forward and inserts them in
 * front of the gap, dropping the marker once it meets rows already held. Scrolling and collapsing
 * fetch around the wanted time first, and then place the top row with its index. Both must be
 * looked up again after a fetch, because rows may have been inserted ahead of them.
 */
#include "ukit40_ui/dyngridrows.h"

#include <algorithm>

namespace ukit {

// A single gap marker stands for the whole unread range. hidden_ counts the markers in rows_, so
// it starts at 1 and changes with each insert or erase of one.
DynGridRows::DynGridRows() {
    rows_.push_back(noTime_);
    hidden_ = 1;
    top_ = rows_.begin();
    fill_ = rows_.begin();
}

void DynGridRows::SetInterface(ISignalTable* table) {
    ResetTimes();
    table_ = table;
}

// Clearing the list invalidates top_ and fill_, so both are set again. Zeroing fillContinues_
// makes the next FillTimes go through init_fill, which sets insertMode_ afresh.
void DynGridRows::ResetTimes() {
    rows_.clear();
    rows_.push_back(noTime_);
    hidden_ = 1;
    top_ = rows_.begin();
    fill_ = rows_.begin();
    topIndex_ = 0;
    fillContinues_ = 0;
}

void DynGridRows::gototime(ev_time t, int flag) {
    if (table_) table_->SeekTime(t.time, flag != 0);
}

ev_time DynGridRows::get_time() {
    if (!table_ || table_->NextEvent() < 0) return noTime_;
    return ev_time(table_->GetEventTime(), table_->GetEventDelta());
}

// Returns the row equal to t, else the gap that t falls in, else the next later row. With rows
// gap, 10, 20, gap, 50, gap, a search for 15 gives 20, and one for 30 gives the gap at index 3.
// Past the last row it gives the last element, here the closing gap.
DynGridRows::Iterator DynGridRows::szukaj(ev_time t, int* index) {
    auto& chunks = rows_.chunks();
    const auto endChunk = rows_.EndChunk();
    auto candidate = chunks.begin();
    int candIndex = 0, running = 0;
    for (auto c = chunks.begin(); c != endChunk; ++c) {
        // A chunk is judged by its first real time. One holding just a gap has none and is passed
        // over, but its size still counts towards the index.
        const ev_time* lead = nullptr;
        if (!(*c)[0].IsGap())
            lead = &(*c)[0];
        else if (c->size() > 1)
            lead = &(*c)[1];
        if (lead) {
            if (!(*lead < t)) break;
            candidate = c;
            candIndex = running;
        }
        running += int(c->size());
    }
    // Walk the elements from the candidate chunk.
    Iterator it = rows_.end();
    if (candidate != endChunk) {
        it = rows_.begin();
        while (it.Chunk() != candidate) ++it;  // the candidate's first element
    }
    const Iterator end = rows_.end();
    Iterator prev = end;
    int idx = candIndex, prevIdx = candIndex;
    while (it != end) {
        if (!it->IsGap() && !(*it < t)) break;
        prev = it;
        prevIdx = idx;
        ++it;
        ++idx;
    }
    if (it == end) {
        if (index) *index = prev == end ? idx : prevIdx;
        return prev == end ? end : prev;
    }
    // A gap directly before a later row means t lies in unread times, so the gap is returned to
    // let the caller fill it.
    if (*it > t && prev != end && prev->IsGap()) {
        if (index) *index = prevIdx;
        return prev;
    }
    if (index) *index = idx;
    return it;
}

ev_time DynGridRows::nast(Iterator it) {
    if (it == rows_.end()) return noTime_;
    ++it;
    return it == rows_.end() ? noTime_ : *it;
}

ev_time DynGridRows::poprz(Iterator it) {
    if (it == rows_.begin()) return noTime_;
    --it;
    return *it;
}

// Starts a fill at the first event the table gives after the seek. fill_ ends on that event's row
// if it is held, or on the marker that new rows go in front of. An invalid result means there was
// nothing to read, and rows_ is unchanged.
ev_time DynGridRows::init_fill(ev_time from) {
    insertMode_ = 0;
    gototime(from, 0);
    const ev_time cur = get_time();
    if (!cur.IsValid()) return cur;
    fill_ = szukaj(cur);
    if (fill_ != rows_.end() && fill_->IsGap()) {
        // Split the gap: one marker before the rows to come, one after.
        rows_.insert(fill_, noTime_);
        ++hidden_;
        insertMode_ = 1;
    } else {
        insertMode_ = 0;
    }
    return cur;
}

int DynGridRows::wpis_czas(const ev_time& t) {
    if (fillNext_.IsValid() && fillNext_ == t) {
        // The fill reached rows fetched earlier: the gap between them goes.
        rows_.erase(fill_);
        --hidden_;
        insertMode_ = 0;
        if (fill_ != rows_.end()) ++fill_;
    } else {
        rows_.insert(fill_, t);
    }
    return 0;
}

// Steps over a row that is already held. At a gap or the end it switches to inserting and notes
// the row behind the gap, which wpis_czas uses to detect that the gap has closed.
int DynGridRows::spr_czas(const ev_time&) {
    if (fill_ != rows_.end() && !fill_->IsGap()) {
        ++fill_;
    } else {
        insertMode_ = 1;
        fillNext_ = nast(fill_);
    }
    return 0;
}

void DynGridRows::StoreFetched(const ev_time& t) {
    if (insertMode_) {
        wpis_czas(t);
        return;
    }
    spr_czas(t);
    // spr_czas may just have turned inserting on, in which case this same time is not in the list
    // yet and must be stored now.
    if (insertMode_) wpis_czas(t);
}

// Makes sure about n lines from `from` on are held. Held rows suffice only if the walk meets no
// gap; otherwise the table is read, either anew or from where the last fill stopped. When
// collapsed, rows sharing a time count as one line.
int DynGridRows::FillTimes(ev_time from, int n) {
    const int asked = n;
    Iterator it = szukaj(from);
    int64_t lastTime = it != rows_.end() ? it->time : -1;
    ev_time cur;
    if (fillContinues_ == 0) {
        if (it != rows_.end() && !it->IsGap()) {
            for (;;) {
                ++it;
                if (it == rows_.end() || it->IsGap()) break;
                if (!collapse_ || it->time > lastTime) --n;
                lastTime = it->time;
                if (n <= 0) return asked;
            }
        }
        // The fill reads again from `from`, over the rows just walked: count
        // them again.
        n = asked;
        cur = init_fill(from);
        if (!cur.IsValid()) return 0;
    } else {
        cur = get_time();
    }
    fillNext_ = nast(fill_);
    int counted = 0;
    bool counting = false, reached = false, done = false;
    int64_t prevTime = cur.time;
    while (cur.IsValid()) {
        // The seek passes on the time without its delta, so earlier deltas of the same time may
        // come first. They are stored but do not use up n.
        if (cur >= from) counting = true;
        StoreFetched(cur);
        if (counting && (!collapse_ || cur.time > prevTime)) --n;
        ++counted;
        prevTime = cur.time;
        if (done) break;
        if (n <= 0) reached = true;
        cur = get_time();
        // Once n is used up, reading goes on through the first later time, so that no time is left
        // with part of its deltas. With n = 2 and times 10, 20, 20, 30, all four rows are stored
        // and 4 is returned.
        if (reached && cur.time > prevTime) done = true;
    }
    fillContinues_ = 1;
    return counted;
}

int DynGridRows::FillUntil(ev_time from, ev_time to) {
    Iterator it = szukaj(from);
    int count = 0;
    int64_t prevTime = -1;
    while (it != rows_.end() && !it->IsGap()) {
        if (it->time >= to.time) return count;
        if (!collapse_ || it->time > prevTime) ++count;
        prevTime = it->time;
        ++it;
    }
    ev_time cur = init_fill(from);
    if (!cur.IsValid()) return 0;
    fillNext_ = nast(fill_);
    // Count only the rows before `to`: the rows read past it are stored but
    // belong to the next window.
    prevTime = -1;
    while (cur.IsValid()) {
        StoreFetched(cur);
        if (cur.time < to.time && (!collapse_ || cur.time > prevTime)) ++count;
        prevTime = cur.time;
        // Rows at `to` itself are read as well, so stopping takes a strictly later time. For `to`
        // = 100 and times 80, 90, 100, 120, all four are stored and 2 is returned.
        if (cur.time > to.time) break;
        cur = get_time();
    }
    fillContinues_ = 1;
    return count;
}

int DynGridRows::try_back(ev_time t, int n) {
    FillTimes(t, 2);
    Iterator it = szukaj(t);
    int count = 0;
    int64_t end, window = 0;
    if (it != rows_.end() && it->IsValid()) {
        Iterator w = it;
        int64_t last = it->time;
        while (w != rows_.begin()) {
            --w;
            if (w->IsGap()) {
                // Rows beyond the gap are not adjacent, and the windows below start again from
                // this row's time, so rows counted so far would be counted twice.
                count = 0;
                break;
            }
            if (!collapse_ || w->time < last) ++count;
            last = w->time;
            if (count >= n) return count;
        }
        end = it->time;
        const ev_time next = nast(it);
        window = next.IsValid() ? next.time - end : 0;
    } else {
        end = t.time;
    }
    // The table is read forward only, so going back means guessing a start. The first guess is the
    // distance to the next row, but at least n and 1.
    window = std::max<int64_t>(std::max<int64_t>(window, n), 1);
    while (count <= n) {
        const int64_t start = std::max<int64_t>(end - window, 0);
        const int h = FillUntil(ev_time(start, 0), ev_time(end, 0));
        // Sparse stretches widen the step: from 1000 with a window of 15, an empty 985 to 1000 is
        // followed by 955 to 985.
        if (h < 2) window *= 2;
        count += h;
        if (start == 0) break;
        end = start;
    }
    return count;
}

// Moves top_ off a gap or the end onto a row, then up to n rows back without crossing a gap.
// topIndex_ moves in step with it.
void DynGridRows::SettleTop(int n) {
    const Iterator begin = rows_.begin(), end = rows_.end();
    if (top_ == begin) {
        Iterator it = top_;
        int idx = topIndex_;
        while (it != end && it->IsGap()) {
            ++it;
            ++idx;
        }
        if (it == end) {
            top_ = begin;
            topIndex_ = 0;
        } else {
            top_ = it;
            topIndex_ = idx;
        }
    } else {
        while (top_ != begin && (top_ == end || top_->IsGap())) {
            --top_;
            --topIndex_;
        }
    }
    for (int i = 0; i < n && top_ != begin; ++i) {
        Iterator p = top_;
        --p;
        if (p->IsGap()) break;
        top_ = p;
        --topIndex_;
    }
}

// Position 0 puts n = 3/4 of the window above the time and position 2 puts all but two lines
// there; others put it on top. For 20 lines that is 15 and 18.
void DynGridRows::GoToTime(int64_t time, int delta, int position) {
    const ev_time at(time, delta);
    fillContinues_ = 0;
    FillTimes(at, linesInWindow_);
    top_ = szukaj(at, &topIndex_);
    int n = 0;
    if (position == 0)
        n = linesInWindow_ * 3 / 4;
    else if (position == 2)
        n = linesInWindow_ - 2;
    if (n > 0) {
        const ev_time r = top_ != rows_.end() && top_->IsValid() ? *top_ : at;
        try_back(r, n);
        // try_back may have inserted rows ahead of top_, which makes the earlier index stale.
        top_ = szukaj(at, &topIndex_);
    }
    SettleTop(std::max(n, 0));
    OnRowsMoved();
}

ev_time DynGridRows::LineToTime(int line) {
    ev_time result = noTime_;
    int lines = 0;
    for (Iterator it = top_; it != rows_.end() && it->IsValid();) {
        result = *it;
        Iterator next = it;
        ++next;
        if (!collapse_ || next == rows_.end() || !next->IsValid() || next->time > it->time) ++lines;
        if (lines > line) break;
        it = next;
    }
    return lines > line ? result : (line < 0 ? noTime_ : result);
}

bool DynGridRows::TimeVisible(ev_time t) {
    int i = 0;
    for (Iterator it = top_; it != rows_.end() && it->IsValid() && i < linesInWindow_; ++it, ++i)
        if (*it == t) return true;
    return false;
}

bool DynGridRows::SetCollaps(bool on) {
    const bool old = collapse_;
    collapse_ = on;
    if (top_ != rows_.end() && top_->IsValid()) {
        const ev_time t = *top_;
        try_back(t, 2);
        top_ = szukaj(t, &topIndex_);
    }
    ClearFocusCell();
    // Backs up to the first held row of the top time, so the view does not start in the middle of
    // its deltas.
    while (top_ != rows_.begin() && top_ != rows_.end() && top_->IsValid()) {
        Iterator p = top_;
        --p;
        if (p->IsGap() || p->time != top_->time) break;
        top_ = p;
        --topIndex_;
    }
    OnRowsMoved();
    return old;
}

}  // namespace ukit
