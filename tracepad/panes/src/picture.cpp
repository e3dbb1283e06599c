/*
 * Renders waveforms to a picture without a window, with a time ruler, a names column and the
 * overlay items, and encodes it as PNG, SVG or PDF. The constructor settles the time scale, the
 * column sizes and one band per signal, and Draw works from that stored layout. KLayoutTranslator
 * places the items by the same bands, which keeps them in line with the waveforms. Write chooses
 * the format, has Render produce the bytes in memory and then stores them.
 */
#include "tracepad/panes/picture.h"
#include "platform/text.h"

#include <algorithm>

#include "platform/files.h"
#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "tracepad/panes/itempainter.h"

namespace tpad {

namespace pd = plat::draw;
namespace pw = plat::win;

// ---- translator of surfaces without hit tests ----

bool KLayoutTranslator::GetSignalRect(int id, Rect& out) {
    auto it = bands_.find(id);
    if (it == bands_.end()) {
        // The rectangle is emptied as well, so callers that ignore the result still read defined
        // coordinates.
        out = Rect();
        return false;
    }
    out = it->second;
    return true;
}

// The anchor picks the reference line inside the band. With band top 100, item rows 30 high and a
// waveform of 20, anchor -2 gives 130 and -3 gives 149, the last pixel line of the waveform.
// Anchors from 0 up are measured upwards from the bottom of the item rows, and other negative ones
// stay at the band top. A signal without a band gets y = 0.
void KLayoutTranslator::LPtoDP(Point& out, const KWVFPoint& p) {
    int y = 0;
    auto it = bands_.find(p.signal);
    if (it != bands_.end()) {
        y = it->second.top + p.dy;
        if (const KSignalRecord* r = doc_.GetSignal(p.signal)) {
            if (p.anchor >= 0)
                y += r->itemRowsHeight - doc_.GetRowManager(p.signal).GetRowOffset(p.anchor);
            else if (p.anchor == -2)
                y += r->itemRowsHeight;
            else if (p.anchor == -3)
                y += r->itemRowsHeight + r->height - 1;
        }
    }
    out = Point(nav_.TimeToPixel(p.time) + p.dx, y);
}

void KLayoutTranslator::NormalizeRect(KWVFRect& r) {
    KWVFPoint a = r.topLeft, b = r.bottomRight;
    // Pixel offsets are converted to time for the comparison, so two corners at the same time are
    // ordered by their offsets. The rebuilt rectangle keeps time and dx, while signal, anchor and
    // dy fall back to their defaults.
    if (a.time + nav_.PixelsToTime(a.dx) > b.time + nav_.PixelsToTime(b.dx)) std::swap(a, b);
    r = KWVFRect{};
    r.topLeft.time = a.time, r.topLeft.dx = a.dx;
    r.bottomRight.time = b.time, r.bottomRight.dx = b.dx;
}

// ---- names column ----

void DrawSignalNames(DC& dc, KDoc& doc, const KWVConfig& config, const std::vector<int>& ids, const KBandMap& bands,
                     const Font& font, int width) {
    const COLORREF separators = config.GetColor(KWVConfig::kSeparators);
    const COLORREF background = config.GetColor(KWVConfig::kBackground);
    const int saved = dc.SaveDC();
    dc.SelectFont(font);
    dc.SetBkMode(pd::TRANSPARENT);
    int bottom = 0;
    for (int id : ids) {
        auto it = bands.find(id);
        const KSignalRecord* r = doc.GetSignal(id);
        if (it == bands.end() || !r) continue;
        const Rect& band = it->second;
        // A band draws its top and side lines but no bottom line; the next band's top line closes
        // it, and the last one is closed after the loop.
        DitherRectangle(dc, 0, band.top, width + 1, 1, separators, background);
        DitherRectangle(dc, 0, band.top, 1, band.Height(), separators, background);
        DitherRectangle(dc, width, band.top, 1, band.Height(), separators, background);
        bottom = std::max(bottom, band.bottom);
        int level = 0;
        // The nesting depth is counted through the parents, and the limit of 64 ends the walk even
        // if the chain loops. A depth of 2 indents the name by 25 pixels.
        for (const KSignalRecord* p = doc.GetSignal(r->parentId); p && p->id > 0 && level < 64;
             p = doc.GetSignal(p->parentId))
            ++level;
        dc.SetTextColor(r->color == KSignalRecord::kDefaultColor ? config.GetColor(KWVConfig::kSignalDefault)
                                                                 : r->color);
        Rect text(10 * level + 5, band.top, width + 1, band.bottom);
        dc.DrawText(r->name + r->suffix, &text, pd::DT_VCENTER | pd::DT_SINGLELINE);
    }
    if (!ids.empty()) DitherRectangle(dc, 0, bottom, width + 1, 1, separators, background);
    dc.RestoreDC(saved);
}

// ---- the picture ----

KPicture::KPicture(KDoc& doc, const KWVConfig& config, KPictureOptions options)
    : doc_(doc),
      config_(config),
      options_(std::move(options)),
      nav_([&doc] { return doc.GetEndTime(); }),
      font_(PaneFont()) {
    // A negative end stands for the end of the document. The next line then makes the range at
    // least one unit long, so the scale is computed from a positive length.
    if (options_.to < 0) options_.to = doc_.GetEndTime();
    if (options_.to <= options_.from) options_.to = options_.from + 1;
    const int w = std::max(options_.width, 50);
    int64_t scale = (options_.to - options_.from) / w;
    // The scale is in whole time units per pixel: 10000 units over 500 pixels give 20. A range
    // shorter than the width would give 0, so it is raised to 1.
    if (scale < 1) scale = 1;
    nav_.SetScale(scale);
    nav_.SetOrigin(options_.from);
    nav_.SetWidth(scale * w);

    pd::RasterDC measure(pd::Size(1, 1));
    measure.SelectFont(font_);
    KPictureLayout& L = layout_;
    // An empty signal list means the document's rows.
    L.ids = options_.signals.empty() ? doc_.Rows() : options_.signals;
    int widest = 0;
    for (int id : L.ids)
        if (const KSignalRecord* r = doc_.GetSignal(id))
            widest = std::max(widest, measure.GetTextExtent(r->name + r->suffix).cx);
    L.namesWidth = std::max(100, widest + 15);
    L.rulerHeight = GetTimeScaleHeight(measure, font_);
    L.areaWidth = w;
    L.rightMargin = pw::GetSystemMetrics(pw::SM_CXVSCROLL) + 6;
    int top = 1;  // below the separator line of the first band
    for (int id : L.ids) {
        const KSignalRecord* r = doc_.GetSignal(id);
        // An id without a signal gets no band, and the names column skips it for that reason.
        if (!r) continue;
        const int h = r->itemRowsHeight + r->height;
        // Bands are stacked without gaps: rows of 20 and 30 pixels start at 1 and 21, and the
        // height becomes 51.
        L.bands[id] = Rect(0, top, w, top + h);
        top += h;
    }
    L.height = top;
}

void KPicture::Draw(DC& dc) {
    const KPictureLayout& L = layout_;
    const pd::Size size = L.Size();
    dc.SaveDC();
    dc.FillSolidRect(Rect(0, 0, size.cx, size.cy), config_.GetColor(KWVConfig::kBackground));
    dc.FillSolidRect(Rect(0, 0, L.namesWidth, L.rulerHeight), pw::GetSysColor(pw::COLOR_BTNFACE));

    // The ruler, its scale area lined up with the waveforms.
    dc.SetViewportOrg(Point(L.namesWidth, 0));
    const Rect ruler(-5, 0, L.areaWidth + L.rightMargin, L.rulerHeight);
    DrawTimeScale(dc, ruler, pw::GetSysColor(pw::COLOR_WINDOWTEXT), font_, GetTimeScaleStep(dc, font_, nav_), nav_);

    // The names column.
    dc.SetViewportOrg(Point(0, L.rulerHeight));
    // The names function draws its right border at x = width, so passing one less keeps that line
    // inside the column.
    DrawSignalNames(dc, doc_, config_, L.ids, L.bands, font_, L.namesWidth - 1);

    // The waveform area, clipped to itself.
    dc.SetViewportOrg(Point(L.namesWidth, L.rulerHeight));
    const Rect area(0, 0, L.areaWidth, L.height);
    // Clipping starts only here, because the ruler and the names lie outside this area. It also
    // cuts off items that run past the waveforms.
    dc.IntersectClipRect(area);
    KWavePainter painter(doc_, config_);
    painter.SetPrinting(false);
    painter.DrawBackground(dc, area, L.bands, nav_);
    dc.SelectFont(font_);
    painter.DrawWaveforms(dc, area, L.bands, 0, false, nav_);
    KLayoutTranslator translator(doc_, L.bands, nav_, false);
    // Items are drawn after the waveforms so that they lie on top.
    KItemPainter(doc_, config_, translator, dc, false).DrawAll();
    dc.RestoreDC(-1);
}

// Derives the format from the file ending regardless of case, so "a.PNG" gives "png". A missing or
// unknown ending gives an empty string, which Write reports as an error.
std::string KPicture::FormatOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    const std::string kind = dot == std::string::npos ? "" : plat::ToLowerAscii(path.substr(dot + 1));
    return kind == "png" || kind == "svg" || kind == "pdf" ? kind : std::string();
}

