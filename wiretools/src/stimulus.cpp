// Formula stimulators and the hand-over to the custom, counter and schematic
// forms.
#include "wiretools/stimulus.h"
#include "wiretools/custom.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <ukit40/scan.h>
#include <ukit40/timeunits.h>

#include <platform/text.h>
#include <platform/timeunits.h>

#include <fmt/format.h>

#include "counter_internal.h"
#include "helpers.h"

namespace wtools {

using namespace detail;

namespace {

const char kValueOpeners[] = "(\"'";
const char kValueClosers[] = ")\"'";
const char kWhiteSet[] = " \n\t";
const char kItemDelims[] = ", \n\t";

// The largest time (in the base unit) a stimulator accepts: 2^61, about 26
// days in picoseconds.
constexpr int64_t kTimeLimit = int64_t{1} << 61;

// Cuts one token off the front of `text`: leading delimiter characters are
// dropped; a token that starts with an opener runs to its matching closer
// (parentheses nest, quotes do not), otherwise to the next delimiter.
std::string ReadFormulaToken(std::string_view& text, const char* delims) {
    size_t i = text.find_first_not_of(delims);
    if (i == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(i);
    const char* op = std::char_traits<char>::find(kValueOpeners, 3, text[0]);
    size_t len;
    if (op) {
        // Without a closer (also behind an unclosed nested opener) the token
        // runs to the end of the text.
        const size_t end = ukit::FindMatch(text, kValueClosers[op - kValueOpeners]);
        len = end < text.size() ? end + 1 : text.size();
    } else {
        size_t j = text.find_first_of(delims);
        len = j == std::string_view::npos ? text.size() : j;
    }
    std::string token(text.substr(0, len));
    text.remove_prefix(len);
    return token;
}

std::string PeekFormulaToken(std::string_view text, const char* delims) { return ReadFormulaToken(text, delims); }

// The run of tokens up to the next comma outside brackets and quotes,
// rebuilt with single blanks.
std::string ReadFormulaItem(std::string_view& text) {
    std::string item;
    while (!text.empty() && text[0] != ',') {
        item += ReadFormulaToken(text, kItemDelims);
        item += ' ';
    }
    size_t i = text.find_first_not_of(',');
    text.remove_prefix(i == std::string_view::npos ? text.size() : i);
    return item;
}

bool IsUnitToken(const std::string& token) { return plat::TimeUnitFromName(token) >= 0; }

// Reads "number[unit]" (the unit possibly the next token) from the item.
// A time is kept as a count of the unit it was written in ("40ns" stays 40
// ns, so that a generated formula says it the same way); a fraction of that
// unit, or a unit below the base unit, is kept in the base unit ("2.5ns" is
// 2500 ps, "2000fs" 2 ps).  A time the base unit
// cannot hold ("1.5ps", "5fs"), a unit the formula does not know or a
// negative time is refused, never rounded.
bool ReadTime(std::string timeText, std::string_view& item, uint32_t inputUnit, uint32_t baseUnit, TTimeUnit& out) {
    if (IsUnitToken(PeekFormulaToken(item, kWhiteSet))) timeText += ReadFormulaToken(item, kWhiteSet);
    plat::TimeSyntax syntax;
    syntax.defaultUnit = static_cast<int>(inputUnit);
    syntax.resolution = static_cast<int>(baseUnit);
    int64_t inBase = 0;
    int unit = 0;
    if (plat::ParseTime(timeText, inBase, syntax, &unit) != plat::TimeError::None) return false;
    syntax.resolution = unit;
    int64_t inUnit = 0;
    if (unit >= static_cast<int>(baseUnit) && plat::ParseTime(timeText, inUnit, syntax) == plat::TimeError::None)
        out = TTimeUnit(inUnit, static_cast<uint32_t>(unit), baseUnit);
    else
        out = TTimeUnit(inBase, baseUnit, baseUnit);
    return true;
}

// The custom form: the recorded values of one signal of an event stream.
class CustomForm final : public detail::StimulusForm {
public:
    explicit CustomForm(std::unique_ptr<CCustomStimulus> custom) : custom_(std::move(custom)) {}
    int GetValue(int64_t t, std::string& value) override { return custom_->GetValue(t, value); }
    int64_t GetNextEventTime(int64_t t) override { return custom_->GetNextEventTime(t); }
    CCustomStimulus* Custom() override { return custom_.get(); }

private:
    std::unique_ptr<CCustomStimulus> custom_;
};

}  // namespace

int64_t TTimeUnit::GetTime() const {
    if (unit == target) return value;
    double t = std::trunc(ukit::ChangeTime(static_cast<double>(value), unit, target));
    if (!std::isfinite(t)) return t < 0 ? INT64_MIN : INT64_MAX;
    if (t >= 9.2233720368547758e18) return INT64_MAX;
    if (t <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(t);
}

int CSimpleStimulus::Create(const char* value, const TTimeUnit& time, int absolute) {
    if (!value || !*value) return 0;
    if (time.GetTime() < 0) return 0;
    value_ = value;
    time_ = time;
    absolute_ = absolute;
    return 1;
}

void CSimpleStimulus::GenerateFormula(std::string& out) const {
    out = value_;
    if (timeWritten_) {
        out += ' ';
        if (absolute_) out += '@';
        out += fmt::format("{}", static_cast<uint64_t>(time_.value));
        if (time_.unit != time_.target) {
            const char* name = ukit::UnitNameFromID(time_.unit);
            if (name) out += name;
        }
    }
}

CStimulus::CStimulus(unsigned inputUnit, unsigned baseUnit)
    : start_(0, baseUnit, baseUnit),
      repeat_(0, baseUnit, baseUnit),
      offset_(0, baseUnit, baseUnit),
      baseUnit_(baseUnit),
      inputUnit_(inputUnit) {}

CStimulus::~CStimulus() { Destroy(); }

void CStimulus::Destroy() {
    items_.clear();
    byTime_[0].clear();
    byTime_[1].clear();
    form_.reset();
    start_ = TTimeUnit(0, inputUnit_, baseUnit_);
    repeat_ = TTimeUnit(0, inputUnit_, baseUnit_);
    offset_ = TTimeUnit(0, baseUnit_, baseUnit_);
}

int CStimulus::Create(const char* textIn, int64_t start) {
    Destroy();
    if (!textIn || !*textIn) return 0;
    std::string text = textIn;
    const std::string lower = plat::ToLowerAscii(text);
    if (lower.find("/custom") != std::string::npos) return CreateCustom(text, start);
    if (lower.find("\\counter") != std::string::npos) return CreateCounter(lower, start);
    size_t ostr = lower.find("/ostr");
    if (ostr != std::string::npos) {
        std::string formula;
        if (!SchematicTextToFormula(text.c_str() + ostr + 5, formula)) return 0;
        text = formula;
    }
    bool ok = true;
    std::string_view rest = text;
    while (!rest.empty() && ok) {
        std::string item = ReadFormulaItem(rest);
        ok = AnalyseToken(item);
    }
    start_ = TTimeUnit(start, inputUnit_, baseUnit_);
    // A refused item (a time ps cannot hold, say) refuses the whole formula:
    // nothing of it is left to answer.
    if (!ok) {
        Destroy();
        return 0;
    }
    if (items_.empty()) return 0;

    // Shift the relative items so that the first of them lies at 0.
    int64_t offset = 0;
    for (auto& item : items_) {
        if (!item->absolute_) {
            offset = item->GetTime();
            break;
        }
    }
    if (offset > 0) {
        for (auto& item : items_)
            if (!item->absolute_) item->time_ = TTimeUnit(item->GetTime() - offset, baseUnit_, baseUnit_);
    } else {
        offset = 0;
    }
    offset_ = TTimeUnit(offset, baseUnit_, baseUnit_);
    IndexItems();
    // Times are kept well inside the 64-bit range, so that the cycle
    // arithmetic of GetValue and GetNextEventTime cannot overflow; a
    // negative period has no meaning.  A stimulator refused for its range is
    // emptied, so that asking it anyway cannot overflow either.
    const int64_t startTime = start_.GetTime();
    const int64_t period = repeat_.GetTime();
    bool inRange = startTime <= kTimeLimit && startTime >= -kTimeLimit && period >= 0 && period <= kTimeLimit &&
                   offset_.GetTime() <= kTimeLimit;  // the first relative item, before the shift
    for (const auto& item : items_)
        if (item->GetTime() > kTimeLimit) inRange = false;
    if (!inRange) {
        Destroy();
        return 0;
    }
    return ok ? 1 : 0;
}

bool CStimulus::AnalyseToken(std::string& itemText) {
    std::string_view item = itemText;
    while (!item.empty()) {
        std::string token = ReadFormulaToken(item, kWhiteSet);
        if (token.empty()) continue;
        if (IsParameter(token)) {
            if (!SetParameter(item)) return false;
        } else if (!SetValue(token, item)) {
            return false;
        }
    }
    return true;
}

bool CStimulus::IsParameter(const std::string& token) {
    return plat::EqualNoCase(token, "-r") || plat::EqualNoCase(token, "-repeat");
}

bool CStimulus::SetParameter(std::string_view& item) {
    std::string period = ReadFormulaToken(item, kWhiteSet);
    if (period.empty()) {
        repeat_ = TTimeUnit(0, inputUnit_, baseUnit_);
        return true;
    }
    return ReadTime(period, item, inputUnit_, baseUnit_, repeat_);
}

bool CStimulus::SetValue(const std::string& token, std::string_view& item) {
    // The token after a value is its time whatever it says ("0 1" is the
    // value 0 at the time 1, not two values): stored formulas read this way.
    std::string timeText = ReadFormulaToken(item, kWhiteSet);
    TTimeUnit time(0, inputUnit_, baseUnit_);
    int absolute = 0;
    bool written = false;
    if (!timeText.empty()) {
        if (timeText[0] == '@') {
            absolute = 1;
            timeText.erase(0, 1);
        }
        if (!ReadTime(timeText, item, inputUnit_, baseUnit_, time)) return false;
        written = true;
    }
    auto simple = std::make_unique<CSimpleStimulus>();
    if (!simple->Create(token.c_str(), time, absolute)) return false;
    simple->IncludeTime(written);
    items_.push_back(std::move(simple));
    return true;
}

int64_t CStimulus::GetStartTime() const { return start_.GetTime() + offset_.GetTime(); }

void CStimulus::IndexItems() {
    for (auto& v : byTime_) v.clear();
    for (size_t i = 0; i < items_.size(); ++i)
        byTime_[items_[i]->absolute_ ? 1 : 0].push_back({items_[i]->GetTime(), static_cast<int>(i)});
    for (auto& v : byTime_) std::sort(v.begin(), v.end());
}

// The item of the kind with the latest time not after t; among items of the
// same time the first in formula order.  -1 for none.
int CStimulus::GetNearestPrev(int64_t t, int absolute) const {
    const auto& v = byTime_[absolute ? 1 : 0];
    auto it = std::upper_bound(v.begin(), v.end(), t,
                               [](int64_t x, const std::pair<int64_t, int>& e) { return x < e.first; });
    if (it == v.begin()) return -1;
    const int64_t time = std::prev(it)->first;
    auto first =
        std::lower_bound(v.begin(), it, time, [](const std::pair<int64_t, int>& e, int64_t x) { return e.first < x; });
    return first->second;
}

// The item of the kind with the earliest time not before t; among items of
// the same time the first in formula order.  -1 for none.
int CStimulus::GetNearestNext(int64_t t, int absolute) const {
    const auto& v = byTime_[absolute ? 1 : 0];
    auto it = std::lower_bound(v.begin(), v.end(), t,
                               [](const std::pair<int64_t, int>& e, int64_t x) { return e.first < x; });
    return it == v.end() ? -1 : it->second;
}

int CStimulus::GetValue(int64_t t, std::string& value) const {
    if (form_) return form_->GetValue(t, value);
    if (items_.empty()) return 0;
    const int64_t origin = GetStartTime();
    if (t < origin) return 0;
    const int64_t period = GetRepeatRate();
    int abs = GetNearestPrev(t, 1);
    // The position in the cycle, computed wide: t - origin may exceed 63 bits
    // when the start is negative.
    __int128 wide = static_cast<__int128>(t) - origin;
    if (period != 0 && wide >= period) wide %= period;
    // Item times are at most kTimeLimit, so a clamped position finds the same item.
    const int64_t p = wide > kTimeLimit ? kTimeLimit : static_cast<int64_t>(wide);
    int rel = GetNearestPrev(p, 0);
    int chosen = -1;
    if (abs >= 0 && rel >= 0) {
        // Both an absolute and a relative item are candidates: they are
        // compared on the simulation time scale, where the relative item took
        // effect at t - (position - its time).  The later one is in effect; at
        // the same time the absolute item, written for that very time, wins.
        __int128 absTime = items_[static_cast<size_t>(abs)]->GetTime();
        __int128 relTime = static_cast<__int128>(t) - (wide - items_[static_cast<size_t>(rel)]->GetTime());
        chosen = absTime >= relTime ? abs : rel;
    } else {
        chosen = abs >= 0 ? abs : rel;
    }
    if (chosen < 0) return 0;
    value = items_[static_cast<size_t>(chosen)]->value_;
    return 1;
}

int64_t CStimulus::GetNextEventTime(int64_t t) const {
    if (form_) return form_->GetNextEventTime(t);
    if (items_.empty()) return -1;
    return NextEvent(t, true);
}

// With `wrap` false, absolute items and the wrap into the next period are
// left out: that is the inner question for the first relative event.
int64_t CStimulus::NextEvent(int64_t t, bool wrap) const {
    const int64_t origin = GetStartTime();
    const int64_t period = GetRepeatRate();
    int64_t q = t == INT64_MAX ? t : t + 1;
    if (q < origin) q = origin;
    bool haveA = false;
    int64_t a = 0;
    if (wrap) {
        int i = GetNearestNext(q, 1);
        if (i >= 0) {
            haveA = true;
            a = items_[static_cast<size_t>(i)]->GetTime();
        }
    }
    __int128 wide = static_cast<__int128>(q) - origin;
    __int128 cycles = 0;
    if (period != 0 && wide >= period) {
        cycles = wide / period;
        wide %= period;
    }
    const int64_t p = wide > kTimeLimit ? kTimeLimit + 1 : static_cast<int64_t>(wide);
    const int64_t k = cycles > INT64_MAX ? INT64_MAX : static_cast<int64_t>(cycles);
    bool haveR = false;
    int64_t r = 0;
    int j = GetNearestNext(p, 0);
    if (j >= 0) {
        haveR = true;
        r = items_[static_cast<size_t>(j)]->GetTime();
    } else if (period != 0 && wrap) {
        int64_t first = NextEvent(origin - 1, false);
        if (first != -1) {
            haveR = true;
            r = period + (first - origin);
        }
    }
    if (haveR) {
        // origin + k * period + r, or no relative event when that leaves the range
        int64_t cycle = 0;
        if (__builtin_mul_overflow(k, period, &cycle) || __builtin_add_overflow(origin, cycle, &cycle) ||
            __builtin_add_overflow(cycle, r, &r))
            haveR = false;
    }
    if (haveA && haveR) return a < r ? a : r;
    if (haveA) return a;
    if (haveR) return r;
    return -1;
}

void CStimulus::GenerateFormula(std::string& out) const {
    out.clear();
    if (form_) return;  // custom and counter stimulators have no formula of their own
    for (const auto& item : items_) {
        CSimpleStimulus copy;
        copy.value_ = item->value_;
        copy.absolute_ = item->absolute_;
        copy.timeWritten_ = item->timeWritten_;
        int64_t time = item->absolute_ ? item->GetTime() : item->GetTime() + offset_.GetTime();
        copy.time_ = TTimeUnit(time, baseUnit_, baseUnit_);
        std::string text;
        copy.GenerateFormula(text);
        if (!text.empty()) {
            out += text;
            out += ", ";
        }
    }
    ukit::TrimRight(out, " \t\n\r");
    if (!out.empty() && out.back() == ',') out.pop_back();
    if (repeat_.value != 0) {
        out += fmt::format(" -r {}", repeat_.value);
        if (repeat_.unit != repeat_.target) {
            const char* name = ukit::UnitNameFromID(repeat_.unit);
            if (name) out += name;
        }
    }
}

bool CStimulus::IsCustom() const { return form_ && form_->Custom(); }

CCustomStimulus* CStimulus::GetCustom() { return form_ ? form_->Custom() : nullptr; }

const char* CStimulus::GetSignalTypeInfo() const {
    const CCustomStimulus* custom = form_ ? form_->Custom() : nullptr;
    return custom ? custom->GetSignalTypeInfo() : nullptr;
}

int CStimulus::CreateCounter(const std::string& lower, int64_t start) {
    auto wire = std::make_unique<CCounterWire>();
    if (!wire->Create(lower, start)) return 0;
    form_ = std::move(wire);
    return 1;
}

// The path and the name are taken from the text in its own case: file names
// are case-sensitive here, and names are looked up without regard to case.
int CStimulus::CreateCustom(const std::string& text, int64_t start) {
    size_t at = plat::ToLowerAscii(text).find("/custom");
    std::string rest = text.substr(at + 7);
    size_t comma = rest.find(',');
    if (comma == std::string::npos) return 0;
    std::string path = rest.substr(0, comma);
    std::string name = rest.substr(comma + 1);
    ukit::Trim(path, " \t\n\r");
    ukit::Trim(name, " \t\n\r");
    if (path.empty() || name.empty()) return 0;
    auto custom = std::make_unique<CCustomStimulus>(start);
    if (!custom->Create(path.c_str(), name.c_str())) return 0;
    form_ = std::make_unique<CustomForm>(std::move(custom));
    return 1;
}

CStimIterator::CStimIterator(CStimulus* stimulus) : stimulus_(stimulus) {
    if (stimulus_ && stimulus_->IsCustom()) custom_ = std::make_unique<CCustomIterator>(stimulus_->GetCustom());
    Reset();
}

CStimIterator::~CStimIterator() = default;

CStimIterator::CStimIterator(const CStimIterator& other) : stimulus_(nullptr) { *this = other; }

CStimIterator& CStimIterator::operator=(const CStimIterator& other) {
    if (this == &other) return *this;
    stimulus_ = other.stimulus_;
    index_ = other.index_;
    custom_.reset();
    if (other.custom_) custom_ = std::make_unique<CCustomIterator>(*other.custom_);
    return *this;
}

void CStimIterator::Reset() {
    index_ = 0;
    if (custom_) custom_->Reset();
}

const CSimpleStimulus* CStimIterator::Next() {
    if (!stimulus_) return nullptr;
    if (custom_) return custom_->Next();
    const CSimpleStimulus* item = stimulus_->GetItem(index_);
    if (item) ++index_;
    return item;
}

}  // namespace wtools
