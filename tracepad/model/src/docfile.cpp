// The waveform document file: the events writer, writing a document or one
// signal, and loading a stream into the document.
#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "platform/text.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracepad/undo.h"

namespace tpad {

// ---- events writer ----------------------------------------------------------

void KStoreEvents::AddSignal(int id, bool writeEndValue) {
    // The request is widened to the whole top-level signal, so naming one element brings in the
    // leaves of all its siblings; SetWritable is what narrows the set again in Run. A leaf added
    // twice keeps the flag of the last call.
    int top = doc_.TopLevelOf(id);
    KSignalRecord* r = doc_.GetSignal(top);
    if (!r) return;
    for (KSignalRecord* leaf : doc_.ScalarElements(r)) leaves_[leaf->id] = writeEndValue;
}

namespace {

// One segment's claim on a reader handle: events stamped from start up to but not including end
// belong to this leaf.
struct Registration {
    int leaf;
    KTimeStamp start, end;
};

// A reader together with its next unwritten event. While has is set, handle and stamp describe the
// event the reader stands on; once it runs out, has goes false and the merge passes it over.
struct Source {
    KEventsStreamReader* reader;
    bool has = false;
    int handle = -1;
    KTimeStamp stamp;
};

// At most 8 bytes take part, and the caller must supply that many. A size of zero or less compares
// nothing and counts as equal.
bool SameBytes(const KValueBuffer& v, const uint8_t* bytes, int size) {
    return std::memcmp(v.GetData(), bytes, size_t(std::clamp(size, 0, 8))) == 0;
}

}  // namespace

// Merges the stored events of the chosen leaves, and the pending entries in values, into one
// stream ordered by time. Events count from `from` inclusive to `end` exclusive, and the stream is
// then closed with a stamp at `end`. A negative limit means none; otherwise every leaf's value is
// restated at that time. The entries in values are consumed.
void KStoreEvents::Run(int64_t from, int64_t end, int64_t limit, KEventList* values, const std::set<int>* ids,
                       std::map<int, KValueBuffer>* lastValues, KEventsStreamWriter& writer) {
    std::map<int, int> sizes;
    std::vector<int> leaves;
    for (auto& [leaf, flag] : leaves_) {
        // With a restriction set, a leaf outside writable_ is dropped here, before it can reach
        // any of the value queries or the merge.
        if (restricted_ && !writable_.count(leaf)) continue;
        KSignalRecord* r = doc_.GetSignal(leaf);
        if (!r) continue;
        leaves.push_back(leaf);
        sizes[leaf] = r->GetValueSize();
    }
    // Leaves named in ids or having pending entries are not copied from their old segments, since
    // their content in this range is replaced. They stay in leaves, so they still take part in the
    // limit and end values.
    std::set<int> excluded;
    if (ids) excluded = *ids;
    if (values)
        for (auto& [t, e] : *values) excluded.insert(e.element);

    std::map<int, KValueBuffer> endValues, lastWritten, limitValues;
    auto valuesAt = [&](int64_t t, std::map<int, KValueBuffer>& out) {
        KStoringValuesQuery q(&doc_, t, out);
        for (int leaf : leaves) q.AddSignal(leaf);
        q.Run();
    };
    valuesAt(end, endValues);
    // Seeds the record of what was last written with the values just before the range, so a
    // pending entry or an end value that changes nothing is not written again. Starting from 0
    // there is nothing earlier to ask for.
    if (from > 0) valuesAt(from - 1, lastWritten);
    if (limit >= 0) valuesAt(limit, limitValues);

    std::vector<Source> sources;
    // Several leaves may draw on one reader, which has a single read position. Each reader
    // therefore becomes one source, sought once and read forward once, however many segments use
    // it.
    std::map<KEventsStreamReader*, size_t> sourceIndex;
    std::map<std::pair<size_t, int>, std::vector<Registration>> regs;
    for (int leaf : leaves) {
        if (excluded.count(leaf)) continue;
        for (const KWaveSegment& seg : doc_.GetSignal(leaf)->segments) {
            if (seg.end.time <= from) continue;
            // Stopping here relies on the segments being ordered by start time.
            if (seg.start.time >= end) break;
            KEventsStreamReader* src = seg.Source();
            if (!src || !src->IsUsable()) continue;
            auto it = sourceIndex.find(src);
            if (it == sourceIndex.end()) {
                it = sourceIndex.emplace(src, sources.size()).first;
                Source s{src, false, -1, KTimeStamp{}};
                src->Seek(from);
                int h = src->NextEvent();
                if (h != -1) {
                    s.has = true;
                    s.handle = h;
                    s.stamp = src->GetStamp();
                }
                sources.push_back(s);
            }
            // Keyed by source and handle, because the same handle number in two readers means
            // different signals. One handle can serve several leaves, or several segments of one
            // leaf.
            regs[{it->second, seg.handle}].push_back({leaf, seg.start, seg.end});
        }
    }

    // Merged events, pending entries, limit values and end values all go through here, which keeps
    // lastWritten in step with the stream; the duplicate checks depend on that.
    auto writeValue = [&](int leaf, const uint8_t* bytes) {
        writer.WriteValue(leaf, bytes, sizes[leaf]);
        lastWritten[leaf].SetInline(bytes, std::clamp(sizes[leaf], 0, 8));
    };
    auto setTime = [&](int64_t t, bool withDelta, uint32_t delta) {
        writer.SetTime(t);
        // The stamp is read after SetTime. If the writer then stands at time 50 delta 3 and the
        // event is at 50 delta 1, the delta stays 3.
        KTimeStamp now = writer.GetStamp();
        // Within one time the delta only grows.
        if (withDelta && !(now.time == t && now.delta > delta)) writer.SetDelta(delta);
    };
    // Called before the writer moves to t. With a limit of 100, a writer at 90 and a next event at
    // 120, it first stamps 100 and writes every leaf's value there. Once the writer has reached
    // the limit, the time test keeps this from happening again.
    auto flushLimit = [&](int64_t t) {
        if (limit < 0) return;
        if (writer.GetStamp().time < limit && t >= limit) {
            setTime(limit, false, 0);
            for (auto& [leaf, v] : limitValues) writeValue(leaf, v.GetData());
        }
    };
    auto writeEntry = [&](int64_t t, const KEventEntry& e) {
        int size = doc_.GetSignal(e.element) ? doc_.GetSignal(e.element)->GetValueSize() : 0;
        if (!sizes.count(e.element)) sizes[e.element] = size;
        // An entry shorter than the signal's value size is skipped, as writing it would read past
        // its bytes.
        if ((restricted_ && !writable_.count(e.element)) || e.value.size() < size_t(std::max(size, 0))) return;
        auto lw = lastWritten.find(e.element);
        // This test comes before any time is set, so an unchanged value does not even leave a
        // stamp in the stream.
        if (lw != lastWritten.end() && SameBytes(lw->second, e.value.data(), size)) return;
        flushLimit(t);
        setTime(t, true, 0);
        writeValue(e.element, e.value.data());
    };

    // When the range starts at the limit, the values go out before the merge, so the stream opens
    // with a known value for each leaf. WriteSignalFile relies on this by passing the same time
    // for both.
    if (from == limit && writer.GetStamp().time < limit) {
        setTime(limit, false, 0);
        for (auto& [leaf, v] : limitValues) writeValue(leaf, v.GetData());
    }
    for (;;) {
        Source* best = nullptr;
        size_t bestIndex = 0;
        // Picks the source with the earliest stamp. The comparison is strict, so on a tie the
        // source found first goes first.
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].has && (!best || sources[i].stamp < best->stamp)) {
                best = &sources[i];
                bestIndex = i;
            }
        if (!best) break;
        // Pending entries up to and including this event's time go first. They are stamped with
        // delta 0, and the delta cannot go back once an event of the same time has raised it.
        if (values)
            while (!values->empty() && values->begin()->first <= best->stamp.time) {
                writeEntry(values->begin()->first, values->begin()->second);
                values->erase(values->begin());
            }
        KTimeStamp st = best->stamp;
        // An event outside the range, or one no segment claims, is read past without writing a
        // value or a time stamp.
        if (st.time >= from && st.time < end) {
            auto it = regs.find({bestIndex, best->handle});
            if (it != regs.end()) {
                std::vector<int> takers;
                // Stamps compare by time and delta, so where one segment ends and the next begins
                // at the same stamp, the event goes to the later segment only.
                for (const Registration& r : it->second)
                    if (r.start <= st && st < r.end) takers.push_back(r.leaf);
                if (!takers.empty()) {
                    uint8_t scratch[8] = {};
                    best->reader->GetEventValue(scratch);
                    flushLimit(st.time);
                    setTime(st.time, true, st.delta);
                    for (int leaf : takers) writeValue(leaf, scratch);
                }
            }
        }
        int h = best->reader->NextEvent();
        if (h == -1) {
            best->has = false;
        } else {
            best->handle = h;
            best->stamp = best->reader->GetStamp();
        }
    }
    // Entries later than the last source event are still waiting here, as is the whole list when
    // there were no sources.
    if (values) {
        for (auto& [t, e] : *values) writeEntry(t, e);
        values->clear();
    }
    // Covers a stream in which nothing reached the limit; it has no effect if the limit lies
    // beyond end. The stamp at end is set in any case, even with no value after it.
    flushLimit(end);
    setTime(end, true, 0);
    for (int leaf : leaves) {
        if (!leaves_[leaf]) continue;
        auto ev = endValues.find(leaf);
        if (ev == endValues.end()) continue;
        auto lw = lastWritten.find(leaf);
        // An end value is written only if it differs from the last one written, or if nothing was
        // written for that leaf.
        if (lw == lastWritten.end() || !SameBytes(lw->second, ev->second.GetData(), sizes[leaf]))
            writeValue(leaf, ev->second.GetData());
    }
    if (lastValues)
        for (int leaf : leaves) {
            auto lw = lastWritten.find(leaf);
            if (lw != lastWritten.end()) (*lastValues)[leaf] = lw->second;
        }
}

