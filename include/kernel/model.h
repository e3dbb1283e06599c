// Records of the elaborated model as the kernel reads and writes them at run
// time.  Every record is an array of 32-bit words; a word that names another
// record holds that record's address inside the model arena (the low 4 GB of
// the address space), so the layouts are the same as on a 32-bit host.
// Elaboration fills these tables; the simulation engine owns what changes
// during a run.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Flag bits
// ---------------------------------------------------------------------------
namespace kinfo {
enum : uint32_t {
    ActiveResolved = 0x1,
    OneWord = 0x2,
    Stimulated = 0x4,
    StaticSens = 0x8,
    Resolved = 0x10,
    ValueUpdate40 = 0x40,
    HasImplicits = 0x80,
    HasDrivers = 0x100,
    RingInUse = 0x200,
    OwnsRing = 0x400,
    Breakpoints = 0x800,
    BuiltinResolution = 0x1000,
    Follows = 0x2000,
    Uncont = 0x4000,
    QueuedResolution = 0x8000,
    CosimInput = 0x10000,
    Traced = 0x20000,
    DrivingConv = 0x80000,
    UpdatingConv = 0x100000,
    QueuedDrivingConv = 0x200000,
    QueuedEffective = 0x400000,
};
}

namespace kproc {
enum : uint32_t {
    Listed = 0x0001,
    Guard = 0x0002,
    NotPostponed = 0x0004,
    LastOfChain = 0x0008,
    TimedOutMark = 0x0010,
    InspectMark = 0x0020,
    DynamicWait = 0x0200,
    OwnsRing = 0x0400,
    Builtin = 0x4000,
};
}

namespace kdrv {
enum : uint32_t {
    StimForcing = 0x1,
    HasNext = 0x2,
    StimTimeBound = 0x4,
    StimRefresh = 0x8,
    StimDriving = 0x10,
    StimKindBits = 0x1D,
    // A stimulator element's marks in the active-stimulator list.
    StimListed = 0x80,   // in the list
    StimActive = 0x100,  // a driver of its scalar came due
    StimRescan = 0x200,  // its own value came due and waits for the list
    InWheel = 0x2000,
    InHeap = 0x4000,
    Queued = 0x6000,
    CurrentNull = 0x8000,
    KeepSame = 0x10000,
    Quiet = 0x20000,
    Suppressed = 0x40000,
};
}

// KP_ResolutionEntry flag bits.
namespace kres {
enum : uint32_t {
    Scalar = 0x2,  // scalar resolution (clear: composite)
};
}

// KP_Signal flag bits.
namespace ksig {
enum : uint32_t {
    Register = 0x2,        // a signal of kind register: keeps its value with every driver disconnected
    ImplicitKind = 0x780,  // the kind of an implicit signal
};
}

// Bits of a scalar's word in the event-flag table (EventFlags), cleared
// at the start of every cycle.
namespace kevent {
enum : uint32_t {
    Active = 0x1,  // a driver or source of the scalar was active in this cycle
    Event = 0x8,   // its value changed in this cycle
};
}

constexpr uint32_t kNullTransaction = 0x8000;
// A transaction's flags (KP_Transaction::flags, KP_Driver::nextFlags) are 16 bits.
constexpr uint32_t kTransactionFlagBits = 0xFFFF;
// The first word of a driver list in the index-list table: bits 0 to 15 the
// number of driver indices that follow, bits 16 to 31 the driver count that
// resolution reads.
constexpr uint32_t kDriverListLength = 0xFFFF;
constexpr int64_t kNoTime = INT64_MAX;  // 0x7FFFFFFFFFFFFFFF

// ---------------------------------------------------------------------------
// Per-object records
// ---------------------------------------------------------------------------

// One record per declared signal object ("Signals").
struct KP_Signal {
    uint32_t flags;      // ksig: 0x2 register kind; 0x780 implicit kind
    uint32_t reserved;   // elaboration's
    uint32_t firstInfo;  // index of its first KP_Info
};
static_assert(sizeof(KP_Signal) == 12);

// One record per scalar subelement of a signal ("Scalars").
struct KP_Info {
    uint32_t flags;
    uint32_t valueIndex;    // slot in the value tables
    uint32_t sensList;      // index-list position of the static sensitivity list
    uint32_t resIndex;      // resolution-table index
    uint32_t stimOrFollow;  // stimulator handle, or the scalar it follows
    uint32_t driverList;    // index-list position of the driver list
    uint32_t ringHead;      // first wait-on-sensitivity record in use (handle)
    uint32_t ringTail;      // last one in use (handle)
    uint32_t cosim;         // co-simulation link list, 0 for none
};
static_assert(sizeof(KP_Info) == 36);

