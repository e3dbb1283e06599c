// The arithmetic of the signal grid view, apart from any window: the column
// and browse-object tables, the scroll-bar scale, horizontal scrolling,
// column widths, bookmarks, sort order steps, the colour table of
// Colorize, the accelerator keys an in-place editor keeps, the layout of
// the view's parts and the bookmark marks on the ruler.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tpad::grid {

// ---- columns ----
enum Column { kColMode = 0, kColName, kColHierarchy, kColType, kColValue, kColStimulator, kColSignals, kColumnCount };

struct ColumnSpec {
    const char* title;
    int headerFormat;  // alignment in the low two bits; 0x2000 bitmap, 0x4000 text, 0x8000 owner drawn
    int imageMode;     // 0 none, 1 signal image beside the name, 2 mode, 6 type
    int widthSetting, alignSetting, visibleSetting;  // setting numbers (integer, integer, boolean tables)
    int defaultWidth, defaultAlign;
    bool defaultVisible;
};
extern const ColumnSpec kColumns[kColumnCount];
// The "Type" column's choices.
extern const char* const kTypeChoices;
constexpr int kSortOrderSetting = 17, kSortColumnSetting = 16, kShowModeIconSetting = 5, kCannotDragSetting = 15;
constexpr int kSignalColorSetting = 0, kSeparatorColorSetting = 1, kBackgroundColorSetting = 2;

// ---- browse objects ----
struct BrowseRecord {
    int chooser, previous, next;
    const char* previousTip;
    const char* nextTip;
    uint32_t color;
    int image;
    const char* tip;
};
extern const BrowseRecord kBrowseObjects[7];
const BrowseRecord* FindBrowseObject(int chooser);
// The tip of button `id` (1006 chooser, 32902 next, 32903 previous) while
// `chooser` is the browse object; nullopt for another id.
std::optional<std::string> BrowseButtonTip(int chooser, int id);

// ---- time and the horizontal scroll bar ----
constexpr int32_t kScrollMax = 2147483646;
constexpr int64_t kMaxTime = INT64_MAX;
// The time the bar spans: the page end, the data end and, while a
// simulation is linked, its current time, whichever is largest.
int64_t ScrollTotal(int64_t pageEnd, int64_t dataEnd, bool simLinked, int64_t simTime);
int32_t TimeToScrollPos(int64_t t, int64_t total);
int64_t ScrollPosToTime(int32_t p, int64_t total);
// The new page start for a horizontal scroll code (start s, span P);
// nullopt for the codes that do not scroll (SB_ENDSCROLL, 0xFF).  `track`
// is the time of the thumb's position, `lastData` the document's end.
std::optional<int64_t> HorizontalStart(int code, int64_t s, int64_t P, int64_t track, int64_t lastData);

// ---- columns' widths ----
// The tracked item's width so that the items left of the waveform area
// (all but the last, given in `widths`) leave it 100 pixels.
int LimitTrackedWidth(const std::vector<int>& widths, int item, int newWidth, int clientWidth);
// Best fit: the widest cell `best`, at least 10 and at most what leaves
// 100 pixels beside `others` (the other items left of the waveform area).
int BestFitWidth(int best, int others, int clientWidth);

// ---- bookmarks and sorting ----
// Removes the first bookmark in [t - d - 1, t + d] or, when there is none,
// adds t; true when it added.
bool ToggleBookmark(std::set<int64_t>& marks, int64_t t, int64_t d);
// A click on a column's header: the next order (unsorted, ascending,
// descending) for the sort column, ascending for another.
int NextSortOrder(int order, bool sortColumn);
// Byte-wise comparison as unsigned characters: negative, 0 or positive.
int CompareBytes(const std::string& a, const std::string& b);

// ---- colours ----
extern const uint32_t kColorizeTable[8];
// The colour index of the n-th row (0 first): 0, 1, 3, 4, 5, 6, 7, 0, 1, 3...
int ColorizeIndex(int row);

// ---- in-place editors ----
// Whether an editor keeps a key that the frame would take as an
// accelerator.
bool EditorWantsKey(uint32_t key, bool ctrl);

// ---- layout ----
struct GridLayout {
    int headerHeight, rulerTop;
    int rowsTop, waveformRight, rowsBottom;
    int gridX, gridY, gridW, gridH;
    int hbarX, hbarY, hbarW, hbarH;
    int vbarX, vbarY, vbarW, vbarH;
    int prevX, chooserX, nextX, buttonsY;
    int paneX, paneY, paneW, paneH;
    int timersY, timersH;
};
GridLayout ComputeLayout(int cx, int cy, int cxV, int cyH, int headerHeight, int timersHeight, int gridWidth);

// The image of a signal by its port kind (-1 none).
int SignalImage(int portKind);

// The mark drawn for a bookmark at pixel x of the waveform area (item
// rectangle's right edge `right`): 0 none, 1 whole (drawn at x - 3), 2 the
// left half (at x - 3), 3 the right half (at x).
int BookmarkMark(int64_t x, int right, int cxV);

}  // namespace tpad::grid
