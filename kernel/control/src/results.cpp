/*
 * Carries value changes from the engine's callbacks to the event-stream sink. KernelOutput
 * receives the callbacks and forwards them to the adapter in control.results, or drops them when
 * there is none. The adapter looks up how a scalar is traced: one-word values collect in a batch
 * whose cursor, kpe::traceBatch.next, is shared with the engine, while two-word values go straight
 * to the sink. The batch is flushed ahead of each direct write and each time or delta
 * announcement, which keeps the sink's input in the order of the simulation.
 */
#include "results.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include <fmt/format.h>

#include "breakpoints.h"
#include "platform/densetable.h"
#include "kernel/enginecontrol.h"
#include "eventpipe/eventpipe.h"
#include "journal/journal.h"
#include "kernel/control/simulator.h"
#include "state.h"
#include "stimulators.h"
#include "typetext.h"

namespace kpc {

namespace {
const uint32_t* ValueWords(uint32_t index) {
    const kpe::ModelTables& t = kpe::BoundTables();
    return t.curValues + t.infos[index].valueIndex;
}
}  // namespace

void KP_ResetFlushError() { control.flushError = false; }

// Decides the width of a traced value: AddTracedScalar stores Wide as two words and the other
// classes as one.
uint32_t ValueClassOf(const TypeRef& t) {
    switch (t.Kind()) {
    case tkind::Time:
    case tkind::Float:
    case tkind::Physical: return valueclass::Wide;
    case tkind::Enumeration: return valueclass::Enumeration;
    default: return valueclass::Integer;
    }
}

SliceOutput::SliceOutput(eventpipe::IEventsStreamWrite* sink, std::string resultsFile)
    : sink_(sink),
      fileName_(std::move(resultsFile)),
      tables_(&kpe::BoundTables()),
      batch_(std::make_unique<eventpipe::ValueRecord[]>(kBatch)) {
    // The engine's trace batch is this adapter's, not installed until the
    // engine's output hands it a change.
    static_assert(sizeof(eventpipe::ValueRecord) == 8 && offsetof(eventpipe::ValueRecord, value) == 4);
    // The cursor must point into the batch from the start, because FlushChanges compares it with
    // BatchBegin() and Gather writes through it. The trace batch is global, so a second adapter
    // alive at the same time would take it over from the first.
    kpe::traceBatch = kpe::TraceBatch{BatchBegin(), nullptr, nullptr};
    ++kpe::traceTableChanges;
}

SliceOutput::~SliceOutput() {
    // Flushing comes before the reset, since the cursor that tells how much is pending is in the
    // global cleared next. The reset in turn keeps the engine from writing into batch_ after it is
    // freed.
    if (sink_) FlushChanges();
    kpe::traceBatch = kpe::TraceBatch{};
    ++kpe::traceTableChanges;
    CloseResultsFile();
}

void SliceOutput::Refused() {
    // The exchange sets the flag and returns its former value in one step, so just the first
    // refusal is logged until KP_ResetFlushError.
    if (control.flushError.exchange(true)) return;
    Q27log_PrintFormattedString(1, "KERNEL", "", "Cannot flush simulation results - possibly out of disk space");
}

void SliceOutput::StoreSignalChange(uint32_t index, const uint32_t* list) {
    if (list) {
        StoreListChanges(list);
        return;
    }
    StoreScalarChange(index);
}

void SliceOutput::StoreListChanges(const uint32_t* list) {
    if (tracedCount_ == 0) return;
    const KP_Info* infos = kpe::BoundTables().infos;
    // An address becomes a scalar index by its distance from the start of the infos table.
    for (uint32_t i = 0; i < list[0]; ++i) StoreScalarChange(uint32_t(kpe::Ptr<KP_Info>(list[1 + i]) - infos));
}

void SliceOutput::StoreScalarChange(uint32_t index) {
    // Every change of every traced signal passes here: the common case (a
    // one-word value, the time announced) is a store into the batch.
    const uint8_t how = index < traced_.size() ? traced_[index] : kNotTraced;
    if (how == kNotTraced) return;
    if (how == kOneWord && timeAnnounced) {
        const kpe::ModelTables& t = *tables_;
        Gather(index, t.curValues[t.infos[index].valueIndex]);
        return;
    }
    StoreOtherChange(index);
}

// The caller must have checked that the scalar is traced, as traced_ is read here without a bounds
// test. A two-word scalar ignores `given` and is read from the tables.
void SliceOutput::StoreOtherChange(uint32_t index, const uint32_t* given) {
    if (!timeAnnounced) {
        FlushChanges();
        sink_->SetTime(kpe::CurrentTime());
        timeAnnounced = true;
    }
    const uint32_t* value = ValueWords(index);
    if (traced_[index] == kOneWord) {
        Gather(index, given ? *given : value[0]);
        return;
    }
    // A ValueRecord has room for a single 32-bit word, so a wide value cannot join the batch.
    FlushChanges();
    if (!sink_->WriteValue(int(index), value)) Refused();
}

void SliceOutput::WritePending() {
    // The cursor counts bytes: 24 bytes past the start make three records of 8 bytes. Records the
    // sink refuses are not kept for another attempt.
    const size_t n = size_t(kpe::traceBatch.next - BatchBegin()) / sizeof(eventpipe::ValueRecord);
    kpe::traceBatch.next = BatchBegin();
    if (!sink_->WriteValues(batch_.get(), n)) Refused();
}

void SliceOutput::SetTime(int64_t now) {
    FlushChanges();
    sink_->SetTime(now);
}

void SliceOutput::SetDelta(uint32_t delta) {
    FlushChanges();
    sink_->SetDelta(delta);
}

void SliceOutput::StoreCurrentValue(uint32_t index) {
    if (!Traced(index)) return;
    FlushChanges();
    if (!sink_->WriteValue(int(index), ValueWords(index))) Refused();
}

int SliceOutput::AddTracedScalar(uint32_t index, uint32_t valueClass, const TypeRef& type) {
    if (Traced(index)) return 0;
    // A time scalar is always declared as the predefined TIME.  The scalars
    // of a composite, and the signals of a netlist, come in runs of one
    // type: the last type's text is kept.
    const uint32_t key = type.Valid() ? type.Index() : UINT32_MAX;
    // A missing text is remembered as well, so a run of scalars of such a type is turned down
    // without building the text again.
    if (!lastType_ || *lastType_ != key) {
        lastText_ = type.Kind() == tkind::Time ? std::optional<std::string>("t#4#TIME") : TypeInfoText(type);
        lastType_ = key;
    }
    const std::optional<std::string>& text = lastText_;
    if (!text) return 0;
    FlushChanges();
    sink_->RegisterSignalType(int(index), text->c_str());
    plat::HoldPlace(traced_, index, kNotTraced);
    traced_[index] = valueClass == valueclass::Wide ? kTwoWords : kOneWord;
    if (traced_[index] == kOneWord) {
        // One bit per scalar: index 70 is bit 6 of word 1, and the table grows to two words to
        // hold it. Growing may move the data, hence the pointer update below.
        if (oneWord_.size() <= index / 64) oneWord_.resize(size_t(index / 64) + 1, 0);
        oneWord_[index / 64] |= uint64_t(1) << (index % 64);
        ++kpe::traceTableChanges;
        // The engine reads the table where it is now.
        kpe::traceBatch.oneWord = oneWord_.data();
    }
    ++tracedCount_;
    return 1;
}

int SliceOutput::RemoveTracedScalar(uint32_t index) {
    if (!Traced(index)) return 0;
    traced_[index] = kNotTraced;
    // StoreOneWordChange trusts this bit without looking at traced_, so it has to be cleared too.
    // A two-word scalar may lie past the end of this table.
    if (index / 64 < oneWord_.size()) oneWord_[index / 64] &= ~(uint64_t(1) << (index % 64));
    ++kpe::traceTableChanges;
    --tracedCount_;
    return 1;
}

int SliceOutput::OpenResultsFile() {
    CloseResultsFile();
    // Having no file name counts as success; fd_ stays -1 and truncating or closing does nothing.
    if (fileName_.empty()) return 1;
    fd_ = ::open(fileName_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        BSimul::WriteToLog(fmt::format("Cannot write to file {}", fileName_).c_str());
        return 0;
    }
    return 1;
}

void SliceOutput::TruncateResultsFile() {
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0)
        BSimul::WriteToLog(fmt::format("Cannot write to file {}", fileName_).c_str());
}