// ---- helpers ----------------------------------------------------------------

int KDoc::TopLevelOf(int id) {
    // Returns 0 for an unknown id. If a parent id does not resolve, the highest record reached
    // counts as the top. The step limit ends the walk should parents form a loop.
    KSignalRecord* r = GetSignal(id);
    for (int guard = 0; r && r->parentId != 0 && guard < 1024; ++guard) {
        KSignalRecord* p = GetSignal(r->parentId);
        if (!p) break;
        r = p;
    }
    return r ? r->id : 0;
}

std::vector<KSignalRecord*> KDoc::ScalarElements(KSignalRecord* record) {
    std::vector<KSignalRecord*> out;
    // Leaves come out depth first in element order, and a record without elements is its own
    // single leaf. Anything nested deeper than 256 levels is left out.
    std::function<void(KSignalRecord*, int)> walk = [&](KSignalRecord* r, int depth) {
        if (depth > 256) return;
        if (r->elements.empty()) {
            out.push_back(r);
            return;
        }
        for (KSignalRecord* e : r->elements) walk(e, depth + 1);
    };
    if (record) walk(record, 0);
    return out;
}

// ---- writing ----------------------------------------------------------------

bool KDoc::WriteWaveformFile(const std::string& fileName, int64_t limit, std::string* error) {
    // Only signals declared in the file get events: the stream refuses values
    // of ids it does not know.
    std::vector<int> saved;
    std::set<int> declared;
    std::function<void(KSignalRecord*)> collect = [&](KSignalRecord* r) {
        declared.insert(r->id);
        for (KSignalRecord* e : r->elements) collect(e);
    };
    for (int id : rows_) {
        KSignalRecord* r = GetSignal(id);
        // Only top-level originals start a tree; elements are reached through their parent by
        // collect, and copies are not saved.
        if (!r || r->parentId != 0 || r->IsCopy()) continue;
        if (std::find(saved.begin(), saved.end(), id) != saved.end()) continue;
        saved.push_back(id);
        collect(r);
    }
    std::sort(saved.begin(), saved.end());
    KStoreEvents store(*this);
    std::set<int> writable;
    for (int id : saved) store.AddSignal(id, false);
    // Records with typeId 0 are declared in the header but get no registered type and no events.
    for (int id : declared)
        if (GetSignal(id)->typeId != 0) writable.insert(id);
    store.SetWritable(writable);
    KEventsStreamWriter* w = KEventsStreamWriter::OpenEventsStreamWrite(fileName);
    if (!w) {
        if (error) *error = eventpipe::LastStreamError();
        return false;
    }
    // The order is fixed: declarations and markers belong to the header, types are registered once
    // events begin, and only then can Run write values.
    try {
        w->BeginHeader();
        for (int id : rows_) {
            KSignalRecord* r = GetSignal(id);
            if (!r || r->parentId != 0 || r->IsCopy()) continue;
            r->WriteDeclaration(types_, *w, paths_, IsDeclaredSignal(id), true, 0);
        }
        for (auto& [key, item] : items_) {
            if (auto* c = dynamic_cast<KWaveComment*>(item.get())) {
                KWVFPoint p = c->GetPosition();
                if (!declared.count(p.signal)) continue;
                int sub = GetRowManager(p.signal).GetRowIndex(p.anchor);
                // Stored as row index, comma, text, for example "2,reset, then idle". ReadMarkers
                // splits at the first comma, so later commas in the text survive.
                w->WriteMarker(p.signal, p.time, "Comment", fmt::format("{},{}", sub, c->text));
            } else if (auto* m = dynamic_cast<KEventsExtent*>(item.get())) {
                if (!declared.count(m->start.signal) || !declared.count(m->end.signal)) continue;
                int sub = GetRowManager(m->start.signal).GetRowIndex(m->start.anchor);
                // Holds the row, the end signal and the length. A span from 100 on row 0 to 250 on
                // signal 7 becomes "0,7,150"; ReadMarkers adds the length back to the marker's
                // time.
                w->WriteMarker(m->start.signal, m->start.time, "Measurement",
                               fmt::format("{},{},{}", sub, m->end.signal, m->end.time - m->start.time));
            } else if (auto* d = dynamic_cast<KDifferenceMark*>(item.get())) {
                // A comparison's result stays with the document: the length.
                const int marked = d->bounds.topLeft.signal;
                if (!declared.count(marked) || GetSignal(marked)->IsCopy()) continue;
                w->WriteMarker(marked, d->bounds.topLeft.time, "Difference",
                               fmt::format("{}", d->bounds.bottomRight.time - d->bounds.topLeft.time));
            }
        }
        w->BeginEvents();
        for (int id : declared) {
            KSignalRecord* r = GetSignal(id);
            if (r->typeId != 0) w->RegisterType(id, GetSignalTypeInfo(id));
        }
        store.Run(0, GetEndTime(), limit, nullptr, nullptr, nullptr, *w);
        // The pointer is cleared before Release, so if Release throws, the handler does not call
        // Abandon on a writer already being released.
        KEventsStreamWriter* closing = w;
        w = nullptr;
        closing->Release();
    } catch (const KFileException& e) {
        if (w) w->Abandon();
        if (error) *error = e.what();
        return false;
    }
    return true;
}

