// The settings tables through the registry: names, defaults and storage
// forms of every table, the round trip, damaged values and rows made on
// demand.
#include <gtest/gtest.h>

#include <platform/registry.h>

#include <cstring>

#include "tracepad/shell/settings.h"

using namespace tpad::settings;
using namespace plat;

namespace {

// Gives each test an in-memory registry, an open key and new tables. The tables are shared by all
// KWVConfig objects, so without the resets a value set in one test would be seen in the next.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the key is created, so that the key belongs to the memory store.
        RegistryStore::UseMemory();
        KWVConfig::ResetTables();
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\hdlworks\\tracepad", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, and the key may then still be null.
        if (key) RegCloseKey(key);
        KWVConfig::ResetTables();
    }
    // The registry type and size of a value; (0, 0) when it is missing.
    std::pair<uint32_t, uint32_t> Form(const char* name) {
        uint32_t type = 0, size = 0;
        // With a null data pointer the query returns the type and size without copying the value.
        if (RegQueryValueEx(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return {0, 0};
        return {type, size};
    }
    HKEY key = nullptr;
};

// Every row: kind, id, registry name, default (as the getter answers it
// after loading from an empty key), the value the round trip sets.
struct RowCase {
    // Both values are int64_t so that one table can hold colors, flags and integers of either
    // width.
    EKind kind;
    int id;
    const char* name;
    int64_t defaultValue;
    int64_t other;
};
// In each row the second value differs from the default, so a value that was not saved or not read
// back is noticed. The set includes negative numbers and 1 << 40, which does not fit in 32 bits.
// VARINT has no row here for ids 0 and 8.
const RowCase kRows[] = {
    {VARCOLOR, 0, "Signal default color", 0x800000, 0x123456},
    {VARCOLOR, 1, "Separators color", 0xC0C0C0, 1},
    {VARCOLOR, 2, "Background color", 0xFFFFFF, 2},
    {VARCOLOR, 3, "Simulation background color", 0xF0FBFF, 3},
    {VARCOLOR, 4, "Selected cursor color", 0x0000FF, 4},
    {VARCOLOR, 5, "Cursor color", 0xFF0000, 5},
    {VARCOLOR, 6, "Measurement color", 0xC00000, 6},
    {VARCOLOR, 7, "DiffMark color", 0xFF0000, 7},
    {VARCOLOR, 8, "DiffSignal color", 0x0000FF, 8},
    {VARBOOL, 0, "Snap to event", 1, 0},
    {VARBOOL, 1, "Snap to grid", 0, 1},
    {VARBOOL, 2, "Display glitches", 1, 0},
    {VARBOOL, 3, "Grid visible", 0, 1},
    {VARBOOL, 4, "Enable cursors in edit mode", 0, 1},
    {VARBOOL, 5, "Show Mode Icon", 1, 0},
    {VARBOOL, 6, "COL_EXPANDER_VISIBLE", 1, 0},
    {VARBOOL, 7, "COL_KIND_VISIBLE", 0, 1},
    {VARBOOL, 8, "COL_NAME_VISIBLE", 1, 0},
    {VARBOOL, 9, "COL_HIERARCHY_VISIBLE", 0, 1},
    {VARBOOL, 10, "COL_TYPE_VISIBLE", 0, 1},
    {VARBOOL, 11, "COL_VALUE_VISIBLE", 1, 0},
    {VARBOOL, 12, "COL_STIMULATORS_VISIBLE", 1, 0},
    {VARBOOL, 13, "COL_SIGNALS_VISIBLE", 1, 0},
    {VARBOOL, 14, "Insert", 0, 1},
    {VARBOOL, 15, "ShowMessageCannotDragSignal", 1, 0},
    {VARBOOL, 16, "FillByClock StartHigh", 1, 0},
    {VARINT64, 0, "Grid length", 50000, int64_t(1) << 40},
    {VARINT64, 1, "FillByClock Offset", 0, -7},
    {VARINT64, 2, "FillByClock Period", 100000, 3},
    {VARINT, 1, "COL_KIND_WIDTH", 19, -1},
    {VARINT, 2, "COL_NAME_WIDTH", 120, 2},
    {VARINT, 3, "COL_HIERARCHY_WIDTH", 120, 3},
    {VARINT, 4, "COL_TYPE_WIDTH", 120, 4},
    {VARINT, 5, "COL_VALUE_WIDTH", 75, 5},
    {VARINT, 6, "COL_STIMULATORS_WIDTH", 30, 6},
    {VARINT, 7, "COL_SIGNALS_WIDTH", 30000, 7},
    {VARINT, 9, "COL_KIND_ALIGN", 2, 9},
    {VARINT, 10, "COL_NAME_ALIGN", 0, 10},
    {VARINT, 11, "COL_HIERARCHY_ALIGN", 0, 11},
    {VARINT, 12, "COL_TYPE_ALIGN", 0, 12},
    {VARINT, 13, "COL_VALUE_ALIGN", 0, 13},
    {VARINT, 14, "COL_STIMULATORS_ALIGN", 0, 14},
    {VARINT, 15, "COL_SIGNALS_ALIGN", 0, 15},
    {VARINT, 16, "SORT_BY_COLUMN", 0, 16},
    {VARINT, 17, "SORT_ORDER", 0, 2},
    {VARINT, 18, "FillByClock FillingWidth", 50, 18},
    {VARINT, 19, "Fill By", 0, 19},
    {VARINT, 20, "FillByFormula Unit", 1, 20},
    {VARINT, 21, "Stretch Percent", 200, 21},
};
const char* const kStrings[] = {"Header", "Footer", "FillByFormula", "FillByValue"};

// Widens each kind's value to int64_t for comparison with the table; a flag becomes 0 or 1.
int64_t Get(KWVConfig& c, const RowCase& r) {
    switch (r.kind) {
    case VARCOLOR: return c.GetColor(r.id);
    case VARBOOL: return c.GetBool(r.id);
    case VARINT64: return c.GetInt64(r.id);
    case VARINT: return c.GetInt(r.id);
    default: return -1;
    }
}

void Set(KWVConfig& c, const RowCase& r, int64_t v) {
    switch (r.kind) {
    case VARCOLOR: c.SetColor(r.id, COLORREF(v)); break;
    case VARBOOL: c.SetBool(r.id, v != 0); break;
    case VARINT64: c.SetInt64(r.id, v); break;
    case VARINT: c.SetInt(r.id, int32_t(v)); break;
    default: break;
    }
}

// The type and byte count expected in the registry. A 32-bit integer is stored as 4 binary bytes,
// not as a REG_DWORD, so the type as well as the size tells it from a color.
std::pair<uint32_t, uint32_t> FormOf(EKind kind) {
    switch (kind) {
    case VARCOLOR:
    case VARBOOL: return {REG_DWORD, 4};
    case VARINT64: return {REG_BINARY, 8};
    case VARINT: return {REG_BINARY, 4};
    default: return {0, 0};
    }
}

TEST_F(Settings, EveryTableRoundTripsThroughTheRegistry) {
    KWVConfig config;
    // Before any load the current values are 0.
    EXPECT_EQ(config.GetInt64(0), 0);
    std::vector<std::string> messages;
    // The key is still empty, so this load fills in the defaults and must not report the missing
    // values as damaged.
    config.Load(key, &messages);
    EXPECT_TRUE(messages.empty());
    for (const RowCase& r : kRows) EXPECT_EQ(Get(config, r), r.defaultValue) << r.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(config.GetString(i), "") << kStrings[i];

    for (const RowCase& r : kRows) Set(config, r, r.other);
    for (int i = 0; i < 4; ++i) config.SetString(i, std::string("text ") + kStrings[i]);
    ASSERT_TRUE(config.Save(key));
    for (const RowCase& r : kRows) EXPECT_EQ(Form(r.name), FormOf(r.kind)) << r.name;
    for (const char* s : kStrings) EXPECT_EQ(Form(s).first, REG_SZ) << s;
    // Little-endian binary values.
    uint8_t grid[8];
    uint32_t type = 0, size = 8;
    ASSERT_EQ(RegQueryValueEx(key, "Grid length", &type, grid, &size), ERROR_SUCCESS);
    // 1 << 40 is the lowest bit of byte 5, since 40 / 8 = 5, when the lowest byte is stored first.
    EXPECT_EQ(grid[5], 1);

    // Another document sees what this one set, and a fresh process (new
    // tables) reads it all back.
    KWVConfig other;
    // This object was never loaded. It answers true, where the default is false, because the value
    // set through config is in the shared tables.
    EXPECT_EQ(other.GetBool(1), true);
    // Without this reset the values would still be in memory, and the checks below would pass even
    // if the registry held nothing.
    KWVConfig::ResetTables();
    KWVConfig fresh;
    fresh.Load(key, &messages);
    // messages.front() is evaluated only when the check fails, and the vector then has an element.
    EXPECT_TRUE(messages.empty()) << messages.front();
    for (const RowCase& r : kRows) EXPECT_EQ(Get(fresh, r), r.kind == VARBOOL ? r.other != 0 : r.other) << r.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fresh.GetString(i), std::string("text ") + kStrings[i]);
}

