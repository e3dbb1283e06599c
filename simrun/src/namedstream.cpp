#include "namedstream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <utility>

#include "platform/densetable.h"
#include "platform/heap.h"

namespace simrun {

NamedStream::NamedStream(eventpipe::IEventsStreamWrite* writer) : writer_(writer) {}

NamedStream::~NamedStream() { Close(); }

bool NamedStream::Close() {
    if (!writer_) return true;
    if (!published_)
        Publish(
            TracedSignals(), [](int) { return std::string(); }, 0, 0);
    bool ok = writer_->Release();
    writer_ = nullptr;
    return ok;
}

bool NamedStream::BeginEvents() {
    if (published_) return writer_->BeginEvents();
    began_ = true;
    return true;
}

bool NamedStream::RegisterSignalType(int id, const char* typeInfo) {
    if (published_) return writer_->RegisterSignalType(id, typeInfo);
    return RegisterSignalTypeOf(id, texts_.Add(typeInfo ? typeInfo : ""));
}

bool NamedStream::RegisterSignalTypeOf(int id, size_t text) {
    const std::string& typeInfo = texts_[text];
    if (published_) return writer_->RegisterSignalType(id, typeInfo.c_str());
    HoldEnd();
    const char first = typeInfo.empty() ? '\0' : typeInfo[0];
    const bool wide = first == 't' || first == 'f' || first == 'h';
    if (id >= 0) {
        plat::HoldPlace(wide_, size_t(id), uint8_t(0));
        wide_[size_t(id)] = wide ? 1 : 0;
    } else {
        negativeWide_[id] = wide;
    }
    held_.push_back({Held::Type, id, uint64_t(text)});
    return true;
}

void NamedStream::ExpectScalars(size_t count) {
    if (published_ || count == 0) return;
    // Besides the two calls of each scalar, a few times, deltas and ends.
    constexpr size_t kBeside = 64;
    const size_t before = held_.size();
    held_.reserve(before + 2 * count + kBeside);
    // A scalar's type and a first value of one word are held as one call:
    // the room of one call a scalar is filled whole, its pages taken in one
    // call rather than one fault each, and the rest of the room is resident
    // only as far as calls of two words' values fill it.
    plat::PopulateWritten(held_.data() + before, count * sizeof(Held));
    // The first scalar registered makes the table this size at once.
    wide_.reserve(count);
}

bool NamedStream::Wide(int id) const {
    if (id >= 0) return size_t(id) < wide_.size() && wide_[size_t(id)];
    auto it = negativeWide_.find(id);
    return it != negativeWide_.end() && it->second;
}

bool NamedStream::SetTime(const int64_t& time) {
    time_ = time;
    if (published_) return writer_->SetTime(time);
    HoldEnd();
    held_.push_back({Held::Time, 0, uint64_t(time)});
    return true;
}

bool NamedStream::SetDelta(uint32_t delta) {
    delta_ = delta;
    if (published_) return writer_->SetDelta(delta);
    HoldEnd();
    held_.push_back({Held::Delta, 0, delta});
    return true;
}

bool NamedStream::WriteValue(int id, const void* value) {
    if (published_) return writer_->WriteValue(id, value);
    HoldEnd();
    // Values of the kernel are one 32-bit word, or two for TIME, physical
    // and floating-point types.
    const bool wide = Wide(id);
    // A scalar's first value straight after its type (every traced scalar's
    // registration) joins the type's call.
    if (!wide && !held_.empty()) {
        Held& last = held_.back();
        if (last.kind == Held::Type && last.id == id && last.number <= UINT32_MAX) {
            uint32_t word;
            std::memcpy(&word, value, 4);
            last.kind = Held::TypeAndValue;
            last.number |= uint64_t(word) << 32;
            return true;
        }
    }
    Held h;
    h.kind = Held::Value;
    h.id = id;
    std::memcpy(&h.number, value, wide ? 8 : 4);
    held_.push_back(h);
    return true;
}

bool NamedStream::WriteValues(const eventpipe::ValueRecord* records, size_t count) {
    if (published_) return writer_->WriteValues(records, count);
    return IEventsStreamWrite::WriteValues(records, count);
}

bool NamedStream::End() {
    if (published_) return writer_->End();
    // The end stays the last call until another one follows it: held only
    // then, so that the reopening that mostly follows at once drops it
    // without a trace.
    HoldEnd();
    endHeld_ = kNoEnd;
    endLast_ = true;
    return true;
}

void NamedStream::HoldEnd() {
    if (!endLast_) return;
    endLast_ = false;
    endHeld_ = held_.size();
    held_.push_back(Held{Held::End, 0, 0});
}

bool NamedStream::Reopen() {
    if (published_) return writer_->Reopen();
    // Until the stream is published no reader can see an end marker: an end
    // that is reopened is dropped with its reopening.  Registering each of
    // many traced signals ends and reopens the stream once, and replaying
    // each would write, strike out and commit one end marker after another.
    if (endLast_) {
        endLast_ = false;
        return true;
    }
    if (endHeld_ != kNoEnd) {
        held_.erase(held_.begin() + std::ptrdiff_t(endHeld_));
        endHeld_ = kNoEnd;
        return true;
    }
    held_.push_back(Held{Held::Reopen, 0, 0});
    return true;
}

bool NamedStream::EndAndContinue() {
    if (!writer_) return false;
    if (published_) return eventpipe::EndAndContinue(writer_);
    return End() && Reopen();
}

bool NamedStream::Replay(const Held& h) {
    switch (h.kind) {
    case Held::Type: return writer_->RegisterSignalType(h.id, texts_[size_t(h.number)].c_str());
    case Held::Time: return writer_->SetTime(int64_t(h.number));
    case Held::Delta: return writer_->SetDelta(uint32_t(h.number));
    case Held::Value: return writer_->WriteValue(h.id, &h.number);
    case Held::End: return writer_->End();
    case Held::Reopen: return writer_->Reopen();
    case Held::TypeAndValue: {
        // The value's word as a value call held alone gives it: the word
        // and four zero bytes after it.
        const uint64_t word = h.number >> 32;
        const bool typed = writer_->RegisterSignalType(h.id, texts_[size_t(uint32_t(h.number))].c_str());
        const bool valued = writer_->WriteValue(h.id, &word);
        return typed && valued;
    }
    }
    return false;
}

bool NamedStream::Publish(TracedSignals&& taken, const std::function<std::string(int)>& scalarName, int scalarCount,
                          int64_t maxTime) {
    // Taken: the caller's set is left empty.
    TracedSignals signals = std::exchange(taken, TracedSignals());
    if (published_ || !writer_) return false;
    published_ = true;
    bool ok = writer_->BeginHeader();
    // The signals' count stands for the declarations to come: a signal
    // whose scalar is declared already declares nothing, a bus its members
    // too.
    eventpipe::ExpectDeclarations(writer_, signals.Count());
    // Each scalar is declared once, under the first signal that holds it.
    std::vector<uint8_t> declaredId(size_t(std::max(scalarCount, 0)), 0);
    std::set<int> declaredOther;
    auto firstDeclaration = [&](int id) {
        if (id >= 0 && size_t(id) < declaredId.size()) return !std::exchange(declaredId[size_t(id)], uint8_t(1));
        return declaredOther.insert(id).second;
    };
    int bus = scalarCount;
    size_t declared = 0;  // scalars declared
    for (size_t k = 0, n = signals.Count(); k < n; ++k) {
        const std::span<const int> scalars = signals.Scalars(k);
        if (scalars.size() == 1) {
            if (firstDeclaration(scalars[0])) {
                ++declared;
                ok &= writer_->DeclareSignal(scalars[0], signals.PathText(k), -1, 0, eventpipe::kModeSignal, maxTime);
            }
            continue;
        }
        int id = bus++;
        const std::string_view path = signals.Path(k);
        ok &= writer_->DeclareBus(id, int(scalars.size()), signals.PathText(k), -1, 0, eventpipe::kModeSignal, maxTime);
        // A bus's members are named by their selectors ("(7)"): readers put
        // the bus's own name in front.
        for (size_t i = 0; i < scalars.size(); ++i) {
            if (!firstDeclaration(scalars[i])) continue;
            ++declared;
            std::string name = scalarName(scalars[i]);
            if (name.size() > path.size() && std::string_view(name).substr(0, path.size()) == path)
                name = name.substr(path.size());
            ok &= writer_->DeclareSignal(scalars[i], name.c_str(), id, int(i), eventpipe::kModeSignal, maxTime);
        }
    }
    // The paths are written: their room goes back before the held calls
    // register the declared scalars (and the host the buses after them),
    // for which the writer takes its room at once.
    signals = TracedSignals();
    eventpipe::ExpectSignals(writer_, declared + size_t(bus - scalarCount));
    if (began_) ok &= writer_->BeginEvents();
    HoldEnd();
    for (const Held& h : held_) ok &= Replay(h);
    // Its room too: megabytes for a netlist's every signal.
    std::vector<Held>().swap(held_);
    return ok;
}

}  // namespace simrun
