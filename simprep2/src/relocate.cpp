// Relocation of a unit's compiled code: the object, subprogram and source
// references inside the macro instructions are rewritten for the model's
// tables, the byte sums are checked and the unit's entry found.
#include <fmt/format.h>

#include "e2model.h"
#include "simprep2/chain.h"

namespace e2 {

namespace {
// A reference word holds its class in bits 23 to 27 and its index in the low 20 bits. The class is
// compared for equality, not bit by bit: kStatic is bits 24 and 25 together, and a word that
// matches none of the three classes is left as it stands.
constexpr uint32_t kClassMask = 0x0F800000;
constexpr uint32_t kLocal = 0x8000000;
constexpr uint32_t kExternal = 0x4000000;
constexpr uint32_t kStatic = 0x3000000;
// Bits 28 to 30 of a subprogram reference name a built-in or a kernel
// conversion, not a subprogram of the model.
constexpr uint32_t kBuiltinBits = 0x70000000;

// Gives 0 for an object class without a token kind, and RelocateCode then leaves the reference
// unchanged.
int32_t KindOf(uint32_t objectClass) {
    switch (objectClass) {
    case oclass::File: return ELB_TOKEN_FILE;
    case oclass::ConstVar:
    case oclass::AccessVar: return ELB_TOKEN_VARIABLE;
    case oclass::Signal: return ELB_TOKEN_SIGNAL;
    case oclass::Type: return ELB_TOKEN_TYPE;
    default: return 0;
    }
}

// A negative count is taken as zero before the unsigned comparison, since the cast alone would
// turn it into a huge bound. A null list raises just as an index past the end does.
uint32_t External(const ER_ExtObject* list, int32_t count, uint32_t i, const char* what) {
    if (!list || i >= uint32_t(count < 0 ? 0 : count))
        RaiseCorrupt(check::ExternalIndex, fmt::format("external {} {} beyond a list of {}", what, i, count));
    return uint32_t(list[i].global);
}
}  // namespace

// Rewrites a unit's reference, in place, to its position in the model's tables. Local and external
// references lose their class bits but keep the object class: a local signal with index 5 and a
// signals base of 100 becomes 105 plus the signal class. A static reference keeps its whole word
// and is moved up by staticsBase_.
void C_E2_Model::ResolveReference(uint32_t& r) {
    uint32_t c = r & kClassMask;
    uint32_t k = r & oclass::Mask;
    uint32_t i = r & 0xFFFFF;
    UnitRecord& u = *unit_;
    if (c == kLocal) {
        int32_t base;
        switch (k) {
        case oclass::Signal: base = bases_[kSignalsBase]; break;
        case oclass::Type: base = bases_[kTypesBase]; break;
        case oclass::ConstVar:
        case oclass::AccessVar: base = bases_[kVariablesBase]; break;
        case oclass::File: base = bases_[kFilesBase]; break;
        default: return;
        }
        r = i + uint32_t(base) + k;
    } else if (c == kExternal) {
        switch (k) {
        case oclass::Signal:
            if (!u.extSignals || i >= uint32_t(u.extSignalCount))
                RaiseCorrupt(check::ExternalIndex,
                             fmt::format("external signal {} beyond a list of {}", i, u.extSignalCount));
            r = uint32_t(u.extSignals[i].global) + k;
            break;
        case oclass::Type: r = External(u.extTypes, u.extTypeCount, i, "type") + k; break;
        case oclass::ConstVar:
        case oclass::AccessVar: r = External(u.extVariables, u.extVariableCount, i, "variable") + k; break;
        case oclass::File: r = External(u.extFiles, u.extFileCount, i, "file") + k; break;
        default: return;
        }
    } else if (c == kStatic) {
        r = uint32_t(staticsBase_) + r;
    }
}

// Patches the macro table in place, so a second call over the same code would add the bases again.
// Gives 1 on success or when there is no code, and 0 when a byte sum fails; operands that run out
// of range raise instead.
int C_E2_Model::RelocateCode(ER_ModelTable* t, bool package) {
    entryPending_ = true;
    entryIndex_ = -1;
    // A unit without code has no entry.
    globalEntry = -1;
    if (!t || t->blockCount <= 0) return 1;
    UnitRecord& u = *unit_;
    MacroInstr* m = macros.Data();
    uint32_t count = macros.Count();
    auto objectRef = [&](uint32_t& r) {
        uint32_t c = r & kClassMask;
        // Local references resolve to fixed table positions just for a package; in other units
        // EncodeScopeReference rewrites them with the unit's last block.
        if (c == kExternal || c == kStatic || (c == kLocal && package)) {
            ResolveReference(r);
        } else if (c == kLocal) {
            int32_t kind = KindOf(r & oclass::Mask);
            if (kind) EncodeScopeReference(kind, r, u.lastBlock);
        }
    };
    auto subprogramRef = [&](uint32_t& r) {
        if (r == 0xFFFFFFFF || (r & kBuiltinBits)) return;
        if ((r & kClassMask) == kExternal)
            r = External(u.extSubprograms, u.extSubprogramCount, r & 0xFFFFF, "subprogram");
        else
            r += uint32_t(u.subprogramTableBase);
    };
    for (int32_t b = 0; b < t->blockCount; ++b) {
        uint32_t start = t->blockStarts[b];
        // Summed in 64 bits, so that a start near the 32-bit limit cannot wrap and pass the check
        // against the table.
        uint64_t end = uint64_t(start) + t->blockSizes[b];
        if (b == 0) globalEntry = int32_t(start);
        if (start >= count) RaiseInternal(site::kOnceAccess);
        if (end > count)
            RaiseCorrupt(check::CodeEntry,
                         fmt::format("code block {} of {} runs beyond the macro table", b, t->name ? t->name : ""));
        for (uint64_t j = start; j < end;) {
            MacroInstr& in = m[j];
            if ((in.code & 0xFF) != 0xD5) {
                ++j;
                continue;
            }
            // An instruction may own the entries after it. The span counts them, so that operands
            // are stepped over and not read as instructions.
            uint64_t span = 1;
            switch (in.code & ~0xFFu) {
            case 0xD400:
            case 0xD500:
            case 0xDE00:
            case 0xDF00:
            case 0xE300:
            case 0xEC00:
            case 0xEE00:
            case 0xF000: objectRef(in.arg1); break;
            case 0xF800: objectRef(in.arg2); break;
            case 0xDA00: subprogramRef(in.arg2); break;
            case 0x14000:
                if (in.arg2 != 0xFFFFFFFF) subprogramRef(in.arg2);
                break;
            case 0xDC00: subprogramRef(in.arg1); break;
            case 0xF900:
                if (in.arg1 <= 1) in.arg1 = uint32_t(sourcePair_[in.arg1]);
                break;
            case 0xF500: entryPending_ = true; break;
            // The first of these instructions, and the first after each 0xF500, sets entryIndex_,
            // so the last one recorded wins.
            case 0xF400:
                in.arg1 = uint32_t(globalEntry);
                if (entryPending_) {
                    entryPending_ = false;
                    entryIndex_ = int32_t(j);
                }
                break;
            case 0xF600: {
                // The rest of the entry is machine code under a byte sum; it
                // is checked, and never read as instructions.
                uint32_t sum = 0;
                const auto* bytes = reinterpret_cast<const uint8_t*>(m + j + 1);
                // The sum covers the bytes from the next entry to the end of the block. Taking the
                // same entries as the span then ends this block's loop.
                size_t n = size_t(end - j - 1) * sizeof(MacroInstr);
                for (size_t x = 0; x < n; ++x) sum += bytes[x];
                if (sum != in.arg1) {
                    MessageWithText(msg::BinaryCode, t->name ? t->name : "");
                    return 0;
                }
                span = end - j;
                break;
            }
            case 0x12100: {
                if (j + 1 >= end) RaiseCorrupt(check::CodeEntry, "an instruction without its operand entries");
                MacroInstr& next = m[j + 1];
                if (next.code != 0xFFFFFFFF) subprogramRef(next.code);
                span = in.arg2 ? in.arg2 : 1;
                if (j + span > end) RaiseCorrupt(check::CodeEntry, "operand entries beyond their code entry");
                uint32_t* words = &in.code;
                // Offsets count words from the instruction's own first word, three to an entry.
                // With a span of 4 the limit is 12, so a cell at offset 9 fits and one at 10
                // raises.
                uint64_t limit = span * 3;
                for (uint32_t off = next.arg1; off;) {
                    if (off + 3 > limit) RaiseCorrupt(check::CodeEntry, "an operand cell beyond its instruction");
                    uint32_t* cell = words + off;
                    if (cell[0] == 1002) objectRef(cell[2]);
                    // Offsets must rise from cell to cell, which makes the chain end; a link of 0
                    // closes it.
                    if (cell[1] && cell[1] <= off) RaiseCorrupt(check::CodeEntry, "operand cells that run backwards");
                    off = cell[1];
                }
                break;
            }
            case 0x13F00: {
                if (j + 2 >= end) RaiseCorrupt(check::CodeEntry, "an instruction without its operand entries");
                MacroInstr& next = m[j + 1];
                if (next.code != 0xFFFFFFFF) subprogramRef(next.code);
                const uint32_t* w = &m[j + 2].code;
                uint64_t avail = (end - (j + 2)) * 3;
                uint64_t nz = 0;
                while (nz < avail && w[nz]) ++nz;
                // Three nonzero words give a span of 4, and four give 5. If no zero turns up
                // before the block ends, the span comes out one entry too long and the next check
                // raises.
                span = nz == 0 ? 3 : 3 + (nz + 2) / 3;
                if (j + span > end) RaiseCorrupt(check::CodeEntry, "operand entries beyond their code entry");
                break;
            }
            default: break;
            }
            j += span;
        }
    }
    return 1;
}

}  // namespace e2