TEST_F(Settings, ADamagedValueFallsBackToTheDefaultWithAMessage) {
    KWVConfig config;
    // Each stored in a form its kind does not use.
    ASSERT_EQ(RegSetValueEx(key, "Grid length", REG_DWORD, reinterpret_cast<const uint8_t*>("\x01\x02\x03\x04"), 4),
              ERROR_SUCCESS);
    // The type is the right one for this kind, but 2 bytes are stored where 4 are needed, so the
    // size must be checked as well.
    ASSERT_EQ(RegSetValueEx(key, "COL_NAME_WIDTH", REG_BINARY, reinterpret_cast<const uint8_t*>("\x01\x02"), 2),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Snap to event", REG_SZ, reinterpret_cast<const uint8_t*>("no"), 3), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Header", REG_BINARY, reinterpret_cast<const uint8_t*>("xy"), 2), ERROR_SUCCESS);
    // The control value, in its proper form: the bytes 11 22 33 00, lowest first, read as
    // 0x332211.
    ASSERT_EQ(RegSetValueEx(key, "Cursor color", REG_DWORD, reinterpret_cast<const uint8_t*>("\x11\x22\x33\x00"), 4),
              ERROR_SUCCESS);
    std::vector<std::string> messages;
    config.Load(key, &messages);
    EXPECT_EQ(config.GetInt64(0), 50000);
    EXPECT_EQ(config.GetInt(2), 120);
    EXPECT_TRUE(config.GetBool(0));
    EXPECT_EQ(config.GetString(0), "");
    EXPECT_EQ(config.GetColor(5), 0x332211u) << "a sound value is read";
    ASSERT_EQ(messages.size(), 4u);
    // Each name is looked for, with its quotes, in all the messages, so the order of the reports
    // does not matter.
    for (const char* name : {"Header", "Snap to event", "Grid length", "COL_NAME_WIDTH"}) {
        bool named = false;
        for (const std::string& m : messages) named |= m.find(std::string("\"") + name + "\"") != std::string::npos;
        EXPECT_TRUE(named) << name;
    }
    EXPECT_NE(messages[0].find("the default is used"), std::string::npos) << messages[0];
}