bool KDoc::WriteSignalFile(const std::string& fileName, int id, int64_t from) {
    KSignalRecord* r = GetSignal(id);
    // Climbs from the requested signal to the nearest declared one, since that is the record whose
    // declaration can be written. Fails if there is none.
    for (int guard = 0; r && !IsDeclaredSignal(r->id) && guard < 1024; ++guard)
        r = r->parentId ? GetSignal(r->parentId) : nullptr;
    if (!r) return false;
    KStoreEvents store(*this);
    store.AddSignal(id, false);
    std::set<int> declared;
    std::function<void(KSignalRecord*)> collect = [&](KSignalRecord* x) {
        declared.insert(x->id);
        for (KSignalRecord* e : x->elements) collect(e);
    };
    collect(r);
    std::set<int> writable;
    for (int d : declared)
        if (GetSignal(d)->typeId != 0) writable.insert(d);
    // AddSignal took in the leaves of the whole top-level signal; this cuts them down to the typed
    // records below r, which are the ones declared in this file.
    store.SetWritable(writable);
    KEventsStreamWriter* w = KEventsStreamWriter::OpenEventsStreamWrite(fileName);
    if (!w) return false;
    try {
        w->BeginHeader();
        r->WriteDeclaration(types_, *w, paths_, true, false, 0);
        w->BeginEvents();
        for (int d : writable) w->RegisterType(d, GetSignalTypeInfo(d));
        int64_t end = r->GetEndTime().time;
        // `from` is also the limit, so the events open with each leaf's value at that time. If the
        // signal ends before `from`, the file holds only declarations and the call still succeeds.
        if (end >= from) store.Run(from, end, from, nullptr, nullptr, nullptr, *w);
        KEventsStreamWriter* closing = w;
        w = nullptr;
        closing->Release();
    } catch (const KFileException&) {
        if (w) w->Abandon();
        return false;
    }
    return true;
}

