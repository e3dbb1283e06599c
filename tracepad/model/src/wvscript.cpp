// wvdoc's commands.
#include "tracepad/wvscript.h"

#include <fmt/format.h>

#include <ostream>
#include <sstream>
#include <vector>

#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracecore/typebuilders.h"
#include "tracepad/vcd.h"

namespace tpad {

namespace {

std::vector<std::string> Words(const std::string& line, size_t maxWords, std::string& rest) {
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string s;
    while (w.size() < maxWords && in >> s) w.push_back(s);
    std::getline(in, rest);
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? "" : rest.substr(b);
    return w;
}

bool Time(const std::string& text, int64_t& t, std::string& error) {
    int64_t factor;
    int unit;
    char sign;
    if (!ParseTime(text, t, factor, unit, sign, 1) || t < 0) {
        error = fmt::format("'{}' is not a time", text);
        return false;
    }
    return true;
}

bool Signal(KDoc& doc, const std::string& name, int& id, std::string& error) {
    id = doc.FindSignal(name);
    if (!id) error = fmt::format("no signal named '{}'", name);
    return id != 0;
}

std::string ValueAt(KDoc& doc, int id, int64_t t) { return ValueTextAt(&doc, id, t); }

// The value bytes of a signal from a text, checked against its type.
bool ParseFor(KDoc& doc, int id, const std::string& text, std::vector<uint8_t>& bytes, std::string& error) {
    KSignalRecord* r = doc.GetSignal(id);
    bytes.assign(size_t(std::max(r->GetTotalSize(), 0)), 0);
    if (bytes.empty() || !doc.Types().ParseValue(text, r, bytes.data(), int(bytes.size()))) {
        error = fmt::format("'{}' is not a value of {}", text, doc.GetSignalFullName(id));
        return false;
    }
    return true;
}

}  // namespace

bool RunWvCommand(KDoc& doc, const std::string& line, std::ostream& out, std::string& error) {
    std::string rest;
    std::vector<std::string> w = Words(line, 5, rest);
    if (w.empty() || w[0][0] == '#') return true;
    const std::string& cmd = w[0];
    auto need = [&](size_t n) {
        if (w.size() < n + 1) {
            error = fmt::format("'{}' needs {} argument(s)", cmd, n);
            return false;
        }
        return true;
    };
    int id = 0, id2 = 0;
    int64_t from = 0, to = 0;
    if (cmd == "list") {
        for (auto& [sid, r] : doc.Signals())
            out << fmt::format("{} {} {}{}\n", sid, doc.GetSignalFullName(sid), r->GetTypeName(doc.Types()),
                               r->parentId ? fmt::format(" (element of {})", r->parentId) : "");
        return true;
    }
    if (cmd == "value") {
        if (!need(2) || !Signal(doc, w[1], id, error) || !Time(w[2], from, error)) return false;
        out << ValueAt(doc, id, from) << '\n';
        return true;
    }
    if (cmd == "values") {
        if (!need(1) || !Time(w[1], from, error)) return false;
        std::vector<int> rows = doc.Rows();
        if (rows.empty())
            for (auto& [sid, r] : doc.Signals())
                if (r->parentId == 0) rows.push_back(sid);
        for (int sid : rows) out << doc.GetSignalFullName(sid) << ' ' << ValueAt(doc, sid, from) << '\n';
        return true;
    }
    if (cmd == "set" || cmd == "insert") {
        bool insert = cmd == "insert";
        if (!need(insert ? 3 : 4) || !Signal(doc, w[1], id, error) || !Time(w[2], from, error) ||
            !Time(w[3], to, error))
            return false;
        if (to <= from) {
            error = "the interval is empty";
            return false;
        }
        if (!doc.CheckEditSignal(from, to, id)) {
            error = "the signal cannot be edited there";
            return false;
        }
        std::vector<uint8_t> bytes;
        bool withValue = w.size() > 4;
        if (withValue && !ParseFor(doc, id, w[4] + (rest.empty() ? "" : " " + rest), bytes, error)) return false;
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
        if (!need(3) || !Signal(doc, w[1], id, error) || !Time(w[2], from, error) || !Time(w[3], to, error))
            return false;
        if (to <= from) {
            error = "the interval is empty";
            return false;
        }
        doc.BeginRecord();
        doc.RemoveInterval(from, to, {id});
        doc.CommitRecord();
        return true;
    }
    if (cmd == "add") {
        if (!need(1)) return false;
        KSignalDescription d{w[1]};
        std::string type = w.size() > 2 ? w[2] + (rest.empty() ? "" : " " + rest) : "";
        if (!type.empty()) {
            std::string name;
            int l, r;
            if (!ParseVectorType(type, name, l, r)) {
                error = fmt::format("'{}' is not a vector type", type);
                return false;
            }
            tracecore::TArrayRange range{l, r};
            std::string element = doc.Types().GetTypeInfo(doc.Types().GetStdLogicTypeId())->GetTypeInfoString();
            unsigned size = 0;
            // The first call only asks for the size; a failure leaves it 0, refused below.
            (void)tracecore::CreateArrayTypeInfo(name.c_str(), &range, 1, element.c_str(), nullptr, &size);
            std::vector<char> buf(size + 1, 0);
            if (size == 0 ||
                FAILED(tracecore::CreateArrayTypeInfo(name.c_str(), &range, 1, element.c_str(), buf.data(), &size))) {
                error = "the type cannot be made";
                return false;
            }
            d.typeId = doc.Types().RegisterType(buf.data());
        }
        doc.BeginRecord();
        auto batch = doc.BeginAddSignals();
        KSignalRecord* r = doc.AddSignal(d, *batch);
        doc.EndAddSignals(std::move(batch), 0, true);
        doc.CommitRecord();
        if (!r) {
            error = fmt::format("'{}' cannot be added (no name, or the name is taken)", w[1]);
            return false;
        }
        std::vector<int> rows = doc.Rows();
        rows.push_back(r->id);
        doc.SetRowOrder(rows);
        return true;
    }
    if (cmd == "remove") {
        if (!need(1) || !Signal(doc, w[1], id, error)) return false;
        doc.BeginRecord();
        doc.RemoveSignals({id}, true, true);
        doc.CommitRecord();
        return true;
    }
    if (cmd == "rename") {
        if (!need(2) || !Signal(doc, w[1], id, error)) return false;
        if (doc.FindSignal(w[2])) {
            error = fmt::format("a signal named '{}' exists", w[2]);
            return false;
        }
        doc.RenameSignal(doc.GetSignal(id), w[2]);
        return true;
    }
    if (cmd == "comment") {
        if (!need(2) || !Signal(doc, w[1], id, error) || !Time(w[2], from, error)) return false;
        auto c = std::make_unique<KWaveComment>();
        c->text = w.size() > 3 ? w[3] + (w.size() > 4 ? " " + w[4] : "") + (rest.empty() ? "" : " " + rest) : "";
        c->SetPosition({id, -1, 0, from, 0});
        doc.BeginRecord();
        int key = doc.AddItem(std::move(c), 0, true);
        doc.CommitRecord();
        return key != 0;
    }
    if (cmd == "measure") {
        if (!need(4) || !Signal(doc, w[1], id, error) || !Time(w[2], from, error) || !Signal(doc, w[3], id2, error) ||
            !Time(w[4], to, error))
            return false;
        doc.BeginRecord();
        int key = doc.AddItem(std::make_unique<KEventsExtent>(from, to, id, id2), 0, true);
        doc.CommitRecord();
        return key != 0;
    }
    if (cmd == "items") {
        for (auto& [key, item] : doc.Items()) {
            if (auto* c = dynamic_cast<KWaveComment*>(item.get()))
                out << fmt::format("comment {} {} {}\n", doc.GetSignalFullName(c->GetPosition().signal),
                                   FormatTime(c->GetPosition().time, true, -1, 3), c->text);
            else if (auto* m = dynamic_cast<KEventsExtent*>(item.get()))
                out << fmt::format("measurement {} {} {} {} = {}\n", doc.GetSignalFullName(m->start.signal),
                                   FormatTime(m->start.time, true, -1, 3), doc.GetSignalFullName(m->end.signal),
                                   FormatTime(m->end.time, true, -1, 3), m->label);
        }
        return true;
    }
    if (cmd == "undo" || cmd == "redo") {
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
    if (cmd == "save") {
        if (!need(1)) return false;
        if (doc.Rows().empty()) doc.ShowTopLevelRows();
        return doc.OnSaveDocument(w[1], &error);
    }
    if (cmd == "vcd") {
        if (!need(1)) return false;
        return ExportVcd(doc, w[1], &error);
    }
    error = fmt::format("unknown command '{}'", cmd);
    return false;
}

}  // namespace tpad