// Five words through which the kernel enters and resumes process code.
struct ResumeBlock {
    uint32_t resumeAddress;
    uint32_t sliceLength;
    uint32_t sliceBuffer;
    uint32_t sliceCapacity;
    uint32_t dataArea;
};
static_assert(sizeof(ResumeBlock) == 20);

// One record per process ("Processes").
struct KP_Process {
    uint32_t flags;
    uint32_t palPosition;  // non-zero while it has an entry in the timed-wait list
    uint32_t link;         // next process of the ready list it is in
    uint32_t waitHead;     // handle of the first wait record of its current wait
    uint32_t waitTail;     // handle of the last one
    ResumeBlock resume;
};
static_assert(sizeof(KP_Process) == 40);

// One record per driver of a scalar ("Drivers").  Words 6 to 12 hold the
// next transaction in the layout of KP_Transaction's first seven words.
struct KP_Driver {
    uint32_t flags;
    uint32_t wheelLink;  // next record in the same wheel slot
    uint32_t signal;     // KP_Signal index
    uint32_t info;       // KP_Info index of the driven scalar
    uint32_t curLo, curHi;
    int64_t nextTime;
    uint32_t nextLo, nextHi;
    uint32_t nextFlags;   // 16 bits used; 0x8000 null transaction
    uint32_t nextLink;    // first pooled KP_Transaction, 0 for none
    uint32_t nextSource;  // source position of the next transaction
    int32_t owner;        // owning process index, -1 none
};
static_assert(sizeof(KP_Driver) == 56);
static_assert(offsetof(KP_Driver, nextTime) == 24);
static_assert(offsetof(KP_Driver, owner) == 52);

// A pooled element of a projected waveform.
struct KP_Transaction {
    int64_t time;
    uint32_t valueLo, valueHi;
    uint32_t flags;
    uint32_t link;
    uint32_t source;
    uint32_t poolLink;

    KP_Transaction(uint32_t timeLo, uint32_t timeHi, uint32_t valLo, uint32_t valHi, unsigned char nullFlag,
                   uint32_t sourcePosition);
    // Copies the seven fields that a driver's inline slot holds.
    KP_Transaction& operator=(const KP_Transaction& src);
    // Copies this element into a driver's next-transaction slot.
    void CopyTo(KP_Driver* d) const;
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void* element);
};
static_assert(sizeof(KP_Transaction) == 32);

// A wait condition of one process (seven words).  An event wait (kind 0)
// keeps in wakeLo the handle of its record in the scalar's sensitivity ring.
struct KP_Wait {
    uint32_t kind;     // 0 event wait, 0x10 timeout
    uint32_t scalar;   // KP_Info index (kind 0)
    uint32_t process;  // waiting process
    uint32_t wakeLo, wakeHi;
    uint32_t next;  // handle of the next record of the process's ring
    uint32_t self;  // own handle
    int64_t WakeTime() const { return int64_t(uint64_t(wakeLo) | (uint64_t(wakeHi) << 32)); }
    void SetWakeTime(int64_t t) {
        wakeLo = uint32_t(uint64_t(t));
        wakeHi = uint32_t(uint64_t(t) >> 32);
    }
};
static_assert(sizeof(KP_Wait) == 28);

// One waiting process in a scalar's sensitivity ring (four words).
struct KP_WaitOnSensRecord {
    uint32_t process;
    uint32_t prev;
    uint32_t next;
    uint32_t self;
};
static_assert(sizeof(KP_WaitOnSensRecord) == 16);

// A code record {code, first argument, second argument}.
struct MacroInstr {
    uint32_t code;
    uint32_t arg1;
    uint32_t arg2;
};
static_assert(sizeof(MacroInstr) == 12);

// One instance context per process (six words); the engine reads words 1 to 3.
struct MachineState {
    uint32_t w[6];
};
static_assert(sizeof(MachineState) == 24);

// A stimulator element: the fields of a driver (words 0 to 12) so that the
// time queues and the transaction operations treat it as one, then its own.
struct KP_Stimulator {
    uint32_t flags;
    uint32_t wheelLink;
    uint32_t signal;
    uint32_t info;
    uint32_t curLo, curHi;
    int64_t nextTime;
    uint32_t nextLo, nextHi;
    uint32_t nextFlags;
    uint32_t nextLink;
    uint32_t nextSource;
    uint32_t timeLo, timeHi;  // words 13 and 14: the element's own time
    uint32_t handle;          // word 15: the element's own address
    uint32_t activeNext;      // the next element of the active-stimulator list (0 at its end)
    uint32_t savedFlags;      // the scalar's flags before a forcing stimulator held it
    uint32_t own[6];          // the stimulator service's fields
};
static_assert(offsetof(KP_Stimulator, nextTime) == offsetof(KP_Driver, nextTime));
static_assert(offsetof(KP_Stimulator, nextSource) == offsetof(KP_Driver, nextSource));