std::string KDoc::SaveSignalToTempFile(const std::string& fullName) {
    eventsChanged_ = false;
    int id = FindSignal(fullName);
    if (!id) return {};
    std::string name = NewTempFileName();
    if (name.empty()) return {};
    int64_t end = 0;
    if (IsSimulatorReady()) {
        end = GetSimulatorTime().time;
        // This value is passed on as the start of the range, not its end. With the simulator at
        // 500 the file starts at 501, just past the current time; with no simulator ready it
        // starts at 0 and holds the full history.
        if (end > 0) ++end;
    }
    return WriteSignalFile(name, id, end) ? name : std::string();
}

void KDoc::RebindSignalsToFile(const std::string& path) {
    eventsCache_.Clear();
    KEventsStreamReader* reader = KEventsStreamReader::OpenEventsStreamRead(path);
    if (!reader) return;
    std::set<int> written;
    std::function<void(KSignalRecord*)> collect = [&](KSignalRecord* r) {
        written.insert(r->id);
        for (KSignalRecord* e : r->elements) collect(e);
    };
    // Must choose the same trees as WriteWaveformFile, or a signal would be bound to a file that
    // has no events for it.
    for (int id : rows_)
        if (KSignalRecord* r = GetSignal(id); r && r->parentId == 0 && !r->IsCopy()) collect(r);
    for (auto& [id, r] : signals_) {
        if (r->HasElements() || r->IsCopy() || r->segments.empty() || !written.count(id) || r->typeId == 0) continue;
        // Run writes events under the leaf's own id, so the id serves as the handle in the new
        // file. The segment is built before the clear because its start and end come from the old
        // segments.
        KWaveSegment seg(r->segments.front().start, r->GetEndTime(), reader, id, false);
        r->segments.clear();
        r->segments.push_back(seg);
    }
    // Gives up this function's own reference only; the new segments go on reading through the
    // reader.
    reader->Release();
}

