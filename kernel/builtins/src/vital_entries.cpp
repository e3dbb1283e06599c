// Blocks 1536 and 1792 of the registry: the VITAL entries with their
// arguments as compiled code passes them.
#include "kernel/builtins/vital_entries.h"

#include <array>
#include <vector>

#include "kernel/builtins/vital_delay.h"
#include "kernel/builtins/vital_primitives.h"
#include "kernel/builtins/vital_tables.h"
#include "kernel/builtins/vital_timing.h"
#include "arena.h"
#include "runtime/handleheap.h"
#include "runtime/report.h"
#include "runtime/trap.h"
#include "vital_engine.h"

namespace builtins::vital {

using namespace builtins::sl;

// ---- services ----------------------------------------------------------

// Only what the arena has handed out: the rest of its reservation may not
// be mapped.
const Word* ArenaMemory::Words(uint32_t address, size_t words) {
    const kpe::Arena& a = kpe::ModelArena();
    const uintptr_t begin = address;
    // Dividing the used size, rather than multiplying `words`, keeps a huge count from
    // overflowing. Once this test has passed, the product in the next line is at most a.Used().
    if (words > a.Used() / sizeof(Word)) return nullptr;
    if (begin < a.Base() || begin + words * sizeof(Word) > a.Base() + a.Used()) return nullptr;
    return kpe::Ptr<const Word>(address);
}

void KernelReporter::Report(int32_t severity, std::string_view text) { kpe::KP_Report(severity, std::string(text)); }

bool KernelReporter::Prints(int32_t severity) const {
    // Severities outside 0 to 3 count as printed without a look at the filter, which also keeps
    // the index within those four values.
    return severity >= 4 || severity < 0 || kpe::ReportSettings().filter[severity];
}

// KP_Report prints nothing for a suppressed severity and still requests the
// break.
void KernelReporter::Suppressed(int32_t severity) { kpe::KP_Report(severity, {}); }

KernelReporter& CellReporter() {
    // One reporter is shared by all callers. It is built on the first call and lives until the
    // program ends.
    static KernelReporter r;
    return r;
}

namespace {

// ---- argument access ----------------------------------------------------

// `words` words at a compiled-code address; an address outside the memory
// is a bad pointer access of the calling statement.
template <class T = Word>
T* At(Context& ctx, Word address, size_t words) {
    // A context without memory is treated like a bad address. Callers use the result untested, so
    // they depend on the raise not coming back here.
    const Word* w = ctx.memory ? ctx.memory->Words(address, words) : nullptr;
    if (!w) kpe::KP_RaiseRuntimeError(28);
    // The memory hands out const words, but records such as GlitchData and TimingData are updated
    // in place through this pointer.
    return const_cast<T*>(reinterpret_cast<const T*>(w));
}

// At counts in words, so the size of a signal record is given in words too. An array of n signals
// needs n * kInfoWords of them.
constexpr size_t kInfoWords = sizeof(KP_Info) / sizeof(Word);

KP_Info* SignalAt(Context& ctx, Word address) { return At<KP_Info>(ctx, address, kInfoWords); }
// A TIME by value: the high word first in declaration order.
Time TimeArg(const Arg* a, int k) { return Time(uint64_t(a[k].word) << 32 | a[k + 1].word); }
bool BoolArg(const Arg& a) { return a.word != 0; }
Name NameArg(const Arg& a) { return {a.vec.data, a.vec.length}; }
// Vector arguments carry a ready pointer and length and do not pass through At. Arguments given as
// a bare address in `word` do.
std::span<const Word> Values(const Arg& a) { return {a.vec.data, a.vec.length}; }
// Casts away const because the state tables write their results into the caller's own vectors.
std::span<Word> Writable(const Arg& a) { return {const_cast<Word*>(a.vec.data), a.vec.length}; }

// The low word is the routine's return value and the high word travels in the context. A time of
// 5000000000 ps leaves 1 in resultHigh and returns 705032704.
Word ReturnTime(Context& ctx, Time t) {
    ctx.resultHigh = Word(uint64_t(t) >> 32);
    return Word(uint64_t(t));
}

// The two lengths come with the argument and only the entries are fetched from memory. A table
// with no rows or no columns gets a null pointer, and its address is not checked.
Table TableArg(Context& ctx, const Arg& a) {
    Table t;
    t.rows = a.vec.length;
    t.columns = a.columns.length;
    // Widened before multiplying, so that a large table is not checked against a product cut to 32
    // bits.
    const size_t n = size_t(t.rows) * t.columns;
    t.entries = n ? At<const Word>(ctx, a.word, n) : nullptr;
    return t;
}

// ---- block 1536 -----------------------------------------------------------

Word TimingDataInitR(Context& ctx, const Arg*) {
    TimingDataInit(ctx.Result(timing::kWords));
    return 0;
}

// The delay comes by value in slots 0 and 1. The result is twelve words, which make the six
// two-word times that the range describes.
Word ExtendSimpleR(Context& ctx, const Arg* a) {
    ExtendSimple(TimeArg(a, 0), ctx.Result(12));
    ctx.SetRange(6, 0, kAscending);
    return 0;
}
Word Extend01R(Context& ctx, const Arg* a) {
    // Four words are the two times, 01 and 10, from which Fill01ToZ makes six.
    const Word* d = At(ctx, a[0].word, 4);
    Fill01ToZ(d, ctx.Result(12));
    ctx.SetRange(6, 0, kAscending);
    return 0;
}
Word Extend01ZR(Context& ctx, const Arg* a) {
    const Word* d = At(ctx, a[0].word, 12);
    Copy01Z(d, ctx.Result(12));
    ctx.SetRange(6, 0, kAscending);
    return 0;
}

// With a single delay the new and old values in slots 0 and 1 do not matter. The time starts in
// slot 2.
Word CalcDelayR(Context& ctx, const Arg* a) { return ReturnTime(ctx, TimeArg(a, 2)); }
Word CalcDelay01R(Context& ctx, const Arg* a) {
    return ReturnTime(ctx, CalcDelay01(a[0].word, a[1].word, At(ctx, a[2].word, 4)));
}
Word CalcDelay01ZR(Context& ctx, const Arg* a) {
    return ReturnTime(ctx, CalcDelay01Z(a[0].word, a[1].word, At(ctx, a[2].word, 12)));
}

// 1543-1545: OutSignal, GlitchData, OutSignalName, OutTemp, Paths,
// DefaultDelay, Mode, XOn, MsgOn, MsgSeverity [, OutputMap].
template <DelayForm F>
Word PathDelayR(Context& ctx, const Arg* a) {
    // All three forms share slots 0 to 4. From the default delay on the positions differ, which is
    // what k evens out.
    KP_Info* out = SignalAt(ctx, a[0].word);
    Word* record = At(ctx, a[1].word, glitch::kWords);
    const Word outTemp = a[3].word;
    const uint32_t n = a[4].vec.length;
    // With no paths the address is not checked and `paths` stays null, so the default delay is all
    // that is left to choose.
    const Word* paths = n ? At(ctx, a[4].word, size_t(n) * PathWords(F)) : nullptr;
    Word simple[2];
    const Word* dflt;
    int k;  // the argument after the default delay
    if constexpr (F == DelayForm::Simple) {
        // The simple form passes its default delay by value, but PathDelay reads delays from
        // memory. The local words give it an address that stays valid until PathDelay returns.
        StoreTime(simple, TimeArg(a, 5));
        dflt = simple;
        // The time by value fills slots 5 and 6, so Mode is in slot 7. In the other forms slot 5
        // holds an address and Mode follows in slot 6.
        k = 7;
    } else {
        dflt = At(ctx, a[5].word, DelayWords(F));
        k = 6;
    }
    Word mapped = outTemp;
    // The output map has nine entries, one for each logic value, and a value beyond them takes the
    // entry for 'X'. The unmapped outTemp is still passed on, because the delay is selected by it.
    if constexpr (F == DelayForm::D01Z) mapped = At(ctx, a[k + 4].word, 9)[outTemp < 9 ? outTemp : X];
    GlitchReport how{NameArg(a[2]), BoolArg(a[k + 1]), BoolArg(a[k + 2]), int32_t(a[k + 3].word)};
    eng::InfoOutput o(out);
    PathDelay(o, ctx.reporter, record, outTemp, mapped, F, paths, n, dflt, a[k].word, how, kpe::KP_GetSimulationTime());
    return 0;
}

// 1546-1549: OutSig, InSig, delay.
template <DelayForm F>
Word WireDelayR(Context& ctx, const Arg* a) {
    KP_Info* out = SignalAt(ctx, a[0].word);
    KP_Info* in = SignalAt(ctx, a[1].word);
    const Word v = eng::Present(in);
    Time d;
    if constexpr (F == DelayForm::Simple) {
        d = TimeArg(a, 2);
    } else {
        // During elaboration the present value also stands in for the previous one, so the
        // last-value table is not consulted. In the 01Z form a '1' then counts as going from '1'
        // to '1' and takes tr01.
        const Word old = ctx.elaborating ? v : eng::Last(in);
        d = CalcDelay(F, v, old, At(ctx, a[2].word, DelayWords(F)));
    }
    kpe::KP_TransportOnFirstDriver(out, int32_t(v), d);
    return 0;
}

// Takes three slots in a row from k on: XOn, MsgOn and MsgSeverity. They close the argument list
// of each timing check.
CheckMessages MessagesArg(const Arg* a, int k) { return {BoolArg(a[k]), BoolArg(a[k + 1]), int32_t(a[k + 2].word)}; }

// 1550: Violation, TimingData, TestSignal, TestSignalName, TestDelay,
// RefSignal, RefSignalName, RefDelay, SetupHigh, SetupLow, HoldHigh,
// HoldLow, CheckEnabled, RefTransition, HeaderMsg, XOn, MsgOn, MsgSeverity.
Word SetupHoldR(Context& ctx, const Arg* a) {
    Word* violation = At(ctx, a[0].word, 1);
    // The scalar check asks only for the first kScalarWords of the record. The vector check needs
    // kWords, which include its block handles.
    Word* record = At(ctx, a[1].word, timing::kScalarWords);
    CheckSignals s{eng::Present(SignalAt(ctx, a[2].word)),
                   TimeArg(a, 4),
                   eng::Present(SignalAt(ctx, a[6].word)),
                   TimeArg(a, 8),
                   BoolArg(a[18]),
                   a[19].word};
    // Every limit is a time by value, so the slots advance by two: 10, 12, 14 and 16. CheckEnabled
    // therefore comes in slot 18.
    SetupHoldLimits l{TimeArg(a, 10), TimeArg(a, 12), TimeArg(a, 14), TimeArg(a, 16)};
    CheckNames names{NameArg(a[3]), NameArg(a[7]), NameArg(a[20])};
    SetupHoldCheck(ctx.reporter, violation, record, names, s, l, MessagesArg(a, 21), kpe::KP_GetSimulationTime());
    return 0;
}

// The four per-element blocks of the vector check, from the kernel's handle
// heap: {1, 0, 1, n} and the elements.  A record whose handles do not name
// blocks of this length (a record of a scalar check, or of a vector of
// another length) starts afresh instead of reaching past its blocks.
Word* VectorBlock(uint32_t handle, uint32_t n) {
    kpe::KP_HandleHeap& heap = kpe::HandleHeap();
    // The lower bound is tested first, so the subtraction cannot wrap round for a handle below the
    // base.
    if (handle < kpe::KP_HandleHeap::kHandleBase || handle - kpe::KP_HandleHeap::kHandleBase >= heap.Count())
        return nullptr;
    auto* data = static_cast<Word*>(heap.Resolve(handle));
    // Resolve leads to the elements, not to the start of the header, so the word before them is
    // the length that NewVectorBlock stored as b[3].
    return data && data[-1] == n ? data : nullptr;
}

// Stores the handle in the record, so that later calls find the block again through VectorBlock,
// and returns the address of the first element. The header keeps the number of elements, not of
// words: eight times of two words ask for 4 + 8 * 2 = 20, yet store 8.
Word* NewVectorBlock(Word* handleWord, uint32_t n, uint32_t elementWords) {
    void* block = nullptr;
    *handleWord = kpe::HandleHeap().Allocate(4 + n * elementWords, &block);
    Word* b = static_cast<Word*>(block);
    b[0] = 1;
    b[1] = 0;
    b[2] = 1;
    b[3] = n;
    return b + 4;
}

Word SetupHoldVectorR(Context& ctx, const Arg* a) {
    Word* violation = At(ctx, a[0].word, 1);
    Word* record = At(ctx, a[1].word, timing::kWords);
    const uint32_t n = a[2].vec.length;
    // The signals lie one after another as KP_Info records, so a single check covers the whole
    // array. An empty vector has no address to check.
    KP_Info* first = n ? At<KP_Info>(ctx, a[2].word, size_t(n) * kInfoWords) : nullptr;
    std::vector<Word> values(n);
    for (uint32_t i = 0; i < n; ++i) values[i] = eng::Present(first + i);
    VectorState st{};
    // A set flag says that an earlier call left its blocks in the record, and their handles are
    // looked up again on each call.
    if (record[timing::NotFirstFlag]) {
        st.testLast = VectorBlock(record[timing::TestLastA], n);
        st.testTime = VectorBlock(record[timing::TestTimeA], n);
        st.holdEn = VectorBlock(record[timing::HoldEnA], n);
        st.setupEn = VectorBlock(record[timing::SetupEnA], n);
        // If a single block does not fit, the flag is cleared and all four are made anew, so old
        // and new state never mix. The check then receives the record as one without a previous
        // call.
        if (!st.testLast || !st.testTime || !st.holdEn || !st.setupEn) record[timing::NotFirstFlag] = 0;
    }
    // A separate test and not an else, because the branch above may just have cleared the flag.
    if (!record[timing::NotFirstFlag]) {
        st.testLast = NewVectorBlock(&record[timing::TestLastA], n, 1);
        st.testTime = NewVectorBlock(&record[timing::TestTimeA], n, 2);
        st.holdEn = NewVectorBlock(&record[timing::HoldEnA], n, 1);
        st.setupEn = NewVectorBlock(&record[timing::SetupEnA], n, 1);
    }
    // The 'X' only fills the field of the scalar test signal. The elements to be checked go to
    // SetupHoldCheckVector in `values`.
    CheckSignals s{X, TimeArg(a, 4), eng::Present(SignalAt(ctx, a[6].word)), TimeArg(a, 8), BoolArg(a[18]), a[19].word};
    SetupHoldLimits l{TimeArg(a, 10), TimeArg(a, 12), TimeArg(a, 14), TimeArg(a, 16)};
    CheckNames names{NameArg(a[3]), NameArg(a[7]), NameArg(a[20])};
    SetupHoldCheckVector(ctx.reporter, violation, record, st, values, names, s, l, MessagesArg(a, 21),
                         kpe::KP_GetSimulationTime());
    return 0;
}

// 1552: Violation, TimingData, TestSignal, TestSignalName, TestDelay,
// RefSignal, RefSignalName, RefDelay, Recovery, Removal, ActiveLow,
// CheckEnabled, RefTransition, HeaderMsg, XOn, MsgOn, MsgSeverity.
Word RecoveryRemovalR(Context& ctx, const Arg* a) {
    Word* violation = At(ctx, a[0].word, 1);
    Word* record = At(ctx, a[1].word, timing::kScalarWords);
    CheckSignals s{eng::Present(SignalAt(ctx, a[2].word)),
                   TimeArg(a, 4),
                   eng::Present(SignalAt(ctx, a[6].word)),
                   TimeArg(a, 8),
                   BoolArg(a[15]),
                   a[16].word};
    CheckNames names{NameArg(a[3]), NameArg(a[7]), NameArg(a[17])};
    // Recovery and removal are single times in slots 10 and 12, so ActiveLow is in slot 14 and the
    // message switches start at slot 18.
    RecoveryRemovalCheck(ctx.reporter, violation, record, names, s, TimeArg(a, 10), TimeArg(a, 12), BoolArg(a[14]),
                         MessagesArg(a, 18), kpe::KP_GetSimulationTime());
    return 0;
}

// 1553: Violation, PeriodData, TestSignal, TestSignalName, TestDelay,
// Period, PulseWidthHigh, PulseWidthLow, CheckEnabled, HeaderMsg, XOn,
// MsgOn, MsgSeverity.
Word PeriodPulseR(Context& ctx, const Arg* a) {
    Word* violation = At(ctx, a[0].word, 1);
    Word* record = At(ctx, a[1].word, period::kWords);
    // The limits are the period, the high width and the low width, in that order, each taking two
    // slots.
    PeriodLimits l{TimeArg(a, 6), TimeArg(a, 8), TimeArg(a, 10)};
    PeriodPulseCheck(ctx.reporter, violation, record, NameArg(a[3]), NameArg(a[13]),
                     eng::Present(SignalAt(ctx, a[2].word)), TimeArg(a, 4), l, BoolArg(a[12]), MessagesArg(a, 14),
                     kpe::KP_GetSimulationTime());
    return 0;
}

// ---- block 1792 -----------------------------------------------------------

const Word* MapArg(Context& ctx, const Arg& a, size_t words) { return At(ctx, a.word, words); }

template <Gate G>
Word GateVecR(Context& ctx, const Arg* a) {
    // A gate yields one of 'U', 'X', '0' and '1', so its result map has four entries. Primitives
    // that can yield 'Z' ask for five.
    return GateMapped(G, Values(a[0]), MapArg(ctx, a[1], 4));
}
template <Gate G, int N>
Word GateNR(Context& ctx, const Arg* a) {
    // The inputs come as separate words and are gathered into an array for the code that serves
    // gates of any width. The map follows the last input, in slot N.
    Word in[N];
    for (int i = 0; i < N; ++i) in[i] = a[i].word;
    return GateMapped(G, in, MapArg(ctx, a[N], 4));
}
Word BufR(Context& ctx, const Arg* a) { return Buf(a[0].word, MapArg(ctx, a[1], 4)); }
Word BufIf0R(Context& ctx, const Arg* a) { return BufIf0(a[0].word, a[1].word, MapArg(ctx, a[2], 5)); }
Word BufIf1R(Context& ctx, const Arg* a) { return BufIf1(a[0].word, a[1].word, MapArg(ctx, a[2], 5)); }
// There is no enable here, yet the map has five entries, because Ident lets a 'Z' in the data
// through.
Word IdentR(Context& ctx, const Arg* a) { return Ident(a[0].word, MapArg(ctx, a[1], 5)); }
Word InvR(Context& ctx, const Arg* a) { return Inv(a[0].word, MapArg(ctx, a[1], 4)); }
Word InvIf0R(Context& ctx, const Arg* a) { return InvIf0(a[0].word, a[1].word, MapArg(ctx, a[2], 5)); }
Word InvIf1R(Context& ctx, const Arg* a) { return InvIf1(a[0].word, a[1].word, MapArg(ctx, a[2], 5)); }
Word MuxR(Context& ctx, const Arg* a) { return Mux(Values(a[0]), Values(a[1]), MapArg(ctx, a[2], 4)); }
Word Mux2R(Context& ctx, const Arg* a) { return Mux2(a[0].word, a[1].word, a[2].word, MapArg(ctx, a[3], 4)); }
template <int DATA, int SEL>
Word MuxNR(Context& ctx, const Arg* a) {
    // These forms pass bare addresses without lengths, so the sizes come from the template. For
    // MuxNR<4, 2> a select of "10" picks position 2 from the right, which is data element 1.
    std::span<const Word> data(At(ctx, a[0].word, DATA), DATA);
    std::span<const Word> sel(At(ctx, a[1].word, SEL), SEL);
    return Mux(data, sel, MapArg(ctx, a[2], 4));
}
Word DecoderR(Context& ctx, const Arg* a) {
    // The last argument picks the range of the result: true gives a descending one for input of
    // any length, false in DecoderNR one that starts at 1.
    DecoderResult(ctx, Values(a[0]), a[1].word, MapArg(ctx, a[2], 4), true);
    return 0;
}
Word Decoder2R(Context& ctx, const Arg* a) {
    Decoder2Result(ctx, a[0].word, a[1].word, MapArg(ctx, a[2], 4));
    return 0;
}
template <int BITS>
Word DecoderNR(Context& ctx, const Arg* a) {
    // BITS counts the select bits, whereas the registered names count the outputs: DecoderNR<3>
    // serves the decoder with 2^3 = 8 of them.
    std::span<const Word> data(At(ctx, a[0].word, BITS), BITS);
    DecoderResult(ctx, data, a[1].word, MapArg(ctx, a[2], 4), false);
    return 0;
}

Word TruthVectorR(Context& ctx, const Arg* a) {
    TruthTableVector(ctx, TableArg(ctx, a[0]), Values(a[1]));
    return 0;
}
Word TruthScalarR(Context& ctx, const Arg* a) { return TruthTableScalar(ctx, TableArg(ctx, a[0]), Values(a[1])); }
Word TruthSignalVectorR(Context& ctx, const Arg* a) {
    const uint32_t n = a[0].vec.length;
    // Found and checked before the table is evaluated, so a bad output address is reported first.
    KP_Info* first = n ? At<KP_Info>(ctx, a[0].word, size_t(n) * kInfoWords) : nullptr;
    std::vector<Word> values(n);
    TruthTableSignalVector(ctx, TableArg(ctx, a[1]), Values(a[2]), values);
    // All elements are scheduled in one call after the whole table result is known. An empty
    // output has no first signal and schedules nothing.
    if (n) kpe::KP_InertialNowArray(first, n, reinterpret_cast<const int32_t*>(values.data()));
    return 0;
}
Word TruthSignalR(Context& ctx, const Arg* a) {
    KP_Info* out = SignalAt(ctx, a[0].word);
    Word v;
    // `v` holds a value to schedule only when the call returns true. Otherwise the output is left
    // alone.
    if (TruthTableSignal(ctx, TableArg(ctx, a[1]), Values(a[2]), v)) kpe::KP_InertialNow(out, int32_t(v));
    return 0;
}
Word StateVectorR(Context& ctx, const Arg* a) {
    // Slots 0 and 1 are both vectors of the caller that may be written, while the table and its
    // inputs in slots 2 and 3 are only read.
    StateTable(ctx.reporter, TableArg(ctx, a[2]), Values(a[3]), Writable(a[1]), Writable(a[0]), int32_t(a[4].word));
    return 0;
}
Word StateScalarR(Context& ctx, const Arg* a) {
    // The scalar result comes as an address instead of a vector, so it goes through At like the
    // other single words.
    Word* result = At(ctx, a[0].word, 1);
    StateTableScalar(ctx.reporter, TableArg(ctx, a[2]), Values(a[3]), Writable(a[1]), *result);
    return 0;
}
Word ResolveR(Context& ctx, const Arg* a) {
    KP_Info* q = SignalAt(ctx, a[0].word);
    // The values in the vector are reduced to one before scheduling, so the signal gets a single
    // transaction.
    kpe::KP_InertialNow(q, int32_t(ResolveValue(Values(a[1]))));
    return 0;
}

// The string has one letter per argument slot: g a signal, v a vector, a an array by address with
// its length, t a table, s a single word. A time by value therefore counts as "ss", as in the row
// of 1537. A letter too many or too few would shift the slots that the routines read by number.
constexpr std::array<BuiltinEntry, 18> kTiming = {{
    {1536, "VT95_VITALTIMINGDATAINIT", "", true, TimingDataInitR},
    {1537, "VT95_VITALEXTENDTOFILLDELAY", "ss", true, ExtendSimpleR},
    {1538, "VT95_VITALEXTENDTOFILLDELAY_01", "s", true, Extend01R},
    {1539, "VT95_VITALEXTENDTOFILLDELAY_01Z", "s", true, Extend01ZR},
    {1540, "VT95_VITALCALCDELAY", "ssss", true, CalcDelayR},
    {1541, "VT95_VITALCALCDELAY_01", "sss", true, CalcDelay01R},
    {1542, "VT95_VITALCALCDELAY_01Z", "sss", true, CalcDelay01ZR},
    {1543, "VT95_VITALPATHDELAY", "gsvsassssss", true, PathDelayR<DelayForm::Simple>},
    {1544, "VT95_VITALPATHDELAY01", "gsvsasssss", true, PathDelayR<DelayForm::D01>},
    {1545, "VT95_VITALPATHDELAY01Z", "gsvsassssss", true, PathDelayR<DelayForm::D01Z>},
    {1546, "VT95_VITALWIREDELAY", "ggss", true, WireDelayR<DelayForm::Simple>},
    {1547, "VT95_VITALWIREDELAY_01", "ggs", true, WireDelayR<DelayForm::D01>},
    {1548, "VT95_VITALWIREDELAY_01Z", "ggs", true, WireDelayR<DelayForm::D01Z>},
    {1549, "VT95_VITALSIGNALDELAY", "ggss", true, WireDelayR<DelayForm::Simple>},
    {1550, "VT95_VITALSETUPHOLDCHECK_L", "ssgvssgvssssssssssssvsss", true, SetupHoldR},
    {1551, "VT95_VITALSETUPHOLDCHECK_LV", "ssavssgvssssssssssssvsss", true, SetupHoldVectorR},
    {1552, "VT95_VITALRECOVERYREMOVALCHECK", "ssgvssgvsssssssssvsss", true, RecoveryRemovalR},
    {1553, "VT95_VITALPERIODPULSECHECK", "ssgvsssssssssvsss", true, PeriodPulseR},
}};

// Rows with this null routine still hold their number and name, so the numbers run without a gap
// from 1792 to 1878.
constexpr Routine kNone = nullptr;

constexpr std::array<BuiltinEntry, 87> kPrimitives = {{
    {1792, "VP95_VITALAND_F", "vs", true, GateVecR<Gate::And>},
    {1793, "VP95_VITALOR_F", "vs", true, GateVecR<Gate::Or>},
    {1794, "VP95_VITALXOR_F", "vs", true, GateVecR<Gate::Xor>},
    {1795, "VP95_VITALNAND_F", "vs", true, GateVecR<Gate::Nand>},
    {1796, "VP95_VITALNOR_F", "vs", true, GateVecR<Gate::Nor>},
    {1797, "VP95_VITALXNOR_F", "vs", true, GateVecR<Gate::Xnor>},
    {1798, "VP95_VITALAND_P", "", true, kNone},
    {1799, "VP95_VITALOR_P", "", true, kNone},
    {1800, "VP95_VITALXOR_P", "", true, kNone},
    {1801, "VP95_VITALNAND_P", "", true, kNone},
    {1802, "VP95_VITALNOR_P", "", true, kNone},
    {1803, "VP95_VITALXNOR_P", "", true, kNone},
    {1804, "VP95_VITALAND2_F", "sss", true, GateNR<Gate::And, 2>},
    {1805, "VP95_VITALOR2_F", "sss", true, GateNR<Gate::Or, 2>},
    {1806, "VP95_VITALXOR2_F", "sss", true, GateNR<Gate::Xor, 2>},
    {1807, "VP95_VITALNAND2_F", "sss", true, GateNR<Gate::Nand, 2>},
    {1808, "VP95_VITALNOR2_F", "sss", true, GateNR<Gate::Nor, 2>},
    {1809, "VP95_VITALXNOR2_F", "sss", true, GateNR<Gate::Xnor, 2>},
    {1810, "VP95_VITALAND3_F", "ssss", true, GateNR<Gate::And, 3>},
    {1811, "VP95_VITALOR3_F", "ssss", true, GateNR<Gate::Or, 3>},
    {1812, "VP95_VITALXOR3_F", "ssss", true, GateNR<Gate::Xor, 3>},
    {1813, "VP95_VITALNAND3_F", "ssss", true, GateNR<Gate::Nand, 3>},
    {1814, "VP95_VITALNOR3_F", "ssss", true, GateNR<Gate::Nor, 3>},
    {1815, "VP95_VITALXNOR3_F", "ssss", true, GateNR<Gate::Xnor, 3>},
    {1816, "VP95_VITALAND4_F", "sssss", true, GateNR<Gate::And, 4>},
    {1817, "VP95_VITALOR4_F", "sssss", true, GateNR<Gate::Or, 4>},
    {1818, "VP95_VITALXOR4_F", "sssss", true, GateNR<Gate::Xor, 4>},
    {1819, "VP95_VITALNAND4_F", "sssss", true, GateNR<Gate::Nand, 4>},
    {1820, "VP95_VITALNOR4_F", "sssss", true, GateNR<Gate::Nor, 4>},
    {1821, "VP95_VITALXNOR4_F", "sssss", true, GateNR<Gate::Xnor, 4>},
    {1822, "VP95_VITALAND2_P", "", true, kNone},
    {1823, "VP95_VITALOR2_P", "", true, kNone},
    {1824, "VP95_VITALXOR2_P", "", true, kNone},
    {1825, "VP95_VITALNAND2_P", "", true, kNone},
    {1826, "VP95_VITALNOR2_P", "", true, kNone},
    {1827, "VP95_VITALXNOR2_P", "", true, kNone},
    {1828, "VP95_VITALAND3_P", "", true, kNone},
    {1829, "VP95_VITALOR3_P", "", true, kNone},
    {1830, "VP95_VITALXOR3_P", "", true, kNone},
    {1831, "VP95_VITALNAND3_P", "", true, kNone},
    {1832, "VP95_VITALNOR3_P", "", true, kNone},
    {1833, "VP95_VITALXNOR3_P", "", true, kNone},
    {1834, "VP95_VITALAND4_P", "", true, kNone},
    {1835, "VP95_VITALOR4_P", "", true, kNone},
    {1836, "VP95_VITALXOR4_P", "", true, kNone},
    {1837, "VP95_VITALNAND4_P", "", true, kNone},
    {1838, "VP95_VITALNOR4_P", "", true, kNone},
    {1839, "VP95_VITALXNOR4_P", "", true, kNone},
    {1840, "VP95_VITALBUF_F", "ss", true, BufR},
    {1841, "VP95_VITALBUFIF0_F", "sss", true, BufIf0R},
    {1842, "VP95_VITALBUFIF1_F", "sss", true, BufIf1R},
    {1843, "VP95_VITALIDENT_F", "ss", true, IdentR},
    {1844, "VP95_VITALBUF_P", "", true, kNone},
    {1845, "VP95_VITALBUFIF0_P", "", true, kNone},
    {1846, "VP95_VITALBUFIF1_P", "", true, kNone},
    {1847, "VP95_VITALIDENT_P", "", true, kNone},
    {1848, "VP95_VITALINV_F", "ss", true, InvR},
    {1849, "VP95_VITALINVIF0_F", "sss", true, InvIf0R},
    {1850, "VP95_VITALINVIF1_F", "sss", true, InvIf1R},
    {1851, "VP95_VITALINV_P", "", true, kNone},
    {1852, "VP95_VITALINVIF0_P", "", true, kNone},
    {1853, "VP95_VITALINVIF1_P", "", true, kNone},
    {1854, "VP95_VITALMUX_F", "vvs", true, MuxR},
    {1855, "VP95_VITALMUX2_F", "ssss", true, Mux2R},
    {1856, "VP95_VITALMUX4_F", "sss", true, MuxNR<4, 2>},
    {1857, "VP95_VITALMUX8_F", "sss", true, MuxNR<8, 3>},
    {1858, "VP95_VITALMUX_P", "", true, kNone},
    {1859, "VP95_VITALMUX2_P", "", true, kNone},
    {1860, "VP95_VITALMUX4_P", "", true, kNone},
    {1861, "VP95_VITALMUX8_P", "", true, kNone},
    {1862, "VP95_VITALDECODER_F", "vss", true, DecoderR},
    {1863, "VP95_VITALDECODER2_F", "sss", true, Decoder2R},
    {1864, "VP95_VITALDECODER4_F", "sss", true, DecoderNR<2>},
    {1865, "VP95_VITALDECODER8_F", "sss", true, DecoderNR<3>},
    {1866, "VP95_VITALDECODER_P", "", true, kNone},
    {1867, "VP95_VITALDECODER2_P", "", true, kNone},
    {1868, "VP95_VITALDECODER4_P", "", true, kNone},
    {1869, "VP95_VITALDECODER8_P", "", true, kNone},
    {1870, "VP95_VITALTRUTHTABLE_F_LV", "tv", true, TruthVectorR},
    {1871, "VP95_VITALTRUTHTABLE_F_L", "tv", true, TruthScalarR},
    {1872, "VP95_VITALTRUTHTABLE_P_LV", "atv", true, TruthSignalVectorR},
    {1873, "VP95_VITALTRUTHTABLE_P_L", "gtv", true, TruthSignalR},
    {1874, "VP95_VITALSTATETABLE_P_LV_LV", "vvtvs", true, StateVectorR},
    {1875, "VP95_VITALSTATETABLE_P_L_LV", "svtv", true, StateScalarR},
    {1876, "VP95_VITALSTATETABLE_P_LV", "", true, kNone},
    {1877, "VP95_VITALSTATETABLE_P_L", "", true, kNone},
    {1878, "VP95_VITALRESOLVE_P", "gv", true, ResolveR},
}};

}  // namespace

// The spans refer to constant tables with static lifetime, so callers may keep them.
std::span<const BuiltinEntry> TimingEntries() { return kTiming; }
std::span<const BuiltinEntry> PrimitiveEntries() { return kPrimitives; }

// The second block is tried only if the first was accepted. A false result can therefore mean that
// neither is installed or that only block 1536 is.
bool InstallVital() { return InstallBuiltinFamily(1536, kTiming) && InstallBuiltinFamily(1792, kPrimitives); }

// Both blocks are removed without a condition, by the same base numbers that InstallVital uses.
void UninstallVital() {
    UninstallBuiltinFamily(1536);
    UninstallBuiltinFamily(1792);
}

}  // namespace builtins::vital
