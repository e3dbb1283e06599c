/*
 * Lays out a time range of chosen signals on sheets and renders them as a PDF. Prepare has to
 * succeed first: it settles the time per page, row positions, page breaks, strip count and names
 * width, and leaves them in members that Render and its PrintSheet calls read. A sheet shows one
 * group of rows beside one or more strips of time. Layout is kept in 96-dpi page units and scaled
 * to printer dots by sx_ and sy_, while time runs through a navigator built afresh for each strip.
 */
#include "tracepad/panes/printing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "tracepad/panes/itempainter.h"
#include "tracepad/panes/picture.h"
#include "tracepad/panes/wavepainter.h"
#include "tracepad/times.h"

namespace tpad {

namespace pd = plat::draw;

namespace {
Font HeaderFont() {
    Font f;
    f.faceName = "Courier";
    f.height = 13;
    f.weight = 400;
    return f;
}
// Seven points on a 96-dot screen.
Font ScaleFont() {
    Font f;
    f.faceName = "Small Fonts";
    f.height = -(7 * 96 + 36) / 72;
    f.weight = 400;
    return f;
}
// Rounds up, so a started page counts as whole: 250 units at 100 per page give 349 / 100 = 3. The
// zero for a divisor that is not positive matters because Prepare calls Paginate before it checks
// timePerPage.
int64_t CeilDiv(int64_t a, int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }
}  // namespace

// The alignment codes add no text but write through the reference: the last one wins, and a text
// without any leaves the caller's value as it was. "&CPage &P of &A" on page 2 of 5 gives "Page 2
// of 5" and alignment 1.
std::string KPrinter::Expand(const std::string& text, int page, int count, const std::string& design,
                             const std::tm& now, int& alignment) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) break;  // a final "&" ends the text
        char buf[64];
        switch (text[i]) {
        case '&': out += '&'; break;
        case 'P':
        case 'p': out += std::to_string(page); break;
        case 'A':
        case 'a': out += std::to_string(count); break;
        case 'D':
        case 'd':
            std::strftime(buf, sizeof buf, "%B %d, %Y", &now);
            out += buf;
            break;
        case 'T':
        case 't':
            std::strftime(buf, sizeof buf, "%H:%M", &now);
            out += buf;
            break;
        case 'F':
        case 'f': out += design; break;
        case 'L':
        case 'l': alignment = 0; break;
        case 'C':
        case 'c': alignment = 1; break;
        case 'R':
        case 'r': alignment = 2; break;
        default: break;  // dropped with its "&"
        }
    }
    return out;
}

// Rounds down to two leading digits: for 12345 p is 3 and step is 1000, so the result is 12000.
// The early return also keeps zero and negatives away from log10.
int64_t KPrinter::TwoDigits(int64_t g) {
    if (g < 10) return g;
    const int p = int(std::floor(std::log10(double(g)))) - 1;
    int64_t step = 1;
    for (int i = 0; i < p; ++i) step *= 10;
    return (g / step) * step;
}

// Moves v by one unit of its second leading digit, so 12000 goes up to 13000. The step comes from
// the value before the move: going down from 100 gives 90, but going up from 90 gives 91.
int64_t KPrinter::StepTime(int64_t v, bool up, int64_t minimum) {
    int64_t step = 1;
    const int p = v > 0 ? int(std::floor(std::log10(double(v)))) - 1 : 0;
    for (int i = 0; i < p; ++i) step *= 10;
    int64_t r = up ? v + step : v - step;
    return r < minimum ? minimum : r;
}

int KPrinter::HierarchyLevel(int id) const {
    int level = 0;
    const KSignalRecord* r = doc_.GetSignal(id);
    for (const KSignalRecord* p = r ? doc_.GetSignal(r->parentId) : nullptr; p && p->id > 0 && level < 4096;
         p = doc_.GetSignal(p->parentId))
        ++level;
    return level;
}

