// Stimulators: the values a signal is driven with over simulated time.
//
// A CStimulus is built from a formula text and a start time and answers the
// value in effect at a time (GetValue) and the next time a value takes effect
// (GetNextEventTime).  One formula selects one of four kinds:
//   "/custom <file>,<signal>"  replay one signal of an event-stream file
//   "\counter\..."             one wire of a counter, or a whole counter value
//   "/ostr <text>"             the schematic product's stimulus text
//   anything else              a list of "value [time [unit]]" items, with an
//                              optional "-r <period>" repeat
// Every user of the system constructs stimulators with picoseconds (unit 1)
// for both units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wtools {

class CCustomStimulus;
class CCustomIterator;
namespace detail {
class StimulusForm;
}

// A time as a formula wrote it: a whole number of `unit`, used in `target`.
struct TTimeUnit {
    int64_t value = 0;
    uint32_t unit = 1;
    uint32_t target = 1;

    TTimeUnit() = default;
    TTimeUnit(int64_t v, uint32_t u, uint32_t t) : value(v), unit(u), target(t) {}
    // The time in effect: value converted from unit to target, truncated
    // toward zero; unchanged when both units agree.
    int64_t GetTime() const;
};

// One item of a formula stimulator: a value text and its time.
class CSimpleStimulus {
public:
    CSimpleStimulus() = default;
    virtual ~CSimpleStimulus() = default;

    // 0 when the value text is empty or the time in effect is negative.
    int Create(const char* value, const TTimeUnit& time, int absolute);
    void GetValue(std::string& out) const { out = value_; }
    const std::string& Value() const { return value_; }
    int64_t GetTime() const { return time_.GetTime(); }
    const TTimeUnit& GetTimeUnit() const { return time_; }
    int Absolute() const { return absolute_; }
    void IncludeTime(bool include) { timeWritten_ = include; }
    bool TimeIncluded() const { return timeWritten_; }
    // The value; when a time was written, a blank, "@" for an absolute item,
    // the stored number and its unit name when it differs from the target.
    void GenerateFormula(std::string& out) const;

protected:
    friend class CStimulus;
    std::string value_;
    TTimeUnit time_{0, 1, 1};
    int absolute_ = 0;
    bool timeWritten_ = true;
};

class CStimulus {
public:
    CStimulus(unsigned inputUnit, unsigned baseUnit);
    virtual ~CStimulus();
    CStimulus(const CStimulus&) = delete;
    CStimulus& operator=(const CStimulus&) = delete;

    // 1 when the formula was read; 0 otherwise (what was read up to the
    // failure stays in the stimulator until Destroy or the next Create).
    int Create(const char* text, int64_t start);
    void Destroy();

    // 1 with the value in effect at t written to `value`; 0 (value
    // untouched) when no value is in effect.
    int GetValue(int64_t t, std::string& value) const;
    // The first time after t at which a value takes effect; -1 for none.
    int64_t GetNextEventTime(int64_t t) const;

    // The normalised formula; empty for custom and counter stimulators.
    void GenerateFormula(std::string& out) const;
    void NoRepeat() { repeat_.value = 0; }
    int64_t GetRepeatRate() const { return repeat_.GetTime(); }
    // The repeat period as the formula gave it (a number 0: no repetition).
    const TTimeUnit& GetRepeat() const { return repeat_; }
    const TTimeUnit& GetStart() const { return start_; }
    const TTimeUnit& GetOffset() const { return offset_; }
    bool IsCustom() const;
    CCustomStimulus* GetCustom();
    // For a custom stimulator the type-information text of its signal.
    const char* GetSignalTypeInfo() const;

    size_t GetItemCount() const { return items_.size(); }
    const CSimpleStimulus* GetItem(size_t i) const { return i < items_.size() ? items_[i].get() : nullptr; }

private:
    int64_t GetStartTime() const;
    bool AnalyseToken(std::string& item);
    static bool IsParameter(const std::string& token);
    bool SetParameter(std::string_view& item);
    bool SetValue(const std::string& token, std::string_view& item);
    int GetNearestNext(int64_t t, int absolute) const;
    int GetNearestPrev(int64_t t, int absolute) const;
    int64_t NextEvent(int64_t t, bool wrap) const;
    int CreateCounter(const std::string& lower, int64_t start);
    int CreateCustom(const std::string& text, int64_t start);

    void IndexItems();

    std::vector<std::unique_ptr<CSimpleStimulus>> items_;
    // (time in effect, item index) of the relative [0] and absolute [1]
    // items, sorted, for the nearest-item searches.
    std::vector<std::pair<int64_t, int>> byTime_[2];
    TTimeUnit start_;
    TTimeUnit repeat_;
    TTimeUnit offset_;
    // The custom or counter form that answers for this stimulator; null for
    // a value list.
    std::unique_ptr<detail::StimulusForm> form_;
    uint32_t baseUnit_;
    uint32_t inputUnit_;
};

// Walks the items of a stimulator in formula order (for a custom stimulator
// its recorded events; for a counter nothing).
class CStimIterator {
public:
    explicit CStimIterator(CStimulus* stimulus);
    ~CStimIterator();
    CStimIterator(const CStimIterator& other);
    CStimIterator& operator=(const CStimIterator& other);
    void Reset();
    const CSimpleStimulus* Next();

private:
    CStimulus* stimulus_;
    std::unique_ptr<CCustomIterator> custom_;
    size_t index_ = 0;
};

// Description of a counter, read from and written to its formula
// "\counter\TYPE\%d\DIR\%d\RADIX\%d\START\%s\INC\%s\PERIOD\%s\REV\%d".
class CCounterStimulusInfo {
public:
    enum Type { typeNone = 0, typeBinary = 1, typeGray = 2, typeJohnson = 3, typeOneHot = 4, typeOneCold = 5 };
    enum Dir { dirNone = 0, dirUp = 1, dirDown = 2 };

