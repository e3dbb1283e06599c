// Drawing of the signals pane: the background with the simulated span,
// separators and the time grid, the time-range selection, the waveform of
// every signal in its shape (logic levels, value boxes, analog line), and
// the time ruler.  The pane, copied pictures and printed sheets share these
// routines, each with its own band layout and navigator.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform_draw/dc.h"
#include "tracepad/doc.h"
#include "tracepad/panes/config.h"
#include "tracepad/panes/navigator.h"

namespace tpad {

using plat::draw::DC;
using plat::draw::Font;
using plat::draw::Point;
using plat::draw::Rect;

// Band of each signal in pixels, by signal id (or by row position).
using KBandMap = std::map<int, Rect>;

// The class library's two-colour dither and fast solid fills.
void DitherRectangle(DC& dc, int x, int y, int width, int height, COLORREF first, COLORREF second);
void UkitFastRectangle(DC& dc, int x, int y, int width, int height, COLORREF color);
// Between two corners given in either order.
void UkitFastRectangle2(DC& dc, int x1, int y1, int x2, int y2, COLORREF color);

// Four columns of 1, 3, 5 and 7 pixels centred on y: pointing left the
// 1-pixel column stands at x, pointing right at x + 3.
void DrawArrowHead(DC& dc, int x, int y, bool left, COLORREF color);

// The 13-pixel pane font.
Font PaneFont(int dpi = 96);

class KWavePainter {
public:
    static constexpr COLORREF kMergedColor = 0x808080;

    KWavePainter(KDoc& doc, const KWVConfig& config);

    // Printing draws edges two pixels wide and text in the context's colour.
    void SetPrinting(bool on) { printing_ = on; }
    bool IsPrinting() const { return printing_; }

    void DrawBackground(DC& dc, const Rect& r, const KBandMap& bands, const INavigator& nav);
    void DrawSeparators(DC& dc, const Rect& r, const KBandMap& bands);
    void DrawGrid(DC& dc, const Rect& r, const INavigator& nav);
    // The time range from..to over the waveform boxes of the given bands.
    void DrawSelection(DC& dc, int64_t from, int64_t to, const std::vector<Rect>& bands, const std::vector<int>& ids,
                       const INavigator& nav);
    void FillPattern(DC& dc, const Rect& r, COLORREF color);

    // One merged pass over the events of the signals whose bands meet p,
    // read over p widened by margin on both sides.
    void DrawWaveforms(DC& dc, const Rect& p, const KBandMap& bands, int margin, bool keyedByRow,
                       const INavigator& nav);

    // The pieces, for the drawing pass and for tests.
    void DrawLogicLevel(DC& dc, const Rect& box, int value, COLORREF color, bool bold);
    void DrawLogicTransition(DC& dc, const Rect& box, int from, int to, COLORREF color, bool wide);
    void DrawGlitchMark(DC& dc, const Rect& box, COLORREF color);
    void DrawAnalogLevel(DC& dc, const Rect& box, int y, COLORREF color, bool bold, bool clipped, bool array);
    void DrawAnalogTransition(DC& dc, const Rect& box, int y0, int y1, COLORREF color, bool bold);
    void DrawBusShape(DC& dc, const Rect& box, const std::string& text, int flags, COLORREF color, bool bold);

    COLORREF SignalColor(const KSignalRecord& record) const;
    KDoc& Doc() { return doc_; }
    const KWVConfig& Config() const { return config_; }

private:
    friend class KDrawEventsQuery;
    void DrawSpan(DC& dc, const Rect& W, KSignalRecord& record, const Rect& band, const KValueBuffer& v,
                  const KValueBuffer& e, bool withEvents, const INavigator& nav);

    KDoc& doc_;
    const KWVConfig& config_;
    plat::draw::Bitmap pattern_;
    bool printing_ = false;
};

// ---- the time ruler ----
int GetTimeScaleHeight(DC& dc, const Font& font);
// The labelled step: the next value of the 1-2-5 series above the time of
// seven average characters that is at least 36 pixels wide.
int64_t GetTimeScaleStep(DC& dc, const Font& font, const INavigator& nav);
void DrawTimeScale(DC& dc, Rect r, COLORREF textColor, const Font& font, int64_t step, const INavigator& nav);
// The ruler's raised frame; r becomes the area inside it.
void DrawRulerFrame(DC& dc, Rect& r);
// A round time (a multiple of a power of ten) on the same pixel as t, else t.
int64_t RoundTimeToDecade(const INavigator& nav, int64_t t, bool fine);

}  // namespace tpad