// Stacks the rows from top 0 without regard to pages; DrawNames and PrintSheet later subtract the
// top of the page's first row. The one-pixel raster context only serves to measure text. An empty
// signal choice stands for all rows of the document.
void KPrinter::BuildRows() {
    rows_.clear();
    pd::RasterDC screen(pd::Size(1, 1));
    screen.SelectFont(PaneFont());
    const std::vector<int>& all = doc_.Rows();
    const std::vector<int>& ids = options_.signals.empty() ? all : options_.signals;
    int top = 0;
    for (int id : ids) {
        const KSignalRecord* r = doc_.GetSignal(id);
        if (!r || r->row < 0) continue;
        Row row;
        row.id = id;
        row.labelWidth = screen.GetTextExtent(doc_.GetSignalFullName(id) + "**").cx;
        row.top = top;
        row.bottom = top + r->height + r->itemRowsHeight;
        top = row.bottom;
        rows_[r->row] = row;
    }
}

// Fills pages greedily: with a = 100 and three rows of 40, the first page takes two rows and the
// second takes one. A row taller than a still gets a page to itself, because the height test
// applies only while a page is open.
void KPrinter::Paginate(double a) {
    rowPages_.clear();
    int sum = 0;
    RowPage page;
    bool open = false;
    for (const auto& [index, row] : rows_) {
        const int h = row.bottom - row.top;
        if (open && sum + h > a) {
            page.height = sum;
            rowPages_.push_back(page);
            open = false;
            sum = 0;
        }
        if (!open) {
            page = RowPage{index, index, 0};
            open = true;
        }
        page.last = index;
        sum += h;
    }
    if (open) {
        page.height = sum;
        rowPages_.push_back(page);
    }
    strips_ = 1;
    if (rowPages_.size() == 1 && options_.wrap) {
        // A strip needs its rows plus two ruler heights, one for its own ruler and one as a gap.
        // With a = 900, H = 200 and R = 20 each strip takes 240, so k stops at 3, as four would
        // need 960.
        const int H = rowPages_[0].height, R = rulerHeight_;
        int k = 1;
        while (a - (k + 1) * double(H + 2 * R) > 0) ++k;
        strips_ = k;
    }
    const int64_t timePages = CeilDiv(options_.to - options_.from, options_.timePerPage);
    sheets_ = int(CeilDiv(timePages, strips_) * int64_t(rowPages_.size()));
}

// Order matters: the ruler height and timePerPage must be known before Paginate, which sets the
// strips_ that the check after it reads. On failure the members already hold the rejected options.
bool KPrinter::Prepare(const KPrintOptions& options, std::string* error) {
    options_ = options;
    if (options_.to < 0) options_.to = doc_.GetEndTime();
    sx_ = float(options_.dpi) / 96.0f;
    sy_ = sx_;
    {
        pd::RasterDC screen(pd::Size(1, 1));
        rulerHeight_ = GetTimeScaleHeight(screen, ScaleFont());
    }
    if (options_.timePerPage == 0) {
        // What one printed page width shows at the zoom.
        int64_t zoom = options_.zoom;
        // Without a zoom the whole range is spread over one page width. For 1234567 time units on
        // 800 page units the zoom is 1543, and 1543 * 800 = 1234400 is cut to 1200000 by
        // TwoDigits. The rounding goes down, so this range needs a second time page.
        if (zoom <= 0) zoom = std::max<int64_t>(1, (options_.to - options_.from) / int64_t(options_.page.cx / sx_));
        options_.timePerPage = TwoDigits(int64_t(double(zoom) * options_.page.cx / sx_));
    }
    BuildRows();
    const double available = options_.page.cy / sy_ - rulerHeight_ - 2 * kBandHeight;
    Paginate(available);
    if (!(options_.timePerPage > 0 && options_.from >= 0 && options_.to > 0 && options_.to > options_.from &&
          strips_ > 0 && !rows_.empty())) {
        if (error) *error = "Some print parameters are not valid";
        return false;
    }
    // At least one time unit per printer dot.
    if (options_.to - options_.from < options_.page.cx || options_.timePerPage < options_.page.cx) {
        if (error) *error = "Too small scope or too small time per page.";
        return false;
    }
    pd::RasterDC screen(pd::Size(1, 1));
    screen.SelectFont(PaneFont());
    int widest = 0, deepest = 0;
    for (const auto& [index, row] : rows_) {
        widest = std::max(widest, row.labelWidth);
        deepest = std::max(deepest, HierarchyLevel(row.id));
    }
    // Ten units per hierarchy level match the indent in DrawNames. A widest label of 150 and a
    // depth of 2 give 1.2 * 170 = 204. The width of thirty asterisks is the cap, and DrawNames
    // shortens what does not fit.
    namesWidth_ = std::min(3 * screen.GetTextExtent("**********").cx, int(1.2 * (widest + 10 * deepest)));
    return true;
}

