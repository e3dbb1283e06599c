// Counter stimulators: binary, Gray code, Johnson, one-hot and one-cold
// counters that step once per period.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <ukit40/timeunits.h>

#include <platform/text.h>

#include <fmt/printf.h>

#include "counter_internal.h"
#include "helpers.h"

namespace wtools {

using namespace detail;

namespace {

// A shift by 64 is undefined in C++, so widths of 64 and up take the all-ones branch. LowMask(3)
// is 7 and LowMask(0) is 0.
uint64_t LowMask(unsigned n) { return n >= 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1); }

// The mutex covers the map and next. Each state is held through a unique_ptr, so its address stays
// the same while other counters are added.
struct Registry {
    std::mutex lock;
    std::map<int, std::unique_ptr<CCounterRuntime>> counters;
    int next = 0;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives until the library is unloaded
    return *registry;
}

// Takes ownership of the state. The handle is taken and the entry added under one lock, so two
// threads cannot get the same number.
int Enter(std::unique_ptr<CCounterRuntime> state) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    int handle = r.next++;
    r.counters.emplace(handle, std::move(state));
    return handle;
}

// The size must include the terminating zero: "10" needs 3 bytes. Text that does not fit leaves an
// empty string in the buffer. Empty text is copied but still returns false, so false can also mean
// that the field is not set.
bool CopyText(const std::string& text, char* buffer, unsigned size) {
    if (!buffer || size == 0) return false;
    if (text.size() + 1 > size) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return !text.empty();
}

}  // namespace

// ---- CCounterStimulusInfo ----

CCounterStimulusInfo::CCounterStimulusInfo() : data_(std::make_unique<Data>()) {}
CCounterStimulusInfo::~CCounterStimulusInfo() = default;
// Copies the Data itself, so the two objects share no state and a change to one does not show in
// the other.
CCounterStimulusInfo::CCounterStimulusInfo(const CCounterStimulusInfo& other)
    : data_(std::make_unique<Data>(*other.data_)) {}
CCounterStimulusInfo& CCounterStimulusInfo::operator=(const CCounterStimulusInfo& other) {
    if (this != &other) *data_ = *other.data_;
    return *this;
}

// The keys are matched by position: after "counter" come key and value pairs in a fixed order,
// keys at odd indexes and values at even ones. Key case does not matter, and tokens after the REV
// value are ignored. Fields are stored as they are read, so a formula that fails halfway has
// already replaced the earlier ones.
bool CCounterStimulusInfo::FromFormula(const char* text) {
    if (!text) return false;
    std::vector<std::string> t = SplitSkipEmpty(text, "\\");
    // The index check comes first, so a formula that ends early fails here instead of reading past
    // the vector.
    auto key = [&](size_t i, const char* k) { return i < t.size() && plat::EqualNoCase(t[i], k); };
    if (!key(0, "counter")) return false;
    if (!key(1, "TYPE") || t.size() < 3) return false;
    data_->type = std::atoi(t[2].c_str());
    if (!key(3, "DIR") || t.size() < 5) return false;
    data_->dir = std::atoi(t[4].c_str());
    if (!key(5, "RADIX") || t.size() < 7) return false;
    data_->radix = std::atoi(t[6].c_str());
    if (!key(7, "START") || t.size() < 9) return false;
    data_->start = t[8];
    if (!key(9, "INC") || t.size() < 11) return false;
    data_->increment = t[10];
    if (!key(11, "PERIOD") || t.size() < 13) return false;
    data_->period = t[12];
    if (!key(13, "REV") || t.size() < 15) return false;
    data_->reverse = std::atoi(t[14].c_str()) != 0;
    return true;
}

// Writes the pairs in the order FromFormula expects, so the two must be changed together. A type,
// direction or radix of 0 and an empty text count as not set and give no formula.
bool CCounterStimulusInfo::GenerateFormula(char* buffer, unsigned size) const {
    const Data& d = *data_;
    if (d.type == 0 || d.dir == 0 || d.radix == 0 || d.start.empty() || d.increment.empty() || d.period.empty())
        return false;
    std::string f =
        fmt::sprintf("\\counter\\TYPE\\%d\\DIR\\%d\\RADIX\\%d\\START\\%s\\INC\\%s\\PERIOD\\%s\\REV\\%d", d.type, d.dir,
                     d.radix, d.start.c_str(), d.increment.c_str(), d.period.c_str(), d.reverse ? 1 : 0);
    // Unlike CopyText, this leaves the buffer untouched when the formula does not fit.
    if (!buffer || f.size() + 1 > size) return false;
    std::memcpy(buffer, f.c_str(), f.size() + 1);
    return true;
}

