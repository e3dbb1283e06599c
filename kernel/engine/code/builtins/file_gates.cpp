// The VHDL file services (kernel/builtins' file objects) as gates of process
// code.  Each reads its arguments as compiled code pushed them (the first
// one listed lies right above the return address) and removes them on
// return.  FILE_OPEN and the read and write services are entered through
// their entry stubs (the gate records EntryStackPointer, so that a run-time
// error names the calling statement); FILE_CLOSE and the creation and
// destruction of objects are called directly.
#include <cstring>

#include "builtin_gates.h"
#include "code/linker.h"
#include "code/machine.h"
#include "context.h"
#include "kernel/builtins/vhdlfiles.h"
#include "runtime/trap.h"

namespace kpe {

namespace {

namespace xf = builtins::files;
using x86::GateCall;

struct FileService {
    uint32_t code;
    const char* name;
    void (*body)(GateCall& g);
    uint16_t popBytes;
    bool stub;  // entered through an entry stub
};

// The object at a word of process code; a word that names none is an
// object that is not open (the services' own error for it).
xf::XF_FileObject* Object(uint32_t word, uint32_t errorWhenNone) {
    xf::XF_FileObject* f = xf::FileAt(word);
    if (!f && errorWhenNone) KP_RaiseRuntimeError(errorWhenNone);
    return f;
}
constexpr uint32_t kReadNotOpen = 55, kWriteNotOpen = 53;

const uint32_t* Characters(GateCall& g, uint32_t address, uint32_t count) {
    if (count > (1u << 24)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: file name length."));
    return count ? reinterpret_cast<const uint32_t*>(g.Memory(address, 4 * count)) : nullptr;
}
template <typename T>
T* Out(GateCall& g, uint32_t address) {
    return reinterpret_cast<T*>(g.Memory(address, sizeof(T), x86::FaultKind::kWrite));
}
uint64_t Arg64(const GateCall& g, unsigned n) { return uint64_t(g.Arg(n)) | uint64_t(g.Arg(n + 1)) << 32; }
double ArgReal(const GateCall& g, unsigned n) {
    uint64_t bits = Arg64(g, n);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// mode, name (count, left, direction, characters), object [, status]
void FileOpen(GateCall& g) {
    xf::XF_FileObject* f = Object(g.Arg(5), 0);
    const uint32_t count = g.Arg(1);
    const uint32_t* chars = f ? Characters(g, g.Arg(4), count) : nullptr;
    xf::xfFileOpen(f, chars, count, g.Arg(0));
}
void FileOpenStatus(GateCall& g) {
    xf::XF_FileObject* f = Object(g.Arg(5), 0);
    const uint32_t count = g.Arg(1);
    const uint32_t* chars = f ? Characters(g, g.Arg(4), count) : nullptr;
    uint32_t* status = f && chars ? Out<uint32_t>(g, g.Arg(6)) : nullptr;
    xf::xfFileOpenStatus(f, chars, count, g.Arg(0), status);
}
void FileClose(GateCall& g) { xf::xfFileClose(Object(g.Arg(0), 0)); }
// address of the object variable, element size
void CreateObject(GateCall& g) {
    const uint32_t slot = g.Arg(0);
    xf::xfCreateFileObject(slot ? Out<uint32_t>(g, slot) : nullptr, g.Arg(1));
}
void DestroyObject(GateCall& g) { xf::xfDestroyFileObject(Object(g.Arg(0), 0)); }
void EndFile(GateCall& g) { g.Return(xf::xfEndFile(Object(g.Arg(0), 0))); }
// high, low, address of the value, object
void ReadInteger(GateCall& g) {
    xf::XF_FileObject* f = Object(g.Arg(3), kReadNotOpen);
    xf::xfReadInteger(f, Out<int32_t>(g, g.Arg(2)), int32_t(g.Arg(1)), int32_t(g.Arg(0)));
}
// size, high, low, address of the value, object
void ReadScalar(GateCall& g) {
    xf::XF_FileObject* f = Object(g.Arg(4), kReadNotOpen);
    xf::xfReadScalar(f, Out<uint32_t>(g, g.Arg(3)), g.Arg(0), g.Arg(2), g.Arg(1));
}
// high, low (eight bytes each), address of the value, object
void ReadReal(GateCall& g) {
    xf::XF_FileObject* f = Object(g.Arg(5), kReadNotOpen);
    xf::xfReadReal(f, Out<double>(g, g.Arg(4)), ArgReal(g, 2), ArgReal(g, 0));
}
void ReadInteger64(GateCall& g) {
    xf::XF_FileObject* f = Object(g.Arg(5), kReadNotOpen);
    xf::xfReadInteger64(f, Out<int64_t>(g, g.Arg(4)), int64_t(Arg64(g, 2)), int64_t(Arg64(g, 0)));
}
// address of LENGTH, VALUE (length, left, direction, elements), object
void ReadArray(GateCall& g) {
    xf::XF_FileObject* f = Object(g.Arg(5), kReadNotOpen);
    const uint32_t capacity = g.Arg(1);
    if (capacity > (1u << 24)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: array length."));
    auto* elements =
        capacity ? reinterpret_cast<uint32_t*>(g.Memory(g.Arg(4), 4 * capacity, x86::FaultKind::kWrite)) : nullptr;
    xf::xfReadArray(f, elements, capacity, Out<uint32_t>(g, g.Arg(0)));
}
// value, object
void WriteInteger(GateCall& g) { xf::xfWriteInteger(Object(g.Arg(1), kWriteNotOpen), g.Arg(0)); }
void Write64(GateCall& g) { xf::xfWrite64(Object(g.Arg(2), kWriteNotOpen), Arg64(g, 0)); }
// size, address of the data, object
void WriteBytes(GateCall& g) {
    xf::XF_FileObject* f = Object(g.Arg(2), kWriteNotOpen);
    const uint32_t size = g.Arg(0);
    xf::xfWriteBytes(f, size ? g.Memory(g.Arg(1), size) : nullptr, size);
}
// size, value, object
void WriteCharacter(GateCall& g) { xf::xfWriteCharacter(Object(g.Arg(2), kWriteNotOpen), int32_t(g.Arg(0)), g.Arg(1)); }
// n, object
void Skip(GateCall& g) { xf::xfSkip(Object(g.Arg(1), 0), int32_t(g.Arg(0))); }

const FileService kServices[] = {
    {0x107D5, "xfFileOpen", FileOpen, 24, true},
    {0x108D5, "xfFileOpenStatus", FileOpenStatus, 28, true},
    {0x109D5, "xfFileClose", FileClose, 4, false},
    {0x10AD5, "xfEndFile", EndFile, 4, true},
    {0x10BD5, "xfReadArray", ReadArray, 24, true},
    {0x10CD5, "xfWrite64", Write64, 12, true},
    {0x10DD5, "xfReadInteger64", ReadInteger64, 24, true},
    {0x10ED5, "xfWrite64", Write64, 12, true},
    {0x10FD5, "xfReadReal", ReadReal, 24, true},
    {0x110D5, "xfWriteCharacter", WriteCharacter, 12, true},
    {0x111D5, "xfReadScalar", ReadScalar, 20, true},
    {0x112D5, "xfWriteInteger", WriteInteger, 8, true},
    {0x113D5, "xfWriteBytes", WriteBytes, 12, true},
    {0x114D5, "xfSkip", Skip, 8, true},
    {0x115D5, "xfReadInteger", ReadInteger, 16, true},
    {0x11DD5, "xfCreateFileObject", CreateObject, 8, false},
    {0x11ED5, "xfDestroyFileObject", DestroyObject, 4, false},
};

void FileServiceGate(void* def, GateCall& g) {
    const FileService& s = *static_cast<const FileService*>(def);
    if (s.stub) engine.process.entryStackPointer = g.Get(x86::kEsp);
    try {
        s.body(g);
    } catch (const ProcessTrap& t) {
        codegate::StopFromService(g, t.status);
    }
}

uint32_t GateOf(uint32_t code) {
    static uint32_t gates[sizeof kServices / sizeof kServices[0]] = {};
    for (size_t i = 0; i < sizeof kServices / sizeof kServices[0]; ++i) {
        const FileService& s = kServices[i];
        if (s.code != code) continue;
        if (!gates[i])
            gates[i] = Machine().AddGate({&FileServiceGate, const_cast<FileService*>(&s), s.popBytes, s.name});
        return gates[i];
    }
    return 0;
}

void CreateForBlock(uint32_t slot, uint32_t elementSize) { xf::xfCreateFileObject(Ptr<uint32_t>(slot), elementSize); }

}  // namespace

void InstallFileServiceGates() { SetFileServiceBinding({&GateOf, &CreateForBlock}); }

uint32_t FileServiceGate(uint32_t code) { return GateOf(code); }

}  // namespace kpe
