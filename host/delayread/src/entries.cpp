// delayread's C entry points over one reader state per process.  Message
// codes number the file's messages (1 the first): SDF_Get_Error_String gives
// each its own text.
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "delayread/delayread.h"
#include "reader.h"

namespace {

// At most this many messages are kept; the last says that more were left out.
constexpr size_t kMessageLimit = 1000;

// Everything the entry points hand out as a pointer lives in here. last points into
// result.generics, so that vector must not change while last is set; replacing the whole State
// clears both together.
struct State {
    delayread::Result result;
    std::vector<SDF_Message> messages;
    size_t next = 0;
    const delayread::Generic* last = nullptr;
    std::string name;  // the text handed out last
};

State& S() {
    static State s;
    return s;
}

// Numbers the messages and builds the table SDF_Result returns. It trims the caller's vector in
// place, so codes still index that vector afterwards: of 1500 messages the first 1000 stay and the
// notice gets code 1001.
void Keep(std::vector<delayread::Message>& m) {
    if (m.size() > kMessageLimit) {
        m.resize(kMessageLimit);
        m.push_back({0, 0, 1, "more messages left out"});
    }
    State& s = S();
    s.messages.clear();
    for (size_t i = 0; i < m.size(); ++i)
        s.messages.push_back({uint16_t(i + 1), m[i].column, m[i].line, m[i].kind, 0});
    // The entry with code 0 ends the table, as real codes start at 1.
    s.messages.push_back({0, 0, 0, 0, 0});
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int SDF_InitWithKestroProgressMeter(const char* file, int, char* divider,
                                                                           int* generics,
                                                                           SDF_ProgressCallback progress) {
    State& s = S();
    // A new read drops the old result, so names and message pointers from an earlier file are
    // invalid from here on.
    s = State{};
    // Set before the file is opened, so a failed open reports 0 generics; divider is left
    // untouched in that case.
    if (generics) *generics = 0;
    std::string text;
    {
        std::ifstream in(file ? file : "", std::ios::binary);
        if (!file || !in) {
            s.result.error = true;
            s.result.messages.push_back({0, 0, 0, std::string("cannot open the SDF file ") + (file ? file : "")});
            Keep(s.result.messages);
            return 0;
        }
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    std::function<bool(int)> meter;
    if (progress) meter = [progress](int percent) { return progress(percent) != 0; };
    s.result = delayread::Parse(text, meter);
    // Added before Keep, which gives out the codes.
    if (s.result.stopped) s.result.messages.push_back({0, 0, 0, "reading stopped before the end of the file"});
    Keep(s.result.messages);
    if (divider) *divider = s.result.divider;
    if (generics) *generics = int(s.result.generics.size());
    // 1 means only that reading was not stopped; result.error is reported separately by
    // SDF_Is_Error. A stopped read returns 0 yet keeps the generics it has.
    return s.result.stopped ? 0 : 1;
}

// Moves the cursor even when out is null. At the end it returns 0 and leaves last on the final
// generic.
__attribute__((visibility("default"))) int16_t SDF_Get_Next_Generic(SDF_GenericDescriptor* out) {
    State& s = S();
    if (s.next >= s.result.generics.size()) return 0;
    s.last = &s.result.generics[s.next++];
    if (out) *out = s.last->descriptor;
    return 1;
}

__attribute__((visibility("default"))) int SDF_Goto_First() {
    // With last cleared as well, the SDF_Get_Last_ functions return null until the next fetch.
    S().next = 0;
    S().last = nullptr;
    return 1;
}

__attribute__((visibility("default"))) const char* SDF_Get_VName(const SDF_GenericDescriptor* g) {
    State& s = S();
    if (!g) return nullptr;
    // Matched by the generic field, so the caller's copy of a descriptor will do.
    for (const delayread::Generic& k : s.result.generics)
        if (k.descriptor.generic == g->generic) return k.vname.c_str();
    return nullptr;
}

__attribute__((visibility("default"))) const char* SDF_Get_Last_VName() {
    State& s = S();
    return s.last ? s.last->vname.c_str() : nullptr;
}

__attribute__((visibility("default"))) const char* SDF_Get_VName_Bus(const SDF_GenericDescriptor* g, int left1,
                                                                     int right1, int left2, int right2, int genLeft,
                                                                     int genRight) {
    State& s = S();
    if (!g) return nullptr;
    for (const delayread::Generic& k : s.result.generics)
        if (k.descriptor.generic == g->generic) {
            // Both bus functions write this one string, so a caller must copy the name before
            // asking for another.
            s.name = delayread::BusName(k, left1, right1, left2, right2, genLeft, genRight);
            return s.name.c_str();
        }
    return nullptr;
}

__attribute__((visibility("default"))) const char* SDF_Get_Last_VName_Bus(int left1, int right1, int left2,
                                                                          int right2, int genLeft, int genRight) {
    State& s = S();
    if (!s.last) return nullptr;
    s.name = delayread::BusName(*s.last, left1, right1, left2, right2, genLeft, genRight);
    return s.name.c_str();
}

__attribute__((visibility("default"))) int SDF_Is_Error() { return S().result.error ? 1 : 0; }

__attribute__((visibility("default"))) const SDF_Message* SDF_Result() {
    State& s = S();
    // After a read the table holds at least the end entry, so a size of 1 means no messages.
    return s.messages.size() > 1 ? s.messages.data() : nullptr;
}

__attribute__((visibility("default"))) void SDF_Get_Error_String(char* buffer, int code, int size) {
    if (!buffer || size <= 0) return;
    const State& s = S();
    std::string text = code >= 1 && size_t(code) <= s.result.messages.size() ? s.result.messages[size_t(code - 1)].text
                                                                           : "unknown message";
    // Cuts the text to leave room for the NUL: with size 8, "unknown message" arrives as
    // "unknown".
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Ends the life of every pointer handed out; SDF_Result then returns null until another read.
__attribute__((visibility("default"))) void SDF_Exit() { S() = State{}; }
}