namespace {

// Copies a finished file into an opened output.
bool CopyInto(const std::string& from, plat::AtomicFile& out, std::string* error) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        if (error) *error = from + ": cannot be read";
        return false;
    }
    std::vector<char> buf(1 << 16);
    // The last read usually comes up short and sets the fail state, yet gcount still reports its
    // bytes, so they are written before the loop test ends the copy.
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        std::streamsize n = in.gcount();
        if (n > 0 && !out.Write(std::string_view(buf.data(), size_t(n)))) break;
    }
    if (in.bad()) {
        if (error) *error = from + ": read error";
        return false;
    }
    // Finish does not replace the target. Committing is left to the caller, either
    // CopyFileAtomically or the owner of the output set.
    if (!out.Finish()) {
        if (error) *error = out.Target().string() + ": " + out.Error();
        return false;
    }
    return true;
}

// Copies a finished file over the target through a temporary beside it.
bool CopyFileAtomically(const std::string& from, const std::string& to, std::string* error) {
    plat::AtomicFile out{std::filesystem::path(to)};
    if (!out.Open()) {
        if (error) *error = to + ": " + out.Error();
        return false;
    }
    // On failure the function returns before Commit, so the target is not replaced by a partial
    // copy.
    if (!CopyInto(from, out, error)) return false;
    if (!out.Commit()) {
        if (error) *error = to + ": " + out.Error();
        return false;
    }
    return true;
}

}  // namespace

