// VITAL truth and state tables and VitalResolve.
#include "kernel/builtins/vital_tables.h"

#include <algorithm>
#include <string>
#include <vector>

namespace builtins::vital {

using namespace builtins::sl;

namespace {
// A character's position in this string is its symbol code, so the order must agree with the sym
// constants. SymbolChar and SymbolFromChar both read it, and case matters: 'P' and 'p' are
// different edge symbols.
constexpr char kSymbols[] = "/\\PNrfpnRF^vEAD*X01-BZS";
// sizeof counts the terminating NUL as well, hence the minus 1.
static_assert(sizeof(kSymbols) - 1 == sym::kCount);

struct MessageRow {
    const char* text;
    int32_t severity;
};
// Rows are indexed by the tmsg code, so a new message has to go at the position of its constant.
// Texts that end in a space expect a suffix right behind them.
const MessageRow kMessages[] = {
    {"Negative delay. New output value not scheduled. Output signal is: ", kWarning},
    {"Illegal symbol in the input portion of a Truth/State table.", kError},
    {"Illegal symbol in the output portion of a Truth/State table.", kError},
    {"Illegal symbol in the state portion of a State table.", kError},
    {"Vector (array) lengths not equal. ", kError},
    {"Width of the Truth/State table is too small.", kError},
    {"Width of Truth/State table is too large. Extra elements are ignored.", kWarning},
    {"Result of Truth/State table has too many elements.", kWarning},
    {"Result of Truth/State table has too few elements.", kWarning},
};

const char kTruthName[] = "VitalTruthTable";
const char kStateName[] = "VitalStateTable";

// "%s: %s", "%s: %s%c" (a symbol) or "%s: %s%s" (a suffix).
void Message(Reporter* r, const char* routine, int32_t code, const char* suffix = "", int symbol = -1) {
    // The callback captures the arguments by reference, so it has to run before Message returns. A
    // symbol of -1 means that no symbol is appended.
    ReportStream(r, TableMessageSeverity(code), [&] {
        std::string s = routine;
        s += ": ";
        s += TableMessageText(code);
        if (symbol >= 0) s.push_back(static_cast<char>(symbol));
        s += suffix;
        return s;
    });
}
void SymbolMessage(Reporter* r, const char* routine, int32_t code, Word symbol) {
    Message(r, routine, code, "", SymbolChar(symbol));
}

// A level symbol against a present value (X01).  Only called for the
// symbols the part allows.
inline bool LevelMatches(Word symbol, Word v) {
    // 'X' is an ordinary value here and matches nothing but X. '-' is the wildcard and also
    // accepts X, whereas 'B' accepts 0 and 1 but not X.
    switch (symbol) {
    case sym::X: return v == X;
    case sym::Zero: return v == O;
    case sym::One: return v == I;
    case sym::Dash: return true;
    case sym::B: return v == O || v == I;
    default: return false;
    }
}

// Truth table input part: X 0 1 - B.
inline bool TruthInputLegal(Word s) { return s >= sym::X && s <= sym::B; }

// Truth table output part: the value, or kIllegal.
constexpr Word kIllegal = 0xFFFFFFFFu;
inline Word TruthOutput(Word s) {
    // An edge symbol in an output column gives 'X' without a message. StateOutput treats the same
    // symbols as illegal.
    if (s < sym::kEdgeCount) return X;
    switch (s) {
    case sym::X:
    case sym::Dash: return X;
    case sym::Zero: return O;
    case sym::One: return I;
    case sym::Z: return Z;
    default: return kIllegal;  // B, S, outside the type
    }
}

// A working buffer on the stack for small tables, on the heap beyond.
class Buffer {
public:
    explicit Buffer(size_t n) {
        // The small array is left uninitialised, so users must write an element before they read
        // it. In the small case data_ points into the object itself, which is why a Buffer must
        // not be copied: the copy would go on using the original's array.
        if (n > kSmall) big_.resize(n);
        data_ = n > kSmall ? big_.data() : small_;
    }
    Word* data() { return data_; }
    Word& operator[](size_t i) { return data_[i]; }

private:
    static constexpr size_t kSmall = 256;
    Word small_[kSmall];
    std::vector<Word> big_;
    Word* data_;
};
}  // namespace

char SymbolChar(Word symbol) { return symbol < sym::kCount ? kSymbols[symbol] : '?'; }

Word SymbolFromChar(char c) {
    // The loop stops before the terminating NUL, so '\0' is not found either. An unknown character
    // gives kCount, which SymbolChar turns into '?'.
    for (Word i = 0; i < sym::kCount; ++i)
        if (kSymbols[i] == c) return i;
    return sym::kCount;
}

bool EdgeMatches(Word symbol, Word prev, Word present) {
    // One bit per edge symbol (bit k: code k) for each change of X01 values.
    constexpr uint32_t Bit = 1;
    // Builds a mask from edge codes. A symbol that covers several changes appears in several
    // masks: R stands in k01, k0X and kX1, so it matches 0 to 1, 0 to X and X to 1.
    auto bits = [](std::initializer_list<Word> codes) {
        uint32_t m = 0;
        for (Word c : codes) m |= Bit << c;
        return m;
    };
    static const uint32_t k01 = bits({sym::Rise, sym::P, sym::p, sym::R, sym::Star});
    static const uint32_t k10 = bits({sym::Fall, sym::N, sym::n, sym::F, sym::Star});
    static const uint32_t k0X = bits({sym::r, sym::p, sym::R, sym::A, sym::Star});
    static const uint32_t k1X = bits({sym::f, sym::n, sym::F, sym::D, sym::Star});
    static const uint32_t kX0 = bits({sym::N, sym::F, sym::Down, sym::E, sym::D, sym::Star});
    static const uint32_t kX1 = bits({sym::P, sym::R, sym::Up, sym::E, sym::A, sym::Star});
    // The range test also keeps the shift at the end within the 32-bit mask. An unchanged value is
    // never an edge, not even for '*'.
    if (symbol >= sym::kEdgeCount || prev == present) return false;
    uint32_t m = 0;
    if (prev == O)
        m = present == I ? k01 : k0X;
    else if (prev == I)
        m = present == O ? k10 : k1X;
    else
        m = present == O ? kX0 : kX1;
    return (m >> symbol) & 1;
}

const char* TableMessageText(int32_t code) {
    // The size is cast to a signed type so that a negative code is not compared as a huge unsigned
    // number.
    if (code < 0 || code >= int32_t(std::size(kMessages))) return "Unknown error message.";
    return kMessages[code].text;
}

int32_t TableMessageSeverity(int32_t code) {
    // An unknown code counts as an error, in step with the fallback text of TableMessageText.
    if (code < 0 || code >= int32_t(std::size(kMessages))) return kError;
    return kMessages[code].severity;
}

// Each row holds the input columns first and the output columns after them. The return value is
// the number of output columns; below 1 the table is too narrow and out has not been written.
// Otherwise out receives that many elements, so callers size it by t.columns.
int32_t TruthTableLookup(Reporter* r, const Table& t, std::span<const Word> dataIn, Word* out) {
    const int64_t inputs = int64_t(dataIn.size());
    // Calculated in 64 bits so that a table narrower than its inputs gives a true negative number:
    // 3 columns and 5 inputs give -2, where unsigned arithmetic would wrap.
    const int64_t w64 = int64_t(t.columns) - inputs;
    if (w64 < 1) {
        Message(r, kTruthName, tmsg::TooSmall);
        return w64 < INT32_MIN ? INT32_MIN : int32_t(w64);
    }
    const uint32_t w = uint32_t(w64);
    // These 'X' values are the answer when no row matches or when an illegal input symbol ends the
    // scan.
    std::fill(out, out + w, X);
    for (uint32_t row = 0; row < t.rows; ++row) {
        bool match = true;
        for (uint32_t j = 0; j < dataIn.size(); ++j) {
            Word s = t.At(row, j);
            // Legality is checked as the scan reaches a symbol. An illegal one behind the first
            // mismatch of its row, or in a row after the matching one, is not reported.
            if (!TruthInputLegal(s)) {
                SymbolMessage(r, kTruthName, tmsg::IllegalInput, s);
                return int32_t(w);
            }
            if (!LevelMatches(s, X01(dataIn[j]))) {
                match = false;
                break;
            }
        }
        if (!match) continue;
        // Runs from the rightmost output column to the left, so with two illegal symbols the right
        // one is reported. The refill then removes the values already stored from its right.
        for (uint32_t k = w; k-- > 0;) {
            Word s = t.At(row, uint32_t(inputs) + k);
            Word v = TruthOutput(s);
            if (v == kIllegal) {
                SymbolMessage(r, kTruthName, tmsg::IllegalOutput, s);
                std::fill(out, out + w, X);
                break;
            }
            out[k] = v;
        }
        // The first matching row decides, so the order of rows is a priority.
        break;
    }
    return int32_t(w);
}

void TruthTableVector(Context& ctx, const Table& t, std::span<const Word> dataIn) {
    // The output width is known only after the lookup, so the values go through a buffer as wide
    // as the whole table, which is always enough.
    Buffer b(t.columns);
    int32_t w = TruthTableLookup(ctx.reporter, t, dataIn, b.data());
    // Without an output column the result is a vector of length 0.
    if (w < 1) {
        ctx.Result(0);
        ctx.SetDownto(0);
        return;
    }
    Word* out = ctx.Result(uint32_t(w));
    std::copy(b.data(), b.data() + w, out);
    ctx.SetDownto(uint32_t(w));
}

Word TruthTableScalar(Context& ctx, const Table& t, std::span<const Word> dataIn) {
    Buffer b(t.columns);
    int32_t w = TruthTableLookup(ctx.reporter, t, dataIn, b.data());
    if (w < 1) return X;
    if (w > 1) Message(ctx.reporter, kTruthName, tmsg::TooFewResults);
    // A scalar takes the rightmost output column. With 5 columns and 3 inputs, w is 2: the warning
    // is given and b[1] is returned.
    return b[uint32_t(w) - 1];
}

void TruthTableSignalVector(Context& ctx, const Table& t, std::span<const Word> dataIn, std::span<Word> values) {
    Buffer b(t.columns);
    int32_t w = TruthTableLookup(ctx.reporter, t, dataIn, b.data());
    // Compared as unsigned numbers: a negative width is larger than any
    // length.
    const uint32_t uw = static_cast<uint32_t>(w);
    // The message names the side that is off from the view of the result: 4 elements against 2
    // output columns are too many. With w = -1, uw is 4294967295, so the too-few message follows
    // the too-small one.
    const uint32_t len = static_cast<uint32_t>(values.size());
    if (len > uw)
        Message(ctx.reporter, kTruthName, tmsg::TooManyResults);
    else if (len < uw)
        Message(ctx.reporter, kTruthName, tmsg::TooFewResults);
    // Elements that no output column gives are 'X' (never whatever an
    // earlier routine left in a shared buffer).
    const uint32_t given = w < 1 ? 0 : std::min(len, uw);
    // Values are aligned at the left: 4 elements and 2 output columns give b[0], b[1], X, X.
    // StateTable aligns at the right instead.
    for (uint32_t i = 0; i < len; ++i) values[i] = i < given ? b[i] : X;
}

bool TruthTableSignal(Context& ctx, const Table& t, std::span<const Word> dataIn, Word& value) {
    Buffer b(t.columns);
    int32_t w = TruthTableLookup(ctx.reporter, t, dataIn, b.data());
    // With no output column, value keeps its old contents and false tells the caller that there is
    // nothing to assign.
    if (w < 1) {
        Message(ctx.reporter, kTruthName, tmsg::TooManyResults);
        return false;
    }
    if (w > 1) Message(ctx.reporter, kTruthName, tmsg::TooFewResults);
    value = b[uint32_t(w) - 1];
    return true;
}

namespace {
// State table input part: the edge symbols and X 0 1 - B S.
inline bool StateInputLegal(Word s) { return s < sym::kEdgeCount || (s >= sym::X && s <= sym::B) || s == sym::S; }
// State part: X 0 1 - B.
inline bool StateStateLegal(Word s) { return s >= sym::X && s <= sym::B; }

inline bool InputMatches(Word s, Word prev, Word present) {
    // Edge symbols are the ones that need both values; S needs them too, while the level symbols
    // look at the present value alone.
    if (s < sym::kEdgeCount) return EdgeMatches(s, prev, present);
    // S means steady at 0 or 1, so X followed by X does not match. It has to be handled here,
    // since LevelMatches rejects S.
    if (s == sym::S) return prev == present && present != X;
    return LevelMatches(s, present);
}

// Output part: X 0 1 Z, '-' gives 'X', S the matching Result element.
constexpr Word kFromResult = 0xFFFFFFFEu;
// kFromResult is a marker and not a value; the caller must replace it with an element of the old
// result.
inline Word StateOutput(Word s) {
    switch (s) {
    case sym::X:
    case sym::Dash: return X;
    case sym::Zero: return O;
    case sym::One: return I;
    case sym::Z: return Z;
    case sym::S: return kFromResult;
    default: return kIllegal;
    }
}

// The row scan of the checked form: fills work[0..w) and reports the first
// illegal symbol met.  in, prev and res are reduced To_X01.
void StateScan(Reporter* r, const Table& t, const Word* in, const Word* prev, uint32_t n, const Word* res,
               uint32_t resLen, uint32_t numStates, uint32_t w, Word* work) {
    std::fill(work, work + w, X);
    for (uint32_t row = 0; row < t.rows; ++row) {
        bool match = true;
        // Testing match in the loop condition ends the row at its first mismatch, so the symbols
        // after it are not checked.
        for (uint32_t j = 0; j < n && match; ++j) {
            Word s = t.At(row, j);
            if (!StateInputLegal(s)) {
                SymbolMessage(r, kStateName, tmsg::IllegalInput, s);
                return;
            }
            match = InputMatches(s, prev[j], in[j]);
        }
        for (uint32_t j = 0; j < numStates && match; ++j) {
            // The state columns follow the n input columns and are compared with the leftmost
            // elements of the old result.
            Word s = t.At(row, n + j);
            if (!StateStateLegal(s)) {
                SymbolMessage(r, kStateName, tmsg::IllegalState, s);
                std::fill(work, work + w, X);
                return;
            }
            match = LevelMatches(s, res[j]);
        }
        if (!match) continue;
        const uint32_t last = t.columns - 1;
        // Limits k to columns that have a result element, which keeps resLen - 1 - k from
        // wrapping. Output columns further left are neither checked nor copied and stay 'X'.
        const uint32_t m = std::min(w, resLen);
        // Table, work and result are aligned at their right ends. With 6 columns, 2 inputs, 1
        // state and 2 result elements, w is 3: column 5 goes to work[2] and pairs with res[1],
        // column 4 goes to work[1] and pairs with res[0], and work[0] stays 'X'.
        for (uint32_t k = 0; k < m; ++k) {
            Word s = t.At(row, last - k);
            Word v = StateOutput(s);
            if (v == kIllegal) {
                SymbolMessage(r, kStateName, tmsg::IllegalOutput, s);
                std::fill(work, work + w, X);
                return;
            }
            work[w - 1 - k] = v == kFromResult ? res[resLen - 1 - k] : v;
        }
        return;
    }
}
}  // namespace

void StateTable(Reporter* r, const Table& t, std::span<const Word> dataIn, std::span<Word> previousDataIn,
                std::span<Word> result, int32_t numStates) {
    const uint32_t n = uint32_t(dataIn.size());
    const uint32_t resLen = uint32_t(result.size());
    // result supplies the old state and also receives the new one, so the scan works on reduced
    // copies.
    Buffer in(n), prev(previousDataIn.size()), res(resLen);
    for (uint32_t i = 0; i < n; ++i) in[i] = X01(dataIn[i]);
    for (size_t i = 0; i < previousDataIn.size(); ++i) prev[i] = X01(previousDataIn[i]);
    for (uint32_t i = 0; i < resLen; ++i) res[i] = X01(result[i]);
    auto allX = [&] { std::fill(result.begin(), result.end(), X); };
    // A longer previousDataIn is accepted and its extra elements are left alone. The three early
    // returns set result to 'X' but do not update previousDataIn.
    if (previousDataIn.size() < n) {
        Message(r, kStateName, tmsg::LengthsNotEqual, "PreviousDataIn<DataIn");
        allX();
        return;
    }
    // The sign is tested first, because a negative count would turn into a large number in the
    // cast.
    if (numStates < 0 || uint32_t(numStates) > resLen) {
        Message(r, kStateName, tmsg::LengthsNotEqual, "Result<NumStates");
        allX();
        return;
    }
    const int64_t w64 = int64_t(t.columns) - n - numStates;
    if (w64 < 1) {
        Message(r, kStateName, tmsg::TooSmall);
        allX();
        return;
    }
    const uint32_t w = uint32_t(w64);
    Buffer work(w);
    StateScan(r, t, in.data(), prev.data(), n, res.data(), resLen, uint32_t(numStates), w, work.data());
    if (resLen > w) {
        Message(r, kStateName, tmsg::TooManyResults);
        // Missing output columns become 'X' at the left: 4 elements and w = 2 give X, X, work[0],
        // work[1].
        for (uint32_t i = 0; i < resLen; ++i) result[i] = i < resLen - w ? X : work[i - (resLen - w)];
    } else {
        if (resLen < w) Message(r, kStateName, tmsg::TooFewResults);
        // Surplus output columns are dropped at the left: 1 element and w = 3 give work[2].
        for (uint32_t i = 0; i < resLen; ++i) result[i] = work[w - resLen + i];
    }
    // Stored after the scan, which still needed the old values for its edges. This also happens
    // when the scan stopped at an illegal symbol, so the next call compares with the present
    // inputs.
    for (uint32_t i = 0; i < n; ++i) previousDataIn[i] = in[i];
}

void StateTableScalar(Reporter* r, const Table& t, std::span<const Word> dataIn, std::span<Word> previousDataIn,
                      Word& result) {
    const uint32_t n = uint32_t(dataIn.size());
    Buffer in(n), prev(previousDataIn.size());
    for (uint32_t i = 0; i < n; ++i) in[i] = X01(dataIn[i]);
    for (size_t i = 0; i < previousDataIn.size(); ++i) prev[i] = X01(previousDataIn[i]);
    Word res = X01(result);
    if (previousDataIn.size() < n) {
        Message(r, kStateName, tmsg::LengthsNotEqual, "PreviousDataIn<DataIn");
        result = X;
        return;
    }
    // The 1 is the single state column: the scalar result is its own state.
    const int64_t w64 = int64_t(t.columns) - n - 1;
    if (w64 < 1) {
        Message(r, kStateName, tmsg::TooSmall);
        result = X;
        return;
    }
    const uint32_t w = uint32_t(w64);
    Buffer work(w);
    // With a result length of 1 the scan evaluates just the rightmost output column, which is the
    // element read below.
    StateScan(r, t, in.data(), prev.data(), n, &res, 1, 1, w, work.data());
    if (w > 1) Message(r, kStateName, tmsg::TooFewResults);
    result = work[w - 1];
    for (uint32_t i = 0; i < n; ++i) previousDataIn[i] = in[i];
}

void StateTableLookupUnchecked(const Table& t, const Word* dataIn, const Word* previousDataIn, uint32_t inputs,
                               const Word* result, uint32_t resultLength, uint32_t numStates, Word* out) {
    // Nothing is checked or reported here. The caller must pass values already reduced to X01 and
    // a table with at least inputs + numStates columns, or this unsigned subtraction wraps.
    // Updating the previous inputs is also left to the caller.
    const uint32_t w = t.columns - inputs - numStates;
    for (uint32_t k = 0; k < w; ++k) out[k] = X;
    for (uint32_t row = 0; row < t.rows; ++row) {
        bool match = true;
        // An illegal symbol simply fails to match, so its row is skipped and the scan goes on.
        for (uint32_t j = 0; j < inputs && match; ++j) match = InputMatches(t.At(row, j), previousDataIn[j], dataIn[j]);
        for (uint32_t j = 0; j < numStates && match; ++j) match = LevelMatches(t.At(row, inputs + j), result[j]);
        if (!match) continue;
        const uint32_t last = t.columns - 1;
        const uint32_t m = std::min(w, resultLength);
        for (uint32_t k = 0; k < m; ++k) {
            Word v = StateOutput(t.At(row, last - k));
            // An illegal output symbol makes this one element 'X', whereas StateScan clears the
            // whole row.
            out[w - 1 - k] = v == kFromResult ? result[resultLength - 1 - k] : v == kIllegal ? X : v;
        }
        return;
    }
}

Word ResolveValue(std::span<const Word> data) {
    // A single driver passes through unchanged. Resolving it with the starting 'Z' would turn '-'
    // into 'X'.
    if (data.size() == 1) return data[0];
    // 'Z' is the weakest start, and it is also the result for no drivers at all.
    Word v = Z;
    // The range test protects the table index: a code of 9 or more gives 'X'.
    for (Word d : data) v = (v < 9 && d < 9) ? ieee::resolution_table[v][d] : X;
    return v;
}

}  // namespace builtins::vital
