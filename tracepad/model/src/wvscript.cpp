// wvdoc's commands.
#include "tracepad/wvscript.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <vector>

#include "tracecore/typebuilders.h"
#include "tracepad/doc.h"
#include "tracepad/provider.h"
#include "tracepad/queries.h"
#include "tracepad/vcd.h"

namespace tpad {

// Runs wvdoc's commands, one line of text at a time, against a document. RunWvCommand splits the
// line, takes the words from the front through Words and hands the parsed ids, times and values to
// the document; problems are described in error. Leftover words are refused before a command acts,
// and edits such as set, cut and add run between BeginRecord and CommitRecord, so that one command
// makes one undo step. Apart from that, KWvHost answers the document's hints by adding and
// dropping rows for top-level signals.
bool SplitWvWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    size_t p = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (;;) {
        while (p < line.size() && blank(line[p])) ++p;
        if (p >= line.size()) return true;
        std::string w;
        while (p < line.size() && !blank(line[p])) {
            // A quote may open anywhere in a word, and blanks inside it belong to the word: a"b
            // c"d is the one word ab cd.
            if (line[p] != '"') {
                w += line[p++];
                continue;
            }
            // Kept for the message, which counts columns from 1: in the line set "a the quote is
            // at column 5.
            size_t open = p++;
            for (;;) {
                if (p >= line.size()) {
                    error = fmt::format("the quote at column {} is not closed", open + 1);
                    return false;
                }
                char c = line[p++];
                if (c == '"') break;
                if (c == '\\' && p < line.size() && (line[p] == '"' || line[p] == '\\')) c = line[p++];
                w += c;
            }
        }
        // Pushed even when empty, so "" is the way to give an empty word.
        words.push_back(std::move(w));
    }
}

// Gives a form that SplitWvWords reads back as the same word. Plain words stay as they are; an
// empty one becomes "" because it would vanish otherwise.
std::string QuoteWvWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\r\n\"\\") == std::string::npos) return word;
    std::string q = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + '"';
}

// Only codes 5 and 6 matter here. Both drop the row of an id that is gone or is not a top-level
// signal; code 5 also adds a row for a top-level signal that has none.
void KWvHost::UpdateAllViews(const KHint& hint) {
    if (!doc_ || (hint.code != 5 && hint.code != 6)) return;
    std::vector<int> rows = doc_->Rows();
    bool changed = false;
    for (int id : hint.ids) {
        KSignalRecord* r = doc_->GetSignal(id);
        auto at = std::find(rows.begin(), rows.end(), id);
        bool top = r && id != -1 && r->parentId == 0;
        if (hint.code == 5 && top && at == rows.end()) {
            // Placed by id: with rows 1, 3, 7 and id 5 the result is 1, 3, 5, 7. The search
            // expects the rows in ascending order.
            rows.insert(std::upper_bound(rows.begin(), rows.end(), id), id);
            changed = true;
        } else if (!top && at != rows.end()) {
            rows.erase(at);
            changed = true;
        }
    }
    if (changed) doc_->SetRowOrder(rows);
}

namespace {

// The words of one command, taken from the front.
class Words {
public:
    explicit Words(std::vector<std::string> words) : w_(std::move(words)) {}
    const std::string& Command() const { return w_[0]; }
    bool Empty() const { return w_.empty(); }
    bool More() const { return next_ < w_.size(); }