bool KDoc::OnSaveDocument(const std::string& path, std::string* error, plat::OutputSet* stage) {
    auto made = plat::CreateTempFile(host_->TempFolder(), "wfv", ".sbw");
    if (!made) {
        // No fixed fallback name: two documents would write into one file.
        if (error) *error = "cannot create a temporary file in " + host_->TempFolder().string();
        return false;
    }
    std::string temp = made->string();
    KeepTempFile(temp);
    // During a simulation the current time becomes the limit, so the file states every value at
    // that moment. Otherwise -1 turns the limit off.
    int64_t limit = IsSimulationActive() ? GetSimulatorTime().time : -1;
    if (!WriteWaveformFile(temp, limit, error)) return false;
    // With a stage the copy is only added to the caller's output set; a failed copy is dropped
    // from it.
    if (stage) {
        plat::AtomicFile* out = stage->Open(path);
        if (!out) {
            if (error) *error = stage->Error();
            return false;
        }
        if (!CopyInto(temp, *out, error)) {
            stage->Drop(out);
            return false;
        }
    } else if (!CopyFileAtomically(temp, path, error)) {
        return false;
    }
    // The document now reads its waveforms from the temporary file, not from the target, so that
    // file has to outlive this call. The previous one can be removed only after the signals have
    // moved off it. A failed removal is ignored.
    RebindSignalsToFile(temp);
    if (!savedTempPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(savedTempPath_, ec);
    }
    savedTempPath_ = temp;
    pathName_ = path;
    SetModified(false);
    UpdateTitle();
    return true;
}

// ---- reading ----------------------------------------------------------------

bool KDoc::OnOpenDocument(const std::string& path, std::string* error) {
    std::error_code ec;
    // The error code overload does not throw; a path that does not exist gives false here and is
    // reported by the stream open below.
    if (std::filesystem::is_directory(path, ec)) {
        // The stream reader would read a folder as an empty file.
        if (error) *error = path + ": is a folder, not a waveform document or event stream";
        return false;
    }
    SetModified(false);
    KEventsStreamReader* reader = KEventsStreamReader::OpenEventsStreamRead(path);
    if (!reader) {
        if (error) *error = eventpipe::LastStreamError();
        return false;
    }
    loadedIds_.clear();
    // The handle -1 asks for the top-level signals. This call also fills loadedIds_, which
    // ReadMarkers needs, so the two must stay in this order.
    bool ok = LoadStreamSignals(*reader, -1, 0, reader->GetSignalsCount());
    if (!ok) {
        if (error) *error = path + ": the signals cannot be loaded (a bus contains itself or is nested too deep)";
    } else {
        ok = ReadMarkers(*reader, error);
    }
    reader->Release();
    initialized_ = true;
    pathName_ = path;
    UpdateTitle();
    return ok;
}

