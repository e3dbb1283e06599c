/*
 * Runs one unit of process code on request, either to compute a value or to call a function with
 * an argument. Both entry points adopt the caller's model, link what the unit depends on, run it
 * through the code machine with a temporary resume block, and then convert the registers or the
 * result buffer into the caller's form. The data area, the scalar slot and the result buffer are
 * shared between evaluations, so a result has to be used before the next one starts.
 */
#include "code/evaluation.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "arena.h"
#include "code/handles.h"
#include "code/linker.h"
#include "code/machine.h"
#include "code/startup.h"
#include "context.h"
#include "kernel/enginemessages.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/region.h"

namespace kpe {

namespace {

// The double goes back in EDX:EAX, high half in EDX: 1.0 gives EDX 0x3FF00000 and EAX 0.
void IntegerToRealGate(void*, x86::GateCall& g) {
    double d = KP_IntegerToReal(int32_t(g.Arg(0)));
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    g.Set(x86::kEdx, uint32_t(bits >> 32));
    g.Return(uint32_t(bits));
}

void RealToIntegerGate(void*, x86::GateCall& g) {
    uint64_t bits = uint64_t(g.Arg(0)) | uint64_t(g.Arg(1)) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    g.Return(uint32_t(KP_RealToInteger(d)));
}

uint32_t ConversionGate(bool toReal) {
    static uint32_t toRealGate = Machine().AddGate({&IntegerToRealGate, nullptr, 0, "KP_IntegerToReal"});
    static uint32_t toIntegerGate = Machine().AddGate({&RealToIntegerGate, nullptr, 0, "KP_RealToInteger"});
    return toReal ? toRealGate : toIntegerGate;
}

// Links the units that follow one another from record `start` up to a block
// header or the record limit.
void LinkChain(const ModelTables& t, uint32_t start, uint32_t limit, const MachineState* state) {
    uint32_t records = t.Count(KP_ObjectTotal::Macros);
    if (limit > records) limit = records;
    uint32_t p = start;
    while (p < limit && t.macroTable[p].code != linkcode::kBlockHeader) {
        // Each unit tells where the next one starts. These units are linked without a data area,
        // hence the two zeros.
        CodeUnit u = FindUnit(t.macroTable, limit, p);
        FixupResolver(u, 0, 0, state);
        p = u.Next();
    }
}

// The run behind a data block whose first record is `record`.
uint32_t BehindRun(const ModelTables& t, uint32_t record) {
    uint32_t records = t.Count(KP_ObjectTotal::Macros);
    if (record >= records) throw LinkError("data block beyond the code record table");
    // A count of 0 is taken as 1, so the result always lies past the header: record 40 gives 43
    // with a count of 3, and 41 with 0.
    return record + (t.macroTable[record].arg2 ? t.macroTable[record].arg2 : 1);
}

// Linking before a run; returns the unit with its data area.
struct Prepared {
    CodeUnit unit;
    uint32_t data = 0;
    uint32_t dataBytes = 0;
};

// Links in order of dependence: packages, the global entry's units, the units of the block that
// the unit names, and last the unit itself with its data area. Throws LinkError for records out of
// range and std::bad_alloc when there is no data area.
Prepared LinkForEvaluation(MachineState* state, uint32_t unitNumber, int32_t limit) {
    PackagesChain* chain = KP_GetPackagesChain();
    // After a reallocation every package counts as not updated, so the loop below links them all
    // again.
    if (chain && chain->HasReallocationOfSimprep2ObjectsOccured()) chain->SetAllPackagesNotUpdated();
    KP_BindModelTables();
    KP_SetGlobalContext(state);
    const ModelTables& t = engine.tables;
    // A negative limit becomes 0, which no unit number can lie below, so the call ends in a
    // LinkError.
    const uint32_t lim = limit < 0 ? 0 : uint32_t(limit);
    if (chain)
        for (int32_t i = 0; i < chain->GetSize(); ++i) {
            if (chain->IsUpdated(i) || chain->RecordOf(i) == -1) continue;
            LinkChain(t, BehindRun(t, uint32_t(chain->RecordOf(i))), lim, state);
            // Marked only once its chain is linked: if LinkChain throws, the next evaluation tries
            // this package again.
            chain->SetUpdated(i);
        }
    if (KP_GetGlobalEntry() != -1) LinkChain(t, BehindRun(t, uint32_t(KP_GetGlobalEntry())), lim, state);
    if (unitNumber >= lim) throw LinkError("the unit to evaluate lies beyond the record limit");
    Prepared out;
    out.unit = FindUnit(t.macroTable, lim, unitNumber);
    const uint32_t block = t.macroTable[unitNumber].arg1;
    if (block < lim && t.macroTable[block].code == linkcode::kBlockHeader)
        LinkChain(t, BehindRun(t, block), lim, state);
    out.dataBytes = t.macroTable[unitNumber].arg2;
    out.data = out.dataBytes ? EvaluationDataArea(out.dataBytes) : 0;
    if (out.dataBytes && !out.data) throw std::bad_alloc();
    FixupResolver(out.unit, out.data, out.dataBytes, state);
    // The data block comes last because it needs the address of the data area obtained above.
    if (block < lim && t.macroTable[block].code == linkcode::kBlockHeader)
        KP_LinkDataBlock(out.data, out.dataBytes, block, state);
    return out;
}

// Elaboration passes its model record and the counts as they are now: the
// code record table grows while it elaborates.
void AdoptModel(ModelTables& t, KP_MemoryStructure* model, const KP_ObjectTotal* totals) {
    if (model) t.model = model;
    if (totals && totals != &t.totals) t.totals = *totals;
}

// Rewrites length, left, direction in place as kind, left, right. 8, 7, downto becomes 2, 7, 0; an
// empty range 0, 1, to becomes 1, 1, 0.
void ConvertToSimprep(uint32_t* r) {
    uint32_t length = r[0], left = r[1], dir = r[2];
    r[0] = dir == 0 ? 1 : 2;
    r[2] = dir == 0 ? left + length - 1 : left - length + 1;
}

// The reverse of ConvertToSimprep; bit 0 of the kind means ascending. 2, 7, 0 becomes 8, 7,
// 0xFFFFFFFF.
void ConvertToEx(uint32_t* r) {
    uint32_t kind = r[0], left = r[1], right = r[2];
    bool to = kind & 1;
    r[0] = to ? right - left + 1 : left - right + 1;
    r[2] = to ? 0 : 0xFFFFFFFFu;
}

// Five words with 64-bit bounds, low half first. All input is read before the first write, because
// left moves down one word and would otherwise be overwritten.
void ConvertToSimprep64(uint32_t* r) {
    uint64_t length = uint64_t(r[0]) | uint64_t(r[1]) << 32, left = uint64_t(r[2]) | uint64_t(r[3]) << 32;
    uint32_t dir = r[4];
    uint64_t right = dir == 0 ? left + length - 1 : left - length + 1;
    r[0] = dir == 0 ? 1 : 2;
    r[1] = uint32_t(left);
    r[2] = uint32_t(left >> 32);
    r[3] = uint32_t(right);
    r[4] = uint32_t(right >> 32);
}

}  // namespace

// One area serves all evaluations and only grows: after 100 bytes, a request for 60 gets the same
// block. Growing drops the old contents and makes earlier addresses invalid. Nothing is cleared
// here.
uint32_t EvaluationDataArea(uint32_t bytes) {
    CodeWorkAreas& a = engine.work;
    if (bytes > a.evaluationSize) {
        // Freeing first also resets the size to 0, so a failed allocation leaves a consistent
        // empty state.
        FreeEvaluationDataArea();
        try {
            a.evaluation = ModelArena().Allocate(bytes);
            a.evaluationSize = bytes;
        } catch (const std::bad_alloc&) {
            KP_PrintError(msg::kNoArchitectureMemory);
            return 0;
        }
    }
    return WordOf(a.evaluation);
}

void FreeEvaluationDataArea() {
    CodeWorkAreas& a = engine.work;
    if (a.evaluation) ModelArena().Free(a.evaluation);
    a.evaluation = nullptr;
    a.evaluationSize = 0;
}

double KP_IntegerToReal(int32_t v) { return double(v); }
// The bounds are exclusive because the fraction is cut off: -2147483648.9 still gives -2147483648.
// The negated test also catches NaN, which fails both comparisons.
int32_t KP_RealToInteger(double v) {
    // The platform's truncating conversion; out of range gives the x86
    // "integer indefinite" as the processor's conversion does.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return int32_t(v);
}

// Allocated once and reused, so each scalar result overwrites the one before.
uint32_t* ScalarResultSlot() {
    static auto* slot = static_cast<uint32_t*>(RuntimeHeap().Allocate(8));
    return slot;
}

// The bits are tested from the highest down, so 0x40000000 wins when several are set. An answer of
// 0 means no entry.
uint32_t KP_ResolveSubprogramEntry(uint32_t selector) {
    if (selector & 0x40000000) return ConversionGate(true);
    if (selector & 0x20000000) return ConversionGate(false);
    if (selector & 0x10000000) {
        BuiltinBinder b = GetBuiltinBinder();
        // The mask removes the three selector bits and keeps the sign bit: 0x10000300 asks for
        // number 768.
        return b ? b(int32_t(selector & 0x8FFFFFFF)) : 0;
    }
    return 0;
}

// The low four bits of `kind` choose how the argument is passed, the next four how the result
// comes back. Returns 0 when the request is refused before the call, 1 on success, and otherwise
// the status of a callee that did not return.
uint32_t KP_CallWithExchangeValue(uint32_t argument, uint32_t* resultAddress, uint32_t entry, uint32_t data,
                                  uint32_t kind, uint32_t ranges, uint32_t rangeCount, uint32_t* rangeAddress) {
    const uint32_t argKind = kind & 0x0F, resKind = kind & 0xF0;
    if (argKind != 1 && argKind != 2 && argKind != 4 && argKind != 8) return 0;
    if (resKind != 0x10 && resKind != 0x20 && resKind != 0x40 && resKind != 0x80) return 0;
    std::vector<uint32_t> args;
    const Arena& arena = ModelArena();
    // Both the first and the last byte must lie in the model arena, so a word that straddles its
    // end is refused too.
    auto word = [&](uint32_t a) -> uint32_t {
        if (!arena.Contains(Ptr<void>(a)) || !arena.Contains(Ptr<uint8_t>(a) + 3)) throw std::bad_alloc();
        return *Ptr<uint32_t>(a);
    };
    switch (argKind) {
    case 1: args = {word(argument)}; break;
    case 2: args = {word(argument), word(argument + 4)}; break;
    case 4: args = {argument}; break;
    default:
        if (rangeCount > (1u << 16)) return 0;
        // Three words for each range go first and the address last, so two ranges make seven
        // arguments.
        for (uint32_t i = 0; i < 3 * rangeCount; ++i) args.push_back(word(ranges + 4 * i));
        args.push_back(argument);
        break;
    }
    RunControl& run = engine.run;
    const uint32_t command = run.activeCommandWord;
    run.activeCommandWord = 0;  // statement hooks inside never stop the call
    ResumeBlock rb{entry, 0, 0, 0, data};
    CodeMachine::CallResult r;
    try {
        r = Machine().Call(entry, args.data(), uint32_t(args.size()), data, &rb);
    } catch (...) {
        // The resume block is a local, so its slice buffer has to be released on this path as
        // well, and the saved command word put back.
        KP_FreeSliceBuffer(&rb);
        run.activeCommandWord = command;
        throw;
    }
    KP_FreeSliceBuffer(&rb);
    run.activeCommandWord = command;
    if (!r.returned) return r.status ? r.status : uint32_t(pstatus::ErrorStop);
    uint32_t* slot = ScalarResultSlot();
    switch (resKind) {
    case 0x10:
        slot[0] = r.eax;
        *resultAddress = WordOf(slot);
        break;
    case 0x20:
        slot[0] = r.eax;
        slot[1] = r.edx;
        *resultAddress = WordOf(slot);
        break;
    // The callee has left this result in the result buffer; if there is none, one word is reserved
    // so that the address is still usable.
    default:
        *resultAddress = Cells().resultBuffer ? Cells().resultBuffer : WordOf(ResultWords(1));
        if (resKind == 0x80 && rangeAddress) *rangeAddress = WordOf(Cells().resultRange);
        break;
    }
    return 1;
}

}  // namespace kpe

