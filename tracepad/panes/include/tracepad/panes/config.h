// The editor's settings as the panes read them: colours, switches and
// 64-bit values by number, with their names and defaults.  Read at every
// use, so a changed setting shows at the next repaint.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform_draw/types.h"

namespace tpad {

using plat::draw::COLORREF;

class KWVConfig {
public:
    enum Color {
        kSignalDefault = 0,
        kSeparators = 1,
        kBackground = 2,
        kSimulationBackground = 3,
        kSelectedCursor = 4,
        kCursor = 5,
        kMeasurement = 6,
        kDiffMark = 7,
        kDiffSignal = 8,
    };
    enum Bool { kSnapToEvent = 0, kSnapToGrid = 1, kDisplayGlitches = 2, kGridVisible = 3, kCursorsInEditMode = 4 };
    enum Int64 { kGridLength = 0, kFillClockOffset = 1, kFillClockPeriod = 2 };
    enum Int { kFillClockFilling = 18, kFillBy = 19, kFillFormulaUnit = 20, kStretchPercent = 21 };
    enum Text { kHeader = 0, kFooter = 1, kFormulaHistory = 2, kValueHistory = 3 };
    static constexpr int kFillClockStartHigh = 16;  // a switch

    COLORREF GetColor(int id) const;
    bool GetBool(int id) const;
    int64_t GetInt64(int id) const;
    std::string GetString(int id) const;
    int GetInt(int id) const;
    void SetInt(int id, int v) { ints_[id] = v; }
    void SetColor(int id, COLORREF c) { colors_[id] = c; }
    void SetBool(int id, bool on) { bools_[id] = on; }
    void SetInt64(int id, int64_t v) { values_[id] = v; }
    void SetString(int id, std::string text) { texts_[id] = std::move(text); }

    // The registry value name of a colour setting ("Background color").
    static const char* ColorName(int id);

private:
    std::map<int, COLORREF> colors_;
    std::map<int, bool> bools_;
    std::map<int, int64_t> values_;
    std::map<int, std::string> texts_;
    std::map<int, int> ints_;
};

}  // namespace tpad
