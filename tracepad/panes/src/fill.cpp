/*
 * Fills the signal rows of a selected time range with a constant, a clock or a stimulus formula,
 * stretches the events inside a range, and keeps a short history of entered values. The range is
 * resolved to row ids, timed values are gathered in a KEventChangeSet, and ApplyChanges hands them
 * to the document between BeginRecord and CommitRecord. Input is checked before a record is
 * opened, so a false return comes before the first change. The loops that generate events treat
 * the end of the range as exclusive.
 */
#include "tracepad/panes/fill.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "ukit40/scan.h"
#include "tracecore/formula.h"
#include "tracepad/provider.h"
#include "tracepad/queries.h"
#include "wiretools/stimulus.h"

namespace tpad {

namespace {

// An empty range gives an empty list, which leaves the callers with no row to change.
std::vector<int> RowsOf(KDoc& doc, const KWVFRect& range) {
    std::vector<int> rows;
    if (range.IsEmpty()) return rows;
    doc.GetRowsBetween(range, rows);
    return rows;
}

// The value bytes of a text for a signal's type ("1" fills every bit of a
// logic vector, as typing one digit over a range means).
bool ValueBytes(KDoc& doc, KSignalRecord* r, const std::string& text, std::vector<uint8_t>& out) {
    const int size = r->GetTotalSize();
    if (size <= 0) return false;
    out.assign(size_t(size), 0);
    if (doc.Types().ParseValue(text, r, out.data(), size)) return true;
    const tracecore::KTypeInfo* t = doc.Types().GetTypeInfo(r->typeId);
    // Reached only when the text as typed did not parse. The single character is repeated once per
    // element, so "1" on an array of 8 elements is retried as "2#11111111". The limit keeps the
    // built string below 4096 digits.
    if (t && text.size() == 1 && t->GetKind() == tracecore::KTypeInfo::Array && t->GetNbOfElements() > 1 &&
        t->GetNbOfElements() < 4096) {
        const std::string all = "2#" + std::string(size_t(t->GetNbOfElements()), text[0]);
        return doc.Types().ParseValue(all, r, out.data(), size);
    }
    return false;
}

std::string Suffixed(KDoc& doc, int id) { return doc.GetSignalFullName(id); }

// The removal pass runs once, after the measurement updates of all rows, so that items marked
// during those updates go with it.
void AfterFill(KDoc& doc, const std::vector<int>& rows, int64_t start, int64_t end) {
    for (int id : rows) doc.UpdateMeasurements(id, start, end);
    doc.RemoveMarkedItems();
}

// Expands a row to the ids of its scalar elements, the set that KEventsNavigator searches, so that
// a change in one element of a composite row counts as an event of the row.
std::set<int> LeavesOf(KDoc& doc, int id) {
    std::set<int> out;
    for (KSignalRecord* leaf : doc.ScalarElements(doc.GetSignal(id))) out.insert(leaf->id);
    return out;
}

}  // namespace

bool FillValue(KDoc& doc, const KWVFRect& range, const std::string& value, std::string& error) {
    const std::vector<int> rows = RowsOf(doc, range);
    const int64_t start = range.topLeft.time, end = range.bottomRight.time;
    // The text is parsed for all rows up front, so one row that rejects it stops the fill before
    // the first row is touched.
    std::vector<std::vector<uint8_t>> bytes(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        KSignalRecord* r = doc.GetSignal(rows[i]);
        if (!r || !ValueBytes(doc, r, ukit::Trim(value.c_str(), ""), bytes[i])) {
            error = fmt::format("Wrong value format for signal: {}", Suffixed(doc, rows[i]));
            return false;
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // Each row gets a record of its own here: filling three rows commits three records, where
        // the clock and formula fills commit one.
        doc.BeginRecord();
        KEventChangeSet cs(doc, true);
        cs.AddValue(rows[i], start, bytes[i].data(), int(bytes[i].size()));
        doc.ApplyChanges(start, end, cs, false);
        doc.CommitRecord();
    }
    AfterFill(doc, rows, start, end);
    return true;
}

bool FillClock(KDoc& doc, const KWVFRect& range, const KClockFill& clock, std::string& error) {
    const std::vector<int> rows = RowsOf(doc, range);
    const int64_t start = range.topLeft.time, end = range.bottomRight.time;
    for (int id : rows) {
        KSignalRecord* r = doc.GetSignal(id);
        // The loop below uses both level pointers without testing them, so a single row whose type
        // lacks a zero or a one refuses the whole fill.
        if (!r || !doc.Types().GetZeroValue(r->typeId) || !doc.Types().GetOneValue(r->typeId)) {
            error = "Cannot fill this signal(s).";
            return false;
        }
    }
    // The period must be positive or the loop below would not advance. The filling is the
    // percentage of the period spent at the first level.
    if (clock.period <= 0 || clock.offset < 0 || clock.filling < 0 || clock.filling > 100) {
        error = "Cannot fill this signal(s).";
        return false;
    }
    doc.BeginRecord();
    KEventChangeSet cs(doc, true);
    for (int id : rows) {
        KSignalRecord* r = doc.GetSignal(id);
        const int size = r->GetTotalSize();
        // A period opens with the first level and changes to the second; startHigh just swaps the
        // two.
        const uint8_t* first = clock.startHigh ? doc.Types().GetOneValue(r->typeId) : doc.Types().GetZeroValue(r->typeId);
        const uint8_t* second = clock.startHigh ? doc.Types().GetZeroValue(r->typeId) : doc.Types().GetOneValue(r->typeId);
        // The gap before a delayed first period holds the opposite level, so the clock starts with
        // a real edge.
        if (clock.offset > 0) cs.AddValue(id, start, second, size);
        // With start 0, end 25, period 10, offset 0 and filling 30, the first level is set at 0,
        // 10 and 20 and the second at 3, 13 and 23.
        for (int64_t t = start + clock.offset; t < end; t += clock.period) {
            cs.AddValue(id, t, first, size);
            const int64_t t2 = t + clock.period * clock.filling / 100;
            if (t2 >= end) break;
            cs.AddValue(id, t2, second, size);
        }
        doc.UpdateMeasurements(id, start, end);
    }
    doc.RemoveMarkedItems();
    doc.ApplyChanges(start, end, cs, false);
    doc.CommitRecord();
    return true;
}

// Turns a formula into pairs of absolute time and value text, repeating its items until the range
// is full. A formula that cannot be created gives an empty list, and a repeat rate of zero or less
// gives a single pass.
std::vector<std::pair<int64_t, std::string>> ExpandFormula(const std::string& formula, int64_t start, int64_t end) {
    std::vector<std::pair<int64_t, std::string>> out;
    wtools::CStimulus stimulus(1, 1);
    if (!stimulus.Create(formula.c_str(), start)) return out;
    const int64_t length = end - start;
    int64_t o = 0;
    bool stop = false;
    while (!stop) {
        for (size_t i = 0; i < stimulus.GetItemCount() && !stop; ++i) {
            const wtools::CSimpleStimulus* item = stimulus.GetItem(i);
            const int64_t t = item->GetTime();
            // The first item at or past the length ends both loops. Items at 0 and 5 with a repeat
            // rate of 10 over the range 100 to 118 give 100, 105, 110 and 115; the next would fall
            // at 20, beyond the length of 18.
            if (t + o >= length) {
                stop = true;
                break;
            }
            out.emplace_back(start + t + o, item->Value());
        }
        const int64_t period = stimulus.GetRepeatRate();
        if (period <= 0) break;
        o += period;
    }
    return out;
}

bool FillFormula(KDoc& doc, const KWVFRect& range, const std::string& formula, std::string& error) {
    short position = 0;
    const short code = tracecore::CheckFormula(formula.c_str(), &position);
    // A negative code means the formula is valid; zero is already an error.
    if (code >= 0) {
        char buffer[256];
        tracecore::GetErrorDescription(position, buffer, int(sizeof buffer), formula.c_str(), code);
        error = buffer;
        return false;
    }
    const std::vector<int> rows = RowsOf(doc, range);
    const int64_t start = range.topLeft.time, end = range.bottomRight.time;
    // The pairs are expanded once and kept as text, because each row parses them for its own type.
    const auto pairs = ExpandFormula(formula, start, end);
    doc.BeginRecord();
    for (int id : rows) {
        KSignalRecord* r = doc.GetSignal(id);
        if (!r) continue;
        KEventChangeSet cs(doc, true);
        for (const auto& [t, text] : pairs) {
            std::vector<uint8_t> bytes;
            // A value that is not of the signal's type ends the repetition.
            if (!ValueBytes(doc, r, text, bytes)) break;
            cs.AddValue(id, t, bytes.data(), int(bytes.size()));
        }
        doc.ApplyChanges(start, end, cs, false);
    }
    AfterFill(doc, rows, start, end);
    doc.CommitRecord();
    return true;
}

bool StretchRange(KDoc& doc, const KWVFRect& range, int percent, int64_t& newEnd, std::string& error) {
    if (percent < 1 || percent > 10000) {
        error = "The scale must lie between 1 and 10000 %";
        return false;
    }
    const int64_t start = range.topLeft.time, end = range.bottomRight.time;
    // The start stays fixed and distances from it are scaled: for 100 to 200 at 150 % the new end
    // is 250, and an event at 140 moves to 160.
    newEnd = start + (end - start) * percent / 100;
    const std::vector<int> rows = RowsOf(doc, range);
    doc.BeginRecord();
    KEventChangeSet cs(doc, false);
    std::set<int> collected;
    for (int id : rows) {
        KSignalRecord* r = doc.GetSignal(id);
        if (!r) continue;
        const int size = r->GetTotalSize();
        // The value in force at the start is entered explicitly, as it may come from an earlier
        // event that the search below does not return.
        std::vector<uint8_t> v = GetSignalValueAt(&doc, start, id);
        if (v.size() == size_t(size)) cs.AddValue(id, start, v.data(), size);
        KEventsNavigator nav(&doc);
        nav.signals = LeavesOf(doc, id);
        nav.time = start;
        int64_t t;
        int signal;
        while (nav.FindNextEvent(t, signal) && t < end) {
            // The event found may belong to one element, but the value is read for the whole row,
            // so a composite moves as a unit.
            v = GetSignalValueAt(&doc, t, id);
            if (v.size() == size_t(size)) cs.AddValue(id, start + (t - start) * percent / 100, v.data(), size);
            // This step advances the search; without it the same event would be found again.
            nav.time = t;
        }
        if (doc.IsInsertMode()) collected.insert(id);
        doc.UpdateMeasurements(id, start, end);
    }
    // The old interval can be taken out only now, because the loop above still reads the old
    // values from the document.
    if (doc.IsInsertMode() && !collected.empty()) doc.RemoveInterval(start, end, collected);
    doc.ApplyChanges(start, newEnd, cs, doc.IsInsertMode());
    doc.RemoveMarkedItems();
    doc.CommitRecord();
    return true;
}

std::vector<std::string> SplitHistory(const std::string& history) {
    std::vector<std::string> out;
    const std::string h = ukit::Trim(history.c_str(), "");
    size_t from = 0;
    // The bound is inclusive so that a trailing bar yields its empty last entry: "a|" gives "a"
    // and an empty string. The second test keeps an empty history from yielding one empty entry.
    while (from <= h.size() && !h.empty()) {
        size_t bar = h.find('|', from);
        if (bar == std::string::npos) bar = h.size();
        out.push_back(h.substr(from, bar - from));
        from = bar + 1;
    }
    return out;
}

// Puts the value at the front and returns true only if the history changed. An empty value is
// refused, and one already listed keeps its old place.
bool AddToHistory(std::string& history, const std::string& value) {
    const std::string v = ukit::Trim(value.c_str(), "");
    if (v.empty()) return false;
    std::vector<std::string> entries = SplitHistory(history);
    if (std::find(entries.begin(), entries.end(), v) != entries.end()) return false;
    // Cutting to nine entries makes room for the new one, which holds the list at ten.
    if (entries.size() >= 10) entries.resize(9);
    entries.insert(entries.begin(), v);
    std::string joined;
    for (size_t i = 0; i < entries.size(); ++i) joined += (i ? "|" : "") + entries[i];
    history = joined;
    return true;
}

}  // namespace tpad