bool KDoc::LoadStreamSignals(KEventsStreamReader& reader, int parentHandle, int parent, int count) {
    eventsCache_.Clear();
    if (count <= 0) return true;
    // Handles on the way down from the top: a bus met again inside itself
    // would make the load endless.
    static thread_local std::vector<int> path;
    // The list is shared by all levels of the recursion, so only the outermost call may clear it.
    if (parentHandle == -1) path.clear();
    if (path.size() > 256) return false;
    KSignalRecord* parentRec = parent ? GetSignal(parent) : nullptr;
    for (int i = 0; i < count; ++i) {
        int handle = parentHandle == -1 ? reader.GetSignal(i) : reader.GetChildSignal(parentHandle, i);
        if (handle == -1) continue;
        // With 3 and 7 open, meeting 3 again fails the load. The same handle in two separate buses
        // is accepted, because each bus is taken off the list when its members are done.
        if (std::find(path.begin(), path.end(), handle) != path.end()) return false;
        char kind = 'S';
        int number = 0;
        int64_t declaredTime = -1;
        std::string typeText;
        KSignalRecord* rec = KSignalRecord::ReadDeclaration(reader, handle, kind, number, declaredTime, typeText);
        if (!typeText.empty()) SetSignalType(rec, types_.RegisterType(typeText));
        if (parentRec && parentRec->IsVirtualBus()) {
            // A member of a user's group keeps its whole name.
            rec->nameOffset = 0;
            rec->pathIndex = 0;
        } else if (parentRec) {
            std::string pp = parentRec->name + parentRec->suffix;
            rec->name = pp + rec->name;
            // Marks where the element's own part begins. Parent "data" with no suffix and element
            // "[3]" give "data[3]" with offset 4. The cap keeps the length within 16 signed bits.
            rec->nameOffset = int16_t(std::min<size_t>(pp.size(), 0x7FFF));
            rec->pathIndex = parentRec->pathIndex;
        } else {
            SplitIntoRecord(rec, rec->name);
        }
        rec->simHandle = -1;
        int64_t end = declaredTime >= 0 ? declaredTime : reader.GetEndTime();
        // The start of the signal's waveform as it was saved.
        std::string startText = reader.GetSignalAttribute(handle, "StartTime");
        int64_t start = startText.empty() ? 0 : std::strtoll(startText.c_str(), nullptr, 10);
        // A start that is negative or beyond the end falls back to 0; text without a number
        // already parses as 0.
        if (start < 0 || start > end) start = 0;
        // A bus gets no segment of its own, since its waveform comes from its elements.
        if (kind != 'B') rec->segments.push_back(KWaveSegment({start, 0}, {end, 0}, &reader, handle, false));
        int id = RegisterSignal(rec, parentRec);
        loadedIds_[handle] = id;
        if (kind == 'B') {
            path.push_back(handle);
            bool ok = LoadStreamSignals(reader, handle, id, number);
            path.pop_back();
            if (!ok) return false;
        }
    }
    return true;
}

bool KDoc::ReadMarkers(KEventsStreamReader& reader, std::string* error) {
    std::vector<std::pair<int, int>> loaded(loadedIds_.begin(), loadedIds_.end());
    std::sort(loaded.begin(), loaded.end());
    // Sorting by handle gives the items, and the first error if there is one, a fixed order.
    for (auto& [handle, id] : loaded) {
        int n = reader.GetMarkerCount(handle);
        for (int i = 0; i < n; ++i) {
            int64_t time;
            std::string kind, text;
            if (!reader.GetMarker(handle, i, time, kind, text)) continue;
            std::unique_ptr<KItemUI> item;
            if (plat::EqualNoCase(kind, "Comment")) {
                auto c = std::make_unique<KWaveComment>();
                int sub = std::atoi(text.c_str());
                size_t comma = text.find(',');
                if (comma != std::string::npos) {
                    c->text = text.substr(comma + 1);
                } else {
                    // Without a comma the leading digits and minus signs are taken as the row, so
                    // "12reset" gives row 12 and text "reset".
                    size_t p = 0;
                    while (p < text.size() && (std::isdigit(static_cast<unsigned char>(text[p])) || text[p] == '-'))
                        ++p;
                    c->text = text.substr(p);
                }
                c->SetPosition(KWVFPoint{id, sub < 0 ? -1 : sub, 0, time, 0});
                item = std::move(c);
            } else if (plat::EqualNoCase(kind, "Measurement")) {
                int sub = 0, other = 0;
                long long length = 0;
                if (std::sscanf(text.c_str(), "%d,%d,%lld", &sub, &other, &length) != 3) continue;
                // The number in the text is a handle in the file, and the signal may have received
                // another id on loading, so it is translated. A marker whose end signal was not
                // loaded is skipped.
                auto o = loadedIds_.find(other);
                if (o == loadedIds_.end()) continue;
                int64_t endTime;
                if (__builtin_add_overflow(time, int64_t(length), &endTime)) continue;
                item = std::make_unique<KEventsExtent>(KWVFPoint{id, sub < 0 ? -1 : sub, 0, time, 0},
                                                       KWVFPoint{o->second, 0, 0, endTime, 0});
            } else if (plat::EqualNoCase(kind, "Difference")) {
                char* end = nullptr;
                long long length = std::strtoll(text.c_str(), &end, 10);
                int64_t endTime;
                // Text without a number, a negative length or an end time that overflows skips the
                // marker; a length of 0 is accepted.
                if (end == text.c_str() || length < 0 || __builtin_add_overflow(time, int64_t(length), &endTime))
                    continue;
                item = std::make_unique<KDifferenceMark>(id, time, endTime);
            } else {
                continue;
            }
            // A result of 0 means the item was not placed. Reading stops there, and the items
            // added before it remain.
            if (AddItem(std::move(item), 0, true) == 0) {
                if (error)
                    *error = fmt::format("{}: a {} marker of signal {} cannot be placed", reader.GetFileName(), kind,
                                         handle);
                return false;
            }
        }
    }
    return true;
}

