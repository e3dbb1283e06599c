// Value computation through the kernel: the frame in which code finds its
// objects, the call of the execution layer, the placing of the result, and
// the resolution of a named element of an object into an offset and size.
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "kernel/words.h"
#include "e2model.h"
#include "simprep2/chain.h"
#include "simprep2/evaluation.h"
#include "e2types.h"

namespace e2 {

using kpe::Ptr;
using kpe::Word;

namespace {
KernelCode* g_kernelCode = nullptr;
}

KernelCode* SetKernelCode(KernelCode* code) {
    KernelCode* old = g_kernelCode;
    g_kernelCode = code;
    return old;
}

KernelCode* InstalledKernelCode() { return g_kernelCode; }

void C_E2_Model::ShowCodeTable() {
    // The kernel's linker bounds every record it reads by the code table's
    // count, which the totals otherwise get only at the end.
    if (totals_) totals_->w[tot::MacroInstrs] = macros.Count();
}

bool RangeWithin(const RangeEntry& a, const RangeEntry& b) {
    bool aUp = a.dir & rdir::Ascending, bUp = b.dir & rdir::Ascending;
    bool aDown = a.dir & rdir::Descending, bDown = b.dir & rdir::Descending;
    if ((aUp && !bUp) || (aDown && !bDown)) return false;
    auto in = [&](int32_t x) { return bUp ? (b.left <= x && x <= b.right) : (b.right <= x && x <= b.left); };
    return in(a.left) && in(a.right);
}

void C_E2_Model::CodeBeyondTable(const ER_ModelTable* table, int32_t codeIndex) {
    RaiseCorrupt(check::CodeBlock, fmt::format("code {} named beyond a code table of {} entries", codeIndex,
                                               table ? table->blockCount : 0));
}

void C_E2_Model::FrameToAddresses(uint32_t* frame, int32_t level) {
    uint32_t sig = Word(signals.Data()), var = Word(variables.Data());
    uint32_t fil = Word(files.Data()), typ = Word(types.Data());
    if (ObjectBase* zero = Ptr<ObjectBase>(frame[0])) *zero = ObjectBase{sig, var, fil, typ};
    for (int32_t n = 1; n <= level && n < int32_t(kComponentLevel); ++n) {
        ObjectBase* b = Ptr<ObjectBase>(frame[n]);
        if (!b) continue;
        b->signalsBase = sig + b->signalsBase * 12;
        b->variablesBase = var + b->variablesBase * 8;
        b->filesBase = fil + b->filesBase * 12;
        b->typesBase = typ + b->typesBase * 44;
    }
}

void C_E2_Model::FrameToIndexes(uint32_t* frame, int32_t level) {
    uint32_t sig = Word(signals.Data()), var = Word(variables.Data());
    uint32_t fil = Word(files.Data()), typ = Word(types.Data());
    for (int32_t n = 1; n <= level && n < int32_t(kComponentLevel); ++n) {
        ObjectBase* b = Ptr<ObjectBase>(frame[n]);
        if (!b) continue;
        b->signalsBase = (b->signalsBase - sig) / 12;
        b->variablesBase = (b->variablesBase - var) / 8;
        b->filesBase = (b->filesBase - fil) / 12;
        b->typesBase = (b->typesBase - typ) / 44;
    }
}

int C_E2_Model::RunCode(int32_t entry, uint32_t* frame, int32_t level, const uint32_t** begin, const uint32_t** end) {
    KernelCode* k = InstalledKernelCode();
    if (!k) {
        MessageWithText(
            msg::NotSupported,
            fmt::format("a value of {} computed by process code (no execution layer runs code)", UnitNameText()));
        RaiseFatal();
    }
    FrameToAddresses(frame, level);
    mPackagesChain.SetTablesBeginnings(Word(signals.Data()), Word(variables.Data()), Word(files.Data()),
                                       Word(types.Data()));
    mPackagesChain.SetNestingLevel(level);
    mPackagesChain.SetCurrentObjectsAbsoluteCounts(int32_t(signals.Count()), int32_t(variables.Count()),
                                                   int32_t(files.Count()), int32_t(types.Count()));
    mPackagesChain.SetE2Model(this);
    ShowCodeTable();
    ownState_->w[mstate::Frame] = Word(frame);
    ownState_->w[mstate::Entry] = uint32_t(entry);
    uint32_t status = 0;
    *begin = *end = nullptr;
    try {
        status = k->ComputeValue(ms_, totals_, ownState_, end, begin, macros.Count());
    } catch (...) {
        FrameToIndexes(frame, level);
        MessageWithText(msg::Internal, "KERNEL::X_ComputeValue() failed");
        RaiseFatal();
    }
    if (status != kCodeDone || !*begin || *end < *begin) {
        FrameToIndexes(frame, level);
        return 0;
    }
    return 1;
}

int C_E2_Model::ComputeInScope(int32_t entry, uint32_t* destination) {
    int32_t level = unit_ ? unit_->desc.level : 0;
    const uint32_t *begin = nullptr, *end = nullptr;
    if (!RunCode(entry, current_, level, &begin, &end)) return 0;
    destination[0] = begin < end ? begin[0] : 0;
    FrameToIndexes(current_, level);
    return 1;
}

void C_E2_Model::BeginComputation(uint32_t*& frame, int32_t& level) {
    if (!frame) {
        frame = current_;
        level = unit_ ? unit_->desc.level : 0;
    }
    SetCodePath("", 0, codeName_.c_str());
}

int C_E2_Model::ComputeWord(int32_t entry, uint32_t* out, uint32_t* frame, int32_t nestingLevel) {
    BeginComputation(frame, nestingLevel);
    const uint32_t *begin = nullptr, *end = nullptr;
    if (!RunCode(entry, frame, nestingLevel, &begin, &end)) RaiseFatal();
    SetCodePath("", 0, codeName_.c_str());
    *out = begin < end ? begin[0] : 0;
    FrameToIndexes(frame, nestingLevel);
    return 1;
}

int C_E2_Model::ComputeValue(int32_t entry, const uint32_t* typeIndex, uint32_t** destination, uint32_t* size,
                             uint32_t* frame, int32_t nestingLevel, bool keepOpen) {
    BeginComputation(frame, nestingLevel);
    const uint32_t *begin = nullptr, *end = nullptr;
    if (!RunCode(entry, frame, nestingLevel, &begin, &end)) RaiseFatal();
    SetCodePath("", 0, codeName_.c_str());
    uint32_t words = uint32_t(end - begin);
    auto lengthFailure = [&] {
        lastValueError_.kind = ValueError::kLength;
        lastValueError_.value = words;
        *size = words;
        FrameToIndexes(frame, nestingLevel);
        return 0;
    };
    if (!typeIndex) {
        if (words != *size) return lengthFailure();
    } else {
        S_Type& t = Type(*typeIndex);
        if (t.kind != tkind::Array) {
            if (words != t.valueWords) {
                FrameToIndexes(frame, nestingLevel);
                MessageWithText(msg::Internal, "Unexpected size of value");
                RaiseFatal();
            }
        } else if (!FirstRangeConstrained(t)) {
            // The result ends with one range per dimension.
            uint32_t n = 0;
            RangeEntry* r = RangeEntries(t, &n);
            if (words < 3 * n) return lengthFailure();
            const uint32_t* ranges = end - 3 * n;
            uint64_t elements = 1;
            for (uint32_t d = 0; d < n; ++d) {
                RangeEntry got{ranges[3 * d], int32_t(ranges[3 * d + 1]), int32_t(ranges[3 * d + 2])};
                elements *= uint64_t(got.Length());
                r[d].dir = ((got.dir & rdir::Ascending) ? uint32_t(rdir::To) : uint32_t(rdir::Downto)) |
                           (keepOpen ? uint32_t(rdir::Open) : 0u);
                r[d].left = got.left;
                r[d].right = got.right;
            }
            ComputeSize(*typeIndex, true, false);
            S_Type& tt = Type(*typeIndex);
            uint64_t want = elements * (tt.elementType < types.Count() ? Type(tt.elementType).valueWords : 2);
            if (want != uint64_t(words) - 3 * n) return lengthFailure();
            words = uint32_t(want);
        } else if (words != t.valueWords) {
            return lengthFailure();
        }
    }
    if (!*destination)
        *destination = const_cast<uint32_t*>(begin);
    else
        for (uint32_t i = 0; i < words; ++i) (*destination)[i] = begin[i];
    FrameToIndexes(frame, nestingLevel);
    return 1;
}

// ---------------------------------------------------------------------------
// Named elements.

namespace {

// Items of an element path ("3", "d_7_0", "t_0_7", "2_1"), separated by '_'.
class PathItems {
public:
    explicit PathItems(const char* text) : p_(text ? text : "") {}
    bool Next(std::string& item) {
        if (done_) return false;
        size_t cut = p_.find('_', at_);
        item = p_.substr(at_, cut == std::string::npos ? std::string::npos : cut - at_);
        if (cut == std::string::npos)
            done_ = true;
        else
            at_ = cut + 1;
        return true;
    }

private:
    std::string p_;
    size_t at_ = 0;
    bool done_ = false;
};

// A decimal item; a text that is not a number reads as 0.
int32_t Number(const std::string& s) { return int32_t(std::strtol(s.c_str(), nullptr, 10)); }

}  // namespace

bool C_E2_Model::ResolveElement(const ER_SelectorList* list, uint32_t objectType, int64_t& offset, int64_t& size,
                                UnitRecord& unit, uint32_t& selectedType, int32_t objectToken, int32_t associationToken,
                                uint8_t* sliceFlag) {
    offset = 0;
    size = 0;
    selectedType = objectType;
    if (!list || list->count <= 0) return true;
    uint32_t current = objectType;
    uint32_t d = 0;
    bool haveSlice = false;
    RangeEntry slice{};
    auto elementSize = [&](uint32_t typeIndex) -> int64_t {
        const S_Type& t = Type(typeIndex);
        if (t.elementType >= types.Count()) return objectToken == ELB_TOKEN_SIGNAL ? 1 : 2;
        const S_Type& e = Type(t.elementType);
        return objectToken == ELB_TOKEN_SIGNAL ? e.scalarCount : e.valueWords;
    };
    auto typeSize = [&](uint32_t typeIndex) -> int64_t {
        const S_Type& t = Type(typeIndex);
        return objectToken == ELB_TOKEN_SIGNAL ? t.scalarCount : t.valueWords;
    };
    ER_ModelTable* table = CodeTableFor(associationToken, unit);
    int32_t level = unit.desc.level;
    auto index = [&](int32_t i) {
        S_Type& t = Type(current);
        uint32_t n = 0;
        RangeEntry* r = RangeEntries(t, &n);
        if (d >= n) RaiseCorrupt(check::ElementPath, "an index beyond the dimensions of its array");
        RangeEntry& dim = r[d];
        bool in = dim.Ascending() ? (dim.left <= i && i <= dim.right) : (dim.right <= i && i <= dim.left);
        if (!in) {
            lastValueError_ = ValueError{};
            lastValueError_.kind = ValueError::kIndex;
            lastValueError_.value = i;
            lastValueError_.range = dim;
            return false;
        }
        int64_t p = dim.Ascending() ? int64_t(i) - dim.left : int64_t(dim.left) - i;
        int64_t es = elementSize(current);
        if (d + 1 < n) {
            int64_t rest = 1;
            for (uint32_t k = d + 1; k < n; ++k) rest *= r[k].Length();
            offset += p * rest * es;
            ++d;
        } else {
            offset += p * es;
            size = es;
            current = t.elementType;
            if (current >= types.Count()) RaiseInternal(site::kReAllocAccess);
            d = 0;
        }
        haveSlice = false;
        return true;
    };
    auto applySlice = [&](const RangeEntry& s) {
        S_Type& t = Type(current);
        uint32_t n = 0;
        RangeEntry* r = RangeEntries(t, &n);
        if (!n) RaiseCorrupt(check::ElementPath, "a slice of an array without index ranges");
        RangeEntry within = haveSlice ? slice : r[0];
        if (!RangeWithin(s, within)) {
            lastValueError_ = ValueError{};
            lastValueError_.kind = ValueError::kSlice;
            lastValueError_.range = within;
            lastValueError_.slice = s;
            return false;
        }
        slice = RangeEntry{(s.dir & rdir::Ascending) ? uint32_t(rdir::To) : uint32_t(rdir::Downto), s.left, s.right};
        haveSlice = true;
        int64_t p = within.Ascending() ? int64_t(s.left) - within.left : int64_t(within.left) - s.left;
        int64_t es = elementSize(current);
        size = es * slice.Length();
        offset += p * es;
        if (sliceFlag) *sliceFlag = 1;
        d = 0;
        return true;
    };
    for (int32_t k = 0; k < list->count; ++k) {
        const ER_Selector& sel = list->items[k];
        switch (sel.token) {
        case ELB_TOKEN_INDEX: {
            if (Type(current).kind != tkind::Array) RaiseFatal();
            uint32_t v = 0;
            ComputeWord(MacroEntry(table, sel.code), &v, current_, level);
            if (!index(int32_t(v))) return false;
            break;
        }
        case ELB_TOKEN_SLICE: {
            if (Type(current).kind != tkind::Array) RaiseFatal();
            uint32_t* value = nullptr;
            uint32_t expected = 3;
            if (!ComputeValue(MacroEntry(table, sel.code), nullptr, &value, &expected, current_, level, false))
                RaiseFatal();
            if (!applySlice(RangeEntry{value[0], int32_t(value[1]), int32_t(value[2])})) return false;
            break;
        }
        case ELB_TOKEN_ELEMENT: {
            if (sliceFlag) *sliceFlag = 0;
            PathItems items(sel.path);
            std::string item;
            while (items.Next(item)) {
                const S_Type& t = Type(current);
                if (t.kind == tkind::Array) {
                    if (item == "t" || item == "d") {
                        std::string l, r;
                        if (!items.Next(l) || !items.Next(r))
                            RaiseCorrupt(check::ElementPath, "an element path that ends inside a slice");
                        RangeEntry s{item == "t" ? uint32_t(rdir::To) : uint32_t(rdir::Downto), Number(l), Number(r)};
                        if (!applySlice(s)) return false;
                    } else if (!index(Number(item))) {
                        return false;
                    }
                } else if (t.kind == tkind::Record) {
                    int32_t n = Number(item);
                    const ListHeader* h = Ptr<const ListHeader>(t.members);
                    if (!h || n < 0 || uint32_t(n) >= h->count)
                        RaiseCorrupt(check::MemberOrdinal,
                                     fmt::format("member {} of a record of {} members", n, h ? h->count : 0));
                    const MemberEntry* m = Ptr<const MemberEntry>(h->entries);
                    for (int32_t i = 0; i < n; ++i) offset += m[i].type < types.Count() ? typeSize(m[i].type) : 2;
                    current = m[n].type;
                    if (current >= types.Count()) RaiseInternal(site::kReAllocAccess);
                    size = typeSize(current);
                    haveSlice = false;
                    d = 0;
                } else {
                    MessageWithText(msg::Internal, "Unexpected type of value");
                    RaiseFatal();
                }
            }
            break;
        }
        default: break;
        }
    }
    selectedType = current;
    return true;
}

}  // namespace e2