// Each dash covers half a period and the last is cut at the end: 0 to 12 with period 10 gives 0 to
// 5 and 10 to 12. The lower bound of 2 keeps dashes from having no length and the loops advancing.
void KPrinter::DashedLine(pd::DC& dc, int x1, int y1, int x2, int y2, int period) {
    period = std::max(period, 2);
    if (y1 == y2) {
        for (int x = std::min(x1, x2); x < std::max(x1, x2); x += period) {
            dc.MoveTo(x, y1);
            dc.LineTo(std::min(x + period / 2, std::max(x1, x2)), y1);
        }
    } else {
        for (int y = std::min(y1, y2); y < std::max(y1, y2); y += period) {
            dc.MoveTo(x1, y);
            dc.LineTo(x1, std::min(y + period / 2, std::max(y1, y2)));
        }
    }
}

void KPrinter::DrawNames(pd::DC& dc, const RowPage& page) {
    const int N = namesWidth_;
    const int M = rows_.at(page.first).top;
    const int period = std::max(2, int(10 / sx_));
    dc.SelectFont(PaneFont());
    dc.SetBkMode(pd::TRANSPARENT);
    dc.SetTextColor(0);
    dc.SelectPen(pd::MakePen(pd::PS_SOLID, 0, 0));
    int bottom = 0;
    for (auto it = rows_.find(page.first); it != rows_.end() && it->first <= page.last; ++it) {
        const Row& row = it->second;
        const int top = row.top - M;
        bottom = row.bottom - M;
        if (it->first == page.first) {
            dc.MoveTo(0, top);
            dc.LineTo(N, top);
        }
        DashedLine(dc, 0, bottom, N, bottom, period);
        dc.MoveTo(0, top);
        dc.LineTo(0, bottom);
        dc.MoveTo(N, top);
        dc.LineTo(N, bottom);
        const std::string name = doc_.GetSignalFullName(row.id);
        const int x = 10 * HierarchyLevel(row.id) + 2;
        const int w = dc.GetTextExtent(name).cx;
        // The indent counts toward the fit: with N = 204 a name 185 wide at level 2 starts at 22
        // and would end at 207, beyond 202, so it is shortened.
        if (w > N - 2 || x + w > N - 2) {
            // Keep the end of the name visible.
            dc.TextOut(2, top + 2, "...");
            Rect r(2 + dc.GetTextExtent("...").cx, top + 2, N - 2, bottom);
            dc.DrawText(name, &r, pd::DT_RIGHT | pd::DT_SINGLELINE);
        } else {
            dc.TextOut(x, top + 2, name);
        }
    }
    dc.MoveTo(0, bottom);
    dc.LineTo(N, bottom);
}

// Walks in half steps from a multiple of step near the left edge: even turns draw a label with
// quarter marks at either side, odd turns a half mark. With step 1000 the label at 1000 brings
// marks at 750 and 1250, and half marks fall on 500 and 1500.
void KPrinter::DrawRuler(pd::DC& dc, const INavigator& nav, int left, int right, int height) {
    const Font font = ScaleFont();
    dc.SelectFont(font);
    dc.SetBkMode(pd::TRANSPARENT);
    dc.SetTextColor(0);
    const int top = 0, bottom = height;
    pd::RasterDC screen(pd::Size(1, 1));
    const int64_t step = GetTimeScaleStep(screen, font, nav);
    int64_t t = (nav.PixelToTime(left) / step) * step;
    const int64_t end = nav.PixelToTime(right);
    const int unit = ChooseTimeUnit(end);
    dc.SelectPen(pd::MakePen(pd::PS_SOLID, 0, 0));
    dc.SelectBrush(pd::Brush::Null());
    dc.Rectangle(Rect(left, top, right, bottom));
    const std::string unitName = UnitName(unit);
    const int w = dc.GetTextExtent(unitName).cx;
    Rect unitBox(right - w - 4, top - 2, right - 4, bottom - 2);
    dc.DrawText(unitName, &unitBox, pd::DT_RIGHT | pd::DT_SINGLELINE | pd::DT_VCENTER);
    const int spanLeft = left + 4, spanRight = right - w - 4;
    const int mid = (bottom - top - 6) / 2 + top + 3;
    int lastWidth = 0;
    // With a step of 1 or less, step / 2 would be 0 and t would never reach end.
    for (int64_t i = 0; t < end && step > 1; ++i, t += step / 2) {
        const int x = nav.TimeToPixel(t);
        if (i % 2 == 0) {
            const std::string label = FormatTime(t, false, unit, 2);
            const int lw = dc.GetTextExtent(label).cx;
            lastWidth = lw;
            const int lx = x - lw / 2;
            if (spanLeft < lx && lx + lw < spanRight) dc.TextOut(lx, top + 3, label);
            dc.MoveTo(x, bottom - 5);
            dc.LineTo(x, bottom - 4);
            for (int64_t q : {t - step / 4, t + step / 4}) {
                const int xq = nav.TimeToPixel(q);
                if (spanLeft <= xq && xq <= spanRight && (xq < lx - 5 || xq > lx + lw + 5)) {
                    dc.MoveTo(xq, mid);
                    dc.LineTo(xq, mid + 2);
                }
            }
        } else if (spanLeft < x && x + lastWidth < spanRight) {
            dc.MoveTo(x, mid - 1);
            dc.LineTo(x, mid + 3);
        }
    }
}