CCounterStimulusInfo::Type CCounterStimulusInfo::GetType() const { return static_cast<Type>(data_->type); }
void CCounterStimulusInfo::SetType(Type t) { data_->type = t; }
CCounterStimulusInfo::Dir CCounterStimulusInfo::GetDir() const { return static_cast<Dir>(data_->dir); }
void CCounterStimulusInfo::SetDir(Dir d) { data_->dir = d; }
int CCounterStimulusInfo::GetDisplayRadix() const { return data_->radix; }
void CCounterStimulusInfo::SetDisplayRadix(int r) { data_->radix = r; }
bool CCounterStimulusInfo::GetStartingValue(char* b, unsigned s) const { return CopyText(data_->start, b, s); }
bool CCounterStimulusInfo::GetIncrementBy(char* b, unsigned s) const { return CopyText(data_->increment, b, s); }
bool CCounterStimulusInfo::GetCountPeriod(char* b, unsigned s) const { return CopyText(data_->period, b, s); }
// Null is stored as empty text, which GenerateFormula then refuses as not set.
void CCounterStimulusInfo::SetStartingValue(const char* t) { data_->start = t ? t : ""; }
void CCounterStimulusInfo::SetIncrementBy(const char* t) { data_->increment = t ? t : ""; }
void CCounterStimulusInfo::SetCountPeriod(const char* t) { data_->period = t ? t : ""; }
bool CCounterStimulusInfo::GetReverseBitOrder() const { return data_->reverse; }
void CCounterStimulusInfo::SetReverseBitOrder(bool rev) { data_->reverse = rev; }

// ---- counter state ----

bool CCounterRuntime::Init(const std::string& formula, unsigned w, int charElems, bool whole) {
    // A false return can leave the object partly filled, so the register functions drop the state
    // when Init fails.
    if (!info.FromFormula(formula.c_str())) return false;
    const auto& d = info.data();
    double number = 0;
    int unit = -1;
    if (!ukit::TextToTime(d.period.c_str(), &number, &unit)) return false;
    // When TextToTime leaves the unit negative, the number is taken to be in unit 1 already, the
    // unit the period is kept in.
    if (unit < 0) unit = 1;
    double ps = std::trunc(ukit::ChangeTime(number, static_cast<unsigned>(unit), 1));
    // Written as a negated test so that NaN is refused too. A period below one whole unit has been
    // truncated to 0 and also fails. The upper limit lies just under the largest int64_t, which
    // keeps the cast below in range.
    if (!(ps > 0) || ps > 9.2e18) return false;
    period = static_cast<int64_t>(ps);
    int64_t start = 0;
    if (!ConvertDigits(d.start, d.radix, &start)) return false;
    if (!ConvertDigits(d.increment, d.radix, &increment)) return false;
    current = static_cast<uint64_t>(start);
    width = w;
    charElements = charElems;
    wholeValue = whole;
    wires.clear();
    // The wires start as null pointers, which is how GetValue and GetNextEventTime know that no
    // window has been built yet.
    wires.resize(width);
    // The starting value of a Gray counter is itself Gray code, but Step adds in binary, so it is
    // decoded here. Each bit is XORed with the already decoded bit above it, which is why the loop
    // runs downwards. Gray 110 becomes 100, that is 4, and Output turns 4 back into 110.
    if (d.type == CCounterStimulusInfo::typeGray && width > 0) {
        unsigned top = width > 64 ? 64 : width;
        for (int i = static_cast<int>(top) - 2; i >= 0; --i) {
            uint64_t above = (current >> (i + 1)) & 1;
            uint64_t mine = (current >> i) & 1;
            current = (current & ~(uint64_t{1} << i)) | ((above ^ mine) << i);
        }
    }
    return true;
}