using namespace kpe;

// The unit number comes in state->w[3]. `begin` and `end` are valid only when the answer is
// kEvaluationDone; a linking failure or stack overflow gives 0, an unknown or oversized result
// 0xFFFFFFFF.
uint32_t X_ComputeValue(KP_MemoryStructure* model, KP_ObjectTotal* totals, MachineState* state, uint32_t*& end,
                        uint32_t*& begin, int32_t recordLimit) {
    AdoptModel(engine.tables, model, totals);
    Prepared p;
    try {
        p = LinkForEvaluation(state, state->w[3], recordLimit);
    } catch (const LinkError& e) {
        KP_PrintInternalNotice(std::string("Linking failed: ") + e.what());
        return 0;
    }
    RunningProcess& rp = engine.process;
    CodeWorkAreas& work = engine.work;
    rp.status = 0xFFFFFFFF;
    // Visible to the running unit only; both ways out set it back to 0.
    work.evaluationRecordLimit = recordLimit < 0 ? 0 : uint32_t(recordLimit);
    ResumeBlock rb{WordOf(p.unit.code), 0, 0, 0, p.data};
    CodeMachine::CallResult r;
    try {
        r = Machine().Call(WordOf(p.unit.code), nullptr, 0, p.data, &rb);
    } catch (...) {
        work.evaluationRecordLimit = 0;
        KP_FreeSliceBuffer(&rb);
        throw;
    }
    work.evaluationRecordLimit = 0;
    KP_FreeSliceBuffer(&rb);
    // A stack overflow has stopped the simulator ("Stack Overflow" printed).
    if (!r.returned) return Machine().StackOverflowed() ? 0 : rp.status;
    // The unit answers in registers: the kind in EAX, small values in EDX and ECX, and the length
    // in words of a longer result in ESI.
    const uint32_t kind = r.eax, length = r.esi;
    uint32_t* buf;
    switch (kind) {
    case 0:
        buf = ResultWords(1);
        buf[0] = r.edx;
        end = buf + 1;
        break;
    case 1:
        buf = ResultWords(2);
        buf[0] = r.edx;
        buf[1] = r.ecx;
        end = buf + 2;
        break;
    case 2:
    case 3:
    case 4: {
        if (length > (1u << 22)) return 0xFFFFFFFF;
        // The value already lies in the result buffer, and the conversions below read it there, so
        // this call must keep the contents.
        buf = ResultWords(length);
        end = buf + length;
        const uint32_t recWords = kind == 3 ? 3 : 5;
        if (kind != 2) {
            if (length == recWords) {
                kind == 3 ? ConvertToSimprep(buf) : ConvertToSimprep64(buf);
            } else {
                uint64_t n = r.ecx;
                if (n * recWords > length) return 0xFFFFFFFF;
                for (uint64_t i = 0; i < n; ++i) {
                    // The n records sit at the end of the buffer and the words before them stay as
                    // they are. With length 10, kind 3 and n = 2 they start at words 4 and 7.
                    uint32_t* rec = buf + length - (n - i) * recWords;
                    kind == 3 ? ConvertToSimprep(rec) : ConvertToSimprep64(rec);
                }
            }
        }
        break;
    }
    default: return 0xFFFFFFFF;
    }
    begin = buf;
    rp.status = kEvaluationDone;
    return kEvaluationDone;
}

