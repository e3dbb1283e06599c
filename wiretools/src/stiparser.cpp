// Stimulator information strings, switching-time lists and hot-key data.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include <ukit40/scan.h>
#include <ukit40/timeunits.h>

#include <platform/text.h>

#include <fmt/format.h>

#include "helpers.h"
#include "wiretools/stimulus.h"

namespace wtools {

using namespace detail;

namespace {

// wiretools' own string table: strength and stimulator-kind names.
struct NamedId {
    int id;
    const char* text;
};
// The ids are local to this table and only link kStrengths and kKinds to their names. An id used
// there must have an entry here, otherwise LoadString returns an empty text.
const NamedId kStrings[] = {
    {2, "Default"}, {5, "Override"}, {6, "Deposit"}, {7, "Drive"},   {8, "Value"},
    {9, "Formula"}, {10, "Clock"},   {11, "Hotkey"}, {12, "Custom"}, {13, "Predefined"},
};

const char* LoadString(int id) {
    for (const auto& s : kStrings)
        if (s.id == id) return s.text;
    return "";
}

struct Strength {
    int value;
    int id;
};
// The first number is the value callers pass and receive, the second an id in kStrings: 16 gives
// id 7, "Drive".
const Strength kStrengths[] = {{512, 2}, {1, 5}, {8, 6}, {16, 7}};

struct Kind {
    const char* key;
    int id;
};
const Kind kKinds[] = {{"VAL", 8}, {"FRM", 9}, {"CLK", 10}, {"KEY", 11}, {"CST", 12}, {"PRD", 13}};

// The position is the type index taken by Init and reported by GetStimType, so both have to agree
// with this order.
const char* const kTypeNames[2] = {"FRM", "KEY"};

// These are indexes into fields_ and also the order of the colon-separated parts, so moving one
// changes the text that MergeStimInfo writes.
enum Field { fDialog, fType, fStrength, fData, fInfo, fActive, fStates };

}  // namespace

void CStiParser::InitResources() {
    // The names come from the compiled-in table above; nothing to load.
}

const char* CStiParser::StrengthName(int value) {
    InitResources();
    for (const auto& s : kStrengths)
        if (s.value == value) return LoadString(s.id);
    return nullptr;
}

int CStiParser::StrengthValue(const char* name) {
    InitResources();
    if (!name) return -1;
    for (const auto& s : kStrengths)
        if (plat::EqualNoCase(name, LoadString(s.id))) return s.value;
    return -1;
}

const char* CStiParser::DialogName(const char* key) {
    InitResources();
    if (!key) return nullptr;
    for (const auto& k : kKinds)
        if (plat::EqualNoCase(key, k.key)) return LoadString(k.id);
    return nullptr;
}

CStiParser::CStiParser(const CStiParser& other) { *this = other; }

// Reads the other object through its getters and rebuilds through the checking Init, so the texts
// come out in standard form: a type "frm" is copied as "FRM", an active field "5" as "1".
CStiParser& CStiParser::operator=(const CStiParser& other) {
    if (this == &other || !other.valid_) return *this;
    int type = -1;
    int strength = -1;
    bool active = false;
    other.GetStimType(&type);
    other.GetStrength(&strength);
    other.GetActive(&active);
    Init(other.GetDialogID(), type, strength, other.GetDialogData(), other.GetInfoString(), active,
         other.GetStimStates());
    return *this;
}

// A null or empty text returns before anything is touched and keeps the previous contents. Any
// other text clears the fields first, so a refusal after that leaves the object invalid.
bool CStiParser::Init(const char* info) {
    if (!info || !*info) return false;
    valid_ = false;
    for (auto& f : fields_) f.clear();
    std::vector<std::string> parts = SplitSkipEmpty(info, ":");
    // Dialog, type and strength are required; the parts after them get defaults, with active
    // defaulting to "0".
    if (parts.size() < 3) return false;
    // Only the three required parts lose leading blanks. Data, info and states are kept exactly as
    // written.
    for (int i = 0; i < 3; ++i) ukit::TrimLeft(parts[static_cast<size_t>(i)], " \t\n\r\f\v");
    fields_[fDialog] = parts[0];
    fields_[fType] = parts[1];
    int strength = StrengthValue(parts[2].c_str());
    // An unknown strength and "Default" (512) are both stored as "Override", the name of value 1.
    // A known name such as "drive" stays in its own spelling, since lookups ignore case.
    fields_[fStrength] = (strength < 0 || strength == 512) ? StrengthName(1) : parts[2];
    fields_[fData] = parts.size() > 3 ? parts[3] : "";
    fields_[fInfo] = parts.size() > 4 ? parts[4] : "";
    fields_[fActive] = parts.size() > 5 ? parts[5] : "0";
    fields_[fStates] = parts.size() > 6 ? parts[6] : "";
    valid_ = true;
    return true;
}

bool CStiParser::Init(const char* dialogId, int typeIndex, int strength, const char* dialogData, const char* infoString,
                      bool active, const char* states) {
    // All arguments are checked before the first field is written, so a refused call leaves the
    // object unchanged.
    if (typeIndex != 0 && typeIndex != 1) return false;
    if (strength < 0 || !StrengthName(strength)) return false;
    if (!dialogId || !dialogData || !infoString) return false;
    fields_[fDialog] = dialogId;
    fields_[fType] = kTypeNames[typeIndex];
    fields_[fStrength] = StrengthName(strength);
    fields_[fData] = dialogData;
    fields_[fInfo] = infoString;
    fields_[fActive] = active ? "1" : "0";
    fields_[fStates] = states ? states : "";
    valid_ = true;
    return true;
}

bool CStiParser::MergeStimInfo(std::string& out) const {
    if (!valid_) return false;
    out.clear();
    // The first six fields each get a colon and the states follow without one, so empty states
    // leave a trailing colon.
    for (int i = 0; i < 6; ++i) {
        out += fields_[i];
        out += ':';
    }
    out += fields_[fStates];
    return true;
}

// The getters return pointers into fields_, which hold only until the object is changed or
// destroyed; an invalid object gives null.
const char* CStiParser::GetDialogID() const { return valid_ ? fields_[fDialog].c_str() : nullptr; }
const char* CStiParser::GetDialogData() const { return valid_ ? fields_[fData].c_str() : nullptr; }
const char* CStiParser::GetInfoString() const { return valid_ ? fields_[fInfo].c_str() : nullptr; }
const char* CStiParser::GetStimStates() const { return valid_ ? fields_[fStates].c_str() : nullptr; }

const char* CStiParser::GetStimType(int* index) const {
    if (index) {
        *index = -1;
        if (valid_) {
            if (plat::EqualNoCase(fields_[fType], "FRM"))
                *index = 0;
            else if (plat::EqualNoCase(fields_[fType], "KEY"))
                *index = 1;
        }
    }
    return valid_ ? fields_[fType].c_str() : nullptr;
}

const char* CStiParser::GetStrength(int* value) const {
    if (value) *value = valid_ ? StrengthValue(fields_[fStrength].c_str()) : -1;
    return valid_ ? fields_[fStrength].c_str() : nullptr;
}

const char* CStiParser::GetActive(bool* flag) const {
    // Text that does not begin with a number reads as 0, so it counts as inactive.
    if (flag) *flag = valid_ && std::atoi(fields_[fActive].c_str()) != 0;
    return valid_ ? fields_[fActive].c_str() : nullptr;
}

bool operator==(const CStiParser& a, const CStiParser& b) {
    if (a.valid_ != b.valid_) return false;
    for (int i = 0; i < 7; ++i)
        if (!plat::EqualNoCase(a.fields_[i], b.fields_[i])) return false;
    return true;
}

// ---- CStimState ----

bool CStimState::Create(const char* text) {
    if (!text) return false;
    // The text holds only times; levels alternate, starting high. "10;20;30" means high at 10, low
    // at 20 and high at 30.
    bool level = true;
    for (const std::string& piece : SplitSkipEmpty(text, ";")) {
        double value = 0;
        int unit = -1;
        // An unreadable piece is skipped without flipping the level, so the next readable time
        // takes the level this one would have had.
        if (!ukit::TextToTime(piece.c_str(), &value, &unit)) continue;
        // A time without a unit counts as picoseconds, unit 1.
        if (unit < 0) unit = 1;
        double ps = std::trunc(ukit::ChangeTime(value, static_cast<unsigned>(unit), 1));
        // Times beyond the 64-bit range saturate rather than read as 0,
        // which would put them first and turn the levels round.
        int64_t time = ps >= 9.2233720368547758e18    ? INT64_MAX
                       : ps <= -9.2233720368547758e18 ? INT64_MIN
                                                      : static_cast<int64_t>(ps);
        Add(time, level);
        level = !level;
    }
    return true;
}

void CStimState::Add(int64_t time, bool level) {
    // A low level before any high one changes nothing, so it is not stored.
    if (states_.empty() && !level) return;
    auto it = std::lower_bound(states_.begin(), states_.end(), time,
                               [](const std::pair<int64_t, bool>& e, int64_t t) { return e.first < t; });
    // The list stays sorted with one entry per time; a second entry for the same time replaces the
    // level.
    if (it != states_.end() && it->first == time)
        it->second = level;
    else
        it = states_.insert(it, {time, level});
    // An entry repeating the level before it is no switch and is dropped. For "10;10" the second
    // time turns the entry at 10 low, and the next line then empties the list.
    if (it != states_.begin() && std::prev(it)->second == level) states_.erase(it);
    if (states_.size() == 1 && !states_.front().second) states_.clear();
}

// Call with a null buffer to learn the size needed, including the terminating zero. An empty list
// or a buffer that is too small returns 0, with the buffer set to an empty string if it has any
// room.
unsigned CStimState::Store(char* buffer, unsigned size) const {
    if (buffer && size > 0) buffer[0] = 0;
    if (states_.empty()) return 0;
    std::string text;
    for (const auto& e : states_) {
        if (!text.empty()) text += ';';
        double value = static_cast<double>(e.first);
        int unit = 1;
        ukit::ScaleNumberNoFloat(&value, &unit);
        // A time left in picoseconds is written from the integer itself
        // (exact, and safe at the ends of the range).
        const long long whole = unit == 1 ? static_cast<long long>(e.first) : static_cast<long long>(value);
        text += fmt::format("{}{}", whole, ukit::UnitNameFromID(static_cast<unsigned>(unit)));
    }
    unsigned need = static_cast<unsigned>(text.size() + 1);
    if (!buffer) return need;
    if (need > size) return 0;
    std::memcpy(buffer, text.c_str(), need);
    return need;
}

// Restarts the walk; NextState then continues from the shared cursor until it returns -1 at the
// end.
int64_t CStimState::FirstState() {
    cursor_ = 0;
    return NextState();
}

int64_t CStimState::NextState() {
    if (cursor_ >= states_.size()) return -1;
    return states_[cursor_++].first;
}

// ---- hot keys ----

bool ParseHotKeyData(const char* data, uint32_t* key, std::string& text) {
    text.clear();
    if (!data) return false;
    std::vector<std::string> parts = SplitSkipEmpty(data, "/");
    if (parts.empty()) return false;
    // The key is written even when the text turns out to be missing and the call returns false.
    if (key) *key = static_cast<uint32_t>(std::atol(parts[0].c_str()));
    if (parts.size() < 2 || parts[1].empty()) return false;
    text = parts[1];
    return true;
}

// The key is written as a signed number: 4294967295 becomes "-1", which ParseHotKeyData converts
// back to the same key.
void MergeHotKeyData(uint32_t key, const char* text, std::string& out) {
    out = fmt::format("{}/{}", static_cast<int32_t>(key), text ? text : "");
}

}  // namespace wtools
