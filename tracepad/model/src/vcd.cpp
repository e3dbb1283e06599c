// Value Change Dump export.
#include "tracepad/vcd.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <ostream>
#include <streambuf>
#include <unordered_map>

#include "platform/files.h"
#include "tracepad/doc.h"
#include "tracepad/provider.h"

namespace tpad {

using tracecore::KTypeInfo;

namespace {

// Writes a document's waveforms as a Value Change Dump. MakeVars turns the signals into Var
// entries: a one-dimensional logic vector becomes one variable, other composites are split into
// their elements. WriteVcd prints the header and the nested scopes, then runs Streamer, which
// turns the time-ordered events into text and leaves out changes that end where they began. An
// entry's index in vars ties its code, pending text and last text together, so vars must not be
// reordered once the codes are given. ExportVcd sends the result through an atomic file that is
// committed only on success.
struct Var {
    int signal = 0;
    std::string kind;  // "wire", "integer", "real"
    int width = 1;
    std::string reference;
    std::string range;  // " [3:0]" or empty
    std::vector<std::string> scope;
    std::string code;
    enum Form { kLogic, kVector, kInteger, kReal, kPosition } form = kLogic;
    int elementBytes = 1;
    const KTypeInfo* type = nullptr;     // the signal's type (scalar) or the element type
    std::vector<KSignalRecord*> leaves;  // vector elements in order
};

// Counts in base 94 over the printable characters '!' to '~', lowest digit first, so codes are
// short and no two indices share one: 0 gives "!", 93 gives "~" and 94 gives "!" followed by a
// double quote.
std::string Code(size_t n) {
    std::string s;
    do {
        s += char(33 + n % 94);
        n /= 94;
    } while (n);
    return s;
}

// A reference without blanks or brackets of its own.
std::string Reference(const std::string& name) {
    // '$' is replaced too, as it starts VCD keywords, and an empty name becomes "_" so that the
    // $var line keeps its number of words.
    std::string r;
    for (char c : name) r += (c == ' ' || c == '\t' || c == '[' || c == ']' || c == '$') ? '_' : c;
    return r.empty() ? "_" : r;
}

char LogicChar(int code) {
    // Indexed by std_logic position, in the order U X 0 1 Z W L H -: the weak L and H come out as
    // 0 and 1, and what has no VCD counterpart as x.
    static const char map[] = "xx01zx01x";
    return code >= 0 && code < 9 ? map[code] : 'x';
}

std::string Binary(uint64_t v, int width, bool minimal) {
    std::string s;
    for (int i = width - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    // VCD readers fill a short number that starts with 0 or 1 with zeros on the left, so leading
    // zeros can go: 5 is written as 101. Zero keeps one digit.
    if (minimal) {
        size_t first = s.find('1');
        s = first == std::string::npos ? "0" : s.substr(first);
    }
    return s;
}

// Appends the VCD text of a value of var (without its code).
void AppendText(const Var& var, const std::vector<const KTypeInfo*>& leafTypes, const KValueBuffer& v, std::string& s) {
    const uint8_t* d = v.GetData();
    switch (var.form) {
    case Var::kLogic: s += LogicChar(var.type ? var.type->ConvertToStdLogicValue(d) : d[0]); return;
    case Var::kVector:
        s += 'b';
        for (size_t i = 0; i < var.leaves.size(); ++i) {
            if (v.IsComposite() && !v.IsElementSet(int(i))) {
                s += 'x';
                continue;
            }
            // A composite value knows where its elements lie; a plain one has them packed,
            // elementBytes apart.
            const uint8_t* e = v.IsComposite() ? d + v.ElementOffset(int(i)) : d + i * size_t(var.elementBytes);
            s += LogicChar(leafTypes[i] ? leafTypes[i]->ConvertToStdLogicValue(e) : 1);
        }
        return;
    case Var::kInteger: {
        if (var.width == 64) {
            int64_t x;
            std::memcpy(&x, d, 8);
            s += 'b' + Binary(uint64_t(x), 64, x >= 0);
            return;
        }
        int32_t x;
        std::memcpy(&x, d, 4);
        s += 'b' + Binary(uint32_t(x), 32, x >= 0);
        return;
    }
    case Var::kReal: {
        double x;
        std::memcpy(&x, d, 8);
        // 17 significant digits are enough to read back the same double.
        s += fmt::format("r{:.17g}", x);
        return;
    }
    case Var::kPosition: {
        uint32_t x = 0;
        // Goes from the last byte down, so the bytes are taken as little-endian: 02 01 becomes
        // 258.
        for (int i = var.elementBytes - 1; i >= 0; --i) x = (x << 8) | d[i];
        s += 'b' + Binary(x, 32, true);
        return;
    }
    }
    s += 'x';
}

// Walks the signals' events in time order and writes the value changes as
// they come: per variable only the last text written and the one pending at
// the current time are kept, so memory does not grow with the events.
class Streamer : public KEventsProvider {
public:
    Streamer(KDoc& doc, const std::vector<Var>& vars, std::ostream& out)
        : KEventsProvider(&doc, 0),
          vars_(vars),
          out_(out),
          last_(vars.size()),
          pending_(vars.size()),
          touched_(vars.size(), false),
          leafTypes_(vars.size()) {
        // Flush relies on this order: a change of time means that nothing more comes for the time
        // before.
        SetInTimeOrder(true);
        for (size_t i = 0; i < vars.size(); ++i) {
            bySignal_[vars[i].signal] = i;
            for (KSignalRecord* leaf : vars[i].leaves) leafTypes_[i].push_back(doc.Types().GetTypeInfo(leaf->typeId));
            AddSignal(vars[i].signal, 0);
        }
    }
    void OnStartValue(int id, const KValueBuffer& v, bool) override { Take(id, v); }
    bool OnEvent(int id, const KValueBuffer& v) override {
        // An event at a new time closes the previous one. current_ starts at 0 and moves only
        // after a Flush, so start values and events at 0 end up together in the $dumpvars block.
        if (v.stamp.time != current_) {
            Flush();
            current_ = v.stamp.time;
        }
        Take(id, v);
        return bool(out_);
    }
    // Writes what is pending; the time of the last change written.
    int64_t Finish() {
        Flush();
        return written_;
    }

private:
    void Take(int id, const KValueBuffer& v) {
        auto it = bySignal_.find(id);
        if (it == bySignal_.end()) return;
        size_t k = it->second;
        // Only the latest text survives for a time: a signal going 0, 1, 0 within it ends with the
        // text it had, and Flush writes nothing for it.
        pending_[k].clear();
        AppendText(vars_[k], leafTypes_[k], v, pending_[k]);
        if (!touched_[k]) {
            touched_[k] = true;
            order_.push_back(k);
        }
    }
    void Emit(size_t k, const std::string& text) {
        const Var& v = vars_[k];
        out_ << text;
        // A scalar's code follows its value directly, as in "1!", while vectors and reals need a
        // blank, as in "b101 !".
        if (v.form != Var::kLogic) out_ << ' ';
        out_ << v.code << '\n';
    }
    void Flush() {
        if (!dumped_) {
            // The values at 0 ("x" where a signal has none yet).
            out_ << "#0\n$dumpvars\n";
            for (size_t k = 0; k < vars_.size(); ++k) {
                const Var& v = vars_[k];
                // Reals have no unknown state in VCD, so one without a value starts at 0 instead
                // of x.
                if (!touched_[k] || current_ != 0)
                    last_[k] = v.form == Var::kLogic  ? "x"
                               : v.form == Var::kReal ? "r0"
                                                      : "b" + std::string(size_t(v.width), 'x');
                else
                    last_[k] = pending_[k];
                Emit(k, last_[k]);
            }
            out_ << "$end\n";
            dumped_ = true;
            if (current_ == 0) {
                for (size_t k : order_) touched_[k] = false;
                order_.clear();
                return;
            }
        }
        bool stamped = false;
        for (size_t k : order_) {
            touched_[k] = false;
            if (pending_[k] == last_[k]) continue;
            // The time stamp waits for the first real change, so a time at which nothing differs
            // leaves no line, and written_ stays the last stamp actually written.
            if (!stamped) {
                out_ << '#' << current_ << '\n';
                stamped = true;
                written_ = current_;
            }
            last_[k].swap(pending_[k]);
            Emit(k, last_[k]);
        }
        order_.clear();
    }

    const std::vector<Var>& vars_;
    std::ostream& out_;
    std::unordered_map<int, size_t> bySignal_;
    std::vector<std::string> last_, pending_;
    std::vector<bool> touched_;
    std::vector<size_t> order_;  // touched at the current time, in order
    std::vector<std::vector<const KTypeInfo*>> leafTypes_;
    int64_t current_ = 0;
    int64_t written_ = 0;
    bool dumped_ = false;
};

// Each '/' closes a part and empty parts are skipped, so "/top/u1/" gives the scopes top and u1.
// Without parts the fallback is used, so no variable ends up outside a scope.
std::vector<std::string> ScopeOf(const std::string& path, const std::string& fallback) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/') {
            if (!cur.empty()) parts.push_back(Reference(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (parts.empty()) parts.push_back(fallback);
    return parts;
}

void MakeVars(KDoc& doc, KSignalRecord* r, std::vector<Var>& vars, int depth) {
    // Bounds the recursion into nested elements; anything deeper is left out.
    if (depth > 64) return;
    const KTypeInfo* t = doc.Types().GetTypeInfo(r->typeId);
    Var v;
    v.signal = r->id;
    v.scope = ScopeOf(doc.GetSignalPath(r->id), "wave");
    // Only a one-dimensional array of scalars whose type allows inversion is written as one
    // vector: eight elements with the range 7 downto 0 give width 8 and " [7:0]". Other composites
    // fall through to the recursion below.
    if (r->HasElements() && t && t->GetKind() == KTypeInfo::Array && t->GetNbOfDimensions() == 1 &&
        t->IsInversionAllowed()) {
        bool allScalar = true;
        for (KSignalRecord* e : r->elements) allScalar = allScalar && !e->HasElements();
        if (allScalar) {
            int l = 0, rr = 0;
            KTypeInfo::EDirection dir;
            t->GetArrayDimensionRanges(0, &l, &rr, &dir);
            v.form = Var::kVector;
            v.kind = "wire";
            v.width = int(r->elements.size());
            v.leaves = r->elements;
            v.reference = Reference(r->name);
            v.range = fmt::format(" [{}:{}]", l, rr);
            vars.push_back(v);
            return;
        }
    }
    if (r->HasElements()) {
        for (KSignalRecord* e : r->elements) MakeVars(doc, e, vars, depth + 1);
        return;
    }
    if (!t) return;
    v.type = t;
    v.reference = Reference(r->name + r->suffix);
    switch (t->GetKind()) {
    case KTypeInfo::Enumeration:
        if (t->IsStdLogicConversionAllowed()) {
            v.form = Var::kLogic;
            v.kind = "wire";
        } else {
            // An enumeration that does not convert to std_logic is written as its stored number,
            // in a 32-bit integer.
            v.form = Var::kPosition;
            v.kind = "integer";
            v.width = 32;
            v.elementBytes = t->GetScalarSize();
        }
        break;
    case KTypeInfo::Integer:
        v.form = Var::kInteger;
        v.kind = "integer";
        v.width = 32;
        break;
    case KTypeInfo::Real:
        v.form = Var::kReal;
        v.kind = "real";
        v.width = 64;
        break;
    case KTypeInfo::Time:
    case KTypeInfo::Physical:
        // Width 64 is what makes AppendText read eight bytes instead of four.
        v.form = Var::kInteger;
        v.kind = "integer";
        v.width = 64;
        break;
    default: return;
    }
    vars.push_back(v);
}

}  // namespace

bool WriteVcd(KDoc& doc, std::ostream& out, std::string* error) {
    std::vector<int> tops;
    for (int id : doc.Rows())
        if (KSignalRecord* r = doc.GetSignal(id); r && r->parentId == 0) tops.push_back(id);
    // With no usable rows, all top-level signals are exported. Rows that show an element were
    // passed over above, as only whole signals are taken.
    if (tops.empty())
        for (auto& [id, r] : doc.Signals())
            if (r->parentId == 0) tops.push_back(id);
    std::vector<Var> vars;
    for (int id : tops) MakeVars(doc, doc.GetSignal(id), vars, 0);
    // Codes are given before the sort below, which orders indices and leaves vars in place;
    // Streamer uses the same indices.
    for (size_t i = 0; i < vars.size(); ++i) vars[i].code = Code(i);

    std::time_t now = std::time(nullptr);
    char date[64] = "";
    std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", std::gmtime(&now));
    out << "$date\n  " << date << "\n$end\n";
    out << "$version\n  tracepad wvdoc\n$end\n";
    // Document times are written after '#' unscaled, so they are read as picoseconds.
    out << "$timescale\n  1ps\n$end\n";
    // Variables grouped by scope, scopes opened and closed as paths change.
    std::vector<size_t> order(vars.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting by path puts variables of the same scope next to each other, so each scope opens
    // once; being stable, it keeps the export order inside a scope.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return vars[a].scope < vars[b].scope; });
    std::vector<std::string> open;
    for (size_t i : order) {
        const Var& v = vars[i];
        // Only the differing tail is closed and opened: from top/a to top/b one $upscope and one
        // $scope are written.
        size_t common = 0;
        while (common < open.size() && common < v.scope.size() && open[common] == v.scope[common]) ++common;
        while (open.size() > common) {
            out << "$upscope $end\n";
            open.pop_back();
        }
        for (size_t k = common; k < v.scope.size(); ++k) {
            out << "$scope module " << v.scope[k] << " $end\n";
            open.push_back(v.scope[k]);
        }
        out << "$var " << v.kind << ' ' << v.width << ' ' << v.code << ' ' << v.reference << v.range << " $end\n";
    }
    while (!open.empty()) {
        out << "$upscope $end\n";
        open.pop_back();
    }
    out << "$enddefinitions $end\n";
    int64_t current = 0;
    try {
        Streamer walk(doc, vars, out);
        walk.Run();
        current = walk.Finish();
    } catch (const KFileException& e) {
        if (error) *error = e.what();
        return false;
    }
    int64_t end = doc.GetEndTime();
    // A bare last time stamp lets the final values run to the document's end.
    if (end > current) out << '#' << end << '\n';
    // Stream errors stick, so this one test covers the writes above.
    if (!out) {
        if (error) *error = "the VCD could not be written";
        return false;
    }
    return true;
}

namespace {

// An output stream's buffer that writes through an atomic file in blocks.
class AtomicFileBuffer : public std::streambuf {
public:
    explicit AtomicFileBuffer(plat::AtomicFile& file) : file_(file), buffer_(1 << 16) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        // The length is taken before setp resets the pointers. The put area is emptied even if the
        // write fails, so a failed block is not tried again.
        std::ptrdiff_t n = pptr() - pbase();
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return n == 0 || file_.Write(std::string_view(buffer_.data(), size_t(n)));
    }
    plat::AtomicFile& file_;
    std::vector<char> buffer_;
};

}  // namespace

bool WriteVcd(KDoc& doc, plat::AtomicFile& file, std::string* error) {
    AtomicFileBuffer buffer(file);
    std::ostream out(&buffer);
    // The flush is needed: destroying a streambuf does not write what is left in its buffer.
    bool ok = WriteVcd(doc, out, error) && out.flush();
    if (!ok && error && !file.Error().empty()) *error = file.Error();
    return ok;
}

bool ExportVcd(KDoc& doc, const std::string& path, std::string* error) {
    plat::AtomicFile file(path);
    if (!file.Open()) {
        if (error) *error = file.Error();
        return false;
    }
    if (!WriteVcd(doc, file, error)) {
        file.Abandon();
        return false;
    }
    if (!file.Commit()) {
        if (error) *error = file.Error();
        return false;
    }
    return true;
}

}  // namespace tpad