KSignalRecord* KDoc::LoadComparisonSignal(int handle) {
    eventsCache_.Clear();
    if (!loadedStream_) return nullptr;
    // Builds the record and its elements recursively without registering them in the document; the
    // caller receives the root.
    std::function<KSignalRecord*(int, KSignalRecord*, int)> load = [&](int h, KSignalRecord* parent,
                                                                       int depth) -> KSignalRecord* {
        char kind = 'S';
        int number = 0;
        int64_t declaredTime = -1;
        std::string typeText;
        KSignalRecord* rec = KSignalRecord::ReadDeclaration(*loadedStream_, h, kind, number, declaredTime, typeText);
        if (!typeText.empty()) SetSignalType(rec, types_.RegisterType(typeText));
        if (!parent) {
            // "COMP_" goes in front of the whole declared name, where
            // HasComparisonSignal looks for the copy.
            KSignalName n = SplitSignalName(rec->name);
            // Only one part gets the prefix: the path if there is one, otherwise the name itself.
            // Elements take it over through their parent's name and path index.
            rec->name = n.path.empty() ? GetComparisonName(n.name) : n.name;
            rec->nameOffset = 0;
            rec->pathIndex = n.path.empty() ? 0 : GetPathIndex(GetComparisonName(n.path));
            rec->suffix = n.suffix;
        } else {
            std::string pp = parent->name + parent->suffix;
            rec->name = pp + rec->name;
            rec->nameOffset = int16_t(std::min<size_t>(pp.size(), 0x7FFF));
            rec->pathIndex = parent->pathIndex;
            rec->parentId = parent->id;
        }
        rec->simHandle = -1;
        int64_t end = declaredTime >= 0 ? declaredTime : loadedStream_->GetEndTime();
        // Segment ends are exclusive, so one is added to take in an event at the last time: with
        // an end of 200 the segment covers 0 up to 201.
        if (kind != 'B') rec->segments.push_back(KWaveSegment({0, 0}, {end + 1, 0}, loadedStream_, h, false));
        // Elements are loaded from last to first, so their order is the reverse of the stream's. A
        // direct self reference is skipped, and longer loops stop at the depth limit.
        if (kind == 'B' && depth < 256)
            for (int i = number - 1; i >= 0; --i) {
                int c = loadedStream_->GetChildSignal(h, i);
                if (c == -1 || c == h) continue;
                rec->elements.push_back(load(c, rec, depth + 1));
            }
        rec->flags |= KSignalRecord::kFlagCopy;
        rec->color = 0x0000FF;
        return rec;
    };
    return load(handle, nullptr, 0);
}

}  // namespace tpad
