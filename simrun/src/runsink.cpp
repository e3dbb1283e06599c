#include "runsink.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/densetable.h"
#include "platform/heap.h"
#include "platform/text.h"
#include "tracecore/typebuilders.h"

#include "interrupt.h"
#include "kernel/control/listform.h"
#include "kernel/control/simulator.h"

namespace simrun {

namespace {
// How often a growing stream gets an end marker while a run goes on (what a
// reader following it sees, and what is left readable when the run is
// killed outright): after so many records, so that a run's stream does not
// depend on the machine's speed, or after a while of a slow stream.
constexpr uint64_t kMarkRecords = uint64_t(1) << 20;
constexpr std::chrono::seconds kMarkEvery{10};
}  // namespace

RunSink::RunSink(eventpipe::IEventsStreamWrite* writer) : writer_(writer) {
    if (writer) stream_ = std::make_unique<NamedStream>(writer);
}

RunSink::~RunSink() = default;

bool RunSink::Trace(const std::vector<std::string>& paths, std::string& error) {
    TracedSignals traced;
    if (paths.empty()) {
        // Every signal of a large netlist is hundreds of thousands of paths:
        // the kernel traces them by index and gives them packed.  Each scalar
        // is registered here with its type and first value, for which the
        // tables take their room at once.  The first scalar registered fills
        // the table of the scalars' types whole: its pages are taken now in
        // one call, not one fault a page.
        const size_t scalars = size_t(std::max(BSimul::GetScalarCount(), 0));
        const size_t typed = scalarType_.size();
        scalarType_.reserve(scalars);
        if (scalars > typed) plat::PopulateWritten(scalarType_.data() + typed, (scalars - typed) * sizeof(size_t));
        if (stream_) stream_->ExpectScalars(scalars);
        const bool ok = BSimul::TraceEverySignal(traced);
        // What making the paths left behind (their sources, the keys' tables,
        // on the paths' thread's heap) goes back before the header's blocks
        // are taken: megabytes off the run's peak.
        plat::SettleLargeHeap();
        if (!ok && traced.Count() != 0) {
            error = fmt::format("--trace {}: no such signal", traced.Path(traced.Count() - 1));
            return false;
        }
    } else {
        std::vector<int> scalars;
        for (const std::string& p : paths) {
            if (!BSimul::TraceSignal(p.c_str(), scalars)) {
                error = fmt::format("--trace {}: no such signal", p);
                return false;
            }
            traced.Add(p, scalars);
        }
    }
    if (!stream_) return true;
    auto name = [](int scalar) {
        std::string p;
        BSimul::GetScalarPath(scalar, p);
        return p;
    };
    // The run's end is not known yet: each signal's declaration gives no end
    // (-1), so readers take the stream's own, the time of its end marker.
    std::map<int, std::string> vectors = VectorTypes(traced, BSimul::GetScalarCount());
    bool ok = true;
    if (vectors.empty()) {
        ok = stream_->Publish(std::move(traced), name, BSimul::GetScalarCount(), -1);
    } else {
        // The composites are bound once declared, before the end that closed
        // the tracing: it is held back, dropped here and written after them.
        ok = stream_->Reopen() && stream_->Publish(std::move(traced), name, BSimul::GetScalarCount(), -1);
        for (const auto& [id, text] : vectors) ok = ok && stream_->RegisterSignalType(id, text.c_str());
        ok = ok && stream_->End();
    }
    if (paths.empty()) {
        // The paths (taken by the stream, which let them go) and the calls
        // held for the header are written: their room goes back before the
        // run takes its own.
        plat::SettleLargeHeap();
    }
    if (running_) nextMark_ = std::chrono::steady_clock::now() + kMarkEvery;
    if (!ok) {
        std::string why;
        eventpipe::WriteFailed(writer_, &why);
        error = fmt::format("{}: the event stream's header could not be written{}{}", stream_->GetFileName(),
                            why.empty() ? "" : ": ", why);
        return false;
    }
    return true;
}

bool RunSink::RegisterSignalType(int id, const char* text) {
    if (!text || id < 0) return !stream_ || stream_->RegisterSignalType(id, text);
    // By id while the table stays mostly filled (every signal traced); a
    // few scalars of a large design apart.  The texts are the stream's when
    // there is one: the text is looked up once for both.
    const size_t type = Texts().Add(text);
    if (plat::InDenseTable(size_t(id), scalarType_.size(), typed_++)) {
        plat::HoldPlace(scalarType_, size_t(id), kNoType);
        scalarType_[size_t(id)] = type;
    } else {
        sparseType_[id] = type;
    }
    return !stream_ || stream_->RegisterSignalTypeOf(id, type);
}

const std::string* RunSink::ScalarType(int id) const {
    if (id < 0) return nullptr;
    const TypeTexts& texts = stream_ ? stream_->Texts() : typeTexts_;
    if (size_t(id) < scalarType_.size() && scalarType_[size_t(id)] != kNoType)
        return &texts[scalarType_[size_t(id)]];
    const auto sparse = sparseType_.find(id);
    return sparse != sparseType_.end() ? &texts[sparse->second] : nullptr;
}

std::map<int, std::string> RunSink::VectorTypes(const TracedSignals& traced, int scalarCount) const {
    // The vector types by their element's text, compared without case: the
    // kernel writes VHDL's names in capitals, and so the vector's.
    static const std::map<std::string, std::string> kVectors = {
        {plat::ToUpperAscii(tracecore::StdTypeInfoText(0)), "BIT_VECTOR"},
        {plat::ToUpperAscii(tracecore::StdTypeInfoText(1)), "STD_LOGIC_VECTOR"},
        {plat::ToUpperAscii(tracecore::StdTypeInfoText(2)), "STD_ULOGIC_VECTOR"},
    };
    std::map<int, std::string> out;
    int bus = scalarCount;  // the ids the stream's header gave the composites, in order
    for (size_t k = 0, n = traced.Count(); k < n; ++k) {
        const std::span<const int> scalars = traced.Scalars(k);
        if (scalars.size() == 1) continue;
        int id = bus++;
        if (scalars.empty()) continue;
        const std::string_view path = traced.Path(k);
        const std::string* type = ScalarType(scalars[0]);
        if (!type) continue;
        auto vector = kVectors.find(plat::ToUpperAscii(*type));
        if (vector == kVectors.end()) continue;
        // Scalars named PATH(i), i running by one from the left bound to the right.
        std::vector<int> indexes;
        for (int scalar : scalars) {
            std::string p;
            const std::string* st = ScalarType(scalar);
            if (!st || *st != *type || !BSimul::GetScalarPath(scalar, p)) break;
            if (p.size() < path.size() + 3 || std::string_view(p).substr(0, path.size()) != path ||
                p[path.size()] != '(' || p.back() != ')')
                break;
            std::string digits = p.substr(path.size() + 1, p.size() - path.size() - 2);
            char* end = nullptr;
            long i = std::strtol(digits.c_str(), &end, 10);
            if (digits.empty() || *end || i < INT32_MIN || i > INT32_MAX) break;
            if (!indexes.empty() && std::labs(i - indexes.back()) != 1) break;
            if (indexes.size() >= 2 && (i - indexes.back()) != (indexes[1] - indexes[0])) break;
            indexes.push_back(int(i));
        }
        if (indexes.size() != scalars.size()) continue;
        tracecore::TArrayRange range{indexes.front(), indexes.back()};
        unsigned size = 0;
        if (FAILED(tracecore::CreateArrayTypeInfo(vector->second.c_str(), &range, 1, type->c_str(), nullptr, &size)) ||
            size == 0)
            continue;
        std::vector<char> text(size, '\0');
        if (FAILED(tracecore::CreateArrayTypeInfo(vector->second.c_str(), &range, 1, type->c_str(), text.data(), &size)))
            continue;
        out[id] = text.data();
    }
    return out;
}

void RunSink::SetListFile(ListformOutput* list) {
    list_ = list;
    rowDue_ = list != nullptr;
}

void RunSink::PutRow() {
    if (!list_ || !rowDue_) return;
    list_->StoreValues(time_, delta_);
    list_->Put();
    rowDue_ = false;
}

void RunSink::Freeze() {
    frozen_ = true;
    rowDue_ = false;
    BSimul::SoftBreak();
}

// A stream that failed stops the run: nothing after it could be kept.
bool RunSink::CheckStream() {
    if (!writer_ || !failure_.empty() || !eventpipe::WriteFailed(writer_, &failure_)) return true;
    if (failure_.empty()) failure_ = "write error";
    Freeze();
    return false;
}

bool RunSink::SetTime(const int64_t& time) {
    if (frozen_) return true;
    if (time != time_) {
        if (!CheckStream()) return false;
        // The time that ends here is complete: an interrupted run ends with
        // it.
        if (RunInterrupts::Pending()) {
            PutRow();
            Freeze();
            return true;
        }
        if (stream_ && running_ && records_ != marked_) {
            auto now = std::chrono::steady_clock::now();
            if (records_ - marked_ >= kMarkRecords || now >= nextMark_) {
                stream_->EndAndContinue();
                nextMark_ = now + kMarkEvery;
                marked_ = records_;
            }
        }
    }
    // The values the last time point ended with are still current.
    if (time != time_) PutRow();
    time_ = time;
    delta_ = 0;
    rowDue_ = list_ != nullptr;
    return !stream_ || stream_->SetTime(time);
}

bool RunSink::SetDelta(uint32_t delta) {
    if (frozen_) return true;
    delta_ = delta;
    return !stream_ || stream_->SetDelta(delta);
}

bool RunSink::Reopen() {
    running_ = true;
    // Before its header is written the stream holds the calls back, and an
    // end marker with its reopening leaves nothing there: the clock for the
    // markers starts when the header is written (tracing every signal
    // reopens the stream once a signal).
    nextMark_ = stream_ && stream_->Published() ? std::chrono::steady_clock::now() + kMarkEvery
                                                : std::chrono::steady_clock::time_point::max();
    return !stream_ || stream_->Reopen();
}

bool RunSink::End() {
    running_ = false;
    if (rowDue_) PutRow();
    return !stream_ || stream_->End();
}

bool RunSink::Close() {
    if (!stream_) return true;
    CheckStream();
    bool ok = stream_->Close();
    writer_ = nullptr;
    if (!ok && failure_.empty()) {
        // The writer is gone: its reason is the last stream error.
        const std::string& last = eventpipe::LastStreamError();
        failure_ = last.empty() ? "the stream could not be completed" : last.substr(last.rfind(": ") + 2);
    }
    return ok;
}

}  // namespace simrun