    // The next word; error names what is missing.
    bool Word(const char* what, std::string& out, std::string& error) {
        if (!More()) {
            error = fmt::format("'{}' needs {}", Command(), what);
            return false;
        }
        out = w_[next_++];
        return true;
    }
    bool Signal(KDoc& doc, int& id, std::string& error) {
        std::string name;
        if (!Word("a signal name", name, error)) return false;
        // An id of 0 stands for no signal, so it doubles as the failure result.
        id = doc.FindSignal(name);
        if (!id) error = fmt::format("no signal named '{}'", name);
        return id != 0;
    }
    // A time: one word, or a number word and a unit word.
    bool Time(int64_t& t, std::string& error) {
        std::string text;
        if (!Word("a time", text, error)) return false;
        // Two words are tried first, but only if the second is a unit: "10 ns" takes both, while
        // in "10 20" the 20 is left for the next call.
        if (More() && UnitIndexFromName(w_[next_], -1) >= 0 && Parse(text + " " + w_[next_], t)) {
            ++next_;
            return true;
        }
        if (!Parse(text, t)) {
            error = fmt::format("'{}' is not a time", text);
            return false;
        }
        return true;
    }
    // The rest of the line, its words joined by one blank.
    std::string Rest() {
        std::string s;
        for (; next_ < w_.size(); ++next_) s += (s.empty() ? "" : " ") + w_[next_];
        return s;
    }
    // No word may be left over.
    bool End(std::string& error) {
        if (!More()) return true;
        std::string extra;
        // The words are quoted again so that the message shows where one ends and the next begins.
        for (size_t i = next_; i < w_.size(); ++i) extra += (extra.empty() ? "" : " ") + QuoteWvWord(w_[i]);
        error = fmt::format("'{}' takes no more words: {}", Command(), extra);
        return false;
    }

private:
    static bool Parse(const std::string& text, int64_t& t) {
        int64_t factor;
        int unit;
        char sign;
        // Negative times are refused here, so callers report them as not being a time. The other
        // results of ParseTime are not needed.
        return ParseTime(text, t, factor, unit, sign, 1) && t >= 0;
    }
    std::vector<std::string> w_;
    // Starts after word 0, the command itself.
    size_t next_ = 1;
};

// A vector of logic values takes its bits, as many as it has ("10100101"),
// or one of U X Z W - for all of them; other texts are numbers in the
// signal's radix (hexadecimal unless it says otherwise, or "2#...").
std::string VectorValue(KDoc& doc, KSignalRecord* r, const std::string& text) {
    const tracecore::KTypeInfo* t = doc.Types().GetTypeInfo(r->typeId);
    if (!t || t->GetKind() != tracecore::KTypeInfo::Array || !t->IsInversionAllowed() ||
        text.find('#') != std::string::npos)
        return text;
    const int64_t n = t->GetNbOfElements();
    auto letter = [](char c, const char* set) {
        // The test of c is needed because strchr also finds the terminating zero.
        return c && std::strchr(set, std::toupper(static_cast<unsigned char>(c)));
    };
    // For eight elements "X" becomes "2#XXXXXXXX". With a single element the next test handles the
    // letter.
    if (text.size() == 1 && n > 1 && letter(text[0], "UXZW-")) return "2#" + std::string(size_t(n), text[0]);
    // The length decides: for eight elements "10100101" is taken as bits, while "10" goes on
    // unchanged as a number in the signal's radix.
    if (int64_t(text.size()) == n &&
        std::all_of(text.begin(), text.end(), [&](char c) { return letter(c, "01UXZWLH-"); }))
        return "2#" + text;
    return text;
}

// The value bytes of a signal from a text, checked against its type.
bool ParseFor(KDoc& doc, int id, const std::string& text, std::vector<uint8_t>& bytes, std::string& error) {
    KSignalRecord* r = doc.GetSignal(id);
    bytes.assign(size_t(std::max(r->GetTotalSize(), 0)), 0);
    // A signal of size 0 fails just like a text that does not parse.
    if (bytes.empty() || !doc.Types().ParseValue(VectorValue(doc, r, text), r, bytes.data(), int(bytes.size()))) {
        error = fmt::format("'{}' is not a value of {}", text, doc.GetSignalFullName(id));
        return false;
    }
    return true;
}

// The value's text, or "(no value)": "-" is a value of std_logic.
std::string ValueText(KDoc& doc, int id, int64_t t) {
    std::string text;
    return ValueTextAt(&doc, id, t, text) ? text : "(no value)";
}

// Whether the signal holds value over [from, to) already, with no event
// inside: setting it there changes nothing.
bool Holds(KDoc& doc, int id, int64_t from, int64_t to, const std::vector<uint8_t>& value) {
    // The value at from must match byte for byte; then the next event on any of the scalar
    // elements decides. One at to is already outside the interval and does no harm.
    if (GetSignalValueAt(&doc, from, id) != value) return false;
    KEventsNavigator nav(&doc);
    for (KSignalRecord* leaf : doc.ScalarElements(doc.GetSignal(id))) nav.signals.insert(leaf->id);
    nav.time = from;
    int64_t next;
    int signal;
    return !nav.FindNextEvent(next, signal) || next >= to;
}

// The type text of "std_logic_vector(7 downto 0)" and its like.
bool VectorType(KDoc& doc, const std::string& type, int& typeId, std::string& error) {
    std::string name;
    int l, r;
    if (!ParseVectorType(type, name, l, r)) {
        error = fmt::format("'{}' is not a vector type", type);
        return false;
    }
    tracecore::TArrayRange range{l, r};
    int element = name == "bit_vector" ? 0 : name == "std_ulogic_vector" ? 2 : 1;
    std::string elementText = tracecore::StdTypeInfoText(element);
    unsigned size = 0;
    // The first call only asks for the size; a failure leaves it 0, refused below.
    (void)tracecore::CreateArrayTypeInfo(name.c_str(), &range, 1, elementText.c_str(), nullptr, &size);
    // One byte more than asked for, all zero, so that the text handed to RegisterType ends in a
    // zero byte.
    std::vector<char> buf(size + 1, 0);
    if (size == 0 ||
        FAILED(tracecore::CreateArrayTypeInfo(name.c_str(), &range, 1, elementText.c_str(), buf.data(), &size))) {
        error = fmt::format("the type '{}' cannot be made", type);
        return false;
    }
    typeId = doc.Types().RegisterType(buf.data());
    return typeId != 0;
}

bool Interval(Words& w, int64_t& from, int64_t& to, std::string& error) {
    if (!w.Time(from, error) || !w.Time(to, error)) return false;
    // Intervals include their start but not their end, so equal times would cover nothing.
    if (to <= from) {
        error = "the interval is empty";
        return false;
    }
    return true;
}

}  // namespace