uint64_t CCounterRuntime::Step(uint64_t& cur) const {
    const auto& d = info.data();
    const bool up = d.dir == CCounterStimulusInfo::dirUp;
    // Holding n between 1 and 64 keeps every shift below within range.
    const unsigned n = width == 0 ? 1 : (width > 64 ? 64 : width);
    const uint64_t mask = LowMask(n);
    const uint64_t top = uint64_t{1} << (n - 1);
    switch (d.type) {
    case CCounterStimulusInfo::typeBinary:
    case CCounterStimulusInfo::typeGray:
        // Unsigned arithmetic wraps on overflow. The sum is not cut to the counter width here;
        // Output does that for wires.
        return up ? cur + static_cast<uint64_t>(increment) : cur - static_cast<uint64_t>(increment);
    case CCounterStimulusInfo::typeJohnson:
        // The inverse of the top bit enters at the bottom. At width 3 the low bits run 000, 001,
        // 011, 111, 110, 100 and back to 000. Bits shifted beyond the width stay in cur until
        // Output masks them.
        if (up) return (cur << 1) | ((cur & top) ? 0 : 1);
        return static_cast<uint64_t>(static_cast<int64_t>(cur) >> 1) | ((cur & 1) ? 0 : top);
    case CCounterStimulusInfo::typeOneHot: {
        // Writes through the reference, so Advance, which calls Step before Output(current), shows
        // the replaced value in the window as well.
        if (cur == 0) cur = 1;
        unsigned b = 0;
        for (unsigned i = 0; i < n; ++i)
            if (cur & (uint64_t{1} << i)) {
                b = i;
                break;
            }
        // The modulo and the test for 0 wrap the bit around: at width 4, up from bit 3 goes to bit
        // 0 and down from bit 0 goes to bit 3. Only the lowest set bit counts, so a start with
        // several bits has a single one after the first step.
        unsigned nb = up ? (b + 1) % n : (b == 0 ? n - 1 : b - 1);
        return uint64_t{1} << nb;
    }
    case CCounterStimulusInfo::typeOneCold: {
        // With no bit set there is no single cold bit to move, so counting begins with bit 0 cold:
        // 1110 at width 4, then 1101 when counting up.
        if (cur == 0) cur = mask & ~uint64_t{1};
        unsigned b = 0;
        for (unsigned i = 0; i < n; ++i)
            if (!(cur & (uint64_t{1} << i))) {
                b = i;
                break;
            }
        unsigned nb = up ? (b + 1) % n : (b == 0 ? n - 1 : b - 1);
        return mask & ~(uint64_t{1} << nb);
    }
    // An unknown type holds its value.
    default: return cur;
    }
}

uint64_t CCounterRuntime::Output(uint64_t v) const {
    const auto& d = info.data();
    const unsigned n = width > 64 ? 64 : width;
    if (d.type == CCounterStimulusInfo::typeGray) {
        // Masking must come before the XOR, or a bit above the width would be shifted into the top
        // bit. Binary 101 becomes 101 ^ 010 = 111.
        v &= LowMask(n);
        v ^= v >> 1;
    }
    if (d.reverse) {
        // A whole value is mirrored within its low 32 bits and keeps the bits above them; wires
        // are mirrored over the counter width, so 0011 at width 4 becomes 1100.
        unsigned w = wholeValue ? 32 : n;
        uint64_t low = v & LowMask(w);
        uint64_t rev = 0;
        for (unsigned i = 0; i < w; ++i)
            if (low & (uint64_t{1} << i)) rev |= uint64_t{1} << (w - 1 - i);
        v = (v & ~LowMask(w)) | rev;
    }
    if (!wholeValue) v &= LowMask(n);
    return v;
}

// Builds the stimuli for the next period. The old windowEnd becomes the start of the new window,
// and the formula holds the value at both ends: with period 10, value 5 and increment 1 the first
// window from 0 is "10#5 @0,10#6 @10".
bool CCounterRuntime::Advance() {
    int64_t nextEnd = 0;
    if (__builtin_add_overflow(windowEnd, period, &nextEnd)) return false;  // past the end of time
    for (auto& w : wires) w.reset();
    uint64_t next = Step(current);
    std::string formula = fmt::sprintf("10#%lld @%lld,10#%lld @%lld", static_cast<long long>(Output(current)),
                                       static_cast<long long>(windowEnd), static_cast<long long>(Output(next)),
                                       static_cast<long long>(nextEnd));
    current = next;
    lastWindowFormula = formula;
    std::vector<std::unique_ptr<CStimulus>> made(wires.size());
    bool ok = true;
    if (wholeValue) {
        if (!made.empty()) {
            made[0] = std::make_unique<CStimulus>(1, 1);
            ok = made[0]->Create(formula.c_str(), windowEnd) != 0;
        }
    } else {
        std::vector<std::string> parts;
        CFormulaParser parser;
        // The parser splits the bus formula into one formula per wire; fewer parts than wires is a
        // failure.
        ok = parser.Run(formula.c_str(), parts, static_cast<int>(width), charElements) != 0 &&
             parts.size() >= made.size();
        for (size_t i = 0; ok && i < made.size(); ++i) {
            made[i] = std::make_unique<CStimulus>(1, 1);
            ok = made[i]->Create(parts[i].c_str(), windowEnd) != 0;
        }
    }
    if (!ok) return false;
    wires = std::move(made);
    windowEnd = nextEnd;
    return true;
}

