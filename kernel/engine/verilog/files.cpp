// The Verilog display and file tasks as gates of process code, on the file
// objects of the VHDL file layer: slot 0 of the table is standard output,
// slots 1 to 31 the files $fopen opens.
#include <string>
#include <vector>

#include "code/gates.h"
#include "code/gates_internal.h"
#include "code/machine.h"
#include "context.h"
#include "kernel/builtins/vhdlfiles.h"
#include "kernel/designqueries.h"
#include "runtime/trap.h"
#include "verilog/files.h"
#include "verilog/format.h"
#include "verilog/linking.h"

namespace kpe::verilog {

namespace {

namespace xf = builtins::files;
using x86::GateCall;

// Upper bound for vector widths and format lengths. At the limit, a width times 4 bytes is 64 MiB,
// so the size computed in Words cannot overflow 32 bits.
constexpr int32_t kMaxWidth = 1 << 24;

// The lookup tests only slot n, but a miss rebuilds the whole table through KP_InitVerilogFiles,
// so the other 31 entries are replaced as well.
xf::XF_FileObject* Slot(int n) {
    xf::XF_FileObject* f = xf::FileAt(engine.verilogFiles[n]);
    if (!f) {  // the file layer forgot its objects (a reset): make them again
        KP_InitVerilogFiles();
        f = xf::FileAt(engine.verilogFiles[n]);
    }
    return f;
}

// The argument arrives unsigned; a value with its top bit set turns negative in the cast and is
// refused like one that is too large. Zero is a valid width.
int32_t Width(uint32_t w) {
    if (int32_t(w) < 0 || int32_t(w) > kMaxWidth) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad Verilog vector width."));
    return int32_t(w);
}

// A vector holds one 32-bit word per bit, most significant bit first. w must already have passed
// Width. For width 0 the address is not touched, so callers must not read through the null result.
const uint32_t* Words(GateCall& g, uint32_t address, int32_t w) {
    if (w == 0) return nullptr;
    return reinterpret_cast<const uint32_t*>(g.Memory(address, uint32_t(w) * 4));
}

// Feeds VerilogFormat from the gate's arguments: each Next moves one argument on, starting at 2
// for the display gate and at 4 for the file display gate.
class GateArguments : public FormatArguments {
public:
    GateArguments(GateCall& g, unsigned first) : g_(g), n_(first) {}
    uint32_t Next() override { return g_.Arg(n_++); }
    const uint32_t* Vector(uint32_t address, int32_t width) override { return Words(g_, address, Width(uint32_t(width))); }
    uint32_t ScalarCode(uint32_t address) override {
        const ModelTables& t = engine.tables;
        // An address below the table wraps to a large unsigned offset, so the count test refuses
        // it too; the remainder test refuses pointers into the middle of a KP_Info.
        const uint32_t off = address - WordOf(t.infos);
        if (!t.infos || off % sizeof(KP_Info) != 0 || off / sizeof(KP_Info) >= t.Count(KP_ObjectTotal::Scalars))
            KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: no scalar of the model at this address."));
        return uint32_t(t.CurrentValue(Ptr<KP_Info>(address)));
    }
    const char* Hierarchy() override {
        const void* instance = Design().ProcessInstance(engine.process.current);
        const char* path = instance ? Design().PathNameHierarchy(instance) : nullptr;
        if (!path) return nullptr;
        // The path name ends with ':'; the hierarchy does not.
        name_ = path;
        if (!name_.empty() && name_.back() == ':') name_.pop_back();
        // The pointer refers to name_ and holds only until the next call or the end of this
        // object.
        return name_.c_str();
    }

private:
    GateCall& g_;
    unsigned n_;
    std::string name_;
};

std::string_view FormatFrom(GateCall& g, unsigned formatArgs, unsigned firstArg) {
    const uint32_t length = g.Arg(formatArgs);
    if (length > uint32_t(kMaxWidth)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad Verilog format length."));
    const uint8_t* format = length ? g.Memory(g.Arg(formatArgs + 1), length) : nullptr;
    GateArguments args(g, firstArg);
    return VerilogFormat(format, length, args);
}

void Write(xf::XF_FileObject* f, std::string_view text) {
    // The uint8_t cast keeps characters above 127 from being sign-extended.
    for (char c : text) xf::xfWriteCharacter(f, 1, uint8_t(c));
}

// (format length, format, arguments...)
void DisplayBody(GateCall& g) {
    // The returned view is copied into a string before any output is made.
    const std::string text(FormatFrom(g, 0, 2));
    xf::XF_FileObject* out = Slot(0);
    Write(out, text);
    xf::xfWriteCharacter(out, -1, 0);
}

// (format length, format, descriptor width, descriptor, arguments...)
void FileDisplayBody(GateCall& g) {
    const int32_t w = Width(g.Arg(2));
    const uint32_t* d = Words(g, g.Arg(3), w);
    std::vector<uint32_t> descriptor(d, d + w);
    const std::string text(FormatFrom(g, 0, 4));
    for (int32_t n = 0; n < 32 && n < w; ++n) {
        // Descriptor bit n sits at index w - 1 - n: with w = 32, a descriptor of 5 selects slots 0
        // and 2 through words 31 and 29. Words other than 1 select nothing.
        if (descriptor[size_t(w - 1 - n)] != 1) continue;
        xf::XF_FileObject* f = Slot(n);
        if (!f || !xf::xfIsOpen(f)) continue;
        Write(f, text);
        if (n == 0) xf::xfWriteCharacter(f, -1, 0);
    }
}

// (R, result, R words skipped, name width, name)
void FileOpenBody(GateCall& g) {
    const int32_t R = Width(g.Arg(0));
    const uint32_t result = g.Arg(1);
    // The R words after the result address shift the later arguments: for R = 32 the name's width
    // is argument 34 and its address argument 35.
    const int32_t W = Width(g.Arg(2 + unsigned(R)));
    const uint32_t* name = Words(g, g.Arg(3 + unsigned(R)), W);
    std::vector<uint32_t> chars;
    for (int32_t at = 0; at < W;) {
        // The first character takes the odd bits so that the rest are whole bytes: W = 12 gives 4
        // bits, then 8; W = 16 gives 8 and 8.
        const int32_t n = at == 0 ? (W - 1) % 8 + 1 : 8;
        uint32_t c = 0;
        for (int32_t k = 0; k < n; ++k) c = c * 2 + uint32_t(name[at + k] == 1);
        chars.push_back(c);
        at += n;
    }
    // 32 stands for no free slot. No bit below 32 matches it, so the result is then all zeros.
    int s = 32;
    for (int n = 1; n < 32; ++n)
        if (xf::XF_FileObject* f = Slot(n); f && !xf::xfIsOpen(f)) {
            s = n;
            break;
        }
    if (s < 32) {
        uint32_t status = 1;
        xf::xfOpen(chars.data(), uint32_t(chars.size()), xf::kWriteMode, Slot(s), &status);
        if (status != 0) s = 0;
    }
    uint32_t* res = reinterpret_cast<uint32_t*>(g.Memory(result, uint32_t(R) * 4, x86::FaultKind::kWrite));
    const int32_t low = std::min(R, 32);
    for (int32_t i = 0; i < R; ++i) {
        const int32_t bit = R - 1 - i;
        // Slot 3 with R = 32 sets res[28] alone, the same bit order that the display and close
        // gates read.
        res[i] = bit < low && bit == s ? 1 : 0;
    }
}

// (descriptor width, descriptor)
void FileCloseBody(GateCall& g) {
    const int32_t w = Width(g.Arg(0));
    const uint32_t* d = Words(g, g.Arg(1), w);
    // Starting at 1 leaves standard output open whatever bit 0 says, and a slot that is not open
    // is skipped.
    for (int32_t n = 1; n < w && n <= 31; ++n)
        if (d[w - 1 - n] == 1)
            if (xf::XF_FileObject* f = Slot(n); f && xf::xfIsOpen(f)) xf::xfFileClose(f);
}

// The order must match the out array in InstallVerilogFileGates, which pairs the two by index. The
// gates keep pointers to these entries, so the table needs static lifetime.
const detail::ServiceDef kFileGates[] = {
    {"VerilogDisplay", DisplayBody, 0},
    {"VerilogFileDisplay", FileDisplayBody, 0},
    {"VerilogFileOpen", FileOpenBody, 0},
    {"VerilogFileClose", FileCloseBody, 0},
};

}  // namespace

void KP_InitVerilogFiles() {
    engine.verilogFiles[0] = WordOf(xf::xfOpenSTDOutput());
    for (int n = 1; n < 32; ++n) xf::xfCreateFileObject(&engine.verilogFiles[n], 1);
}

void InstallVerilogFileGates() {
    // The static initialiser adds the gates to the machine once, however often this function is
    // called; later calls only hand over the same gates again.
    static const VerilogFileGates gates = [] {
        VerilogFileGates v;
        uint32_t* out[] = {&v.display, &v.fileDisplay, &v.fileOpen, &v.fileClose};
        for (int i = 0; i < 4; ++i)
            *out[i] = Machine().AddGate(
                {&detail::ServiceEntry, const_cast<detail::ServiceDef*>(&kFileGates[i]), 0, kFileGates[i].name});
        return v;
    }();
    SetVerilogFileGates(gates);
    // Existing file objects are kept on a repeated call; the table is built only when slot 0 no
    // longer leads to an object.
    if (!xf::FileAt(engine.verilogFiles[0])) KP_InitVerilogFiles();
}

}  // namespace kpe::verilog
