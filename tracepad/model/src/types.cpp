// The types manager.
#include "tracepad/types.h"

#include <cstdlib>
#include <cstring>

#include "tracecore/typebuilders.h"
#include "tracepad/signal.h"
#include "tracepad/valuebuffer.h"

namespace tpad {

using tracecore::KTypeInfo;

namespace {
// The constructor falls back to this when tracecore supplies no text.
constexpr const char* kBuiltinStdLogic = "e#9#std_logicc9 UX01ZWLH-";
}

// Sets up the standard logic type under id 1, so that it exists before any signal refers to it. Id
// 0 stands for "no type", and registered types count from 2.
KTypesManager::KTypesManager() {
    std::string text;
    unsigned length = 0;
    // The first call passes no buffer and asks for the length; the second fills a buffer of that
    // size. The extra zeroed byte keeps the text terminated. If either call fails, text stays
    // empty and the built-in one is used.
    if (tracecore::CreateStdTypeInfo(1, nullptr, &length) != E_INVALIDARG && length > 0) {
        std::vector<char> buf(length + 1, 0);
        unsigned size = length + 1;
        if (tracecore::CreateStdTypeInfo(1, buf.data(), &size) != E_INVALIDARG) text = buf.data();
    }
    if (text.empty()) text = kBuiltinStdLogic;
    Add(1, text);
    stdLogicId_ = 1;
    nextId_ = 2;
}

// Builds the type and converts "0" and "1" to bytes once, so later queries need no parsing.
void KTypesManager::Add(int id, const std::string& text) {
    Entry e;
    e.info = std::make_unique<KTypeInfo>(text);
    if (e.info->IsStdLogicConversionAllowed()) {
        int size = e.info->GetScalarSize();
        if (size > 0) {
            e.zero.assign(size_t(size), 0);
            e.one.assign(size_t(size), 0);
            if (!e.info->GetBytes("0", e.zero.data(), size, 0, 0) || !e.info->GetBytes("1", e.one.data(), size, 0, 0)) {
                // Both values are kept or neither. One alone would make GetZeroValue and
                // GetOneValue disagree about whether the type is convertible.
                e.zero.clear();
                e.one.clear();
            }
        }
    }
    entries_[id] = std::move(e);
}

// The same text gives the same id, found by comparing with every known type, the standard one
// included. Empty text gives 0, the "no type" id.
int KTypesManager::RegisterType(const std::string& typeText) {
    if (typeText.empty()) return 0;
    for (const auto& [id, e] : entries_)
        if (e.info->GetTypeInfoString() == typeText) return id;
    int id = nextId_++;
    Add(id, typeText);
    return id;
}

// The manager keeps ownership; callers get a plain pointer, or null for an unknown id.
const KTypeInfo* KTypesManager::GetTypeInfo(int id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.info.get();
}

bool KTypesManager::IsShapeAllowed(int id, int shape) const {
    const KTypeInfo* t = GetTypeInfo(id);
    if (!t) return false;
    switch (shape) {
    case kShapeAnalog: {
        // An analog curve needs a number: scalar numeric kinds have one, and an array qualifies
        // when its elements can be read together in a radix.
        int k = t->GetKind();
        return k == KTypeInfo::Integer || k == KTypeInfo::Real || k == KTypeInfo::Physical ||
               (k == KTypeInfo::Array && t->IsRadixAllowed());
    }
    case kShapeValueBoxes: return true;
    case kShapeLogic: return IsStdLogicConvertible(id);
    default: return false;
    }
}

bool KTypesManager::IsRadixAllowed(int id) const {
    const KTypeInfo* t = GetTypeInfo(id);
    return t && t->IsRadixAllowed();
}

bool KTypesManager::IsInversionAllowed(int id) const {
    const KTypeInfo* t = GetTypeInfo(id);
    return t && t->IsInversionAllowed();
}

int KTypesManager::ConvertToStdLogic(int id, const uint8_t* bytes) const {
    const KTypeInfo* t = GetTypeInfo(id);
    // An unknown id yields 1 instead of an error, so a caller that must tell the two apart has to
    // check the type first.
    return t ? t->ConvertToStdLogicValue(bytes) : 1;
}

// True means that both cached values exist, so GetZeroValue and GetOneValue return non-null for
// this id.
bool KTypesManager::IsStdLogicConvertible(int id) const {
    auto it = entries_.find(id);
    return id != 0 && it != entries_.end() && !it->second.zero.empty() && !it->second.one.empty();
}

// Points into the cached entry, so the caller must not free it. Null means an unknown type or one
// without std_logic values.
const uint8_t* KTypesManager::GetZeroValue(int id) const {
    auto it = entries_.find(id);
    return it == entries_.end() || it->second.zero.empty() ? nullptr : it->second.zero.data();
}

const uint8_t* KTypesManager::GetOneValue(int id) const {
    auto it = entries_.find(id);
    return it == entries_.end() || it->second.one.empty() ? nullptr : it->second.one.data();
}

// Cuts the next value off the front of text, so repeated calls walk through a list. "1,0,Z" gives
// "1" and leaves "0,Z"; in group mode "(1,0),1" gives "(1,0)" and leaves "1". An empty result
// tells the caller that there was no usable value.
std::string NextValueToken(bool groupMode, std::string& text) {
    if (text.empty()) return {};
    if (!groupMode) {
        size_t comma = text.find(',');
        std::string token;
        if (comma == std::string::npos) {
            token.swap(text);
            text.clear();
        } else {
            token = text.substr(0, comma);
            text.erase(0, comma + 1);
        }
        return token;
    }
    if (text.size() < 2 || text[0] != '(') return {};
    // Counting the brackets finds the one that closes the first, so commas and groups nested
    // inside stay within the token.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) {
            std::string token = text.substr(0, i + 1);
            // The separating comma after the group goes with it.
            text.erase(0, std::min(text.size(), i + 2));
            return token;
        }
    }
    return {};
}

