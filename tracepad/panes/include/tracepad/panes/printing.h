// Printing of the signals pane onto pages: the chosen time range is cut
// into time pages and the rows into row pages; each sheet has a header
// band, a time ruler, a names column, the waveforms with the items,
// optional grid lines and a footer band.  Everything is laid out in screen
// pixels (page units) and scaled to the printer, except the time axis,
// which fills the width right of the names column.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform_draw/dc.h"
#include "tracepad/doc.h"
#include "tracepad/panes/config.h"
#include "tracepad/panes/navigator.h"

namespace tpad {

struct KPrintOptions {
    int64_t timePerPage = 0;  // 0: the page width at the zoom below, cut to two digits
    int64_t zoom = 0;         // time per screen pixel for that default; 0: the whole range on one page
    int64_t from = 0;
    int64_t to = -1;  // -1: the end of the document
    std::string header = "Project &f &c";
    std::string footer = "Page &p / &a &r";
    bool wrap = true;
    bool grid = false;
    std::vector<int> signals;  // "Selected signals only"; empty: every row
    int dpi = 150;
    plat::draw::Size page{1754, 1240};  // A4 landscape at 150 dots per inch
};

class KPrinter {
public:
    static constexpr int kBandHeight = 30;  // header and footer bands

    struct Row {
        int id = 0;
        int top = 0, bottom = 0;
        int labelWidth = 0;
    };
    struct RowPage {
        int first = 0, last = 0;  // row indexes
        int height = 0;
    };

    KPrinter(KDoc& doc, const KWVConfig& config) : doc_(doc), config_(config) {}

    // Expands "&p" (page), "&a" (count), "&d" (date), "&t" (time), "&f"
    // (design), "&l"/"&c"/"&r" (alignment 0/1/2) and "&&"; any other
    // character after "&" goes with it; a final "&" ends the text.
    static std::string Expand(const std::string& text, int page, int count, const std::string& design,
                              const std::tm& now, int& alignment);
    // A span cut to its first two significant digits (12345 -> 12000).
    static int64_t TwoDigits(int64_t span);
    // One up-down step of a time field, raised to the field's minimum.
    static int64_t StepTime(int64_t value, bool up, int64_t minimum);

    // Lays out the rows, the pages and the sheets; false with the dialog's
    // message when the parameters cannot be printed.
    bool Prepare(const KPrintOptions& options, std::string* error);
    const std::map<int, Row>& Rows() const { return rows_; }  // by row index
    const std::vector<RowPage>& RowPages() const { return rowPages_; }
    int StripsPerSheet() const { return strips_; }
    int Sheets() const { return sheets_; }
    int NamesWidth() const { return namesWidth_; }
    int64_t TimePerPage() const { return options_.timePerPage; }
    // Rows, strips and sheets for a page height in page units.
    void Paginate(double available);

    // Every sheet into a PDF document.
    bool Render(std::string& pdf, std::string* error);
    // One sheet into a context of the page's size (device pixels).
    void PrintSheet(plat::draw::DC& dc, int n);

private:
    void BuildRows();
    void DrawNames(plat::draw::DC& dc, const RowPage& page);
    void DrawRuler(plat::draw::DC& dc, const INavigator& nav, int left, int right, int height);
    void DashedLine(plat::draw::DC& dc, int x1, int y1, int x2, int y2, int period);
    int HierarchyLevel(int id) const;

    KDoc& doc_;
    const KWVConfig& config_;
    KPrintOptions options_;
    std::map<int, Row> rows_;
    std::vector<RowPage> rowPages_;
    int strips_ = 1;
    int sheets_ = 0;
    int namesWidth_ = 0;
    int rulerHeight_ = 0;
    int headerAlign_ = 0, footerAlign_ = 2;
    float sx_ = 1, sy_ = 1;
};

}  // namespace tpad