// n counts from 1. Sheets run through all row pages before time moves on: with two row pages,
// sheet 4 shows the second row page and time page 3 / 2 = 1, counted from 0. Several strips occur
// only with a single row page, so 3 strips put time pages 3, 4 and 5 on sheet 2.
void KPrinter::PrintSheet(pd::DC& dc, int n) {
    const int S = strips_, P = int(rowPages_.size());
    const Rect D(0, 0, options_.page.cx, options_.page.cy);
    const int R = rulerHeight_, N = namesWidth_;
    const int pageW = int(D.right / sx_), pageH = int(D.bottom / sy_);
    const RowPage& rowPage = rowPages_[size_t(S > 1 ? 0 : (n - 1) % P)];
    const int H = rowPage.height;
    const int M = rows_.at(rowPage.first).top;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    // Page units: one screen pixel each; placing moves the viewport origin.
    auto pageUnits = [&](int x, int y) {
        dc.SetMapMode(pd::MM_ANISOTROPIC);
        dc.SetWindowExt(pd::Size(pageW, pageH));
        dc.SetViewportExt(pd::Size(D.right, D.bottom));
        dc.SetWindowOrg(Point(0, 0));
        dc.SetViewportOrg(Point(int(x * sx_), int(y * sy_)));
    };
    for (int i = 0; i < S; ++i) {
        const int64_t k = (int64_t(n - 1) * S + i) / P;
        const int64_t start = options_.from + k * options_.timePerPage;
        const int64_t stop = start + options_.timePerPage;
        if (start >= options_.to) continue;
        INavigatorSV nav;
        // Whole time units per printer dot, rounded down: 12000 units on 5000 dots give 2. Prepare
        // refuses a timePerPage below the page width, which would divide to 0.
        nav.SetScale(std::max<int64_t>(1, options_.timePerPage / D.right));
        nav.SetOrigin(start);
        nav.SetWidth(nav.GetScale() * D.right);
        const int x1 = nav.TimeToPixel(start), x2 = nav.TimeToPixel(stop);
        const int x2clip = nav.TimeToPixel(std::min(stop, options_.to));
        if (x2clip <= x1) continue;
        const int Z = i * (H + 2 * R);
        const int saved = dc.SaveDC();

        if (i == 0) {
            pageUnits(0, 0);
            dc.SelectFont(HeaderFont());
            dc.SetBkMode(pd::TRANSPARENT);
            dc.SetTextColor(0);
            const std::string design = doc_.GetDesignName();
            const std::string header = Expand(options_.header, n, sheets_, design, local, headerAlign_);
            const std::string footer = Expand(options_.footer, n, sheets_, design, local, footerAlign_);
            const uint32_t align[] = {pd::DT_LEFT, pd::DT_CENTER, pd::DT_RIGHT};
            Rect h(0, 0, pageW, kBandHeight);
            dc.DrawText(header, &h, align[headerAlign_] | pd::DT_SINGLELINE | pd::DT_VCENTER);
            pageUnits(0, pageH - kBandHeight);
            Rect f(0, 0, pageW, kBandHeight);
            dc.DrawText(footer, &f, align[footerAlign_] | pd::DT_SINGLELINE | pd::DT_VCENTER);
        }

        // Names column, row lines and frame.
        pageUnits(0, kBandHeight + R + Z);
        DrawNames(dc, rowPage);
        dc.SelectPen(pd::MakePen(pd::PS_SOLID, 0, 0));
        dc.SelectBrush(pd::Brush::Null());
        dc.Rectangle(Rect(0, 0, pageW - 1, H));
        for (auto it = rows_.find(rowPage.first); it != rows_.end() && it->first <= rowPage.last; ++it)
            DashedLine(dc, N, it->second.top - M, pageW - 1, it->second.top - M, std::max(2, int(10 / sx_)));

        // The time axis fills the width right of the names column.
        auto timeAxis = [&](int y, int across) {
            dc.SetMapMode(pd::MM_ANISOTROPIC);
            dc.SetWindowExt(pd::Size(across, pageH));
            dc.SetViewportExt(pd::Size(D.right - int(N * sx_), D.bottom));
            dc.SetWindowOrg(Point(0, 0));
            dc.SetViewportOrg(Point(int(N * sx_), int(y * sy_)));
        };
        timeAxis(kBandHeight + Z, nav.TimeDistanceToPixels(options_.timePerPage, 0));
        DrawRuler(dc, nav, x1, x2, R);

        timeAxis(kBandHeight + R + Z, nav.TimeDistanceToPixels(options_.timePerPage, 0));
        if (options_.grid && nav.TimeDistanceToPixels(100000, 0) >= 5) {
            dc.SelectPen(pd::MakePen(pd::PS_SOLID, 0, 0xC0C0C0));
            // Starts at the first multiple after start: 250000 gives 300000, and 300000 itself
            // gives 400000, so no line falls on the left edge.
            for (int64_t t = (start / 100000 + 1) * 100000; t < stop; t += 100000) {
                const int x = nav.TimeToPixel(t);
                DashedLine(dc, x, 0, x, H, std::max(2, int(10 / sy_)));
            }
        }

        // The waveforms over the print layout, clipped to the area.
        timeAxis(kBandHeight + R + Z, D.right);
        KBandMap bands;
        std::map<int, Rect> byId;
        for (auto it = rows_.find(rowPage.first); it != rows_.end() && it->first <= rowPage.last; ++it) {
            const Rect r(x1, it->second.top - M, x2clip, it->second.bottom - M);
            bands[it->first] = r;
            byId[it->second.id] = r;
        }
        dc.IntersectClipRect(Rect(x1 - 1, -1, x2clip + 1, H));
        KWavePainter painter(doc_, config_);
        painter.SetPrinting(true);
        dc.SelectFont(PaneFont());
        painter.DrawWaveforms(dc, Rect(x1, 0, x2clip, H), bands, 0, true, nav);
        KLayoutTranslator translator(doc_, byId, nav, true);
        KItemPainter(doc_, config_, translator, dc, false).DrawAll();
        if (doc_.IsSimulationActive() && doc_.GetSimulatorTime().time > 0) {
            const int64_t t = doc_.GetSimulatorTime().time;
            if (start <= t && t <= stop) {
                const int x = nav.TimeToPixel(t);
                dc.SelectPen(pd::MakePen(pd::PS_SOLID, 0, 0));
                dc.MoveTo(x, 0);
                dc.LineTo(x, H);
            }
        }
        // Undoes the mapping and the clip of this strip; otherwise the next clip would be
        // intersected with it.
        dc.RestoreDC(saved);
    }
}

// Needs a Prepare that returned true. pdf is assigned only after Finish succeeds, so a failure
// leaves the caller's string unchanged.
bool KPrinter::Render(std::string& pdf, std::string* error) {
    pd::VectorDC dc(pd::VectorDC::Format::Pdf, options_.page, options_.dpi);
    for (int n = 1; n <= sheets_; ++n) {
        if (n > 1) dc.NewPage();
        PrintSheet(dc, n);
    }
    if (!dc.Finish()) {
        if (error) *error = "the printed pages could not be written";
        return false;
    }
    pdf = dc.Data();
    return true;
}

}  // namespace tpad
