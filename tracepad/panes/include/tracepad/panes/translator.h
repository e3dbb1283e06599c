// Conversion between waveform positions (KWVFPoint) and pixels, and what
// the items ask of the surface they are drawn on (the signals pane, or a
// printed sheet).
#pragma once

#include "platform_draw/types.h"
#include "tracepad/items.h"

namespace tpad {

using plat::draw::Point;
using plat::draw::Rect;

class ICoordinateTranslator {
public:
    virtual ~ICoordinateTranslator() = default;
    virtual void DPtoLP(KWVFRect& out, const Rect& r) = 0;
    virtual void DPtoLP(KWVFPoint& out, Point p) = 0;
    virtual void LPtoDP(Rect& out, const KWVFRect& r) = 0;
    virtual void LPtoDP(Point& out, const KWVFPoint& p) = 0;
    virtual bool PtInRect(const KWVFRect& r, const KWVFPoint& p) = 0;
    virtual bool IntersectRect(const KWVFRect& a, const KWVFRect& b) = 0;
    virtual void UnionRect(KWVFRect& out, const KWVFRect& a, const KWVFRect& b) = 0;
    virtual void NormalizeRect(KWVFRect& r) = 0;

    // Whether the grid shows the signal's row (items of hidden rows draw
    // nothing), whether the surface has a band for it, and the band.
    virtual bool IsRowShown(int id) = 0;
    virtual bool HasBand(int id) = 0;
    virtual bool GetSignalRect(int id, Rect& out) = 0;
    virtual bool IsPrinting() const { return false; }
};

}  // namespace tpad