TEST_F(Settings, ARowAskedForWithoutANameStopsTheSaveAfterItsKind) {
    KWVConfig config;
    config.Load(key);
    // The named strings have ids 0 to 3. Reading id 7 already makes a row, empty and without a
    // name, and that row stops the save below.
    EXPECT_EQ(config.GetString(7), "");
    config.SetBool(1, true);
    // Save can return false after part of the values has been written; what was stored before the
    // stop stays in the registry.
    EXPECT_FALSE(config.Save(key));
    EXPECT_EQ(Form("Header").first, REG_SZ) << "the strings are all written";
    EXPECT_EQ(Form("Snap to grid"), (std::pair<uint32_t, uint32_t>{0, 0})) << "the kinds after them are not";
    EXPECT_EQ(Form("Grid length"), (std::pair<uint32_t, uint32_t>{0, 0}));
    // A font row is always made on demand, with the default font, and then
    // the fonts stop the save before the strings.
    EXPECT_EQ(config.GetFont(3).lfHeight, 12);
    EXPECT_EQ(config.GetFont(3).lfWeight, 400);
    EXPECT_STREQ(config.GetFont(3).lfFaceName, "Arial");
    // The first save stored this value. It has to be removed so that its absence after the second
    // save shows that the strings were not reached.
    ASSERT_EQ(RegDeleteValue(key, "Header"), ERROR_SUCCESS);
    EXPECT_FALSE(config.Save(key));
    EXPECT_EQ(Form("Header").first, 0u);
    // Colors are in the registry although neither save finished, so the rows without names did not
    // keep them from being written.
    EXPECT_EQ(Form("Cursor color").first, REG_DWORD);
}

}  // namespace