bool RunWvCommand(KDoc& doc, const std::string& line, std::ostream& out, std::string& error) {
    std::vector<std::string> split;
    if (!SplitWvWords(line, split, error)) return false;
    // Blank lines and lines whose first word starts with '#' succeed without doing anything. A
    // quoted empty first word can be indexed too: element 0 of an empty string reads as a zero
    // character.
    if (split.empty() || split[0][0] == '#') return true;
    Words w(std::move(split));
    // Refers into w, which therefore has to keep its words to the end of the call.
    const std::string& cmd = w.Command();
    int id = 0, id2 = 0;
    int64_t from = 0, to = 0;
    if (cmd == "list") {
        if (!w.End(error)) return false;
        for (auto& [sid, r] : doc.Signals())
            out << fmt::format("{} {} {}{}\n", sid, doc.GetSignalFullName(sid), r->GetTypeName(doc.Types()),
                               r->parentId ? fmt::format(" (element of {})", r->parentId) : "");
        return true;
    }
    if (cmd == "value") {
        if (!w.Signal(doc, id, error) || !w.Time(from, error) || !w.End(error)) return false;
        out << ValueText(doc, id, from) << '\n';
        return true;
    }
    if (cmd == "values") {
        if (!w.Time(from, error) || !w.End(error)) return false;
        std::vector<int> rows = doc.Rows();
        if (rows.empty())
            for (auto& [sid, r] : doc.Signals())
                if (r->parentId == 0) rows.push_back(sid);
        for (int sid : rows) out << QuoteWvWord(doc.GetSignalFullName(sid)) << ' ' << ValueText(doc, sid, from) << '\n';
        return true;
    }
    if (cmd == "set" || cmd == "insert") {
        bool insert = cmd == "insert";
        if (!w.Signal(doc, id, error) || !Interval(w, from, to, error)) return false;
        std::string text;
        // insert may come without a value; set may not.
        bool withValue = !insert || w.More();
        if (withValue && !w.Word("a value", text, error)) return false;
        if (!w.End(error)) return false;
        if (!doc.CheckEditSignal(from, to, id)) {
            error = "the signal cannot be edited there";
            return false;
        }
        std::vector<uint8_t> bytes;
        if (withValue && !ParseFor(doc, id, text, bytes, error)) return false;
        // What changes nothing takes no undo step.
        if (!insert && Holds(doc, id, from, to, bytes)) return true;
        // No return may come between here and CommitRecord, or the record would stay open; the
        // words, the interval and the value were checked above for that reason.
        doc.BeginRecord();
        KEventChangeSet cs(doc, true);
        if (withValue)
            cs.AddValue(id, from, bytes.data(), int(bytes.size()));
        else
            cs.AddSignal(id);
        doc.ApplyChanges(from, to, cs, insert);
        doc.CommitRecord();
        return true;
    }
    if (cmd == "cut") {
        if (!w.Signal(doc, id, error) || !Interval(w, from, to, error) || !w.End(error)) return false;
        doc.BeginRecord();
        doc.RemoveInterval(from, to, {id});
        doc.CommitRecord();
        return true;
    }
    if (cmd == "add") {
        std::string name;
        if (!w.Word("a signal name", name, error)) return false;
        KSignalDescription d{name};
        std::string type = w.Rest();
        // Without a type text the description keeps its default type.
        if (!type.empty() && !VectorType(doc, type, d.typeId, error)) return false;
        doc.BeginRecord();
        auto batch = doc.BeginAddSignals();
        KSignalRecord* r = doc.AddSignal(d, *batch);
        doc.EndAddSignals(std::move(batch), 0, true);
        doc.CommitRecord();
        // Tested only now, so that the batch and the record are closed even when the signal was
        // refused.
        if (!r) {
            error = fmt::format("'{}' cannot be added (no name, or the name is taken)", name);
            return false;
        }
        return true;
    }
    if (cmd == "remove") {
        if (!w.Signal(doc, id, error) || !w.End(error)) return false;
        doc.BeginRecord();
        doc.RemoveSignals({id}, true, true);
        doc.CommitRecord();
        return true;
    }
    if (cmd == "rename") {
        std::string name;
        if (!w.Signal(doc, id, error) || !w.Word("a new name", name, error) || !w.End(error)) return false;
        KSignalName parts = SplitSignalName(name);
        if (parts.name.empty()) {
            error = fmt::format("'{}' is not a signal name", name);
            return false;
        }
        // Also refuses the name the signal already has, because the lookup finds the signal
        // itself.
        if (doc.FindSignal(name)) {
            error = fmt::format("a signal named '{}' exists", name);
            return false;
        }
        KSignalRecord* r = doc.GetSignal(id);
        int path = doc.GetPathIndex(parts.path);
        // Elements may get a new name but no new path. The test comes before RenameSignal, so a
        // refused element keeps its old name too.
        if (r->parentId != 0 && path != r->pathIndex) {
            error = fmt::format("'{}' is an element: it keeps the path '{}'", doc.GetSignalFullName(id),
                                doc.GetSignalPath(id));
            return false;
        }
        doc.RenameSignal(r, name);
        if (path != r->pathIndex) doc.SetSignalPath(r, path);
        return true;
    }
    if (cmd == "comment") {
        if (!w.Signal(doc, id, error) || !w.Time(from, error)) return false;
        auto c = std::make_unique<KWaveComment>();
        // Rest uses up the words, so no End is needed. The text may hold blanks without quotes,
        // but runs of them become one.
        c->text = w.Rest();
        c->SetPosition({id, -1, 0, from, 0});
        doc.BeginRecord();
        int key = doc.AddItem(std::move(c), 0, true);
        doc.CommitRecord();
        // A key of 0 means that the item was not placed; the record is already committed by then.
        if (!key) error = "the comment cannot be placed";
        return key != 0;
    }
    if (cmd == "measure") {
        // The two ends are read in turn, signal then time, and may lie on different signals.
        // Unlike with Interval, the second time may be the earlier one.
        if (!w.Signal(doc, id, error) || !w.Time(from, error) || !w.Signal(doc, id2, error) || !w.Time(to, error) ||
            !w.End(error))
            return false;
        doc.BeginRecord();
        int key = doc.AddItem(std::make_unique<KEventsExtent>(from, to, id, id2), 0, true);
        doc.CommitRecord();
        if (!key) error = "the measurement cannot be placed";
        return key != 0;
    }
    if (cmd == "items") {
        if (!w.End(error)) return false;
        for (auto& [key, item] : doc.Items()) {
            // An item is tried as one kind after another, and one that is none of these three
            // prints nothing. A comment's text can go unquoted because no other field follows it.
            if (auto* c = dynamic_cast<KWaveComment*>(item.get()))
                out << fmt::format("comment {} {} {}\n", QuoteWvWord(doc.GetSignalFullName(c->GetPosition().signal)),
                                   FormatTime(c->GetPosition().time, true, -1, 3), c->text);
            else if (auto* m = dynamic_cast<KEventsExtent*>(item.get()))
                out << fmt::format(
                    "measurement {} {} {} {} = {}\n", QuoteWvWord(doc.GetSignalFullName(m->start.signal)),
                    FormatTime(m->start.time, true, -1, 3), QuoteWvWord(doc.GetSignalFullName(m->end.signal)),
                    FormatTime(m->end.time, true, -1, 3), m->label);
            else if (auto* d = dynamic_cast<KDifferenceMark*>(item.get()))
                out << fmt::format("difference {} {} {}\n", QuoteWvWord(doc.GetSignalFullName(d->bounds.topLeft.signal)),
                                   FormatTime(d->bounds.topLeft.time, true, -1, 3),
                                   FormatTime(d->bounds.bottomRight.time, true, -1, 3));
        }
        return true;
    }
    if (cmd == "undo" || cmd == "redo") {
        if (!w.End(error)) return false;
        if (cmd == "undo" ? !doc.CanUndo() : !doc.CanRedo()) {
            error = "nothing to " + cmd;
            return false;
        }
        if (cmd == "undo")
            doc.Undo();
        else
            doc.Redo();
        return true;
    }
    if (cmd == "save" || cmd == "vcd") {
        std::string path;
        if (!w.Word("a file name", path, error) || !w.End(error)) return false;
        if (cmd == "vcd") return ExportVcd(doc, path, &error);
        // Rows are filled in before saving when there are none. The export above needs no such
        // step, since WriteVcd falls back to the top-level signals by itself.
        if (doc.Rows().empty()) doc.ShowTopLevelRows();
        return doc.OnSaveDocument(path, &error);
    }
    error = fmt::format("unknown command '{}'", cmd);
    return false;
}

}  // namespace tpad
