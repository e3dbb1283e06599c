// Builders of type-information texts.
#include "tracecore/typebuilders.h"

#include <cstdio>
#include <cstring>

#include "tracecore/typetext.h"

namespace tracecore {

namespace {

// Reuses the old copy when the new text fits, else allocates anew.
void AssignText(char*& slot, const char* text) {
    // Null clears the slot, which keeps "no text" apart from an empty text.
    if (!text) {
        delete[] slot;
        slot = nullptr;
        return;
    }
    size_t n = std::strlen(text);
    // The length of the current text is the only capacity known. After "abcdef" is replaced by
    // "ab", a later "abc" is allocated anew although the old block had room. memmove is used
    // because text may point into the slot itself.
    if (slot && std::strlen(slot) >= n) {
        std::memmove(slot, text, n + 1);
        return;
    }
    // The copy is made before the old block is freed, since text may lie inside it.
    char* fresh = new char[n + 1];
    std::memcpy(fresh, text, n + 1);
    delete[] slot;
    slot = fresh;
}

// Meant for two calls: with a null buffer it stores the size needed, terminating zero included,
// and with a buffer it copies. "e#3#bitc2 01" has 12 characters and needs 13. A buffer that is too
// small gives E_INVALIDARG and leaves *size as it was.
HRESULT Deliver(const std::string& text, char* buffer, unsigned* size) {
    if (!size) return E_INVALIDARG;
    if (text.size() + 1 > 0xFFFFFFFFu) return E_INVALIDARG;
    unsigned need = unsigned(text.size() + 1);
    if (!buffer) {
        *size = need;
        return S_OK;
    }
    if (*size < need) return E_INVALIDARG;
    std::memcpy(buffer, text.c_str(), need);
    return S_OK;
}

// Writes 256 literals in code order, each followed by a blank, so a literal's position equals its
// character code. The control table must keep that order as well.
std::string CharacterTypeText() {
    static const char* control[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                      "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                      "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FSP", "GSP", "RSP", "USP"};
    std::string s = "e#9#characters256 ";
    for (int i = 0; i < 256; ++i) {
        if (i < 32)
            s += control[i];
        else if (i == 127)
            s += "DEL";
        else if (i >= 128 && i < 160)
            s += "C" + std::to_string(i);
        else {
            // A character literal is written with an opening quote only, so code 65 becomes 'A and
            // a blank. LiteralChar in typeinfo.cpp expects exactly this two-character form.
            s += '\'';
            s += char(i);
        }
        s += ' ';
    }
    return s;
}

}  // namespace

// AssignText reads the old pointers, so both members must already be null when this body runs. The
// same holds for the copy constructor.
TRecordField::TRecordField(const char* name, const char* typeInfo) { SetBoth(name, typeInfo); }
TRecordField::TRecordField(const TRecordField& o) { SetBoth(o.name_, o.type_); }
TRecordField& TRecordField::operator=(const TRecordField& o) {
    if (this != &o) SetBoth(o.name_, o.type_);
    return *this;
}
TRecordField::~TRecordField() {
    delete[] name_;
    delete[] type_;
}
// Stores a copy, so the caller's string may go away afterwards.
void TRecordField::SetFieldName(const char* name) { AssignText(name_, name); }
void TRecordField::SetTypeInfo(const char* typeInfo) { AssignText(type_, typeInfo); }
void TRecordField::SetBoth(const char* name, const char* typeInfo) {
    SetFieldName(name);
    SetTypeInfo(typeInfo);
}

TEnumValue::TEnumValue(const char* text) { Set(text); }
TEnumValue::TEnumValue(const TEnumValue& o) { Set(o.text_); }
TEnumValue& TEnumValue::operator=(const TEnumValue& o) {
    if (this != &o) Set(o.text_);
    return *this;
}
TEnumValue::~TEnumValue() { delete[] text_; }
void TEnumValue::Set(const char* text) { AssignText(text_, text); }
// A value without text counts as length 0, which makes CreateEnumTypeInfo choose the
// blank-separated form.
unsigned TEnumValue::GetLen() const { return text_ ? unsigned(std::strlen(text_)) : 0; }

// The number between the # signs is the length of the name that follows, because nothing else
// separates the name from the rest: in "e#3#bitc2 01" the name is "bit" and "c2 01" describes its
// two literals. An edited name needs its length adjusted. An unknown id gives an empty text.
std::string StdTypeInfoText(int id) {
    switch (id) {
    case 0: return "e#3#bitc2 01";
    case 1: return "e#9#std_logicc9 UX01ZWLH-";
    case 2: return "e#10#std_ulogicc9 UX01ZWLH-";
    case 3: return "i#7#integerrict-2147483648 2147483647";
    case 4: return "f#4#realrrct-1.79769e+308 1.79769e+308";
    case 5: return CharacterTypeText();
    case 6: return "a#10#bit_vector1 riut0 2147483647 eBIT c2 01";
    case 7: return "a#16#std_logic_vector1 riut0 2147483647 estd_logic c9 UX01ZWLH-";
    case 8: return "a#17#std_ulogic_vector1 riut0 2147483647 estd_ulogic c9 UX01ZWLH-";
    default: return {};
    }
}

HRESULT CreateStdTypeInfo(int id, char* buffer, unsigned* size) {
    // The ids accepted here must match the cases of StdTypeInfoText, or an empty text would be
    // delivered as a success.
    if (id < 0 || id > 8 || !size) return E_INVALIDARG;
    return Deliver(StdTypeInfoText(id), buffer, size);
}

// The ranges become part of the displayed name as well as the description. Name "bus", range 7 to
// 0 and element "e#3#bitc2 01" give "a#15#bus(7 downto 0)1 ricd7 0 e#3#bitc2 01".
HRESULT CreateArrayTypeInfo(const char* name, const TArrayRange* ranges, unsigned count, const char* elementTypeInfo,
                            char* buffer, unsigned* size) {
    if (!name || !ranges || !elementTypeInfo || !size) return E_INVALIDARG;
    std::string display = name;
    display += '(';
    std::string rangeText;
    for (unsigned i = 0; i < count; ++i) {
        const TArrayRange& r = ranges[i];
        // Equal bounds count as downto, which still describes one element.
        bool up = r.left < r.right;
        if (i) {
            display += ',';
            rangeText += ' ';
        }
        display += std::to_string(r.left) + (up ? " to " : " downto ") + std::to_string(r.right);
        rangeText += "ric";
        rangeText += up ? 't' : 'd';
        rangeText += std::to_string(r.left) + " " + std::to_string(r.right);
        // Tested in the loop too, so a large count stops early instead of building a huge string.
        if (display.size() > kMaxArrayDisplayName) return E_INVALIDARG;
    }
    display += ')';
    if (display.size() > kMaxArrayDisplayName) return E_INVALIDARG;
    std::string text = "a#" + std::to_string(display.size()) + "#" + display + std::to_string(count) + " " + rangeText +
                       " " + elementTypeInfo;
    return Deliver(text, buffer, size);
}

// Fields are written as name, blank, type. A record "p" with one bit field "x" gives "r#1#p1 x
// e#3#bitc2 01". A missing name or type is written as nothing.
HRESULT CreateRecordTypeInfo(const char* name, const TRecordField* fields, unsigned count, char* buffer,
                             unsigned* size) {
    if (!name || !fields || !size) return E_INVALIDARG;
    std::string body;
    for (unsigned i = 0; i < count; ++i) {
        if (i) body += ' ';
        const char* fn = fields[i].GetFieldName();
        const char* ft = fields[i].GetTypeInfo();
        body += fn ? fn : "";
        body += ' ';
        body += ft ? ft : "";
    }
    std::string text = "r#" + std::to_string(std::strlen(name)) + "#" + name + std::to_string(count) + " " + body;
    return Deliver(text, buffer, size);
}

HRESULT CreateEnumTypeInfo(const char* name, const TEnumValue* values, unsigned count, char* buffer, unsigned* size) {
    if (!name || !values || !size) return E_INVALIDARG;
    // When each value is one character the values are run together after "c", as in "e#3#bitc2
    // 01". One longer or empty value switches the whole type to the "s" form with a blank after
    // each value, as in "e#2#sts2 idle run ".
    bool allChars = true;
    for (unsigned i = 0; i < count; ++i)
        if (values[i].GetLen() != 1) allChars = false;
    std::string body;
    for (unsigned i = 0; i < count; ++i) {
        if (i && !allChars) body += ' ';
        body += values[i].Get() ? values[i].Get() : "";
    }
    std::string text = "e#" + std::to_string(std::strlen(name)) + "#" + name + (allChars ? "c" : "s") +
                       std::to_string(count) + " " + body + (allChars ? "" : " ");
    return Deliver(text, buffer, size);
}

}  // namespace tracecore
