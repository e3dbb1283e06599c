/*
 * Converts a list file, a table of times and signal values, into an event stream, and offers that
 * conversion as a COM class. The table is read twice: the first pass settles one type for each
 * column, since a later cell can still change it, and the second writes the values that changed.
 * Between the passes, stream ids are given out and the header is declared. The converter class
 * wraps this function and turns its error text into COM error info, which ConvertWithConverter
 * reads back for its caller.
 */
#include "tracepad/shell/listform.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "platform/classes.h"
#include "platform/text.h"
#include "platform/timeunits.h"
#include "tracecore/typebuilders.h"
#include "tracecore/typeinfo.h"
#include "ukit40/errorinfo.h"
#include "ukit40_ui/listfile.h"

namespace tpad {

const plat::GUID CLSID_ListformConverter{0x7C8BDB90, 0x29EE, 0x11D1, {0xA5, 0xE2, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const plat::GUID CLSID_OstrelConverter{0x45ACD030, 0x284D, 0x11D1, {0xA5, 0xDD, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const plat::GUID IID_IWaveConverter{0xF6F612A0, 0x284C, 0x11D1, {0xA5, 0xDD, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};

namespace {

// A character's position is the value written to the stream for it, so the order matters as much
// as the set.
constexpr const char* kLogic = "UX01ZWLH-";

// Unknown is a column before its first cell; Bad means a cell that fits no kind or clashes with
// the earlier ones, and it ends the conversion.
enum class Kind { Unknown, Logic, Vector, Integer, Real, Boolean, Enumeration, Bad };

bool IsLogic(const std::string& s) { return !s.empty() && s.find_first_not_of(kLogic) == std::string::npos; }
// Takes an optional minus and one to ten digits. An empty cell or a lone "-" fails the i <
// s.size() test.
bool IsInteger(const std::string& s) {
    size_t i = s[0] == '-' ? 1 : 0;
    return i < s.size() && s.find_first_not_of("0123456789", i) == std::string::npos && s.size() - i <= 10;
}
// The whole text must parse and contain a point or an exponent, so "12" is left to IsInteger while
// "1e3" and "0.5" are real.
bool IsReal(const std::string& s) {
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return end && *end == 0 && s.find_first_of(".eE") != std::string::npos;
}
// A letter first, then letters, digits or underscores; this is the form a cell needs to become an
// enumeration literal.
bool IsIdentifier(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

struct Column {
    std::string name;
    Kind kind = Kind::Unknown;
    size_t width = 0;                   // a vector's length
    std::vector<std::string> literals;  // an enumeration's, in order of appearance
    std::string type;                   // its type-information text
    int id = 0;                         // stream id (a vector: its bus)
    std::vector<int> scalars;           // a vector's bits, left to right
    // Stays null for a vector, whose bits are written as logic codes without a text conversion.
    std::unique_ptr<tracecore::KTypeInfo> info;
    std::string last;                   // the value written last
    // False until the column's first value is out, so the first row is written in full whatever it
    // holds.
    bool written = false;
    bool numeric = true;                // every value so far is a whole number
};

// The kind a column keeps after seeing `cell`.
Kind Widen(Column& c, const std::string& cell) {
    // Adds the cell to the literals unless it is there already. The comparison is exact, so "Idle"
    // and "idle" become two literals.
    auto literal = [&](Kind k) {
        if (std::find(c.literals.begin(), c.literals.end(), cell) == c.literals.end()) c.literals.push_back(cell);
        return k;
    };
    const std::string upper = plat::ToUpperAscii(cell);
    switch (c.kind) {
    case Kind::Unknown:
        // Logic is tried before the other kinds because its characters overlap with numbers and
        // letters: "1" starts as Logic, "10" as a Vector of width 2, and even "-1" as a Vector. A
        // number can be recovered by a later cell, but a column starting with "X" does not become
        // an enumeration.
        if (IsLogic(cell)) {
            c.width = cell.size();
            return cell.size() == 1 ? Kind::Logic : Kind::Vector;
        }
        if (IsInteger(cell)) return Kind::Integer;
        if (IsReal(cell)) return Kind::Real;
        if (upper == "TRUE" || upper == "FALSE") return Kind::Boolean;
        if (IsIdentifier(cell)) return literal(Kind::Enumeration);
        return Kind::Bad;
    case Kind::Logic:
    case Kind::Vector:
        // A vector keeps one width for the whole column, so a cell of another length falls through
        // to the number tests.
        if (IsLogic(cell) && cell.size() == c.width) return c.kind;
        // Zeros and ones were numbers all along.
        if (c.numeric && IsInteger(cell)) return Kind::Integer;
        if (c.numeric && IsReal(cell)) return Kind::Real;
        return Kind::Bad;
    case Kind::Integer:
        if (IsInteger(cell)) return Kind::Integer;
        // Integer widens to Real but Real does not narrow again, so "3", "2.5", "4" ends as Real.
        return IsReal(cell) ? Kind::Real : Kind::Bad;
    case Kind::Real: return IsReal(cell) || IsInteger(cell) ? Kind::Real : Kind::Bad;
    case Kind::Boolean: return upper == "TRUE" || upper == "FALSE" ? Kind::Boolean : Kind::Bad;
    case Kind::Enumeration: return IsIdentifier(cell) ? literal(Kind::Enumeration) : Kind::Bad;
    default: return Kind::Bad;
    }
}

// Calls the builder twice: with a null buffer to learn the size, then with a buffer of that size.
// A failure in either call, or a size of zero, gives an empty string, which the conversion reports
// as no type.
template <class Builder>
std::string Build(const Builder& build) {
    unsigned size = 0;
    if (FAILED(build(nullptr, &size)) || size == 0) return {};
    std::vector<char> text(size, '\0');
    if (FAILED(build(text.data(), &size))) return {};
    return text.data();
}

// The column's type text; empty when none can be made.
std::string TypeText(const Column& c) {
    switch (c.kind) {
    case Kind::Logic: return tracecore::StdTypeInfoText(1);
    case Kind::Vector: {
        // The range runs downward, so 8 characters give 7 to 0 and the leftmost character is bit
        // 7. The bit names declared in the header follow the same numbering.
        tracecore::TArrayRange range{int32_t(c.width) - 1, 0};
        const std::string element = tracecore::StdTypeInfoText(1);
        return Build([&](char* b, unsigned* s) {
            return tracecore::CreateArrayTypeInfo("STD_LOGIC_VECTOR", &range, 1, element.c_str(), b, s);
        });
    }
    case Kind::Integer: return tracecore::StdTypeInfoText(3);
    case Kind::Real: return tracecore::StdTypeInfoText(4);
    case Kind::Boolean:
    case Kind::Enumeration: {
        std::vector<tracecore::TEnumValue> values;
        if (c.kind == Kind::Boolean) {
            // Both literals are declared even if the column shows just one of them; the second
            // pass upper-cases cells to match these spellings.
            values.emplace_back("FALSE");
            values.emplace_back("TRUE");
        } else {
            for (const std::string& l : c.literals) values.emplace_back(l.c_str());
        }
        const std::string name = c.kind == Kind::Boolean ? "BOOLEAN" : "LIST_ENUM";
        return Build([&](char* b, unsigned* s) {
            return tracecore::CreateEnumTypeInfo(name.c_str(), values.data(), unsigned(values.size()), b, s);
        });
    }
    default: return {};
    }
}

// Picoseconds in one unit of the time column.  Only ps to ms: the import
// refuses fs (below the stream's count) and sec and above by name.
int64_t UnitScale(const std::string& unit) {
    const int u = plat::TimeUnitFromName(unit, /*exactCase=*/true);
    // Zero stands for a refused unit, and ConvertListFile turns it into an error before reading
    // any row.
    return u >= plat::kPs && u <= plat::kMs ? plat::TimeUnitPs(u) : 0;
}

// The converter object of the host contract.
class ListformConverter final : public IWaveConverter, public plat::com::ISupportErrorInfo {
public:
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Both bases are COM interfaces, so IUnknown has to be reached through one fixed base;
        // using the same one each time keeps the object's identity pointer constant, as COM
        // requires.
        if (iid == plat::com::IID_IUnknown || iid == IID_IWaveConverter)
            *out = static_cast<IWaveConverter*>(this);
        else if (iid == plat::com::IID_ISupportErrorInfo)
            *out = static_cast<plat::com::ISupportErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT InterfaceSupportsErrorInfo(const plat::GUID& iid) override {
        return iid == IID_IWaveConverter ? S_OK : S_FALSE;
    }
    // A null source or target skips the conversion and leaves error empty, which selects the fixed
    // text below. The error info is set before E_FAIL returns, so the caller can fetch it
    // afterwards.
    HRESULT Convert(const char* source, const char* target, plat::com::IUnknown*) override {
        std::string error;
        if (source && target && ConvertListFile(source, target, error)) return S_OK;
        ukit::CErrorInfo info;
        info.SetDescription(error.empty() ? "no source or target file was given" : error.c_str());
        info.SetSource("ListformConverter");
        info.SetGUID(IID_IWaveConverter);
        info.SetErrorInfo();
        return E_FAIL;
    }

private:
    // Starts at zero, so whoever creates the object must take the first reference, as the class
    // factory lambda does.
    uint32_t refs_ = 0;
};

}  // namespace

// Returns false with error filled in on failure. Checks on the table and its types come before the
// target stream is created, so a list file refused there doesn't touch the target.
bool ConvertListFile(const std::string& source, const std::string& target, std::string& error) {
    ukit::ListFileTable table;
    if (!table.Open(source, &error)) return false;
    const int64_t scale = UnitScale(table.TimeUnit());
    if (scale == 0) {
        error = fmt::format("{}: the time column's unit '{}' is not ps, ns, us or ms", source, table.TimeUnit());
        return false;
    }
    std::vector<Column> columns(table.Signals().size());
    for (size_t i = 0; i < columns.size(); ++i) columns[i].name = table.Signals()[i];
    if (columns.empty()) {
        error = fmt::format("{}: the list file has no signal columns", source);
        return false;
    }
    // First pass: each column's type.
    size_t rows = 0;
    int64_t lastTime = 0;
    table.SeekTime(INT64_MIN, false);
    // A negative time ends the loop. lastTime takes t before the next row is fetched, so it holds
    // the last real row's time and not the end mark.
    for (int64_t t = table.NextEvent(); t >= 0; lastTime = t, t = table.NextEvent(), ++rows)
        for (size_t i = 0; i < columns.size(); ++i) {
            Column& c = columns[i];
            // Signal i sits in cell i + 2, and messages count columns from one: the first signal
            // is cell 2 and is reported as column 3.
            const std::string cell = table.GetCellText(int32_t(i) + 2);
            const Kind k = Widen(c, cell);
            // Updated after Widen, which must judge the cell by the values before it.
            c.numeric = c.numeric && IsInteger(cell);
            if (k == Kind::Bad) {
                error = fmt::format("{}: column {} ({}): the value \"{}\" at {} {} does not fit its other values",
                                    source, i + 3, c.name, cell, t, table.TimeUnit());
                return false;
            }
            c.kind = k;
        }
    // The loop also stops on a row that can't be read. This test comes before the row count, or an
    // error in the first row would be reported as a file without rows.
    if (!table.RowError().empty()) {
        error = table.RowError();
        return false;
    }
    if (rows == 0) {
        error = fmt::format("{}: the list file has no rows", source);
        return false;
    }
    // Scalars first, composites after them, as the simulator numbers them.
    int next = 0;
    // Ids run on across columns. With a logic column, a 4-bit vector and an integer, the logic
    // gets 0, the bits 1 to 4, the integer 5, and the loop after this one gives the bus 6.
    for (Column& c : columns) {
        c.type = TypeText(c);
        if (c.type.empty()) {
            error = fmt::format("{}: column {}: no type can be made for its values", source, c.name);
            return false;
        }
        if (c.kind == Kind::Vector) {
            for (size_t b = 0; b < c.width; ++b) c.scalars.push_back(next++);
        } else {
            c.id = next++;
            c.info = std::make_unique<tracecore::KTypeInfo>(c.type);
        }
    }
    for (Column& c : columns)
        if (c.kind == Kind::Vector) c.id = next++;

    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(target.c_str());
    if (!w) {
        error = fmt::format("{}: {}", target, eventpipe::LastStreamError());
        return false;
    }
    // The waveform ends at the last row, as a run's stream ends where the
    // run stopped.
    const int64_t end = lastTime * scale;
    // From here ok chains the calls: after the first failure the later writes are skipped, but
    // control still reaches the Release at the end.
    bool ok = w->BeginHeader();
    for (Column& c : columns) {
        if (c.kind != Kind::Vector) {
            ok = ok && w->DeclareSignal(c.id, c.name.c_str(), -1, 0, eventpipe::kModeSignal, end);
            continue;
        }
        // The bus is declared ahead of its bits, which name it as their parent. For width 4,
        // position 0 is called "(3)" and position 3 "(0)".
        ok = ok && w->DeclareBus(c.id, int(c.width), c.name.c_str(), -1, 0, eventpipe::kModeSignal, end);
        for (size_t b = 0; b < c.width; ++b)
            ok = ok && w->DeclareSignal(c.scalars[b], fmt::format("({})", c.width - 1 - b).c_str(), c.id, int(b),
                                        eventpipe::kModeSignal, end);
    }
    ok = ok && w->BeginEvents();
    const std::string logic = tracecore::StdTypeInfoText(1);
    for (Column& c : columns) {
        for (int s : c.scalars) ok = ok && w->RegisterSignalType(s, logic.c_str());
        ok = ok && w->RegisterSignalType(c.id, c.type.c_str());
    }
    // Second pass: the values that changed, at their row's time.
    auto code = [](char ch) {
        const char* at = std::strchr(kLogic, ch);
        return uint32_t(at ? at - kLogic : 1);
    };
    std::vector<uint8_t> bytes;
    table.SeekTime(INT64_MIN, false);
    for (int64_t t = table.NextEvent(); ok && t >= 0; t = table.NextEvent()) {
        // Row times are in the table's unit and the stream counts picoseconds: 25 in a ns table
        // becomes 25000.
        ok = w->SetTime(t * scale);
        for (size_t i = 0; ok && i < columns.size(); ++i) {
            Column& c = columns[i];
            const std::string cell = table.GetCellText(int32_t(i) + 2);
            // An unchanged cell writes no event; the stream's last value simply holds.
            if (c.written && cell == c.last) continue;
            if (c.kind == Kind::Logic) {
                const uint32_t v = code(cell[0]);
                ok = w->WriteValue(c.id, &v);
            } else if (c.kind == Kind::Vector) {
                for (size_t b = 0; ok && b < c.width; ++b) {
                    // Only the bits that differ are written, on their own ids: "0011" to "0010"
                    // writes one value, for the last bit. Indexing last[b] relies on the constant
                    // width the first pass enforced.
                    if (c.written && c.last[b] == cell[b]) continue;
                    const uint32_t v = code(cell[b]);
                    ok = w->WriteValue(c.scalars[b], &v);
                }
            } else {
                // The buffer has at least 8 bytes even for smaller types, and is zeroed so that
                // bytes the conversion leaves alone are defined.
                const int size = std::max(c.info->GetScalarSize(), 8);
                bytes.assign(size_t(size), 0);
                const std::string text = c.kind == Kind::Boolean ? plat::ToUpperAscii(cell) : cell;
                if (!c.info->GetBytes(text, bytes.data(), size, 0, 0)) {
                    error = fmt::format("{}: column {}: \"{}\" cannot be read as its type", source, c.name, cell);
                    // This return bypasses the common ending, so the writer must be released here.
                    w->Release();
                    return false;
                }
                ok = w->WriteValue(c.id, bytes.data());
            }
            c.last = cell;
            c.written = true;
        }
    }
    ok = ok && w->End();
    std::string why;
    // The reason has to be fetched before Release, after which w may no longer be used.
    if (eventpipe::WriteFailed(w, &why)) ok = false;
    // Release runs whether or not the writes succeeded, and its result counts too: a stream that
    // fails to close is a failed conversion.
    const bool closed = w->Release();
    if (!ok || !closed) {
        error = fmt::format("{}: the event stream could not be written{}{}", target, why.empty() ? "" : ": ", why);
        return false;
    }
    return true;
}

HRESULT RegisterListformConverter() {
    auto factory = plat::com::ComPtr<plat::com::IClassFactory>::Adopt(
        plat::com::MakeClassFactory([]() -> plat::com::IUnknown* {
            // The new object has no references yet; AddRef gives the caller its one. The cast
            // picks one of the two IUnknown bases, the same as in QueryInterface.
            auto* c = new ListformConverter;
            c->AddRef();
            return static_cast<IWaveConverter*>(c);
        }));
    return plat::com::CoRegisterClassObject(CLSID_ListformConverter, factory.get());
}

HRESULT UnregisterListformConverter() { return plat::com::CoRevokeClassObject(CLSID_ListformConverter); }

// Works for any registered class that offers IWaveConverter. On success message is left as it was.
HRESULT ConvertWithConverter(const plat::GUID& clsid, const std::string& source, const std::string& target,
                             std::string& message) {
    plat::com::ComPtr<IWaveConverter> converter;
    HRESULT hr = plat::com::CoCreateInstance(clsid, nullptr, IID_IWaveConverter,
                                             reinterpret_cast<void**>(converter.put()));
    if (FAILED(hr)) {
        message = "the converter is not installed";
        return hr;
    }
    hr = converter->Convert(source.c_str(), target.c_str(), nullptr);
    if (FAILED(hr)) {
        ukit::CErrorInfo info;
        info.Clear();
        // When the converter left no error info, message stays unchanged, so the caller must rely
        // on the returned code to detect failure.
        if (info.GetErrorInfo(converter.get(), IID_IWaveConverter)) message = info.GetDescription();
    }
    return hr;
}

}  // namespace tpad
