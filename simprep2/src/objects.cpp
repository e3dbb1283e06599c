// Constants, variables, generics and types of an instance: their records,
// value words and initial values.
//
// A generic takes its actual from the current generic association, else its
// default; an alias takes the value words of the object it names.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "kernel/typekinds.h"
#include "kernel/words.h"
#include "platform/text.h"
#include "simprep2/evaluation.h"
#include "e2model.h"
#include "queries.h"
#include "e2types.h"
#include "state.h"

namespace e2 {

using kpe::Ptr;

namespace {
bool HasCode(const ER_ValueDesc* d) { return d && d->code != -1; }
}  // namespace

int C_E2_Model::LayOutConstVar(int32_t index, bool generic, bool generateParameter, int32_t generateIndex) {
    UnitRecord& u = *unit_;
    if (index < 0 || index >= u.lists[kVariables].count)
        RaiseCorrupt(check::ObjectReference,
                     fmt::format("variable {} beyond the {} of the unit", index, u.lists[kVariables].count));
    const ER_Variable& rec = u.Variables()[index];
    uint32_t at = variables.Count();
    variables.Push();
    uint32_t type = TypeIndex(rec.type);
    if (type >= types.Count()) RaiseInternal(site::kReAllocAccess);
    if (rec.alias) return LayOutConstVarAlias(at, index - u.lists[kVariables].base, type, *rec.alias) ? 1 : 0;
    if (!IsConstrained(type)) {
        // The object's own subtype, so that constraining it leaves the
        // declared type open for other objects.
        S_Type copy;
        CopyType(copy, Type(type));
        *types.Push() = copy;
        TypeNames().Copy(types.Count() - 1, type);
        type = types.Count() - 1;
    }
    variables.At(at)->type = type;
    variables.At(at)->value = varValues.Count();
    if (generic && genAssoc_ && genAssoc_->entries) {
        for (int32_t k = 0; k < genAssoc_->count; ++k) {
            const ER_GenAssociation& e = genAssoc_->entries[k];
            if (e.formal != index) continue;
            if (e.actual) return AssociateGeneric(at, index, k);
            break;
        }
    }
    if (generic && !rec.value) {
        const char *path = nullptr, *name = nullptr;
        int32_t line = 0;
        elb_.GetCodePath(u.handle, ELB_TOKEN_GENERIC, &path, &line, &name, index - u.lists[kVariables].base);
        LocatedText(msg::NoGenericValue, Position{path ? path : "", line}, name ? name : "");
        RaiseFatal();
    }
    if (IsConstrained(type)) {
        if (Type(type).valueWords == kUnknown && TypeSource(type))
            LayOutType(TypeSource(type), int32_t(type));
        ComputeSize(type, false, false);
        uint32_t words = Type(type).valueWords;
        if (words == kUnknown) words = 0;
        uint32_t first = varValues.Count();
        varValues.Append(words);
        if (words) {
            uint32_t* cursor = varValues.At(first);
            InitVariableValue(cursor, rec, type, false, index - u.lists[kVariables].base);
            if (generateParameter) *varValues.At(first + words - 1) = uint32_t(generateIndex);
        }
        return 1;
    }
    // An open array: the constraint comes from the value.
    if (rec.value && !HasCode(rec.value)) {
        if (rec.value->count > 0 || rec.value->items) ConstrainArrayFromValue(type, *rec.value, false);
        uint32_t words = Type(type).valueWords;
        uint32_t first = varValues.Count();
        varValues.Append(words);
        if (words) {
            uint32_t* cursor = varValues.At(first);
            InitVariableValue(cursor, rec, type, false, index - u.lists[kVariables].base);
        }
        return 1;
    }
    if (HasCode(rec.value)) {
        // Computed into the kernel's buffer (which constrains the type), then
        // copied into reserved words.
        uint32_t* result = nullptr;
        uint32_t size = 0;
        int32_t entry = MacroEntry(u.model, rec.value->code);
        if (!ComputeValue(entry, &type, &result, &size, nullptr, 0, false)) {
            MessageWithText(msg::Internal, "Unexpected error");
            RaiseFatal();
        }
        uint32_t words = Type(type).valueWords;
        std::vector<uint32_t> copy(result, result + words);
        uint32_t first = varValues.Count();
        varValues.Append(words);
        if (words) std::memcpy(varValues.At(first), copy.data(), size_t(words) * 4);
        return 1;
    }
    // An open array without a value has no words.
    return 1;
}

int C_E2_Model::RecordConstVar(DeclarationShot& shot, int32_t index, bool generic) {
    UnitRecord& u = *unit_;
    if (index < 0 || index >= u.lists[kVariables].count) return LayOutConstVar(index, generic, false, 0);
    const ER_Variable& rec = u.Variables()[index];
    // An alias points at another object's words and a value computed by
    // code may differ between instances: such a unit keeps no shot.
    if (rec.alias || HasCode(rec.value)) {
        shot.state = DeclarationShot::kUnusable;
        return LayOutConstVar(index, generic, false, 0);
    }
    const uint32_t declared = TypeIndex(rec.type);
    const uint32_t at = variables.Count(), firstWord = varValues.Count(), typeCount = types.Count();
    if (!LayOutConstVar(index, generic, false, 0)) return 0;
    if (shot.state != DeclarationShot::kRecording) return 1;
    const uint32_t typesBase = uint32_t(bases_[kTypesBase]);
    const KP_ConstVar& v = *variables.At(at);
    ConstVarShot o{};
    o.sharedType = kUnknown;
    o.sharedWords = kUnknown;
    o.readOnly = (rec.flags & 3) != 0;
    o.relative = declared >= typesBase;
    o.type = o.relative ? declared - typesBase : declared;
    o.ownSubtype = types.Count() == typeCount + 1 && v.type == typeCount;
    o.firstWord = uint32_t(shot.values.size());
    o.words = varValues.Count() - firstWord;
    bool usable = variables.Count() == at + 1 && v.value == firstWord && declared < types.Count();
    if (o.ownSubtype) {
        // A subtype copied from a type of the instance's own would copy
        // what the later instance has not worked out yet.
        usable = usable && !o.relative;
        const S_Type& t = Type(v.type);
        uint32_t n = 0;
        const RangeEntry* r = RangeEntries(t, &n);
        o.firstRange = uint32_t(shot.ranges.size());
        o.rangeCount = n;
        shot.ranges.insert(shot.ranges.end(), r, r + n);
        o.shareRanges = n && std::none_of(r, r + n, [](const RangeEntry& e) { return e.dir & rdir::Open; });
        o.valueWords = t.valueWords;
        o.scalarCount = t.scalarCount;
    } else {
        usable = usable && types.Count() == typeCount && v.type == declared;
        // A declared type whose size is still open would be worked out
        // again by every instance.
        if (!o.relative && IsConstrained(declared) && Type(declared).valueWords == kUnknown) usable = false;
    }
    if (!usable) {
        shot.state = DeclarationShot::kUnusable;
        return 1;
    }
    if (o.words) shot.values.insert(shot.values.end(), varValues.At(firstWord), varValues.At(firstWord) + o.words);
    shot.objects.push_back(o);
    const bool plain = !o.relative && !o.ownSubtype;
    shot.records.push_back(KP_ConstVar{o.firstWord, plain ? o.type : kUnknown});
    if (plain) shot.recordTypes = std::max(shot.recordTypes, o.type + 1);
    return 1;
}

void C_E2_Model::ReplayConstVars(DeclarationShot& shot, size_t first, size_t count) {
    if (!count) return;
    // The value words of a run are one block of the shot's, in order.
    const ConstVarShot& head = shot.objects[first];
    const ConstVarShot& tail = shot.objects[first + count - 1];
    const uint32_t words = tail.firstWord + tail.words - head.firstWord;
    const uint32_t at = variables.Count();
    variables.Append(uint32_t(count));
    // A built-in cell's run starts with its generics: their words are the
    // same in every later instance and written by no process, so the
    // instances after the first later one name that one's words; only the
    // process variables' words that follow are copied.
    size_t shared = 0;
    if (SharesCellValues())
        while (shared < count && shot.objects[first + shared].readOnly) ++shared;
    const uint32_t sharedCount = shared == count ? words : shot.objects[first + shared].firstWord - head.firstWord;
    ConstVarShot& lead = shot.objects[first];
    uint32_t firstValue, sharedShift = 0;
    if (sharedCount && lead.sharedWords != kUnknown) {
        sharedShift = lead.sharedWords - head.firstWord;
        const uint32_t own = words - sharedCount;
        firstValue = varValues.Count() - sharedCount;
        if (own) std::memcpy(varValues.Append(own), &shot.values[head.firstWord + sharedCount], size_t(own) * 4);
        sharedValueWords_ += sharedCount;
    } else {
        firstValue = varValues.Count();
        if (words) std::memcpy(varValues.Append(words), &shot.values[head.firstWord], size_t(words) * 4);
        // The first later instance's words are the ones shared (the first
        // instance's were laid out before the shot was known to be kept).
        if (sharedCount && firstValue >= head.firstWord) {
            lead.sharedWords = firstValue;
            Module().sharedValues.blocks.emplace_back(firstValue, firstValue + sharedCount);
            // This instance names the shared words too.
            sharedValueWords_ += sharedCount;
        }
        shared = 0;
    }
    const uint32_t valueShift = firstValue - head.firstWord;
    if (shot.recordTypes > types.Count()) RaiseInternal(site::kReAllocAccess);
    // A record as one word, its value's place the low half: moving the
    // place adds to the word (the place fits its half).
    static_assert(sizeof(KP_ConstVar) == 8 && offsetof(KP_ConstVar, value) == 0 && offsetof(KP_ConstVar, type) == 4);
    static_assert(std::endian::native == std::endian::little);
    const uint64_t shift = valueShift;
    const KP_ConstVar* const kept = shot.records.data() + first;
    KP_ConstVar* vars = variables.Data() + at;
    for (size_t k = 0; k < count; ++k) {
        uint64_t record;
        std::memcpy(&record, &kept[k], sizeof record);
        const uint32_t kShift = k < shared ? sharedShift : valueShift;
        if (uint32_t(record >> 32) == kUnknown) {
            ReplayOwnType(shot, first + k, at + uint32_t(k), kShift);
            vars = variables.Data() + at;
            continue;
        }
        // A type of the table as it is (most objects): the kept record
        // with its value's place moved, no layout of its own.
        record += k < shared ? uint64_t(sharedShift) : shift;
        std::memcpy(&vars[k], &record, sizeof record);
    }
}

void C_E2_Model::ReplayOwnType(DeclarationShot& shot, size_t object, uint32_t at, uint32_t valueShift) {
    ConstVarShot& o = shot.objects[object];
    uint32_t type = o.type;
    if (o.relative) type += uint32_t(bases_[kTypesBase]);
    if (type >= types.Count()) RaiseInternal(site::kReAllocAccess);
    if (o.ownSubtype) {
        S_Type copy;
        const S_Type& declared = Type(type);
        const ListHeader* from = declared.rangeList ? Ptr<const ListHeader>(declared.rangeList) : nullptr;
        if (o.shareRanges && from) {
            // Every later instance's subtype has the same fixed ranges (a
            // string generic's, most often): one list for all of them
            // instead of a copy each.
            if (from->count != o.rangeCount)
                RaiseCorrupt(check::SharedLayout, "a subtype unlike the one of the unit's first instance");
            if (!o.rangeList) {
                MainAllocators& a = MainAlloc();
                ListHeader* h = a.rangeLists.Allocate(1);
                RangeEntry* e = a.ranges.Allocate(o.rangeCount);
                std::memcpy(e, &shot.ranges[o.firstRange], size_t(o.rangeCount) * sizeof(RangeEntry));
                *h = ListHeader{o.rangeCount, kpe::Word(e)};
                o.rangeList = kpe::Word(h);
            }
            copy = declared;
            copy.rangeList = o.rangeList;
            copy.range = 0;
        } else {
            CopyType(copy, declared);
            uint32_t n = 0;
            RangeEntry* r = RangeEntries(copy, &n);
            if (n != o.rangeCount)
                RaiseCorrupt(check::SharedLayout, "a subtype unlike the one of the unit's first instance");
            if (n) std::memcpy(r, &shot.ranges[o.firstRange], size_t(n) * sizeof(RangeEntry));
        }
        copy.valueWords = o.valueWords;
        copy.scalarCount = o.scalarCount;
        if (o.sharedType < types.Count() && std::memcmp(&Type(o.sharedType), &copy, sizeof copy) == 0) {
            // The same record as the first later instance's: named, not
            // copied.  Neither elaboration nor the kernel writes such a
            // record once it is made (its ranges are fixed and its sizes
            // known), and its name is that of the same declared type.
            type = o.sharedType;
        } else {
            *types.Push() = copy;
            TypeNames().Copy(types.Count() - 1, type);
            type = types.Count() - 1;
            // Shared only when no type of the instance is found by its
            // index from the instance's types base (the unit declares none):
            // those after it would otherwise move.
            if (o.shareRanges && unit_->lists[kTypes].count == 0) o.sharedType = type;
        }
    } else if (IsConstrained(type)) {
        // The instance's own type: what the first instance did to its own.
        if (Type(type).valueWords == kUnknown && TypeSource(type)) LayOutType(TypeSource(type), int32_t(type));
        ComputeSize(type, false, false);
    }
    KP_ConstVar& v = *variables.At(at);
    v.type = type;
    v.value = o.firstWord + valueShift;
}

int C_E2_Model::LayOutFile(int32_t index) {
    UnitRecord& u = *unit_;
    if (index < 0 || index >= u.lists[kFiles].count)
        RaiseCorrupt(check::ObjectReference,
                     fmt::format("file {} beyond the {} of the unit", index, u.lists[kFiles].count));
    const ER_File& rec = u.Files()[index];
    const uint32_t at = files.Count();
    KP_File* f = files.Push();
    f->handle = rec.handle;
    f->openState = rec.openWord;
    const uint32_t type = TypeIndex(rec.type);
    if (type >= types.Count()) RaiseInternal(site::kReAllocAccess);
    files.At(at)->type = type;
    if (rec.standsFor) {
        const uint32_t other = GetGlobalIndex(ELB_TOKEN_FILE, *rec.standsFor);
        if (other >= at) RaiseInternal(site::kReAllocAccess);
        files.At(at)->handle = files.At(other)->handle;
        return 1;
    }
    files.At(at)->handle = 0;
    *fileObjects.Push() = 0;  // a file's value: no object yet
    KernelCode* k = InstalledKernelCode();
    const int32_t local = index - u.lists[kFiles].base;
    if (plat::EqualNoCase(LibraryName(), "std") && plat::EqualNoCase(UnitName(), "textio") && local < 2) {
        // INPUT and OUTPUT are the console, not disk files.
        if (k) files.At(at)->handle = k->StandardFile(local == 1);
        return 1;
    }
    if (rec.openCode) {
        MessageWithText(msg::NotSupported,
                        fmt::format("a file opened by an expression computed by code ({})", UnitNameText()));
        RaiseFatal();
    }
    if (rec.openKind < 0 || !rec.openName) return 1;  // opened later by FILE_OPEN
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    elb_.GetCodePath(u.handle, ELB_TOKEN_FILE, &path, &line, &name, local);
    const Position where{path ? path : "", line};
    if (!k) {
        MessageWithText(msg::NotSupported,
                        fmt::format("opening file {} of {} (no execution layer opens files)", name ? name : "",
                                    UnitNameText()));
        RaiseFatal();
    }
    // The element size the file's reads and writes move: one byte per
    // character of a text file, the element's words otherwise.
    uint32_t elementBytes = 4;
    const S_Type& t = Type(type);
    if (t.elementType < types.Count()) {
        const S_Type& e = Type(t.elementType);
        if (e.kind == tkind::Array && e.elementType < types.Count() &&
            Type(e.elementType).kind == tkind::Enumeration)
            elementBytes = 1;
        else if (e.valueWords != kUnknown && e.valueWords != 0)
            elementBytes = 4 * e.valueWords;
    }
    uint32_t status = 2;
    const uint32_t object = k->OpenFile(rec.openName, uint32_t(rec.openKind), elementBytes, &status);
    if (!object) RaiseMemory();
    files.At(at)->handle = object;
    *fileObjects.At(fileObjects.Count() - 1) = object;
    Module().declaredOpens.push_back({object, uint32_t(rec.openKind), rec.openName});
    if (status != 0) {
        static const char* const kModes[] = {"read_mode", "write_mode", "append_mode"};
        LocatedTwoTexts(msg::FileError, where, rec.openName,
                        fmt::format("cannot open {} in {}", name ? name : "", kModes[rec.openKind % 3]));
        RaiseFatal();
    }
    return 1;
}

std::string C_E2_Model::GenericName(int32_t index) {
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    elb_.GetCodePath(unit_->handle, ELB_TOKEN_GENERIC, &path, &line, &name, index - unit_->lists[kVariables].base);
    return name ? name : "";
}

void C_E2_Model::ReportGenericLength(int32_t index, uint32_t actual, uint32_t formal) {
    int id = unit_->desc.level == 1 ? msg::FormalLengthEntity : msg::FormalLengthBlock;
    LocatedLengths(id, InstancePosition(), actual, GenericName(index), formal);
    RaiseFatal();
}

int64_t C_E2_Model::CountAssociatedElements(uint32_t typeIndex, int32_t index, int32_t first, int32_t& bound) {
    const S_Type& t = Type(typeIndex);
    uint32_t n = 0;
    const RangeEntry* r = RangeEntries(t, &n);
    if (!n) return -1;
    const bool up = r[0].Ascending();
    bound = up ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    int64_t count = 0;
    for (int32_t k = first; k < genAssoc_->count && genAssoc_->entries[k].formal == index; ++k) {
        const ER_GenAssociation& e = genAssoc_->entries[k];
        if (!e.select || e.select->count <= 0) return -1;
        const ER_Selector& s = e.select->items[0];
        int64_t lo = 0, hi = 0;
        if (s.token == ELB_TOKEN_INDEX) {
            count += 1;
            continue;
        }
        if (s.token != ELB_TOKEN_ELEMENT || !s.path) return -1;
        // The path's first item: an index "3", or a slice "t_2_5" / "d_5_2".
        const char* p = s.path;
        char* end = nullptr;
        if ((p[0] == 't' || p[0] == 'd') && p[1] == '_') {
            const int64_t a = std::strtoll(p + 2, &end, 10);
            if (!end || *end != '_') return -1;
            const int64_t b = std::strtoll(end + 1, &end, 10);
            lo = std::min(a, b);
            hi = std::max(a, b);
        } else {
            lo = hi = std::strtoll(p, &end, 10);
            if (end == p) return -1;
        }
        count += hi - lo + 1;
        bound = int32_t(up ? std::min<int64_t>(bound, lo) : std::max<int64_t>(bound, hi));
    }
    return count;
}

void C_E2_Model::ConstrainFromElementAssociations(uint32_t type, int32_t index, int32_t first) {
    // The open range takes as many elements as are associated, from the
    // lowest index named (the highest for a descending range).
    int32_t bound = 0;
    const int64_t count = CountAssociatedElements(type, index, first, bound);
    if (count <= 0 || count > std::numeric_limits<int32_t>::max())
        RaiseCorrupt(check::ElementPath,
                     fmt::format("generic {} associated element by element without elements", GenericName(index)));
    SetDimensionFromLeftAndLength(Type(type), bound, count, 0, false);
    ComputeSize(type, true, false);
}

int C_E2_Model::AssociateGeneric(uint32_t at, int32_t index, int32_t first) {
    // The actuals are computed in the instantiating scope; the formal's
    // element in its own.
    UnitRecord& own = *unit_;
    UnitRecord& scope = instantiating_ ? *instantiating_ : own;
    uint32_t type = variables.At(at)->type;
    const ER_GenAssociation& whole = genAssoc_->entries[first];
    const bool elementWise = whole.select && whole.select->count > 0;
    auto elementWords = [&](uint32_t t) -> uint32_t {
        const S_Type& a = Type(t);
        if (a.kind != tkind::Array || a.elementType >= types.Count()) return 1;
        uint32_t w = Type(a.elementType).valueWords;
        return w && w != kUnknown ? w : 1;
    };
    if (!IsConstrained(type) && elementWise) {
        ConstrainFromElementAssociations(type, index, first);
    } else if (!IsConstrained(type)) {
        ER_ValueDesc& actual = *whole.actual;
        if (actual.code == -1) {
            if (actual.count > 0 || actual.items) ConstrainArrayFromValue(type, actual, false);
            uint32_t words = Type(type).valueWords;
            if (words == kUnknown) words = 0;
            uint32_t firstWord = varValues.Count();
            varValues.Append(words);
            uint32_t* cursor = words ? varValues.At(firstWord) : nullptr;
            if (words && !WriteInitialValue(type, actual, cursor, false))
                ReportGenericLength(index, uint32_t(ElementCount(Type(type))), uint32_t(ElementCount(Type(type))));
            return 1;
        }
        uint32_t* result = nullptr;
        uint32_t size = 0;
        unit_ = &scope;
        int32_t entry = MacroEntry(CodeTableFor(ELB_TOKEN_GENERIC, scope), actual.code);
        int ok = ComputeValue(entry, &type, &result, &size, previous_, scope.desc.level, false);
        unit_ = &own;
        if (!ok) ReportGenericLength(index, size / elementWords(type), uint32_t(ElementCount(Type(type))));
        uint32_t words = Type(type).valueWords;
        std::vector<uint32_t> copy(result, result + words);
        uint32_t firstWord = varValues.Count();
        varValues.Append(words);
        if (words) std::memcpy(varValues.At(firstWord), copy.data(), size_t(words) * 4);
        return 1;
    }
    if (Type(type).valueWords == kUnknown && TypeSource(type))
        LayOutType(TypeSource(type), int32_t(type));
    ComputeSize(type, false, false);
    uint32_t words = Type(type).valueWords;
    if (words == kUnknown) words = 0;
    uint32_t firstWord = varValues.Count();
    varValues.Append(words);
    for (int32_t k = first; k < genAssoc_->count && genAssoc_->entries[k].formal == index; ++k) {
        const ER_GenAssociation& e = genAssoc_->entries[k];
        if (!e.actual) continue;
        int64_t offset = 0, size = words;
        uint32_t selected = type;
        if (e.select && e.select->count > 0 &&
            !ResolveElement(e.select, type, offset, size, own, selected, ELB_TOKEN_VARIABLE, ELB_TOKEN_ELEMENT,
                            nullptr)) {
            std::string name = GenericName(index);
            const ValueError& v = lastValueError_;
            if (v.kind == ValueError::kIndex)
                LocatedIndex(msg::IndexOutOfRange, InstancePosition(), int32_t(v.value), v.range, name);
            else if (v.kind == ValueError::kSlice)
                LocatedRanges(msg::RangeExceeds, InstancePosition(), v.slice, v.range, name);
            else
                MessageWithText(msg::Internal, "Unexpected error");
            RaiseFatal();
        }
        if (offset < 0 || size < 0 || uint64_t(offset) + uint64_t(size) > words)
            RaiseCorrupt(check::ElementPath, "a generic's element beyond its value");
        if (!size) continue;
        uint32_t* cursor = varValues.At(firstWord + uint32_t(offset));
        unit_ = &scope;
        // A whole value, or one element of a scalar type, is written as its
        // type says; a slice takes the number of words it selects.
        int ok = uint32_t(size) == words && selected == type ? InitGenericValue(cursor, e.actual, type, false)
                 : Type(selected).kind != tkind::Array
                     ? InitGenericValue(cursor, e.actual, selected, false)
                     : InitSizedGenericValue(cursor, e.actual, selected, uint32_t(size), false);
        unit_ = &own;
        if (!ok) {
            uint32_t per = elementWords(type);
            uint32_t actualLength = uint32_t(lastValueError_.value) / per;
            if (lastValueError_.kind == ValueError::kSlice) actualLength = uint32_t(lastValueError_.slice.Length());
            ReportGenericLength(index, actualLength, uint32_t(size) / per);
        }
    }
    return 1;
}

const ER_Type* C_E2_Model::TypeSource(uint32_t type) const {
    // The entries come in increasing index order (each a type just pushed).
    auto at = std::lower_bound(typeSources_.begin(), typeSources_.end(), type,
                               [](const std::pair<uint32_t, const ER_Type*>& e, uint32_t t) { return e.first < t; });
    return at != typeSources_.end() && at->first == type ? at->second : nullptr;
}

int C_E2_Model::LayOutType(const ER_Type* r, int32_t existing) {
    if (!r) return 1;
    uint32_t index;
    if (existing >= 0) {
        index = uint32_t(existing);
    } else {
        types.Push();
        index = types.Count() - 1;
        typeSources_.emplace_back(index, r);
        TypeNames().Set(index, *r);
        S_Type built;
        BuildType(built, *r);
        Type(index) = built;
        if (IsConstrained(index)) ComputeSize(index, true, false);
        // The resolution function's records.
        if (r->resolution >= 0) {
            UnitRecord& u = *unit_;
            int32_t local = r->resolution;
            int32_t n = u.desc.number;
            while (n > 0 && units_.At(n).lists[kSubprograms].base > local) --n;
            local -= units_.At(n).lists[kSubprograms].base;
            uint32_t sub = uint32_t(units_.At(n).subprogramTableBase + local);
            const SubprogramRecord& s = *subprograms.At(sub);
            uint32_t parts = Type(index).scalarCount;
            if (parts == kUnknown || parts == 0) parts = 1;
            uint32_t first = typeParts.Count();
            std::memset(typeParts.Append(parts), 0, size_t(parts) * sizeof(KP_ResolutionEntry));
            Type(index).firstTypePart = first;
            if (s.codeEntry < 0) {
                // No code: resolved by the kernel itself (std_logic's).  Its
                // state is reserved all the same, without levels, so that
                // the kernel's linker, which counts one state per first
                // resolution record, finds the conversions' states after
                // them.
                MachineState& none = *resStates.Push();
                none = MachineState{};
                none.w[mstate::Entry] = kUnknown;
                KP_ResolutionEntry& p = *typeParts.At(first);
                p.flags = kres::Scalar;
                p.w6to9[3] = kUnknown;
                p.elements = 1;
                p.valueWords = 1;
                p.distance = 0;
            } else {
                uint32_t state = resStates.Count();
                FillState(*resStates.Push(), uint32_t(s.codeEntry));
                const S_Type& t = Type(index);
                for (uint32_t k = 0; k < parts; ++k) {
                    KP_ResolutionEntry& p = *typeParts.At(first + k);
                    p.flags = (t.kind == tkind::Array || t.kind == tkind::Record) ? 0 : uint32_t(kres::Scalar);
                    p.w6to9[3] = state;
                    p.elements = t.scalarCount;
                    p.valueWords = t.valueWords;
                    p.function = sub;
                    p.distance = uint32_t(-int32_t(k));
                }
            }
        } else {
            Type(index).firstTypePart = kUnknown;
        }
    }
    // Bounds computed by code.
    S_Type& t = Type(index);
    if (r->constraintCount > 0 && r->constraint) {
        for (int32_t i = 0; i < r->constraintCount; ++i) {
            const ER_Range& e = r->constraint[i];
            bool codeLeft = (e.leftMarker & 0xFF) == 'c', codeRight = (e.rightMarker & 0xFF) == 'c';
            if (!codeLeft && !codeRight) {
                if (e.flags && t.kind != tkind::Array) break;
                continue;
            }
            auto bound = [&](int64_t code) {
                uint32_t v = 0;
                ComputeWord(MacroEntry(unit_->model, int32_t(code)), &v, nullptr, 0);
                return int32_t(v);
            };
            if (t.kind == tkind::Array) {
                uint32_t n = 0;
                RangeEntry* re = RangeEntries(Type(index), &n);
                if (uint32_t(i) < n) {
                    if (codeLeft) re[i].left = bound(e.left);
                    if (codeRight) re[i].right = bound(e.right);
                }
            } else if (ScalarRange* sr = Ptr<ScalarRange>(Type(index).range)) {
                if (codeLeft) sr->w[0] = uint32_t(bound(e.left));
                if (codeRight)
                    sr->w[(sr->flags & srange::ClassBits) == srange::EnumLike ? 1 : 2] = uint32_t(bound(e.right));
            }
        }
    }
    if (IsConstrained(index) && Type(index).valueWords == kUnknown) ComputeSize(index, true, false);
    return 1;
}

}  // namespace e2
