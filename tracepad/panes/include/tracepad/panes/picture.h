// Pictures of a waveform document: the names column, the time ruler and the
// signals pane's waveforms with the view items, drawn through the same
// routines as the pane, into any context (a bitmap, SVG, PDF pages).
#pragma once

#include <string>
#include <vector>

#include "platform_draw/dc.h"
#include "tracepad/doc.h"
#include "tracepad/panes/config.h"
#include "tracepad/panes/navigator.h"
#include "tracepad/panes/translator.h"
#include "tracepad/panes/wavepainter.h"

namespace tpad {

// Items drawn on a surface that cannot be hit: a picture or a printed
// sheet, with its own band layout and navigator.
class KLayoutTranslator : public ICoordinateTranslator {
public:
    KLayoutTranslator(KDoc& doc, const KBandMap& bands, const INavigator& nav, bool printing)
        : doc_(doc), bands_(bands), nav_(nav), printing_(printing) {}
    void DPtoLP(KWVFRect& out, const Rect&) override { out = KWVFRect{}; }
    void DPtoLP(KWVFPoint& out, Point) override { out = KWVFPoint{}; }
    void LPtoDP(Rect& out, const KWVFRect&) override { out = Rect(); }
    void LPtoDP(Point& out, const KWVFPoint& p) override;
    bool PtInRect(const KWVFRect&, const KWVFPoint&) override { return false; }
    bool IntersectRect(const KWVFRect&, const KWVFRect&) override { return false; }
    void UnionRect(KWVFRect& out, const KWVFRect&, const KWVFRect&) override { out = KWVFRect{}; }
    void NormalizeRect(KWVFRect& r) override;
    bool IsRowShown(int id) override { return bands_.count(id) != 0; }
    bool HasBand(int id) override { return bands_.count(id) != 0; }
    bool GetSignalRect(int id, Rect& out) override;
    bool IsPrinting() const override { return printing_; }

private:
    KDoc& doc_;
    const KBandMap& bands_;
    const INavigator& nav_;
    bool printing_;
};

// The names column of a picture: one row per signal at its band, indented
// by its depth, between dithered lines.
void DrawSignalNames(DC& dc, KDoc& doc, const KWVConfig& config, const std::vector<int>& ids, const KBandMap& bands,
                     const Font& font, int width);

struct KPictureOptions {
    int64_t from = 0;
    int64_t to = -1;           // -1: the end of the document
    std::vector<int> signals;  // empty: every row of the document
    int width = 1000;          // pixels of the waveform area
};

// A picture's layout: the names column, the ruler above the waveforms and
// one band per signal.
struct KPictureLayout {
    int namesWidth = 0;
    int rulerHeight = 0;
    int areaWidth = 0;
    int rightMargin = 0;
    std::vector<int> ids;
    KBandMap bands;  // in waveform-area coordinates (top 0 below the ruler)
    int height = 0;  // of all bands
    plat::draw::Size Size() const { return {namesWidth + areaWidth + rightMargin, rulerHeight + height}; }
};

class KPicture {
public:
    KPicture(KDoc& doc, const KWVConfig& config, KPictureOptions options);
    const KPictureLayout& Layout() const { return layout_; }
    const INavigator& Navigator() const { return nav_; }
    void Draw(DC& dc);
    // The picture's bytes as PNG, SVG or PDF (`format` "png", "svg", "pdf").
    bool Render(const std::string& format, std::string& bytes, std::string* error);
    // By the name's extension (or `format`), written through a temporary.
    bool Write(const std::string& path, const std::string& format, std::string* error);
    // "png", "svg" or "pdf" from a file name's extension, else empty.
    static std::string FormatOf(const std::string& path);

private:
    KDoc& doc_;
    const KWVConfig& config_;
    KPictureOptions options_;
    INavigatorSV nav_;
    KPictureLayout layout_;
    Font font_;
};

}  // namespace tpad
