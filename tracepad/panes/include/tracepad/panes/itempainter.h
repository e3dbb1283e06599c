// Drawing of the view items (comments, difference marks, measurements) on
// a surface described by a coordinate translator: the signals pane or a
// printed sheet.  Drawing lays the items out as it goes (a comment measures
// its text, a measurement places its rectangle), as the items expect.
#pragma once

#include "platform_draw/dc.h"
#include "tracepad/doc.h"
#include "tracepad/panes/config.h"
#include "tracepad/panes/translator.h"

namespace tpad {

class KItemPainter final : private IVisitor {
public:
    KItemPainter(KDoc& doc, const KWVConfig& config, ICoordinateTranslator& translator, plat::draw::DC& dc,
                 bool focused)
        : doc_(doc), config_(config), tr_(translator), dc_(dc), focused_(focused) {}

    // The item's DrawBack and DrawItem; answers the item's visibility test.
    bool Draw(KItemUI& item);
    // Every item of the document.
    void DrawAll();

    // The measurement's label band and its two vertical columns in pixels.
    static void GetUpdateRects(KEventsExtent& m, ICoordinateTranslator& tr, std::vector<Rect>& out);
    // A measurement's rectangle laid out for drawing: both corners at the
    // waveform areas' upper rows, earlier time left.
    static void Layout(KEventsExtent& m, ICoordinateTranslator& tr);

private:
    void VisitComment(KWaveComment* c) override;
    void VisitEventsExtent(KEventsExtent* m) override;
    void VisitDifferenceMark(KDifferenceMark* d) override;

    KDoc& doc_;
    const KWVConfig& config_;
    ICoordinateTranslator& tr_;
    plat::draw::DC& dc_;
    bool focused_;
    bool visible_ = false;
};

}  // namespace tpad
