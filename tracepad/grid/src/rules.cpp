/*
 * Holds constant tables and the stateless arithmetic behind a grid with a time-based waveform
 * beside it: scroll mapping, column width limits, bookmarks, sort order, key routing and layout.
 * Results depend only on the arguments and the tables, and the one thing changed in place is the
 * bookmark set a caller passes in. ScrollTotal yields the scale that TimeToScrollPos and
 * ScrollPosToTime divide and multiply by, so both directions need the same total to agree. Button
 * tips are found by looking up the chooser id in the browse table.
 */
#include "tracepad/grid/rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tpad::grid {

const ColumnSpec kColumns[kColumnCount] = {
    {"Mode", 0x2012, 2, 1, 9, 7, 19, 2, false},
    {"Name", 0x4000, 1, 2, 10, 8, 120, 0, true},
    {"Hierarchy", 0x4000, 0, 3, 11, 9, 120, 0, false},
    {"Type", 0x4000, 6, 4, 12, 10, 120, 0, false},
    {"Value", 0x4000, 0, 5, 13, 11, 75, 0, true},
    {"Stimulator", 0x4000, 0, 6, 14, 12, 30, 0, true},
    {"Signals", 0x8000, 0, 7, 15, 13, 30000, 0, true},
};

const char* const kTypeChoices = "std_logic;std_ulogic;bit;std_logic_vector;std_ulogic_vector;bit_vector;";

const BrowseRecord kBrowseObjects[7] = {
    {32974, 32905, 32904, "Previous Page", "Next Page", 0x000000, 0, "Browse by Page (Ctrl+1)"},
    {32977, 32988, 32989, "Previous Event", "Next Event", 0x400080, 2, "Browse by Events (Ctrl+4)"},
    {32975, 13, 12, "Previous Bookmark", "Next Bookmark", 0xFF0000, 1, "Browse by Bookmark (Ctrl+2)"},
    {32976, 32900, 32901, "Find Previous", "Find Next", 0xFFFFFF, 4, "Find (Ctrl+F)"},
    {32978, 32910, 32911, "Previous Comment", "Next Comment", 0x00FFFF, 3, "Browse by Comment (Ctrl+5)"},
    {32979, 33004, 33005, "Previous Difference Mark", "Next Difference Mark", 0x0000FF, 6,
     "Browse by Difference Mark (Ctrl+6)"},
    {32980, 32905, 32904, "Previous Page", "Next Page", 0x000000, 7, "Go to Time (Ctrl+G)"},
};

// Returns a pointer into the constant table, so it stays valid for the whole run; null means the
// chooser id is unknown.
const BrowseRecord* FindBrowseObject(int chooser) {
    for (const BrowseRecord& r : kBrowseObjects)
        if (r.chooser == chooser) return &r;
    return nullptr;
}

// No value means the id is not one of the three browse buttons; an empty string means the button
// is known but the chooser is not.
std::optional<std::string> BrowseButtonTip(int chooser, int id) {
    if (id == 1006) return std::string("Select Browse Object");
    if (id != 32902 && id != 32903) return std::nullopt;
    const BrowseRecord* r = FindBrowseObject(chooser);
    if (!r) return std::string();
    std::string text = id == 32902 ? r->nextTip : r->previousTip;
    if (!text.empty()) text += id == 32902 ? " (Ctrl+Right Arrow)" : " (Ctrl+Left Arrow)";
    // The tip's buffer holds 79 characters.
    if (text.size() > 79) text.resize(79);
    return text;
}

int64_t ScrollTotal(int64_t pageEnd, int64_t dataEnd, bool simLinked, int64_t simTime) {
    int64_t r = std::max(pageEnd, dataEnd);
    if (simLinked) r = std::max(r, simTime);
    return r;
}

int32_t TimeToScrollPos(int64_t t, int64_t total) {
    if (total <= 0) return 0;
    // Doubles keep the product from overflowing 64 bits. Half of the total lands on half of
    // kScrollMax.
    const double p = double(t) * double(kScrollMax) / double(total);
    if (!(p >= 1.0)) return 0;  // below 1, and NaN
    if (p >= double(kScrollMax)) return kScrollMax;
    return int32_t(p);
}

int64_t ScrollPosToTime(int32_t p, int64_t total) {
    static const double kStep = 1.0 / double(kScrollMax);
    const double t = double(total) * double(p) * kStep;
    // The limit is 2 to the 63rd; converting a double that large to int64_t would be undefined, so
    // it is cut to kMaxTime first.
    if (t >= 9.2233720368547748e18) return kMaxTime;
    return int64_t(t);
}