// Destination may be partly written when this returns false, because elements are stored as they
// are parsed.
bool KTypesManager::ParseValue(const std::string& text, const KSignalRecord* signal, uint8_t* destination,
                               int size) const {
    int position = 0;
    return ParseAt(text, signal, destination, size, position);
}

// Recurses through the signal's elements. position is shared by all levels, so each simple value
// lands directly after the previous one in destination.
bool KTypesManager::ParseAt(const std::string& text, const KSignalRecord* signal, uint8_t* destination, int size,
                            int& position) const {
    if (!signal || signal->typeId == 0) return false;
    const KTypeInfo* type = GetTypeInfo(signal->typeId);
    if (!type) return false;
    int radix;
    std::string valueText;
    // A prefix overrides the signal's own radix for this value: "16#FF" is parsed as "FF" with
    // radix 16.
    size_t hash = text.find('#');
    if (hash != std::string::npos) {
        radix = std::atoi(text.substr(0, hash).c_str());
        valueText = text.substr(hash + 1);
    } else {
        radix = signal->GetRadix(*this);
        valueText = text;
    }
    if (type->IsSimple()) {
        int simple = type->GetSimpleSize();
        // The value must fit the room left at the write position.
        if (position < 0 || position + simple > size) return false;
        bool ok = type->GetBytes(valueText, destination + position, size - position, radix,
                                 (signal->display & KSignalRecord::kInverted) ? KTypeInfo::kInverted : 0);
        position += simple;
        return ok;
    }
    // A composite value needs brackets with something between them, hence at least three
    // characters.
    if (valueText.size() < 3 || valueText.front() != '(' || valueText.back() != ')') return false;
    std::string rest = valueText.substr(1, valueText.size() - 2);
    for (const KSignalRecord* element : signal->elements) {
        bool comma = true;
        if (element->HasElements()) {
            if (element->typeId == 0) return false;
            const KTypeInfo* et = GetTypeInfo(element->typeId);
            bool vectorAsNumber = et && et->GetKind() == KTypeInfo::Array && et->IsRadixAllowed();
            // Picks how the next element is cut off. A vector that can be read as a number, or a
            // value that does not open with a bracket, ends at the next comma; otherwise the whole
            // bracketed group is one token, with its inner commas.
            if (!vectorAsNumber && !(rest.size() > 1 && rest[0] != '(')) comma = false;
        }
        std::string token = NextValueToken(!comma, rest);
        // Fewer values than elements ends here, so a bus is not accepted with members left out.
        if (token.empty()) return false;
        if (!ParseAt(token, element, destination, size, position)) return false;
    }
    return true;
}

// position counts bytes and counter counts single elements; FormatValue advances both through the
// whole tree. Text over 1000 characters is cut to 997 plus three dots.
std::string KTypesManager::ValueToText(const KValueBuffer& value, const KSignalRecord* signal) const {
    int position = 0, counter = 0;
    std::string text = FormatValue(value, signal, position, counter, signal && signal->HasElements());
    if (text.size() > 1000) text = text.substr(0, 997) + "...";
    return text;
}

std::string KTypesManager::FormatValue(const KValueBuffer& value, const KSignalRecord* signal, int& position,
                                       int& counter, bool insideBus) const {
    const KTypeInfo* type = signal ? GetTypeInfo(signal->typeId) : nullptr;
    // Without a simple type the value is a bracketed list of its elements' texts; a null signal
    // gives "()".
    if (!type || !type->IsSimple()) {
        std::string text = "(";
        if (signal) {
            for (size_t i = 0; i < signal->elements.size(); ++i) {
                if (i > 0) {
                    if (text.size() > 256) return text + "...)";
                    text += ",";
                }
                text += FormatValue(value, signal->elements[i], position, counter, insideBus);
            }
        }
        return text + ")";
    }
    int radix = signal->GetRadix(*this);
    unsigned inverted = (signal->display & KSignalRecord::kInverted) ? KTypeInfo::kInverted : 0;
    int total = signal->GetTotalSize();
    std::string text;
    // Never read past the value's bytes.
    bool fits = position >= 0 && position + type->GetSimpleSize() <= value.GetSize();
    if (signal->HasElements()) {
        text = fits ? type->GetValueString(value.GetData() + position, radix, inverted, -1) : "?";
        int l = 0, r = 0;
        KTypeInfo::EDirection d;
        // The vector is printed as one value but takes up one counter place per element: a range
        // of 7 to 0 adds 8. Otherwise the signals after it would test the wrong elements in
        // IsElementSet.
        if (type->GetArrayDimensionRanges(0, &l, &r, &d)) counter += std::abs(l - r) + 1;
    } else {
        // Inside a bus single elements can be missing, and those show "?" in place of their bytes.
        // Outside a bus the flag is not consulted.
        if (fits && (!insideBus || value.IsElementSet(counter)))
            text = type->GetValueString(value.GetData() + position, radix, inverted, -1);
        else
            text = "?";
        ++counter;
    }
    // Moves on even after "?", so the next element still starts at its own bytes.
    position += total;
    return text;
}

}  // namespace tpad