uint32_t X_RunFunction(KP_MemoryStructure* model, KP_ObjectTotal* totals, MachineState* state, int32_t recordLimit,
                       ExchangeValue& argument, ExchangeValue& result) {
    AdoptModel(engine.tables, model, totals);
    const uint32_t selector = state->w[3];
    uint32_t entry = 0, data = 0;
    // With any of these bits set the selector names a gate, which needs no linking and no data
    // area; otherwise it is a unit number.
    if (selector & 0x70000000) {
        entry = KP_ResolveSubprogramEntry(selector);
        if (!entry) return 0;
    } else {
        try {
            Prepared p = LinkForEvaluation(state, selector, recordLimit);
            entry = WordOf(p.unit.code);
            data = p.data;
        } catch (const LinkError& e) {
            KP_PrintInternalNotice(std::string("Linking failed: ") + e.what());
            return 0;
        }
    }
    engine.process.status = 0xFFFFFFFF;
    // The argument supplies the low four bits and the result the high four, merged into one word
    // for the call.
    uint32_t kind = argument.kind | result.kind;
    uint32_t rangeOut = 0;
    uint32_t made = KP_CallWithExchangeValue(argument.address, &result.address, entry, data, kind, argument.ranges,
                                             argument.rangeCount, &rangeOut);
    if (made == 0) return 0;
    // A callee that stopped (a run-time error) is a failure, not a value;
    // after a stack overflow the answer is 0.
    if (made != 1) return Machine().StackOverflowed() ? 0 : made;
    if ((kind & 0xF0) == 0x80) result.ranges = rangeOut;
    engine.process.status = kEvaluationDone;
    return kEvaluationDone;
}

void X_ConvertRangesToSIMPREP2(uint32_t* ranges, int32_t count) {
    for (int32_t i = 0; i < count; ++i) ConvertToSimprep(ranges + 3 * i);
}

void X_ConvertRangesToEx(uint32_t* ranges, int32_t count) {
    for (int32_t i = 0; i < count; ++i) ConvertToEx(ranges + 3 * i);
}

void InitProfile(MacroInstr*, int32_t) {}