// Gives the new page start for a scroll code, with s the present start and P the page length. With
// s 1000 and P 300, codes 0 to 3 give 970, 1030, 800 and 1200. An unknown code gives no value.
std::optional<int64_t> HorizontalStart(int code, int64_t s, int64_t P, int64_t track, int64_t lastData) {
    using i128 = __int128;
    const i128 M = kMaxTime;
    switch (code) {
    case 0: return std::max<int64_t>(s - P / 10, 0);
    // Steps only if the new page end, s plus 1.1 P, stays within kMaxTime; the test uses 128 bits
    // because P * 11 could overflow 64.
    case 1: return i128(s) + i128(P) * 11 / 10 <= M ? s + P / 10 : s;
    case 2: return std::max<int64_t>(s - 2 * (P / 3), 0);
    case 3: return i128(s) + i128(P) * 5 / 3 <= M ? int64_t(i128(s) + i128(P) * 2 / 3) : kMaxTime - P;
    case 4: return s;
    case 5: return std::min<int64_t>(track, kMaxTime - P);
    case 6: return int64_t(0);
    case 7: return lastData;
    default: return std::nullopt;
    }
}

// Cuts the overshoot from the tracked column alone. With widths 100 and 200, a client width of 500
// and item 0 dragged to 250, the sum 450 passes 400 by 50, so the result is 200.
int LimitTrackedWidth(const std::vector<int>& widths, int item, int newWidth, int clientWidth) {
    int64_t sum = 0;
    for (int i = 0; i < int(widths.size()); ++i) sum += i == item ? newWidth : widths[size_t(i)];
    const int64_t most = int64_t(clientWidth) - 100;
    if (sum >= most) newWidth = int(newWidth - (sum - most));
    return newWidth;
}

int BestFitWidth(int best, int others, int clientWidth) {
    const int most = clientWidth - others - 100;
    // The upper limit is applied last, so it wins over the minimum of 10.
    return std::min(std::max(best, 10), most);
}

// Removes the earliest mark from t - d - 1 to t + d, both included, or adds t if there is none;
// true means added. With t 100 and d 5 the span is 94 to 105.
bool ToggleBookmark(std::set<int64_t>& marks, int64_t t, int64_t d) {
    auto it = marks.lower_bound(t - d - 1);
    if (it != marks.end() && *it <= t + d) {
        marks.erase(it);
        return false;
    }
    marks.insert(t);
    return true;
}

// The sorted column goes round 1, 2, 0; another column begins at 1.
int NextSortOrder(int order, bool sortColumn) { return sortColumn ? (order + 1) % 3 : 1; }

// Orders by unsigned bytes; when one string is the start of the other, the shorter comes first.
int CompareBytes(const std::string& a, const std::string& b) {
    const int n = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (n != 0) return n;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

const uint32_t kColorizeTable[8] = {0x808040, 0x8040C0, 0xC0C0C0, 0x0080C0, 0xC00040, 0x804080, 0x4040FF, 0x000000};

int ColorizeIndex(int row) {
    // Seven colours in turn: index 2 (light grey) is never given.
    static const int kOrder[7] = {0, 1, 3, 4, 5, 6, 7};
    return kOrder[row % 7];
}

bool EditorWantsKey(uint32_t key, bool ctrl) {
    if (ctrl) {
        if (key >= 33 && key <= 40) return true;
        switch (key) {
        case 'C': case 'H': case 'I': case 'J': case 'M': case 'V': case 'X': case 'Z': return true;
        default: return false;
        }
    }
    return key == 8 || key == 27 || key == 46;
}

GridLayout ComputeLayout(int cx, int cy, int cxV, int cyH, int headerHeight, int timersHeight, int gridWidth) {
    GridLayout l{};
    const int o = timersHeight;
    l.headerHeight = headerHeight;
    l.rulerTop = headerHeight - 9;
    l.rowsTop = headerHeight;
    l.waveformRight = cx - cxV;
    l.rowsBottom = cy - o - cyH;
    l.gridX = 0, l.gridY = l.rowsTop, l.gridW = gridWidth, l.gridH = l.rowsBottom - l.rowsTop;
    // The bar starts one pixel inside the grid, and the added 1 makes it end exactly where the
    // previous button begins.
    l.hbarX = gridWidth - 1, l.hbarY = l.rowsBottom + o, l.hbarW = l.waveformRight - gridWidth - 3 * cxV + 1;
    l.hbarH = cyH;
    l.vbarX = l.waveformRight, l.vbarY = l.rowsTop, l.vbarW = cxV, l.vbarH = l.rowsBottom - l.rowsTop;
    l.buttonsY = l.rowsBottom + o;
    l.prevX = l.waveformRight - 3 * cxV, l.chooserX = l.waveformRight - 2 * cxV, l.nextX = l.waveformRight - cxV;
    l.paneX = gridWidth, l.paneY = l.rowsTop, l.paneW = l.waveformRight - gridWidth, l.paneH = l.gridH;
    l.timersY = l.rowsBottom, l.timersH = o;
    return l;
}

int SignalImage(int portKind) {
    switch (portKind) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    case 5: return 6;
    case 6: return 0;
    default: return -1;
    }
}

// The range test comes first, so a far negative x gives 0 and not 3. With right 500 and cxV 17, x
// from 476 on gives 2.
int BookmarkMark(int64_t x, int right, int cxV) {
    if (x > INT32_MAX || x < INT32_MIN) return 0;
    if (x < 7) return 3;
    return x + 4 > right - cxV - 4 ? 2 : 1;
}

}  // namespace tpad::grid
