/*
 * Answers a setting from the value stored for its id and falls back to a built-in default
 * otherwise. The getters do not store the default they return, so a setting counts as unset until
 * something sets it. Ids without a default give zero, false or an empty string.
 */
#include "tracepad/panes/config.h"

namespace tpad {

namespace {
struct ColorSetting {
    const char* name;
    COLORREF value;
};
// The position in the table is the color's id, so reordering entries changes what stored ids mean.
// A COLORREF keeps red in the lowest byte: 0x0000FF is red and 0xFF0000 is blue.
constexpr ColorSetting kColors[] = {
    {"Signal default color", 0x800000},        {"Separators color", 0xC0C0C0},      {"Background color", 0xFFFFFF},
    {"Simulation background color", 0xF0FBFF}, {"Selected cursor color", 0x0000FF}, {"Cursor color", 0xFF0000},
    {"Measurement color", 0xC00000},           {"DiffMark color", 0xFF0000},        {"DiffSignal color", 0x0000FF},
};
constexpr int kColorCount = int(sizeof kColors / sizeof kColors[0]);
}  // namespace

const char* KWVConfig::ColorName(int id) { return id >= 0 && id < kColorCount ? kColors[id].name : ""; }

COLORREF KWVConfig::GetColor(int id) const {
    if (auto it = colors_.find(id); it != colors_.end()) return it->second;
    // The range check keeps an unknown or negative id from reading outside the table.
    return id >= 0 && id < kColorCount ? kColors[id].value : 0;
}

bool KWVConfig::GetBool(int id) const {
    if (auto it = bools_.find(id); it != bools_.end()) return it->second;
    return id == kSnapToEvent || id == kDisplayGlitches || id == 16;
}

int64_t KWVConfig::GetInt64(int id) const {
    if (auto it = values_.find(id); it != values_.end()) return it->second;
    switch (id) {
    case kGridLength: return 50000;
    case 2: return 100000;
    default: return 0;
    }
}

int KWVConfig::GetInt(int id) const {
    if (auto it = ints_.find(id); it != ints_.end()) return it->second;
    switch (id) {
    case kFillClockFilling: return 50;
    case kFillFormulaUnit: return 1;
    case kStretchPercent: return 200;
    default: return 0;
    }
}

std::string KWVConfig::GetString(int id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
}

}  // namespace tpad