    CCounterStimulusInfo();
    ~CCounterStimulusInfo();
    CCounterStimulusInfo(const CCounterStimulusInfo& other);
    CCounterStimulusInfo& operator=(const CCounterStimulusInfo& other);

    bool FromFormula(const char* text);
    bool GenerateFormula(char* buffer, unsigned size) const;

    Type GetType() const;
    void SetType(Type t);
    Dir GetDir() const;
    void SetDir(Dir d);
    int GetDisplayRadix() const;
    void SetDisplayRadix(int r);
    bool GetStartingValue(char* buffer, unsigned size) const;
    bool GetIncrementBy(char* buffer, unsigned size) const;
    bool GetCountPeriod(char* buffer, unsigned size) const;
    void SetStartingValue(const char* text);
    void SetIncrementBy(const char* text);
    void SetCountPeriod(const char* text);
    bool GetReverseBitOrder() const;
    void SetReverseBitOrder(bool rev);

    struct Data;
    const Data& data() const { return *data_; }

private:
    std::unique_ptr<Data> data_;
};

// Splitting one formula of a composite signal into one formula per scalar
// element.  `charElements` is 1 when each element's value is one character of
// the value text, 0 when values are aggregates listing the element values.
class CFormulaParser {
public:
    int Run(const char* formula, std::vector<std::string>& out, int n, int charElements);
};

class CSimpleFormulaParser {
public:
    int Run(const char* formula, std::vector<std::string>& out, int n, int charElements);

private:
    int splitToken(std::string& item, std::vector<std::string>& out);
    int count_ = 0;
    int charElements_ = 0;
};

class CCounterFormulaParser {
public:
    int Run(const char* formula, std::vector<std::string>& out, int n, int charElements);
};

// The schematic product's stimulus text.
bool CheckOstrMaxRepeatCount(const char* text, int maximum);
char GateLevel2StdLogic(char letter);
int GateLevel2StdLogicIndex(char letter);
// Converts a schematic stimulus text (without the "/ostr" keyword) into a
// stimulator formula; false when it cannot be parsed or yields no element.
[[nodiscard]] bool SchematicTextToFormula(const char* text, std::string& formula);

// Clock parameters of the clock dialog.
class CClock {
public:
    CClock() = default;
    virtual ~CClock() = default;
    CClock(const CClock&) = default;
    CClock& operator=(const CClock&) = default;

    double GetRateValue() const { return rateValue_; }
    void SetRateValue(double v) { rateValue_ = v; }
    unsigned char GetRateUnit() const { return rateUnit_; }
    void SetRateUnit(unsigned char u) { rateUnit_ = u; }
    bool GetRateType() const { return rateType_; }
    void SetRateType(bool period) { rateType_ = period; }
    int64_t GetRateOffset() const { return rateOffset_; }
    void SetRateOffset(int64_t o) { rateOffset_ = o; }
    unsigned char GetRateCycle() const { return rateCycle_; }
    void SetRateCycle(unsigned char c) { rateCycle_ = c; }
    bool IsStartLow() const { return startLow_; }
    void SetStartLow(bool low) { startLow_ = low; }

    void StreamOut(std::string& out) const;
    bool StreamIn(const char* text);
    // "%c %lld, %c %lld -r %lld" in the given time unit.  False (and an
    // empty formula) for a clock whose period is not a positive finite time.
    bool GenerateFormula(std::string& out, unsigned char unit, int64_t* offset) const;

private:
    double rateValue_ = 10.0;
    unsigned char rateUnit_ = 1;
    bool rateType_ = false;
    int64_t rateOffset_ = 0;
    unsigned char rateCycle_ = 50;
    bool startLow_ = false;
};

// The stimulator information string "DLG:TYPE:STRENGTH:data:info:active:states".
class CStiParser {
public:
    CStiParser() = default;
    ~CStiParser() = default;
    CStiParser(const CStiParser& other);
    CStiParser& operator=(const CStiParser& other);

    bool Init(const char* info);
    bool Init(const char* dialogId, int typeIndex, int strength, const char* dialogData, const char* infoString,
              bool active, const char* states);
    bool MergeStimInfo(std::string& out) const;

    const char* GetDialogID() const;
    const char* GetDialogData() const;
    const char* GetInfoString() const;
    const char* GetStimStates() const;
    const char* GetStimType(int* index) const;
    const char* GetStrength(int* value) const;
    const char* GetActive(bool* flag) const;

    static const char* StrengthName(int value);
    static int StrengthValue(const char* name);
    static const char* DialogName(const char* key);
    static void InitResources();

    friend bool operator==(const CStiParser& a, const CStiParser& b);

private:
    bool valid_ = false;
    std::string fields_[7];
};

// Switching times of a stimulator, alternately rising and falling.
class CStimState {
public:
    CStimState() = default;
    bool Create(const char* text);
    void Add(int64_t time, bool level);
    unsigned Store(char* buffer, unsigned size) const;
    int64_t FirstState();
    int64_t NextState();
    size_t Count() const { return states_.size(); }
    bool LevelAt(size_t index) const { return states_[index].second; }
    int64_t TimeAt(size_t index) const { return states_[index].first; }

private:
    std::vector<std::pair<int64_t, bool>> states_;  // ascending times
    size_t cursor_ = 0;
};

[[nodiscard]] bool ParseHotKeyData(const char* data, uint32_t* key, std::string& text);
void MergeHotKeyData(uint32_t key, const char* text, std::string& out);

}  // namespace wtools