int CCounterRuntime::GetValue(int wire, int64_t t, std::string& value) {
    // A windowEnd of -1 means that no wire has given the counter a start time yet.
    if (wire < 0 || static_cast<unsigned>(wire) >= width || windowEnd == -1 || wires.empty()) return 0;
    auto& stim = wires[static_cast<size_t>(wire)];
    // The window's formula also holds the value at windowEnd, so that time is still answered from
    // it. Past it, a single period is added per call, so callers are expected to move forward
    // without skipping a window.
    if (stim && t <= windowEnd) return stim->GetValue(t, value);
    if (!Advance()) return 0;
    return wires[static_cast<size_t>(wire)]->GetValue(t, value);
}

int64_t CCounterRuntime::GetNextEventTime(int wire, int64_t t) {
    if (wire < 0 || static_cast<unsigned>(wire) >= width || windowEnd == -1 || wires.empty()) return -1;
    auto& stim = wires[static_cast<size_t>(wire)];
    // Strictly less here, unlike in GetValue: at windowEnd itself the following event lies in the
    // next window.
    if (stim && t < windowEnd) return stim->GetNextEventTime(t);
    if (!Advance()) return -1;
    return wires[static_cast<size_t>(wire)]->GetNextEventTime(t);
}

int RegisterCounter(const std::string& formula, unsigned width, int charElements) {
    auto state = std::make_unique<CCounterRuntime>();
    if (!state->Init(formula, width, charElements, false)) return -1;
    return Enter(std::move(state));
}

int RegisterCounterValue(const std::string& formula) {
    auto state = std::make_unique<CCounterRuntime>();
    // Width 1 gives a single wire slot, which carries the whole number instead of one bit.
    if (!state->Init(formula, 1, 0, true)) return -1;
    if (state->info.GetType() != CCounterStimulusInfo::typeBinary) return -1;
    return Enter(std::move(state));
}

CCounterRuntime* FindCounter(int handle) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.counters.find(handle);
    // The registry keeps ownership. The pointer outlives the lock because entries are not erased.
    return it == r.counters.end() ? nullptr : it->second.get();
}

// ---- wires ----

int CCounterWire::Create(const std::string& text, int64_t start) {
    std::vector<std::string> t = SplitSkipEmpty(text, "\\");
    // Two forms are accepted: "\counter\wire\2\handle\7" joins wire 2 of the registered counter 7,
    // while other text is taken as a full counter formula and registers a new whole-value counter.
    if (t.size() >= 5 && plat::EqualNoCase(t[0], "counter") && plat::EqualNoCase(t[1], "wire") &&
        plat::EqualNoCase(t[3], "handle")) {
        wire_ = std::atoi(t[2].c_str());
        handle_ = std::atoi(t[4].c_str());
    } else {
        int handle = RegisterCounterValue(text);
        if (handle < 0) return 0;
        wire_ = 0;
        handle_ = handle;
    }
    CCounterRuntime* state = FindCounter(handle_);
    if (!state) return 0;
    // Wires of one counter share this state, so the start can only be moved later, never back. A
    // start of 0 or more also lifts windowEnd off -1, which enables the queries.
    if (start > state->windowEnd) state->windowEnd = start;
    return 1;
}

int CCounterWire::GetValue(int64_t t, std::string& value) {
    CCounterRuntime* state = FindCounter(handle_);
    return state ? state->GetValue(wire_, t, value) : 0;
}

int64_t CCounterWire::GetNextEventTime(int64_t t) {
    CCounterRuntime* state = FindCounter(handle_);
    return state ? state->GetNextEventTime(wire_, t) : -1;
}

}  // namespace wtools
