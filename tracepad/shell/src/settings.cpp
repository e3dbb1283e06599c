/*
 * Holds named settings in memory, one table per value kind, and copies them to and from a registry
 * key. The tables belong to the process, so a change made through one KWVConfig object is seen
 * through the others. Constructing an object fills the tables once; Load then replaces the values
 * with what the registry holds or with the defaults, getters and setters work on memory, and Save
 * writes the values back. Load and Save must agree on the registry form of a kind, because Load
 * checks type and size before it reads.
 */
#include "tracepad/shell/settings.h"

#include <fmt/format.h>
#include <ukit40/registry.h>

#include <cstring>
#include <map>
#include <tuple>
#include <type_traits>

namespace tpad::settings {

using namespace plat;

// Compares raw bytes, so whatever follows the terminator inside lfFaceName counts too: two fonts
// with the same face name can still be unequal.
bool operator==(const SCLOGFONT& a, const SCLOGFONT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

SCLOGFONT DefaultFont() {
    SCLOGFONT f;
    f.lfHeight = 12;
    f.lfWeight = 400;
    std::strcpy(f.lfFaceName, "Arial");
    return f;
}

namespace {

// Ordered by id, so rows are loaded and saved in rising id order, and a reference to one row stays
// valid while others are added.
template <typename T>
using Table = std::map<int, KConfigEntry<T>>;

struct Tables {
    // Keeps a second KWVConfig from putting the initial rows back over values set since.
    bool filled = false;
    Table<COLORREF> colors;
    // Fill adds no rows here; a font row comes into being when Entry is first asked for its id.
    Table<SCLOGFONT> fonts;
    Table<std::string> strings;
    Table<bool> bools;
    Table<int64_t> int64s;
    Table<int32_t> ints;
};

// Shared by every document of the process, as the host's module kept them.
Tables& Shared() {
    static Tables tables;
    return tables;
}

template <typename T>
void Row(Table<T>& table, int id, const char* name, T defaultValue) {
    table[id] = KConfigEntry<T>{name, defaultValue, T{}};
}

void Fill(Tables& t) {
    if (t.filled) return;
    t.filled = true;
    // The id is the position in the array ("Background color" is 2), so inserting or reordering
    // rows here, in strings or in bools changes what callers' ids mean. The text is the registry
    // value name; renaming one loses the value users have saved. A COLORREF holds red in its
    // lowest byte: 0x0000FF is red and 0x800000 a dark blue.
    const std::pair<const char*, COLORREF> colors[] = {
        {"Signal default color", 0x800000},        {"Separators color", 0xC0C0C0},      {"Background color", 0xFFFFFF},
        {"Simulation background color", 0xF0FBFF}, {"Selected cursor color", 0x0000FF}, {"Cursor color", 0xFF0000},
        {"Measurement color", 0xC00000},           {"DiffMark color", 0xFF0000},        {"DiffSignal color", 0x0000FF},
    };
    for (int i = 0; i < int(std::size(colors)); ++i) Row(t.colors, i, colors[i].first, colors[i].second);
    const char* strings[] = {"Header", "Footer", "FillByFormula", "FillByValue"};
    for (int i = 0; i < int(std::size(strings)); ++i) Row(t.strings, i, strings[i], std::string());
    const std::pair<const char*, bool> bools[] = {
        {"Snap to event", true},
        {"Snap to grid", false},
        {"Display glitches", true},
        {"Grid visible", false},
        {"Enable cursors in edit mode", false},
        {"Show Mode Icon", true},
        {"COL_EXPANDER_VISIBLE", true},
        {"COL_KIND_VISIBLE", false},
        {"COL_NAME_VISIBLE", true},
        {"COL_HIERARCHY_VISIBLE", false},
        {"COL_TYPE_VISIBLE", false},
        {"COL_VALUE_VISIBLE", true},
        {"COL_STIMULATORS_VISIBLE", true},
        {"COL_SIGNALS_VISIBLE", true},
        {"Insert", false},
        {"ShowMessageCannotDragSignal", true},
        {"FillByClock StartHigh", true},
    };
    for (int i = 0; i < int(std::size(bools)); ++i) Row(t.bools, i, bools[i].first, bools[i].second);
    // The type is spelled out because the plain int literal would otherwise clash with the table's
    // int64_t when T is deduced.
    Row<int64_t>(t.int64s, 0, "Grid length", 50000);
    Row<int64_t>(t.int64s, 1, "FillByClock Offset", 0);
    Row<int64_t>(t.int64s, 2, "FillByClock Period", 100000);
    // Ids are written out because the numbering has gaps at 0 and 8. For one column the alignment
    // id is the width id plus 8, and its visibility id in bools is the width id plus 6: COL_NAME
    // has 2, 10 and 8.
    const std::tuple<int, const char*, int32_t> ints[] = {
        {1, "COL_KIND_WIDTH", 19},        {2, "COL_NAME_WIDTH", 120},
        {3, "COL_HIERARCHY_WIDTH", 120},  {4, "COL_TYPE_WIDTH", 120},
        {5, "COL_VALUE_WIDTH", 75},       {6, "COL_STIMULATORS_WIDTH", 30},
        {7, "COL_SIGNALS_WIDTH", 30000},  {9, "COL_KIND_ALIGN", 2},
        {10, "COL_NAME_ALIGN", 0},        {11, "COL_HIERARCHY_ALIGN", 0},
        {12, "COL_TYPE_ALIGN", 0},        {13, "COL_VALUE_ALIGN", 0},
        {14, "COL_STIMULATORS_ALIGN", 0}, {15, "COL_SIGNALS_ALIGN", 0},
        {16, "SORT_BY_COLUMN", 0},        {17, "SORT_ORDER", 0},
        {18, "FillByClock FillingWidth", 50}, {19, "Fill By", 0},
        {20, "FillByFormula Unit", 1},    {21, "Stretch Percent", 200},
    };
    for (auto& [id, name, value] : ints) Row(t.ints, id, name, value);
}

// A row made on demand has no registry name; a font's is the default font.
template <typename T>
KConfigEntry<T>& Entry(Table<T>& table, int id) {
    // Getters come through here too, so merely reading an unknown id adds a row for it.
    auto it = table.find(id);
    if (it != table.end()) return it->second;
    KConfigEntry<T> e;
    if constexpr (std::is_same_v<T, SCLOGFONT>) e.defaultValue = e.value = DefaultFont();
    return table.emplace(id, e).first->second;
}

// How a value of each kind is kept: its registry type and size (0: any).
struct Storage {
    uint32_t type;
    uint32_t size;
};
// Save has to write the same forms, or the next Load reports its values as damaged. Plain ints are
// four raw bytes, not a DWORD as colors and bools are.
constexpr Storage kColorForm{REG_DWORD, 4}, kFontForm{REG_BINARY, 60}, kStringForm{REG_SZ, 0}, kBoolForm{REG_DWORD, 4},
    kInt64Form{REG_BINARY, 8}, kIntForm{REG_BINARY, 4};

// Missing: false.  Damaged (present in another form): false with a message.
bool Present(HKEY key, const std::string& name, Storage form, std::vector<std::string>* messages) {
    uint32_t type = 0, size = 0;
    // With no data buffer the query returns just the type and size, so the form is checked before
    // a value is read.
    if (RegQueryValueEx(key, name.c_str(), &type, nullptr, &size) != ERROR_SUCCESS) return false;
    // An int stored as a DWORD has the right four bytes but the wrong type, and is turned down
    // here.
    const bool typeOk = form.type == REG_SZ ? (type == REG_SZ || type == REG_EXPAND_SZ) : type == form.type;
    if (typeOk && (form.size == 0 || size == form.size)) return true;
    if (messages)
        messages->push_back(fmt::format("Setting \"{}\" is damaged (registry type {}, {} bytes); the default is used",
                                        name, type, size));
    return false;
}

template <typename T, typename Read>
void LoadTable(HKEY key, Table<T>& table, Storage form, std::vector<std::string>* messages, Read read) {
    for (auto& [id, e] : table) {
        // The default goes in first, so a missing, damaged or unreadable value ends as the default
        // and not as what an earlier Load or setter left.
        e.value = e.defaultValue;
        if (e.name.empty() || !Present(key, e.name, form, messages)) continue;
        // Read into a temporary, so a read that fails halfway leaves the row alone.
        T v{};
        if (read(e.name.c_str(), v)) e.value = v;
    }
}

template <typename T, typename Write>
bool SaveTable(HKEY, Table<T>& table, Write write) {
    // A failed row is remembered but does not stop the loop, so the other rows of the table are
    // still written. A row without a name counts as failed; an empty table succeeds.
    bool ok = true;
    for (auto& [id, e] : table)
        if (e.name.empty() || !write(e.name.c_str(), e.value)) ok = false;
    return ok;
}

}  // namespace

KWVConfig::KWVConfig() { Fill(Shared()); }

// Also clears the filled flag. The initial rows return when the next KWVConfig is constructed;
// until then the ids resolve to rows made on demand.
void KWVConfig::ResetTables() { Shared() = Tables{}; }

COLORREF KWVConfig::GetColor(int id) { return Entry(Shared().colors, id).value; }
SCLOGFONT KWVConfig::GetFont(int id) { return Entry(Shared().fonts, id).value; }
std::string KWVConfig::GetString(int id) { return Entry(Shared().strings, id).value; }
bool KWVConfig::GetBool(int id) { return Entry(Shared().bools, id).value; }
int64_t KWVConfig::GetInt64(int id) { return Entry(Shared().int64s, id).value; }
int32_t KWVConfig::GetInt(int id) { return Entry(Shared().ints, id).value; }
// Setters change memory; the registry follows at Save.
void KWVConfig::SetColor(int id, COLORREF value) { Entry(Shared().colors, id).value = value; }
void KWVConfig::SetFont(int id, SCLOGFONT value) { Entry(Shared().fonts, id).value = value; }
void KWVConfig::SetString(int id, std::string value) { Entry(Shared().strings, id).value = std::move(value); }
void KWVConfig::SetBool(int id, bool value) { Entry(Shared().bools, id).value = value; }
void KWVConfig::SetInt64(int id, const int64_t& value) { Entry(Shared().int64s, id).value = value; }
void KWVConfig::SetInt(int id, const int32_t& value) { Entry(Shared().ints, id).value = value; }

// Discards unsaved changes, since each row starts again from its default. The messages pointer may
// be null.
void KWVConfig::Load(HKEY key, std::vector<std::string>* messages) {
    Tables& t = Shared();
    LoadTable(key, t.colors, kColorForm, messages,
              [&](const char* n, COLORREF& v) { return ukit::GetRegistryDWord(key, n, &v) == 1; });
    LoadTable(key, t.fonts, kFontForm, messages, [&](const char* n, SCLOGFONT& v) {
        if (ukit::GetRegistryBinary(key, n, &v, sizeof v) != 1) return false;
        v.lfFaceName[sizeof v.lfFaceName - 1] = '\0';  // a name the file did not end
        return true;
    });
    LoadTable(key, t.strings, kStringForm, messages, [&](const char* n, std::string& v) {
        if (ukit::GetRegistryString(key, n, v, 0) != 1) return false;
        // Cuts the text at its first zero byte, so a terminator or leftover bytes counted in the
        // stored length do not become part of the value.
        v.resize(std::strlen(v.c_str()));
        return true;
    });
    LoadTable(key, t.bools, kBoolForm, messages, [&](const char* n, bool& v) {
        uint32_t d = 0;
        if (ukit::GetRegistryDWord(key, n, &d) != 1) return false;
        v = d != 0;
        return true;
    });
    LoadTable(key, t.int64s, kInt64Form, messages, [&](const char* n, int64_t& v) {
        uint8_t b[8];
        if (ukit::GetRegistryBinary(key, n, b, 8) != 1) return false;
        uint64_t u = 0;
        // Lowest byte first in the registry, so the loop starts at the top byte. 50000 is stored
        // as 50 C3 and six zeros in hex; the last two rounds give C3, then C350.
        for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
        v = int64_t(u);
        return true;
    });
    LoadTable(key, t.ints, kIntForm, messages, [&](const char* n, int32_t& v) {
        uint8_t b[4];
        if (ukit::GetRegistryBinary(key, n, b, 4) != 1) return false;
        // Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more
        // would overflow a signed int.
        v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return true;
    });
}

// False can mean a partial save: rows written before or beside the failing one stay in the
// registry.
bool KWVConfig::Save(HKEY key) {
    Tables& t = Shared();
    // A kind that fails stops the kinds after it.
    return SaveTable(key, t.colors,
                     [&](const char* n, COLORREF v) { return ukit::WriteRegistryDWord(key, n, v) == 1; }) &&
           SaveTable(key, t.fonts,
                     [&](const char* n, const SCLOGFONT& v) {
                         // Stores the whole structure, so its size has to stay equal to the 60
                         // bytes in kFontForm.
                         return ukit::WriteRegistryBinary(key, n, &v, sizeof v) == 1;
                     }) &&
           SaveTable(key, t.strings,
                     [&](const char* n, const std::string& v) {
                         return ukit::WriteRegistryString(key, n, v.c_str()) == 1;
                     }) &&
           SaveTable(key, t.bools,
                     [&](const char* n, bool v) { return ukit::WriteRegistryDWord(key, n, v ? 1 : 0) == 1; }) &&
           SaveTable(key, t.int64s,
                     [&](const char* n, int64_t v) {
                         uint8_t b[8];
                         // The reverse of the loop in Load. Shifting the unsigned form keeps
                         // negative numbers exact: -1 becomes eight FF bytes.
                         for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(v) >> (8 * i));
                         return ukit::WriteRegistryBinary(key, n, b, 8) == 1;
                     }) &&
           SaveTable(key, t.ints, [&](const char* n, int32_t v) {
               uint8_t b[4];
               for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(v) >> (8 * i));
               return ukit::WriteRegistryBinary(key, n, b, 4) == 1;
           });
}

}  // namespace tpad::settings
