// The generator object: loads the waveform, builds the per-signal variables,
// reads the template and expands it into the output.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "benchmaker/benchmaker.h"
#include "errors.h"
#include "platform/classes.h"
#include "platform/files.h"
#include "platform/text.h"
#include "signals.h"
#include "template.h"
#include "tracecore/typeinfo.h"
#include "ukit40/decconv.h"
#include "ukit40/errorinfo.h"
#include "ukit40/timeunits.h"
#include "wiretools/stimulus.h"

namespace bm {

const GUID LIBID_BENCHMAKERLib = {0x00491AF2, 0x4073, 0x11D1, {0xB5, 0xC7, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const GUID CLSID_WaveToVhdl = {0x00491AC3, 0x4073, 0x11D1, {0xB5, 0xC7, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const GUID IID_IWaveToVhdl = {0x00491AFF, 0x4073, 0x11D1, {0xB5, 0xC7, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
// Our own: the options a program sets beside the interface above.
const GUID IID_IWaveToVhdlOptions = {0x7C1E52A0, 0x3B8D, 0x4E61, {0x9A, 0x52, 0x1F, 0x0B, 0x86, 0xD4, 0x27, 0x3C}};

namespace {

using wtools::ISignal;

// Written in place of a variable that has no value at this point, such as a signal's name outside
// a signal or clock loop.
constexpr const char* kNul = "#NUL#";
constexpr const char* kProductVersion = "1.16";
constexpr size_t kMaxClockValue = 256;
// Buffers add one character for the terminating zero.
constexpr size_t kMaxName = 259;

// Unconstrained array types: a signal of one needs its index range.
bool IsUnconstrainedArrayName(const std::string& name) {
    static const char* const kNames[] = {"std_logic_vector", "std_ulogic_vector", "bit_vector", "string",
                                         "signed",           "unsigned"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return plat::EqualNoCase(n, name); });
}

// The texts are indexed by the variable codes 1 to 9, so slot 0 stays unused. quote is the
// character that encloses a value of the signal's type, or 0 for none.
struct SignalVariables {
    std::string text[10];
    char quote = 0;
    // Keeps the signal alive while its record exists: options met inside a
    // signal loop may take it out of the container.
    plat::com::ComPtr<ISignal> hold;
};

// Date and time texts in the default (English) user formats.
std::string TimeText(const std::tm& t) {
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    return fmt::format("{}:{:02}:{:02} {}", hour, t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
}
std::string DateText(const std::tm& t) {
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    // tm_year counts from 1900 and tm_mon from 0, so 70 and 0 stand for January 1970.
    return fmt::format("{}, {} {}, {}", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12], t.tm_mday, t.tm_year + 1900);
}

// Acts both as the COM object and as the context its template is expanded with. ExportWaveform
// stores the filter and calls GenerateVhdl, which runs Generate and clears the signal state
// afterwards. During Generate the template calls back: ExpandBlock moves current_ and the time
// variables, GetVariable reads them, and SetOption changes the display or the signal set.
class KWaveToVhdl final : public IWaveToVhdl,
                          public plat::com::ISupportErrorInfo,
                          public IWaveToVhdlOptions,
                          public ITemplateContext {
public:
    // ---- IUnknown ----
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        // The bases lie at different addresses within the object, so the pointer must be cast to
        // the interface asked for. IUnknown goes through IWaveToVhdl so that it has one identity,
        // as COM requires.
        if (!out) return E_POINTER;
        if (iid == plat::com::IID_IUnknown || iid == IID_IWaveToVhdl)
            *out = static_cast<IWaveToVhdl*>(this);
        else if (iid == plat::com::IID_ISupportErrorInfo)
            *out = static_cast<plat::com::ISupportErrorInfo*>(this);
        else if (iid == IID_IWaveToVhdlOptions)
            *out = static_cast<IWaveToVhdlOptions*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is kept in a local because the object may be gone when it is returned.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT InterfaceSupportsErrorInfo(const GUID& iid) override { return iid == IID_IWaveToVhdl ? S_OK : S_FALSE; }

    // ---- options ----
    void SetStrictTemplates(bool on) override { strict_ = on; }
    // A null scope becomes the empty one, with which StripScope renames nothing.
    void SetScope(const char* scope) override { scope_ = scope ? scope : ""; }
    const std::string& LastErrorText() override { return lastText_; }
    const std::string& LastErrorFile() override { return lastFile_; }
    int LastErrorLine() override { return lastLine_; }

    // ---- IWaveToVhdl ----
    HRESULT ExportWaveform(const char* waveform, const char* output, const char* templ, plat::HKEY settings,
                           int16_t filter, const char* signals) override {
        HRESULT hr = S_OK;
        try {
            if (filter == kFilterSelected) {
                if (!signals || !*signals) throw CError(E_INVALIDARG, kIdsMissingSelection);
                // One name a line; an empty line ends the list.
                std::string list = signals;
                size_t start = 0;
                // "a", "b", an empty line and "c" give just a and b. Without a final newline,
                // start ends one past the size and the loop stops; with one, it equals the size
                // and the empty-line test stops it.
                while (start <= list.size()) {
                    size_t end = list.find('\n', start);
                    if (end == std::string::npos) end = list.size();
                    if (end == start) break;
                    selected_.push_back(list.substr(start, end - start));
                    start = end + 1;
                }
            }
            // The filter travels to Generate in members, since GenerateVhdl has no parameter for
            // it.
            filterKind_ = filter;
            hr = GenerateVhdl(waveform, output, templ, settings);
        } catch (const CError& e) {
            hr = Report(e);
        } catch (...) {
            hr = E_FAIL;
        }
        // Cleared after failures too, so that a later direct call of GenerateVhdl runs without a
        // filter.
        selected_.clear();
        filterKind_ = 0;
        return hr;
    }

    HRESULT GenerateVhdl(const char* streamPath, const char* vhdlPath, const char* templatePath,
                         plat::HKEY settings) override {
        HRESULT hr = S_OK;
        lastText_.clear();
        lastFile_.clear();
        lastLine_ = 0;
        try {
            hr = Generate(streamPath ? streamPath : "", vhdlPath ? vhdlPath : "", templatePath ? templatePath : "",
                          settings);
        } catch (const CError& e) {
            hr = Report(e);
        } catch (...) {
            Report(CError(E_UNEXPECTED, kIdsInternal));
            hr = E_FAIL;
        }
        // Runs on success and on failure. The records hold references to signals, so they are
        // dropped before data_, and current_ must not point to a signal of a finished run.
        records_.clear();
        present_.clear();
        // A new KTestbenchSignals counts its versions from 0 again, so a remembered number could
        // match although the signals are different ones.
        presentVersion_ = ~uint64_t(0);
        current_ = nullptr;
        data_.reset();
        return hr;
    }

    // ---- ITemplateContext ----
    std::string GetVariable(int code) override {
        // Codes 1 to 9 belong to the current signal's record, those from kCurrentTime on to the
        // generation as a whole.
        if (code >= 1 && code <= 9) {
            auto it = current_ ? records_.find(current_) : records_.end();
            return it == records_.end() ? kNul : it->second.text[code];
        }
        if (code >= kCurrentTime && code <= kMaxTime) return vars_[code];
        return kNul;
    }

    HRESULT SetOption(int index) override {
        switch (index) {
        case kUseQuotedDisplay: quoted_ = true; break;
        // The filter options gather modes and take nothing away until apply_filter is met. Modes 1
        // to 5 are the port directions in the order of kDirections, 6 is signals and 7 is
        // variables.
        case kUseFilterSignals: data_->AddFilterMode(6); break;
        case kUseFilterVariables: data_->AddFilterMode(7); break;
        case kUseFilterPorts:
            for (int m = 1; m <= 5; ++m) data_->AddFilterMode(m);
            break;
        case kUseFilterInports: data_->AddFilterMode(1); break;
        case kUseFilterOutports: data_->AddFilterMode(2); break;
        case kUseFilterInoutports: data_->AddFilterMode(3); break;
        case kUseFilterBuffers: data_->AddFilterMode(4); break;
        case kUseFilterLinkages: data_->AddFilterMode(5); break;
        case kApplyFilter: data_->ApplyFilter(); break;
        case kSeparateClockProcess: data_->SeparateClocks(); break;
        case kApplyUnknownConversion: unknownConversion_ = true; break;
        case kRawTime: rawTime_ = true; break;
        default: return E_UNEXPECTED;
        }
        return S_OK;
    }

    HRESULT ExpandBlock(const KTemplateBlock* block, std::FILE* file) override {
        if (!block || !file || !data_) return E_UNEXPECTED;
        switch (block->GetBlockKind()) {
        case kTopLevel: return block->Write(this, file);
        case kForAllSignals: return EachSignal(block, file, false);
        case kProcessBody: {
            HRESULT hr = S_OK;
            // Each process body starts again from the beginning of the waveform, so a template may
            // hold several of them.
            data_->Rewind();
            while (data_->NextStep()) {
                // Both times are set before the content is written, because its lines read them
                // through GetVariable.
                vars_[kCurrentTime] = FormatTime(data_->CurrentTime());
                vars_[kWaitTime] = FormatTime(StepWait());
                if (FAILED(hr = block->Write(this, file))) return hr;
            }
            return hr;
        }
        case kForAllChanges: return EachSignal(block, file, true);
        // Looks at the changes of the step that the surrounding process body has reached. A step
        // whose events repeat the old values leaves the set empty and writes nothing.
        case kOnAnyEvent: return data_->Changed().empty() ? S_OK : block->Write(this, file);
        case kIfWaitTime: {
            // The same tag serves both kinds of process, so the wait comes from the clock's own
            // events while ClockEvents runs and from the waveform's steps otherwise.
            const int64_t wait = inClock_ ? clockWait_ : StepWait();
            return wait != 0 ? block->Write(this, file) : S_OK;
        }
        case kClockProcessBody: return ClockEvents(block, file);
        case kForAllClocks: {
            CurrentSaver saver(current_);
            HRESULT hr = S_OK;
            // By index: the content may set more clocks apart.
            for (size_t i = 0; i < data_->Clocks().size(); ++i) {
                ISignal* clock = data_->Clocks()[i].first.get();
                // Records are built for the signals present before the template runs, and without
                // one the clock's variables would have no values.
                if (!records_.count(clock)) continue;
                current_ = clock;
                if (FAILED(hr = block->Write(this, file))) return hr;
            }
            return hr;
        }
        case kIfAnyClockProcess: return data_->Clocks().empty() ? S_OK : block->Write(this, file);
        default: return E_UNEXPECTED;
        }
    }

private:
    // Puts the outer signal back on each way out of a loop, including an early return, so that
    // lines after a nested loop refer to the signal they did before.
    struct CurrentSaver {
        explicit CurrentSaver(ISignal*& c) : ref(c), saved(c) {}
        ~CurrentSaver() { ref = saved; }
        ISignal*& ref;
        ISignal* saved;
    };

    // Keeps the text, file and line for the LastError calls, publishes the text as COM error
    // information, and returns the code for the caller to pass on.
    HRESULT Report(const CError& e) {
        lastText_ = e.message;
        lastFile_ = e.file;
        lastLine_ = e.line;
        ukit::CErrorInfo info;
        info.SetDescription(e.message.c_str());
        info.SetGUID(IID_IWaveToVhdl);
        info.SetErrorInfo();
        return e.code;
    }

    // The content once per signal (or per signal changed at the step), in
    // container order, so that the output does not depend on where the
    // signals happen to lie in memory.
    HRESULT EachSignal(const KTemplateBlock* block, std::FILE* file, bool changedOnly) {
        CurrentSaver saver(current_);
        HRESULT hr = S_OK;
        // A copy, because an option inside the content may remove signals while the loop runs. The
        // records keep those signals alive, and StillThere skips them.
        const std::vector<ISignal*> signals = data_->Signals();
        for (ISignal* s : signals) {
            if ((changedOnly && !data_->Changed().count(s)) || !records_.count(s) || !StillThere(s)) continue;
            current_ = s;
            // The value is fetched again for each signal, as a step or a display option may have
            // changed it since the record was built, and a clock process may have overwritten it.
            RefreshValue(s);
            if (FAILED(hr = block->Write(this, file))) return hr;
        }
        return hr;
    }

    // Whether an option met inside a signal loop left the signal in the
    // container (asked again only after the container changed).
    bool StillThere(ISignal* s) {
        // The set is rebuilt when the version differs, which saves listing the container for each
        // signal of a loop.
        if (presentVersion_ != data_->Version()) {
            const std::vector<ISignal*> now = data_->Signals();
            present_ = std::set<ISignal*>(now.begin(), now.end());
            presentVersion_ = data_->Version();
        }
        return present_.count(s) != 0;
    }

    int64_t StepWait() const {
        // With steps at 0 and 10 the wait is 10. A declared end that lies before the last step
        // would give a negative wait, which becomes 0.
        const int64_t wait = data_->NextTime() - data_->CurrentTime();
        return wait > 0 ? wait : 0;
    }

    std::string FormatTime(int64_t value) const {
        // Raw time is the bare integer without a unit name.
        if (rawTime_) return fmt::format("{}", value);
        double v = static_cast<double>(value);
        int unit = 1;
        ukit::ScaleNumberNoFloat(&v, &unit);
        const char* name = ukit::UnitNameFromID(static_cast<uint32_t>(unit));
        return fmt::format("{} {}", static_cast<int64_t>(v), name ? name : "ps");
    }

    std::string FormatMaxTime() const {
        double v = static_cast<double>(data_->MaxTime());
        int unit = 1;
        ukit::ScaleNumber(&v, &unit);
        std::string text = fmt::format("{:f}", v);
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (text.empty()) text = "0";
        const char* name = ukit::UnitNameFromID(static_cast<uint32_t>(unit));
        return text + " " + (name ? name : "ps");
    }

    HRESULT Generate(const std::string& streamPath, const std::string& vhdlPath, const std::string& templatePath,
                     plat::HKEY settings) {
        // 1. Global variables.
        for (auto& v : vars_) v.clear();
        // This is what current_time shows before a process body sets it, while wait_time stays
        // empty until then.
        vars_[kCurrentTime] = "0";
        vars_[kNoBreak] = " ";
        std::time_t now = std::time(nullptr);
        // SOURCE_DATE_EPOCH replaces the clock so that repeated builds give identical output. With
        // 0 the texts are "12:00:00 AM" and "Thursday, January 1, 1970".
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) now = std::atoll(epoch);
        std::tm utc{};
        // UTC keeps the texts independent of the machine's time zone.
        gmtime_r(&now, &utc);
        vars_[kTime] = TimeText(utc);
        vars_[kDate] = DateText(utc);
        vars_[kVersion] = kProductVersion;
        // 2.-4. Signals.
        data_ = std::make_unique<KTestbenchSignals>(settings);
        data_->LoadSignals(streamPath);
        // Renaming comes before the records are built and before the selection, so both work with
        // the shortened names.
        data_->StripScope(scope_);
        // Set before the template is read, so a raw_time option in that template does not alter
        // it.
        vars_[kMaxTime] = FormatMaxTime();
        // 5. The output: a temporary beside it, put in place at the end.
        plat::AtomicFile out{std::filesystem::path(vhdlPath)};
        if (vhdlPath.empty() || !out.Open()) throw CHError(kErrCreateOutput, kIdsCreateOutput, vhdlPath);
        // 6.
        if (data_->Signals().empty()) throw CHError(kErrNoInputs, kIdsNoInputs, streamPath);
        // 7.
        for (ISignal* s : data_->Signals()) BuildSignalVariables(s);
        // 8.
        std::unique_ptr<KTemplate> templ = KTemplate::Read(templatePath, strict_);
        // 9.
        switch (filterKind_) {
        // The caller's filter runs after the records are built and before the template's own
        // options. Its modes stay in the list, so a template that adds outputs to an input filter
        // keeps the inputs, but the outputs are already gone.
        case kFilterSelected: data_->KeepSelected(selected_); break;
        case kFilterPorts:
            for (int m = 1; m <= 5; ++m) data_->AddFilterMode(m);
            data_->ApplyFilter();
            break;
        case kFilterInputs:
            data_->AddFilterMode(1);
            data_->ApplyFilter();
            break;
        case kFilterInputsInouts:
            data_->AddFilterMode(1);
            data_->AddFilterMode(3);
            data_->ApplyFilter();
            break;
        default: break;
        }
        // 10.-11.
        const HRESULT hr = templ->Generate(this, out.Stream());
        // The expansion reports failures as plain codes. They become exceptions here so that
        // GenerateVhdl can publish a text for them.
        if (FAILED(hr)) {
            if (hr == kErrWrite) throw CError(kErrWrite, kIdsWrite, vhdlPath);
            if (hr == kErrMissingHandler) throw CError(kErrMissingHandler, kIdsMissingHandler, vhdlPath);
            throw CError(E_UNEXPECTED, kIdsInternal);
        }
        // 12.
        if (data_->Signals().empty() && data_->Clocks().empty()) {
            out.Abandon();
            throw CHError(kErrNoMatch, kIdsNoMatch);
        }
        if (!out.Commit()) throw CError(kErrWrite, kIdsWrite, vhdlPath);
        return S_OK;
    }

    void BuildSignalVariables(ISignal* s) {
        SignalVariables& r = records_[s];
        r.hold = plat::com::ComPtr<ISignal>(s);
        char name[kMaxName + 1] = {};
        if (FAILED(s->GetFullName(name, sizeof name))) name[0] = 0;
        r.text[kSignalName] = name;
        // A name starting with a backslash is a VHDL extended identifier, so the prefix goes
        // inside it: "\a b\" becomes "\CLOCK_a b\", while "clk" becomes "CLOCK_clk".
        r.text[kClockProcessLabel] =
            name[0] == '\\' ? std::string("\\CLOCK_") + (name + 1) : std::string("CLOCK_") + name;
        static const char* const kDirections[] = {"in", "out", "inout", "buffer", "linkage", "sig"};
        const int mode = s->GetMode();
        // Modes outside 1 to 6, such as 7 for variables, have no direction text.
        r.text[kDirection] = mode >= 1 && mode <= 6 ? kDirections[mode - 1] : "";
        const char* info = s->GetTypeInfo();
        // Without valid type information the type stays empty and the quote stays 0, so the value
        // is shown as it comes.
        if (info && tracecore::KTypeInfo::CheckTypeInfo(info)) {
            tracecore::KTypeInfo type(info);
            std::string id = type.GetTypeIdentifier();
            if (id.empty()) {
                char buffer[kMaxName + 1] = {};
                if (SUCCEEDED(s->GetTypeIdentifier(buffer, sizeof buffer))) id = buffer;
            }
            // A signal of an unconstrained array type is declared with its range.
            int left = 0, right = 0;
            tracecore::KTypeInfo::EDirection dir{};
            // An array named std_logic_vector with bounds 7 and 0 becomes "std_logic_vector(7
            // downto 0)". Other type names are left without a range.
            if (type.GetKind() == tracecore::KTypeInfo::Array && type.GetNbOfDimensions() == 1 &&
                IsUnconstrainedArrayName(id) && type.GetArrayDimensionRanges(0, &left, &right, &dir))
                id += fmt::format("({} {} {})", left, dir == tracecore::KTypeInfo::Downto ? "downto" : "to", right);
            r.text[kVhdlType] = id;
            // Simple arrays take double quotes, scalars of the four character-like types single
            // ones. Other scalars, such as integers, and types that are not simple take none.
            if (!type.IsSimple())
                r.quote = 0;
            else if (!type.IsScalar())
                r.quote = '"';
            else {
                const std::string tn = type.GetTypeIdentifier();
                r.quote = (plat::EqualNoCase(tn, "std_logic") || plat::EqualNoCase(tn, "std_ulogic") ||
                           plat::EqualNoCase(tn, "bit") || plat::EqualNoCase(tn, "character"))
                              ? '\''
                              : 0;
            }
        }
        RefreshValue(s);
        AppendStimState(s, r.text[kStimState]);
        std::string formula;
        // The result is not needed here: the text is stored even for a formula that does not pass
        // as a clock, and the period comes out as 0 when it does not repeat.
        data_->FindClockFormula(s, formula);
        r.text[kClockFormula] = formula;
        r.text[kClockPeriod] = FormatTime(ClockPeriod(formula));
    }

    void RefreshValue(ISignal* s) {
        auto it = records_.find(s);
        if (it == records_.end()) return;
        SignalVariables& r = it->second;
        s->SetValueFormatFlag(quoted_);
        const char* text = s->GetFirstValueText();
        std::string value = text ? text : "";
        // Quoted display: the value as a VHDL literal of the signal's type.
        if (quoted_ && r.quote && !value.empty() && value.front() != r.quote) value = r.quote + value + r.quote;
        r.text[kSignalValue] = value;
        r.text[kValueBitsCount] = std::to_string(value.size());
        const int kind = s->GetLogicClass();
        if (unknownConversion_ && (kind == 1 || kind == 7)) {
            // With the option on, "UU01" becomes "XX01" for an input and "--01" for other modes.
            // The change is made in the record and not in the signal.
            const char to = s->GetMode() == 1 ? 'X' : '-';
            std::replace(r.text[kSignalValue].begin(), r.text[kSignalValue].end(), 'U', to);
        }
    }

    void AppendStimState(ISignal* s, std::string& text) {
        // A signal with members adds the states of its innermost members in order, not one of its
        // own, so three of them may give "1 0 1".
        if (wtools::ISignalContainer* members = s->GetChildren()) {
            for (int i = 0; i < members->GetCount(); ++i) {
                ISignal* m = nullptr;
                if (SUCCEEDED(members->GetAt(static_cast<uint32_t>(i), &m)) && m) AppendStimState(m, text);
            }
            return;
        }
        const char* state = "0";
        // An input counts as stimulated whatever its stimulator says. For other modes a missing,
        // unreadable or inactive stimulator gives "0".
        if (s->GetMode() == 1) {
            state = "1";
        } else if (const char* info = s->GetProperty("Stimulator")) {
            wtools::CStiParser parser;
            bool active = false;
            if (parser.Init(info)) {
                parser.GetActive(&active);
                state = active ? "1" : "0";
            }
        }
        if (!text.empty()) text += ' ';
        text += state;
    }

    // Writes the content once per event of a single clock period, since the process it builds
    // repeats by itself.
    HRESULT ClockEvents(const KTemplateBlock* block, std::FILE* file) {
        const std::string formula = GetVariable(kClockFormula);
        wtools::CStimulus stimulus(1, 1);
        if (formula.empty() || !stimulus.Create(formula.c_str(), 0)) return E_UNEXPECTED;
        const int64_t period = ClockPeriod(formula);
        if (period <= 0) return E_UNEXPECTED;
        // Asking from -1 makes an event at time 0 the first one.
        const int64_t t0 = stimulus.GetNextEventTime(-1);
        if (t0 < 0) return E_UNEXPECTED;
        inClock_ = true;
        HRESULT hr = S_OK;
        // With a period of 10 and events at 0, 5 and 10, the content is written for 0 and 5; 10
        // already belongs to the next period. A negative time means that no event follows.
        for (int64_t t = t0; t >= 0 && t - t0 < period; t = stimulus.GetNextEventTime(t)) {
            SetClockEvent(stimulus, t);
            // Leaves the loop instead of returning, so that inClock_ is reset below and later
            // waits come from the waveform again.
            if (FAILED(hr = block->Write(this, file))) break;
        }
        inClock_ = false;
        return hr;
    }

    // Sets the times and the current signal's value for one clock event. The value stays in the
    // record until RefreshValue or the next event replaces it.
    void SetClockEvent(const wtools::CStimulus& stimulus, int64_t t) {
        auto it = current_ ? records_.find(current_) : records_.end();
        char quote = it != records_.end() ? it->second.quote : 0;
        vars_[kCurrentTime] = FormatTime(t);
        const int64_t next = stimulus.GetNextEventTime(t);
        // Without a following event the wait is 0, and if_wait_time then leaves out its content.
        clockWait_ = next >= 0 ? next - t : 0;
        vars_[kWaitTime] = FormatTime(clockWait_);
        std::string value;
        if (!stimulus.GetValue(t, value)) value.clear();
        int64_t number = 0;
        ukit::c_decConverter converter;
        // A value with "#" that converts to a number is written in hexadecimal, so 255 becomes
        // X"ff". It brings its own quotes, so the signal's quote is dropped.
        if (value.find('#') != std::string::npos && converter.Convert(value.c_str(), &number)) {
            value = fmt::format("X\"{:x}\"", static_cast<uint64_t>(number));
            quote = 0;
        }
        // Single quotes enclose just one character in VHDL, so a longer value is written without
        // them.
        if (value.size() > 1 && quote == '\'') quote = 0;
        if (it == records_.end()) return;
        std::string text = quote ? quote + value + quote : value;
        // The limit applies to the finished text, quotes included.
        if (text.size() > kMaxClockValue) text.resize(kMaxClockValue);
        it->second.text[kSignalValue] = text;
        it->second.text[kValueBitsCount] = std::to_string(text.size());
    }

    // Starts at 0; the QueryInterface call in CreateWaveToVhdl takes the first reference.
    std::atomic<uint32_t> refs_{0};
    std::string vars_[kVariableCount];
    // Each record holds a reference to its key, so the pointers stay valid for signals that have
    // left the container.
    std::map<ISignal*, SignalVariables> records_;
    // Does not own the signal and is null outside the signal and clock loops.
    ISignal* current_ = nullptr;
    bool quoted_ = false;
    bool inClock_ = false;
    bool unknownConversion_ = false;
    bool rawTime_ = false;
    int16_t filterKind_ = 0;
    std::vector<std::string> selected_;
    // Valid while inClock_ is set; ExpandBlock reads it for if_wait_time.
    int64_t clockWait_ = 0;
    std::unique_ptr<KTestbenchSignals> data_;
    std::set<ISignal*> present_;
    uint64_t presentVersion_ = ~uint64_t(0);
    bool strict_ = false;
    std::string scope_;
    std::string lastText_;
    std::string lastFile_;
    int lastLine_ = 0;
};

}  // namespace

HRESULT CreateWaveToVhdl(IWaveToVhdl** out) {
    if (!out) return E_POINTER;
    auto* object = new (std::nothrow) KWaveToVhdl;
    if (!object) return E_OUTOFMEMORY;
    // Raises the count from 0 to 1, and that reference belongs to the caller.
    return object->QueryInterface(IID_IWaveToVhdl, reinterpret_cast<void**>(out));
}

HRESULT RegisterWaveToVhdl() {
    auto factory =
        plat::com::ComPtr<plat::com::IClassFactory>::Adopt(plat::com::MakeClassFactory([]() -> plat::com::IUnknown* {
            IWaveToVhdl* p = nullptr;
            // The reference taken at creation goes to the factory with the pointer, and a failed
            // creation is passed on as null.
            return SUCCEEDED(CreateWaveToVhdl(&p)) ? p : nullptr;
        }));
    return plat::com::CoRegisterClassObject(CLSID_WaveToVhdl, factory.get());
}

HRESULT UnregisterWaveToVhdl() { return plat::com::CoRevokeClassObject(CLSID_WaveToVhdl); }

}  // namespace bm