bool KPicture::Render(const std::string& format, std::string& bytes, std::string* error) {
    const pd::Size size = layout_.Size();
    if (format == "png") {
        pd::RasterDC dc(size);
        Draw(dc);
        bytes = dc.GetBitmap().EncodePng();
        if (bytes.empty() && error) *error = "the picture could not be encoded as PNG";
        return !bytes.empty();
    }
    if (format == "svg" || format == "pdf") {
        pd::VectorDC dc(format == "svg" ? pd::VectorDC::Format::Svg : pd::VectorDC::Format::Pdf, size);
        Draw(dc);
        // The vector output has to be finished before its data is fetched.
        if (!dc.Finish()) {
            if (error) *error = "the picture could not be written as " + format;
            return false;
        }
        bytes = dc.Data();
        return true;
    }
    if (error) *error = "the picture format must be png, svg or pdf";
    return false;
}

bool KPicture::Write(const std::string& path, const std::string& format, std::string* error) {
    // A format given by the caller takes precedence over the file ending.
    const std::string kind = format.empty() ? FormatOf(path) : format;
    if (kind.empty()) {
        if (error) *error = path + ": the picture format must be png, svg or pdf";
        return false;
    }
    std::string bytes;
    // Rendering goes to memory first, so a failure here leaves an existing file at the path
    // untouched.
    if (!Render(kind, bytes, error)) return false;
    return plat::WriteFileAtomic(path, bytes, error);
}

}  // namespace tpad
