// The unit table and the units' binary code: loading every unit's code into
// the macro table, the unit records with their object lists and bases, the
// built-in marker of processes, and the scan for kfFlags.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "librarian/librarian.h"
#include "e2model.h"
#include "state.h"

namespace e2 {

namespace {

// Room for a file path (the librarian writes it into the buffer that holds
// the two names); a path that does not fit is a failure, never cut.
constexpr size_t kPathBuffer = 4096;

// Works in two passes. With `store` false it reads only the block sizes and leaves their sum in
// macroCount; with `store` true it reads the code as well, copies it into the macro table and
// fills blockStarts. Each failure reports the unit's name and returns false.
bool LoadUnitCode(C_E2_Model& m, ER_ModelTable& t, bool store) {
    std::string unitName = t.name ? t.name : "";
    auto fail = [&] {
        MessageWithText(msg::BinaryCode, unitName);
        return false;
    };
    // A negative count would turn into a huge unsigned one in the call to ReadCode.
    if (t.blockCount < 0) return fail();
    std::string second = t.second;
    // Both names go into the buffer back to back, each with its terminating zero, hence the 2:
    // names of 4 and 3 characters take 9 bytes.
    if (unitName.size() + second.size() + 2 > kPathBuffer) return fail();
    std::vector<char> buffer(kPathBuffer, 0);
    std::memcpy(buffer.data(), unitName.c_str(), unitName.size() + 1);
    std::memcpy(buffer.data() + unitName.size() + 1, second.c_str(), second.size() + 1);
    uint32_t offset = 0;
    if (!ADB_GetBinaryFile(t.key, buffer.data(), buffer.size(), &offset)) return fail();
    std::filesystem::path file(buffer.data());
    std::vector<uint32_t> sizes, words;
    std::string error;
    if (!librarian::ReadCode(file, offset, uint32_t(t.blockCount), &sizes, store ? &words : nullptr, &error))
        return fail();
    // The sum is 64-bit so that many large blocks cannot wrap it. 0xFFFFFFFF itself is refused
    // too, because in macroCount that value switches off the comparison of the storing pass.
    uint64_t sum = 0;
    for (uint32_t s : sizes) sum += s;
    if (sum >= 0xFFFFFFFFu) return fail();
    if (!store) {
        for (int32_t i = 0; i < t.blockCount; ++i) t.blockSizes[i] = sizes[size_t(i)];
        t.macroCount = uint32_t(sum);
        return true;
    }
    // The file must hold what the first reading counted.
    if (t.macroCount != 0xFFFFFFFFu && sum != t.macroCount) return fail();
    uint32_t n = uint32_t(sum);
    MacroInstr* first = m.macros.Take(n);
    // A unit without instructions has an empty vector, whose data pointer may be null, so nothing
    // is copied.
    if (n) std::memcpy(first, words.data(), size_t(n) * sizeof(MacroInstr));
    // Block starts are indexes into the whole macro table, not into the unit's own code. With the
    // unit at 100 and blocks of 5, 0 and 7 instructions they are 100, 105 and 105.
    uint32_t at = uint32_t(first - m.macros.Data());
    for (int32_t i = 0; i < t.blockCount; ++i) {
        t.blockSizes[i] = sizes[size_t(i)];
        t.blockStarts[i] = at;
        at += sizes[size_t(i)];
    }
    t.macroCount = n;
    return true;
}

// Takes the reader's getter as a member pointer, so one body serves lists of different record
// types. A negative count becomes 0, which lets later loops run over the list without a check; the
// list's base is left alone.
template <class T>
void SetList(UnitRecord& r, ListKind k, const elbfetch::Reader& elb,
             T* (elbfetch::Reader::*get)(ELB_Handle, int32_t*) const, ELB_Handle h) {
    int32_t n = 0;
    r.lists[k].records = (elb.*get)(h, &n);
    r.lists[k].count = n < 0 ? 0 : n;
}

}  // namespace

// Visits packages, then files, then configurations, and stops at the first failure. On the storing
// pass this order decides where each unit's code lies in the macro table. A unit with no model
// table, key or second name is skipped and counts as a success. Blocks are not visited: Describe
// gives a unit that has an owner the owner's code table.
bool C_E2_Model::LoadCode(bool store) {
    auto visit = [&](ELB_Handle h) {
        ER_ModelTable* t = elb_.GetModel(h);
        if (!t || !t->key || !t->second) return true;
        return LoadUnitCode(*this, *t, store);
    };
    for (ELB_Handle h = elb_.GetELBPackage(nullptr); h; h = elb_.GetELBPackage(h))
        if (!visit(h)) return false;
    for (ELB_Handle h = elb_.GetELBFile(nullptr); h; h = elb_.GetELBFile(h))
        if (!visit(h)) return false;
    for (ELB_Handle h = elb_.GetELBConfiguration(nullptr); h; h = elb_.GetELBConfiguration(h))
        if (!visit(h)) return false;
    return true;
}

namespace {

// Gives every unit from `first` to `last` the same totals, taken from where the last one's
// numbering ends: if the last block has base 3 and 2 signals, each gets a signal total of 5. The
// bases must be set by Describe beforehand, and the unit numbers of the range must follow one
// another.
void GiveTotals(UnitTable& units, int32_t first, int32_t last) {
    UnitRecord& l = units.At(last);
    for (int32_t n = first; n <= last; ++n) {
        UnitRecord& r = units.At(n);
        for (int k = 0; k < kListKinds; ++k) r.lists[k].total = l.lists[k].base + l.lists[k].count;
    }
}

// The built-in marker of a process: the unit header followed two records
// later by 0x130D5, or a block header (0xF5D5) whose record count leads to
// it.  Answers 0 none, 1 the block-header form, 2 the third-record form.
int BuiltinMarker(const C_E2_Model& m, const ER_ModelTable* t, int32_t codeIndex) {
    // Checked before blockStarts is read, since the index comes from the design data.
    if (!t || codeIndex < 0 || codeIndex >= t->blockCount)
        RaiseCorrupt(check::CodeBlock, fmt::format("a process names code block {} of a code table of {}", codeIndex,
                                                   t ? t->blockCount : 0));
    uint32_t start = t->blockStarts[codeIndex];
    uint32_t count = m.macros.Count();
    // A position past the end of the table reads as 0, which matches neither marker. The index is
    // 64-bit, so adding a large arg2 to the start cannot wrap round to a valid one.
    auto code = [&](uint64_t i) -> uint32_t { return i < count ? m.macros.Data()[i].code : 0; };
    if (start >= count) return 0;
    const MacroInstr& first = m.macros.Data()[start];
    // With the header at 100 and arg2 of 4, the marker is looked for at 106. When it is not there,
    // the third-record form is still tried.
    if (first.code == 0xF5D5 && code(uint64_t(start) + first.arg2 + 2) == 0x130D5) return 1;
    if (code(uint64_t(start) + 2) == 0x130D5) return 2;
    return 0;
}

// Fills the record of one unit from the reader. The code must have been stored already, because
// the search for the built-in marker reads blockStarts and the macro table, and a block's
// predecessor must have been described, because the block's bases are counted on from it.
void Describe(C_E2_Model& m, ELB_Handle h) {
    const elbfetch::Reader& elb = m.Elb();
    UnitTable& units = m.Units();
    UnitRecord& r = units.At(elb.GetELBFileNr(h));
    r.owner = elb.GetELBBlockOwner(h);
    if (!elb.GetELBDescription(h, &r.desc)) RaiseCorrupt(check::UnitNumber, "a unit of the design has no description");
    bool configuration = r.desc.kind == 11 || r.desc.kind == ELB_KIND_CONFIGURATION;
    for (auto& l : r.lists) l = UnitRecord::List{};
    // Units of level 0 get no process list, and their bases stay as the reset above left them.
    if (r.desc.level == 0 && !configuration) {
        SetList(r, kSignals, elb, &elbfetch::Reader::GetSignals, h);
        SetList(r, kVariables, elb, &elbfetch::Reader::GetVariables, h);
        SetList(r, kFiles, elb, &elbfetch::Reader::GetFiles, h);
        SetList(r, kTypes, elb, &elbfetch::Reader::GetTypes, h);
        // A package's subprograms too: its types' resolution functions are
        // found among them.
        SetList(r, kSubprograms, elb, &elbfetch::Reader::GetSubprograms, h);
    } else {
        // Level 62 is the deepest accepted, the number the message gives; 63 ends elaboration with
        // the label of the block and the name of its owner.
        if (r.desc.level != 1 && !configuration && r.desc.level >= 63) {
            const char *lib = "", *unit = "", *second = "";
            elb.GetUnitName(r.owner, &lib, &unit, &second);
            const char *path = nullptr, *label = nullptr;
            int32_t line = 0;
            elb.GetCodePath(h, ELB_TOKEN_ELEMENT, &path, &line, &label, 0);
            MessageWithValues(msg::BlockNesting, 62, label ? label : "",
                              fmt::format("{}.{}({})", lib ? lib : "", unit ? unit : "", second ? second : ""));
            RaiseFatal();
        }
        SetList(r, kSignals, elb, &elbfetch::Reader::GetSignals, h);
        SetList(r, kVariables, elb, &elbfetch::Reader::GetVariables, h);
        SetList(r, kFiles, elb, &elbfetch::Reader::GetFiles, h);
        SetList(r, kTypes, elb, &elbfetch::Reader::GetTypes, h);
        SetList(r, kProcesses, elb, &elbfetch::Reader::GetProcess, h);
        SetList(r, kSubprograms, elb, &elbfetch::Reader::GetSubprograms, h);
        if (r.desc.level != 1 && !configuration) {
            // A block numbers its objects after those of the blocks before it.
            ELB_Handle prev = elb.GetPrevBlock(h);
            // If the block before has base 3 and 2 signals, this block's signals start at 5. A
            // block with none before it keeps the bases of the reset.
            if (prev) {
                UnitRecord& p = units.At(elb.GetELBFileNr(prev));
                for (int k = 0; k < kListKinds; ++k) r.lists[k].base = p.lists[k].base + p.lists[k].count;
            }
        }
    }
    // The external object lists and the code table are those of the owning unit; a unit without an
    // owner uses its own.
    ELB_Handle o = r.owner ? r.owner : h;
    r.extSignals = elb.GetExtSignals(o, &r.extSignalCount);
    r.extVariables = elb.GetExtVariables(o, &r.extVariableCount);
    r.extFiles = elb.GetExtFiles(o, &r.extFileCount);
    r.extTypes = elb.GetExtTypes(o, &r.extTypeCount);
    r.extSubprograms = elb.GetExtSubprograms(o, &r.extSubprogramCount);
    r.model = elb.GetModel(o);
    r.one = 1;
    auto* procs = const_cast<ER_Process*>(r.Processes());
    for (int32_t i = r.lists[kProcesses].count; i-- > 0;) {
        ER_Process& p = procs[i];
        // -1 marks a process without a code block; it has to be passed over here because
        // BuiltinMarker raises an error for a negative index.
        if (p.codeIndex == -1) continue;
        int form = BuiltinMarker(m, r.model, p.codeIndex);
        // The flag is written into the reader's own process record, so it is seen by whoever reads
        // that record later. Both forms set it, but only the third-record form makes ScanFlags
        // report kf::Builtin.
        if (form) p.flags |= 0x4000;
        if (form == 2) units.builtin = true;
    }
    r.statics = elb.GetStatics(h, &r.staticCount);
    r.handle = h;
}

}  // namespace

// Sizes the table by the number of components and fills each record at the unit's own number.
// Units are described in an order that puts each block after its file and after the blocks before
// it, as the bases require; totals follow once the last block of a file is known.
int C_E2_Model::BuildUnitTable() {
    int32_t n = elb_.GetAllComponentQ();
    KeepUnitNames();
    units_.records.assign(size_t(n < 0 ? 0 : n), UnitRecord{});
    units_.builtin = false;
    for (ELB_Handle h = elb_.GetELBPackage(nullptr); h; h = elb_.GetELBPackage(h)) {
        Describe(*this, h);
        int32_t u = elb_.GetELBFileNr(h);
        GiveTotals(units_, u, u);
        units_.At(u).lastBlock = u;
    }
    for (ELB_Handle f = elb_.GetELBFile(nullptr); f; f = elb_.GetELBFile(f)) {
        Describe(*this, f);
        // A file numbered 7 with blocks 8 and 9 gives all three records the lastBlock 9 and the
        // same totals. A file without blocks is its own last block.
        int32_t first = elb_.GetELBFileNr(f), last = first;
        for (ELB_Handle b = elb_.GetELBBlock(f, nullptr); b; b = elb_.GetELBBlock(f, b)) {
            Describe(*this, b);
            last = elb_.GetELBFileNr(b);
        }
        GiveTotals(units_, first, last);
        for (int32_t u = first; u <= last; ++u) units_.At(u).lastBlock = last;
        // Components share no numbering with the file's blocks, so each gets totals of its own.
        for (ELB_Handle c = elb_.GetELBComponent(f, nullptr); c; c = elb_.GetELBComponent(f, c)) {
            Describe(*this, c);
            int32_t u = elb_.GetELBFileNr(c);
            GiveTotals(units_, u, u);
        }
    }
    for (ELB_Handle c = elb_.GetELBConfiguration(nullptr); c; c = elb_.GetELBConfiguration(c)) {
        Describe(*this, c);
        int32_t u = elb_.GetELBFileNr(c);
        GiveTotals(units_, u, u);
        units_.At(u).lastBlock = u;
        // Links the configuration to the unit number of the entity it configures.
        units_.At(u).cfgEntity = elb_.GetELBFileNr(elb_.GetELBEntityOfCfg(c));
    }
    return 1;
}

// Collects the feature bits over all units, so BuildUnitTable has to run first. It also marks
// signals along the way; since bits are only ever set, a second scan gives the same answer.
uint32_t C_E2_Model::ScanFlags() {
    uint32_t f = units_.builtin ? uint32_t(kf::Builtin) : 0u;
    for (auto& r : units_.records) {
        const ER_Process* procs = r.Processes();
        for (int32_t i = 0; i < r.lists[kProcesses].count; ++i) {
            // Postponed is told by the absence of the ordinary bit, so one such process anywhere
            // in the design sets the flag.
            if (!(procs[i].flags & ELB_PROC_ORDINARY)) f |= kf::Postponed;
            if (procs[i].flags & ELB_PROC_GUARD) f |= kf::Guard;
        }
        auto* sigs = const_cast<ER_Signal*>(r.Signals());
        for (int32_t i = 0; i < r.lists[kSignals].count; ++i) {
            ER_Signal& s = sigs[i];
            if (s.implicit) f |= kf::Implicit;
            // Only the low 16 bits say that there is a conversion. The mark goes into the reader's
            // signal record, where it stays after the scan.
            if (s.conversion & 0xFFFF) {
                f |= kf::Conversion;
                s.flags |= 0x10000;
            }
        }
    }
    return f;
}

// A code index means something only within its own table. When the generic or port map comes from
// the configuration, its code is found in the table of the configuration that belongs to the
// current instance; a configuration number outside the unit table falls back to the unit's own.
ER_ModelTable* C_E2_Model::CodeTableFor(int32_t kind, UnitRecord& unit) {
    bool configured = (kind == ELB_TOKEN_GENERIC && genericsFromConfiguration_) ||
                      (kind == ELB_TOKEN_PORT && portsFromConfiguration_);
    if (configured) {
        ELB_Handle cfg = elb_.GetCorrespondingCfgELB(currentInstance_);
        int32_t n = elb_.GetELBFileNr(cfg);
        if (n >= 0 && n < units_.Count()) return units_.At(n).model;
    }
    return unit.model;
}

// For 7 downto 0 the value 3 passes, as 3 <= 7 and 3 >= 0. A null range such as 1 to 0 accepts no
// value.
bool WithinGenerateRange(const RangeEntry& range, int64_t v) {
    // Both ends of the generate's range bound a configured index.
    if (range.dir & rdir::Ascending) return v >= range.left && v <= range.right;
    return v <= range.left && v >= range.right;
}

// Works out which part of a generate a configuration item covers, either one index or a range. It
// returns false, with `out` untouched, when the item has no case information, the instance's
// configuration is not in the unit table or the value cannot be computed. An index outside the
// generate is reported at the item's source position and is fatal.
bool C_E2_Model::GenerateConfigurationRange(ELB_Handle item, const RangeEntry& generate, RangeEntry& out) {
    int32_t code = -1, kind = 0;
    if (!elb_.GetGCaseInfo(item, &code, &kind)) return false;
    ELB_Handle cfg = elb_.GetCorrespondingCfgELB(currentInstance_);
    int32_t n = elb_.GetELBFileNr(cfg);
    if (n < 0 || n >= units_.Count()) return false;
    ER_ModelTable* table = units_.At(n).model;
    int32_t entry = MacroEntry(table, code);
    auto refuse = [&](int32_t v) {
        const char *path = nullptr, *name = nullptr;
        int32_t line = 0;
        elb_.GetCodePathForCfgItem(item, ELB_TOKEN_ELEMENT, &path, &line, &name);
        LocatedValueRange(msg::GenerateIndexRange, Position{path ? path : "", line}, v, generate);
        RaiseFatal();
    };
    if (kind == ELB_TOKEN_INDEX) {
        uint32_t v = 0;
        if (!ComputeWord(entry, &v, nullptr, 0)) return false;
        if (!WithinGenerateRange(generate, int32_t(v))) refuse(int32_t(v));
        // A single index becomes a range of one in the generate's direction: index 3 of 0 to 7
        // gives 3 to 3.
        out = RangeEntry{generate.dir, int32_t(v), int32_t(v)};
        return true;
    }
    uint32_t* value = nullptr;
    // A range value is three words: direction, left and right.
    uint32_t size = 3;
    if (!ComputeValue(entry, nullptr, &value, &size, nullptr, 0, false)) return false;
    RangeEntry r{value[0], int32_t(value[1]), int32_t(value[2])};
    // Each end is tested by itself: for a generate over 0 to 7, the range 5 to 8 passes on the
    // left and is refused for 8.
    if (!WithinGenerateRange(generate, r.left)) refuse(r.left);
    if (!WithinGenerateRange(generate, r.right)) refuse(r.right);
    // Only the ascending bit of the computed direction is kept; any other bits in that word are
    // dropped.
    out = RangeEntry{(r.dir & rdir::Ascending) ? uint32_t(rdir::To) : uint32_t(rdir::Downto), r.left, r.right};
    return true;
}

}  // namespace e2