// The model record: 31 words of table addresses and manager objects.
struct KP_MemoryStructure {
    uint32_t w[31];
    enum Word {
        Signals = 0,
        Variables = 1,
        Files = 2,
        Subprograms = 3,
        Processes = 4,
        ResTable = 5,
        Scalars = 7,
        Drivers = 8,
        OMTransaction = 9,
        OMWait = 10,
        OMStimulator = 11,
        OMWaitOnSens = 12,
        GoToLine = 13,
        SigIndexes = 15,
        Types = 16,
        CurValues = 17,
        VarValues = 18,
        LastValues = 21,
        EventFlags = 22,
        LastActive = 23,
        LastEvent = 24,
        MacroTable = 26,
        MachStates = 27,
        ObjectAddr = 29,
    };
};
static_assert(sizeof(KP_MemoryStructure) == 124);

// The number of entries of each table.
struct KP_ObjectTotal {
    uint32_t w[23];
    KP_ObjectTotal();
    enum Word {
        Signals = 0,
        Variables = 1,
        Files = 2,
        Processes = 3,
        Subprograms = 4,
        SigValues = 5,
        VarValues = 6,
        Types = 8,
        Macros = 9,
        MachStates = 10,
        ObjectBases = 11,
        Scalars = 14,
        Drivers = 15,
        SigIndexes = 19,
        ResEntries = 21,
    };
};
static_assert(sizeof(KP_ObjectTotal) == 92);

// A resolution-table entry (15 words).
struct KP_ResolutionEntry {
    uint32_t flags;     // kres
    uint32_t function;  // subprogram index
    uint32_t distance;  // KP_Info records back to the composite's first element
    uint32_t w3;
    uint32_t elements;
    uint32_t valueWords;
    uint32_t w6to9[4];
    ResumeBlock resume;
};
static_assert(sizeof(KP_ResolutionEntry) == 60);

// A subprogram record (six words); the engine reads word 2, the address of
// the range record of the first parameter's index (word 0 bit 0 set:
// ascending; word 1 the left bound).
struct KP_Subprogram {
    uint32_t w0, w1;
    uint32_t paramRange;
    uint32_t w3to5[3];
};
static_assert(sizeof(KP_Subprogram) == 24);

// A type-conversion record of a port association (elaboration's; the words
// the engine reads).
struct KP_FunctionConversion {
    uint32_t kind;  // byte 0: low nibble the argument kind, high nibble the result kind
    uint32_t w1;
    uint32_t perElement;  // 1: converts one element at a time
    uint32_t w3;
    uint32_t resultElements;  // elements of a composite result
    uint32_t w5, w6;
    uint32_t code;  // code address of the conversion function
    uint32_t w8to10[3];
    uint32_t frame;  // its frame pointer
    uint32_t ArgumentKind() const { return kind & 0x0F; }
    uint32_t ResultKind() const { return kind & 0xF0; }
};
static_assert(sizeof(KP_FunctionConversion) == 48);

// Argument and result kinds of a conversion function.
namespace kconv {
enum : uint32_t {
    ArgWord = 1,      // the source's 4-byte value
    ArgTwoWords = 2,  // its 8-byte value
    ArgAddress = 4,   // the address of its value
    ArgRanges = 8,    // the source type's index ranges, then the address
    ResWord = 0x10,
    ResTwoWords = 0x20,
    ResComposite = 0x40,      // in the result buffer
    ResUnconstrained = 0x80,  // in the result buffer, its length beside it
};
}

// A type record (eleven words); the engine reads word 2, the address of the
// index-range list {count, then per range {range record address, one more
// word}}.  A range record is {flags (bit 0 set: ascending), left, right}.
struct S_Type {
    uint32_t w0, w1;
    uint32_t ranges;
    uint32_t w3to10[8];
};
static_assert(sizeof(S_Type) == 44);

// One updating-side association of a scalar: four addresses.
struct FunctionConversionInfo {
    uint32_t conversion;   // KP_FunctionConversion
    uint32_t firstTarget;  // KP_Info of the first scalar that takes the result
    uint32_t sourceType;   // S_Type
    uint32_t targetType;   // S_Type
};
static_assert(sizeof(FunctionConversionInfo) == 16);