void SliceOutput::CloseResultsFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void KernelOutput::TimeAdvance(const int64_t* now) {
    SimulatorState& s = control.sim;
    // The relaxed store orders no other data, so a reader on another thread may rely on this value
    // alone.
    s.progressTime.store(*now, std::memory_order_relaxed);
    KP_EvaluateSignalBreakpoints();
    if (control.results) control.results->SetTime(*now);
    // A break asked for by the host ends the run after this time step: the
    // stop time is the simulation thread's to change.
    if (Status() & (simstatus::HardBreak | simstatus::SoftBreak)) kpe::SetStopTime(*now);
}

bool KernelOutput::NextStimulusEvent(const KP_Stimulator* element, int64_t after, int64_t* time, uint64_t* value) {
    // The qualified name is needed: unqualified, the call would find this member and recurse.
    return kpc::NextStimulusEvent(element, after, time, value);
}

void KernelOutput::Delta(uint32_t delta) {
    KP_EvaluateSignalBreakpoints();
    if (control.results) control.results->SetDelta(delta);
}

void KernelOutput::SignalChange(uint32_t scalarIndex, int64_t, const uint32_t* list) {
    if (control.results) control.results->StoreSignalChange(scalarIndex, list);
}

void KernelOutput::OneWordChange(uint32_t scalarIndex, int64_t, uint32_t value) {
    if (control.results) control.results->StoreOneWordChange(scalarIndex, value);
}

void KernelOutput::SignalTransaction(uint32_t source, const KP_Driver* driver, uint32_t scalarIndex, int32_t process,
                                     bool event) {
    KP_MatchSignalBreakpoints(source, scalarIndex, process, event, driver != nullptr);
}

// Hands the result of the evaluation back to the engine, which TimeAdvance and Delta discard.
bool KernelOutput::TimeStepEnds() { return KP_EvaluateSignalBreakpoints(); }

void KernelOutput::Log(const std::string& line) { BSimul::WriteToLog(line.c_str()); }

}  // namespace kpc
