// The fixup resolver and the link cache.
#include "code/linker.h"
#include "verilog/linking.h"

#include <cstring>
#include <list>
#include <vector>

#include <fmt/format.h>

#include "arena.h"
#include "code/builtin.h"
#include "code/gates.h"
#include "code/handles.h"
#include "code/machine.h"
#include "context.h"
#include "journal/journal.h"
#include "kernel/evaluation.h"
#include "kernel/enginemessages.h"
#include "runtime/access.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/positions.h"

namespace kpe {

namespace {

using namespace linkcode;

// Goes through the whole cache, not just the present unit, so references from units linked earlier
// receive a descriptor defined later. Each site is the address of a call's operand. The word
// written covers site - 5 to site - 2 and leaves the byte at site - 1 alone. A name not yet
// defined writes 0.
void PatchReferences(const LinkState& links, x86::Executor& exec) {
    for (const LinkCacheEntry& e : links.cache)
        for (uint32_t s : e.refs) {
            std::memcpy(Ptr<void>(s - 5), &e.data, 4);
            // The site may lie in another unit, which the CodeChanged at the end of Run does not
            // cover.
            exec.CodeChanged(s - 5, 4);
        }
}

// Without an installed chain nothing restricts linking.
bool MayLink(PackagesChain* chain, uint32_t handle, const MachineState* context) {
    return !chain || chain->MayThisObjectBeUpdatedAmongAllObjects(handle, context);
}

// VITAL primitive numbers whose procedure forms the kernel does not have.
bool UnsupportedVital(int32_t n) {
    return (n >= 1798 && n <= 1803) || (n >= 1822 && n <= 1839) || (n >= 1844 && n <= 1847) ||
           (n >= 1851 && n <= 1853) || (n >= 1858 && n <= 1861) || (n >= 1866 && n <= 1869);
}

// What the resolver reads and changes: the link state it fills, the model's
// tables, what neighbours installed (package chain, built-in and file
// service gates) and whether elaboration is linking.
struct LinkParts {
    LinkState& links;
    const ModelTables& tables;
    const Neighbours& neighbours;
    bool elaborating;
};

// Makes one pass over a unit's macro records. Each handler checks its offsets, patches code or
// data and returns the index of the next record to handle. A malformed record throws LinkError,
// and patches made before it stay written.
class Resolver {
public:
    Resolver(const CodeUnit& u, uint32_t data, uint32_t dataBytes, const MachineState* context, const LinkParts& parts)
        : u_(u),
          data_(data),
          dataBytes_(dataBytes),
          context_(context),
          links_(parts.links),
          tables_(parts.tables),
          neighbours_(parts.neighbours),
          elab_(parts.elaborating),
          table_(parts.tables.macroTable),
          exec_(Machine().Exec()) {}

    void Run() {
        // Every handler moves on by at least one record, so the loop ends. The end record itself
        // is not handled.
        for (uint32_t r = u_.header + 1; r < u_.end;) r = Act(r);
        // Comes after the pass because a descriptor may be defined by a later record than the one
        // that refers to it.
        PatchReferences(links_, exec_);
        links_.currentSourceFile = -1;
        exec_.CodeChanged(WordOf(u_.code), u_.CodeBytes());
    }

private:
    [[noreturn]] void Fail(uint32_t r, const std::string& what) const {
        throw LinkError(fmt::format("code unit {}: record {} (code 0x{:X}): {}", u_.header, r, table_[r].code, what));
    }

    // The code bytes [offset - before, offset + bytes) of the unit.
    uint8_t* Field(uint32_t r, uint32_t offset, uint32_t bytes = 4, uint32_t before = 0) const {
        const uint32_t n = u_.CodeBytes();
        // Comparing offset with n first keeps n - offset from wrapping. With 100 bytes of code a
        // four-byte field may start at 96 but not at 97, and with before = 5 it may not start
        // below 5.
        if (offset < before || offset > n || bytes > n - offset)
            Fail(r, fmt::format("offset {} lies outside the unit's {} bytes of code", offset, n));
        // Points at offset itself, not at the start of the checked range. Callers reach the bytes
        // before it by subtracting.
        return u_.code + offset;
    }
    void WriteCode(uint32_t r, uint32_t offset, uint32_t value) const { std::memcpy(Field(r, offset), &value, 4); }
    void Call(uint32_t r, uint32_t offset, uint32_t target) const { KP_PatchCall(Field(r, offset), target); }

    // Gives the address of the data word, not its contents, after the same wrap-free range check
    // as Field.
    uint32_t DataWord(uint32_t r, uint32_t offset, uint32_t bytes) const {
        if (offset > dataBytes_ || bytes > dataBytes_ - offset)
            Fail(r, fmt::format("data offset {} lies outside the data area of {} bytes", offset, dataBytes_));
        return data_ + offset;
    }

    // The group's further record k of record r.
    const MacroInstr& Further(uint32_t r, uint32_t k) const {
        // The 64-bit sum cannot wrap, and the end record does not count as part of a group.
        if (uint64_t(r) + k >= u_.end) Fail(r, fmt::format("its group of {} records runs past the end record", k + 1));
        return table_[r + k];
    }

    uint32_t Act(uint32_t r) {
        const MacroInstr& m = table_[r];
        switch (m.code) {
        case kObjectGroup: return ObjectGroup(r);
        case kSubprogramCall: SubprogramCall(r); return r + 1;
        case kResultBuffer: WriteCode(r, m.arg1, WordOf(&Cells().resultBuffer)); return r + 1;
        case kAccessTable: WriteCode(r, m.arg1, KP_AccessTableCell()); return r + 1;
        case kResultRange: WriteCode(r, m.arg1, WordOf(Cells().resultRange) + m.arg2); return r + 1;
        case kObjectAddress:
            // Checked even when the chain forbids linking the object now, so a bad offset is
            // reported on the first pass.
            Field(r, m.arg1);
            if (MayLink(neighbours_.packagesChain, m.arg2, context_)) WriteCode(r, m.arg1, KP_ObjectAddress(m.arg2));
            return r + 1;
        case kSourceFile: links_.currentSourceFile = int32_t(m.arg1); return r + 1;
        case kStatement: Statement(r, m.arg1, m.arg2, true); return r + 1;
        case kBuiltinCall: Builtin(r); return r + 1;
        case kArgumentService:
        case kArgumentService2: return ArgumentService(r);
        case kRangeCheck: return RangeCheck(r);
        case kDeclarationGroup: return DeclarationGroup(r);
        case kAttributeValue: return AttributeValue(r);
        case linkcode::kBuiltinProcess:
        case kNothing: return r + 1;
        default: break;
        }
        // The lookup takes the elaboration flag, so the gate chosen for a code can depend on it.
        if (uint32_t gate = ServiceGateFor(m.code, m.arg2, elab_)) {
            Call(r, m.arg1, gate);
            return r + 1;
        }
        if (m.code == 0x141D5) return r + 1;  // no range form selected: nothing
        if (IsFileServiceCode(m.code)) {
            const uint32_t gate = neighbours_.fileServices.gate ? neighbours_.fileServices.gate(m.code) : 0;
            if (!gate) Fail(r, "no VHDL file services are installed in this kernel");
            Call(r, m.arg1, gate);
            return r + 1;
        }
        // The Verilog resolver's codes (the four bytes checked first).
        if (verilog::IsVerilogLinkCode(m.code)) {
            Field(r, m.arg1);
            if (verilog::VerilogFixupResolver(WordOf(u_.code), m)) return r + 1;
        }
        // Codes nobody knows.
        KP_SchedulerAssertion();
        // An unknown code is logged by its record index and then passed over, with its bytes left
        // unpatched. It does not throw as a malformed record does.
        Q27log_PrintFormattedString(1, "KKK", "", fmt::format("Macro no {}", r).c_str());
        return r + 1;
    }

    // A group of three records: the handle in the first, the data offset in the second, the kind
    // in the third. Only a driver block outside elaboration gets written to the data area. Every
    // path skips the whole group.
    uint32_t ObjectGroup(uint32_t r) {
        const MacroInstr& g = table_[r];
        const MacroInstr& off = Further(r, 1);
        const MacroInstr& kind = Further(r, 2);
        const uint32_t h = g.arg1, kw = kind.arg1;
        if (!data_) return r + 3;
        // The signed level lets levels 32 to 63 through, as they are negative. In a context of two
        // levels, level 1 goes on, level 2 is skipped and level 63 counts as -1. A null context
        // has no levels, so every non-negative level is skipped.
        if (!elab_ && handle::SignedLevel(h) >= int32_t(context_ ? context_->w[1] : 0)) return r + 3;
        if (!KP_HandleNeedsLinking(h, kw)) return r + 3;
        if (elab_ && !MayLink(neighbours_.packagesChain, h, context_)) return r + 3;
        if (kw != attrkind::DriverBlock || elab_) return r + 3;
        // The chain is given the present tables, nesting level and counts before it is asked about
        // the handle.
        if (neighbours_.packagesChain) TellPackagesChainTables(*neighbours_.packagesChain, tables_, context_);
        if (!MayLink(neighbours_.packagesChain, h, context_)) return r + 3;
        uint32_t a = DataWord(r, off.arg2, 4);
        // A result of 0 leaves the data word as it was.
        if (uint32_t v = KP_ProcessDriverBlock(h, context_)) std::memcpy(Ptr<void>(a), &v, 4);
        return r + 3;
    }

    void SubprogramCall(uint32_t r) {
        const MacroInstr& m = table_[r];
        const KP_MemoryStructure* model = tables_.model;
        const uint32_t n = tables_.Count(KP_ObjectTotal::Subprograms);
        if (!model || m.arg2 >= n) Fail(r, fmt::format("subprogram {} is not among the model's {}", m.arg2, n));
        // A subprogram record has six words, so number 3 starts at word 18. Its first word is the
        // record index of the unit header, or 0xFFFFFFFF when there is no code.
        const uint32_t* rec = Ptr<uint32_t>(model->w[KP_MemoryStructure::Subprograms]) + 6 * m.arg2;
        if (rec[0] == 0xFFFFFFFF) Fail(r, fmt::format("subprogram {} has no code", m.arg2));
        // Only the callee's code address is needed, so the callee need not have been linked before
        // its caller. FindUnit throws if the index does not lead to a complete unit.
        CodeUnit callee = FindUnit(table_, tables_.Count(KP_ObjectTotal::Macros), rec[0]);
        Call(r, m.arg1, WordOf(callee.code));
    }

    // With site set, two cell addresses go into the code, at offset - 9 and at offset, and the
    // position record names the statement's start at offset - 11. Without it only a position is
    // recorded. Elaboration patches the code but records no positions.
    void Statement(uint32_t r, uint32_t offset, uint32_t line, bool site) {
        if (site) {
            uint8_t* hook = Field(r, offset, 4, 11);
            uint32_t s = WordOf(hook) - 11;
            // Uses the file set by the latest source file record, so the order of records within
            // the unit matters.
            if (!elab_) KP_AddPositionRecord(s, links_.currentSourceFile, line);
            uint32_t flag = WordOf(&Cells().breakPending), cell = WordOf(&Cells().statementHook);
            std::memcpy(hook - 9, &flag, 4);
            std::memcpy(hook, &cell, 4);
        } else if (!elab_) {
            KP_AddPositionRecord(WordOf(u_.code) + offset, links_.currentSourceFile, line);
        }
    }

    void Builtin(uint32_t r) {
        const MacroInstr& m = table_[r];
        const int32_t n = int32_t(m.arg2);
        Field(r, m.arg1);
        // Refused before the binder is asked, so a binder cannot supply these numbers.
        if (UnsupportedVital(n)) {
            KP_PrintInternalNotice("BUILT-IN VITAL CONSTRUCT NOT SUPPORTED");
            Fail(r, fmt::format("built-in function {}: BUILT-IN VITAL CONSTRUCT NOT SUPPORTED", n));
        }
        uint32_t gate = 0;
        if (neighbours_.builtinBinder)
            gate = neighbours_.builtinBinder(n);
        else
            KP_PrintInternalNotice("UNKNOWN NUMBER OF BUILTIN FUNCTION");
        // Reached with 0 both when no binder is installed and when the binder does not know the
        // number. Either one stops the link.
        if (!gate) Fail(r, fmt::format("built-in function {}: UNKNOWN NUMBER OF BUILTIN FUNCTION", n));
        Call(r, m.arg1, gate);
    }

    // arg2 picks the form, and the form decides how many records are used: two for 101, a variable
    // number for 501 and 503, which carry a descriptor name, and one for the rest.
    uint32_t ArgumentService(uint32_t r) {
        const MacroInstr& m = table_[r];
        const uint32_t a = m.arg2;
        if (a == 101) {
            const MacroInstr& next = Further(r, 1);
            // With zero bytes asked for, the offset may equal the code length, so a position at
            // the very end of the code is accepted.
            Field(r, m.arg1, 0);
            Statement(r, m.arg1, next.arg1, false);
            return r + 2;
        }
        if (a >= 504 && a <= 511) return r + 1;
        uint32_t gate = ServiceGateFor(m.code, a, elab_);
        // An unknown service only prints a notice. Its call stays unpatched and linking goes on.
        if (!gate) {
            KP_PrintInternalNotice("ATTRIBUTE UNKNOWN !");
            return r + 1;
        }
        Call(r, m.arg1, gate);
        if (a != 501 && a != 503) return r + 1;
        // A descriptor name: the qualifying value, then three characters to
        // a record up to the first zero word; at most 13 records (38
        // characters and the terminator, the compiler's buffer).
        Field(r, m.arg1, 4, 5);
        const int32_t value = int32_t(Further(r, 1).code);
        std::string name;
        uint32_t k = 2;
        for (;; ++k) {
            if (k > 14) Fail(r, "descriptor name longer than 38 characters");
            const MacroInstr& n = Further(r, k);
            const uint32_t w[3] = {n.code, n.arg1, n.arg2};
            bool ended = false;
            for (uint32_t c : w) {
                // A word ends the name when its low byte is zero, even if its higher bytes are
                // not.
                if (c == 0 || (c & 0xFF) == 0) {
                    ended = true;
                    break;
                }
                name.push_back(char(c & 0xFF));
            }
            if (ended || w[0] == 0 || w[1] == 0 || w[2] == 0) break;
        }
        // Only notes the site; PatchReferences writes the address at the end of Run. k is the
        // index of the last name record: a four-character name fills record 2, ends in record 3
        // and makes the group four records long.
        links_.Refer(name, WordOf(u_.code) + m.arg1, value);
        return r + k + 1;
    }

    // Forms 0 and 1 hold 32-bit bounds in one further record. Form 2 holds 64-bit integers and
    // form 3 reals, each in two further records. A larger form patches nothing and uses one
    // record.
    uint32_t RangeCheck(uint32_t r) {
        const MacroInstr& m = table_[r];
        const uint32_t a = m.arg2;
        if (a > 3) return r + 1;
        const char* trap = a <= 1 ? "KP_TrapIntegerRange" : a == 2 ? "KP_TrapInteger64Range" : "KP_TrapRealRange";
        const uint32_t further = a <= 1 ? 1 : 2;
        const MacroInstr& b1 = Further(r, 1);
        // The 32-bit forms have no second bounds record, so b2 stands for b1 and Further is not
        // asked for a record outside the group.
        const MacroInstr& b2 = further == 2 ? Further(r, 2) : b1;
        Call(r, m.arg1, ServiceGateNamed(trap));
        if (!elab_) {
            RangeCheckSite s;
            // The bounds are kept in a site record under the address of the patched call operand,
            // not written into the code.
            s.site = WordOf(u_.code) + m.arg1;
            if (a <= 1) {
                s.low32 = int32_t(b1.arg1);
                s.high32 = int32_t(b1.arg2);
            } else {
                // The low word comes first: arg1 = 0 and arg2 = 1 give 4294967296.
                uint64_t lo = uint64_t(b1.arg1) | uint64_t(b1.arg2) << 32, hi = uint64_t(b2.arg1) | uint64_t(b2.arg2)
                                                                                                        << 32;
                if (a == 2) {
                    s.low64 = int64_t(lo);
                    s.high64 = int64_t(hi);
                } else {
                    // Copies the bit pattern. An assignment would convert the integer's value to a
                    // real instead.
                    std::memcpy(&s.lowReal, &lo, 8);
                    std::memcpy(&s.highReal, &hi, 8);
                }
            }
            KP_AddRangeCheckSite(s);
        }
        return r + 1 + further;
    }

    // Reads the group as one run of words and changes it in place inside the macro table. The
    // descriptor it defines therefore lives in that table, and its cached address is good only
    // while the table stays where it is.
    uint32_t DeclarationGroup(uint32_t r) {
        MacroInstr& m = table_[r];
        const uint32_t records = m.arg2;
        if (records < 3) Fail(r, fmt::format("declaration group of {} records (at least 3)", records));
        Further(r, records - 1);
        uint32_t* w = &m.code;  // the group's words
        const uint32_t words = 3 * records;
        const uint32_t code = WordOf(u_.code);
        // A 2 in word 6 means that words 7 and 8 hold two more code offsets, which moves the
        // definition from word 7 to word 9.
        const uint32_t defStart = w[6] == 2 ? 9 : 7;
        if (defStart + 1 >= words) Fail(r, "declaration group without a definition");
        std::string name;
        uint32_t t = defStart + 1;
        for (; t < words && (w[t] & 0xFF) != 0; ++t) {
            if (name.size() >= 255) Fail(r, "descriptor name longer than 255 characters");
            name.push_back(char(w[t] & 0xFF));
        }
        if (t >= words) Fail(r, "descriptor name without its terminator inside the group");
        // The descriptor's data starts at the word after the name's terminator.
        links_.Define(w[defStart], name, int32_t(w[3]), WordOf(w + t + 1));
        // Word 5 marks a group already relocated. With code at 0x1000, offset 0x20 becomes 0x1020;
        // adding the base again on a later link would give 0x2020.
        if (w[5] == 0) {
            auto relocate = [&](uint32_t i) {
                if (w[i] > u_.CodeBytes()) Fail(r, fmt::format("code offset {} lies outside the unit's code", w[i]));
                w[i] += code;
            };
            relocate(1);
            if (w[6] == 2) {
                relocate(7);
                relocate(8);
            }
        }
        // Items: {tag, next, handle, result}; the chain is walked on every link.
        uint32_t steps = 0;
        for (uint32_t i = w[4]; i != 0; i = w[i + 1]) {
            // An item takes four words, so in a group of 12 words it may start no later than word
            // 8.
            if (i > words - 4 || i < 1)
                Fail(r, fmt::format("item at word {} lies outside the group of {} words", i, words));
            // Bounds the walk when links lead back to an earlier item: a group of 12 words allows
            // four steps and fails on the fifth.
            if (++steps > words / 4 + 1) Fail(r, "its item chain loops");
            // Resolved anew on each link, and against the global context instead of the one being
            // linked for.
            if (w[i] == 1002) w[i + 3] = KP_ObjectTypeDescriptor(w[i + 2], KP_GlobalContext());
        }
        w[5] = 1;
        return r + records;
    }

    uint32_t AttributeValue(uint32_t r) {
        const MacroInstr& m = table_[r];
        const MacroInstr& k = Further(r, 1);
        const uint32_t h = m.arg2, kw = k.arg1, kind = attrkind::Of(kw);
        Field(r, m.arg1);
        if (!MayLink(neighbours_.packagesChain, h, context_)) return r + 2;
        // Event, time, info and driver block values are resolved in the context being linked.
        // Lengths, directions, sizes, bounds and type descriptors come from the global context.
        // Other kinds leave the code unchanged.
        switch (kind) {
        case attrkind::EventFlag:
        case attrkind::LastActive:
        case attrkind::LastEvent:
        case attrkind::Info:
        case attrkind::Info512: WriteCode(r, m.arg1, KP_AttributeValue(h, kw, context_)); break;
        case attrkind::DriverBlock:
            if (!elab_) WriteCode(r, m.arg1, KP_AttributeValue(h, kw, context_));
            break;
        case attrkind::Length:
        case attrkind::Direction:
        case attrkind::SizeWords:
        case attrkind::TypeDescriptor: WriteCode(r, m.arg1, KP_AttributeValue(h, kw, KP_GlobalContext())); break;
        case attrkind::Left:
        case attrkind::Right:
        case attrkind::Low:
        case attrkind::High: {
            uint32_t a = KP_AttributeValue(h, kw, KP_GlobalContext());
            // For bounds KP_AttributeValue gives an address, and the code receives the word stored
            // there, or 0 if there is none.
            WriteCode(r, m.arg1, a ? *Ptr<uint32_t>(a) : 0);
            if (a && KP_HasWideRange(h, context_)) {
                Field(r, m.arg1, 4, 5);
                // The second word of a wide bound goes five bytes before the first. For offset 20
                // they take bytes 15 to 18 and 20 to 23, with byte 19 untouched.
                WriteCode(r, m.arg1 - 5, *Ptr<uint32_t>(a + 4));
            }
            break;
        }
        default: break;
        }
        return r + 2;
    }

    const CodeUnit& u_;
    uint32_t data_, dataBytes_;
    const MachineState* context_;
    LinkState& links_;
    const ModelTables& tables_;
    const Neighbours& neighbours_;
    bool elab_;
    // Not const, because DeclarationGroup relocates its words in place.
    MacroInstr* table_;
    x86::Executor& exec_;
};

}  // namespace

// A unit is a header, its macro records, an end record and then the machine code, stored in the
// same record array. With the header at 10, the end at 14 and five code records, the code fills
// records 15 to 19 and the table needs at least 20 records.
CodeUnit FindUnit(const MacroInstr* table, uint32_t records, uint32_t header) {
    if (!table || header >= records)
        throw LinkError(fmt::format("code unit {}: no such record among the {} code records", header, records));
    if (table[header].code != linkcode::kUnitHeader)
        throw LinkError(
            fmt::format("code unit {}: the record is no unit header (code 0x{:X})", header, table[header].code));
    uint32_t e = header + 1;
    while (e < records && table[e].code != linkcode::kEnd) ++e;
    if (e >= records) throw LinkError(fmt::format("code unit {}: no end record before the table ends", header));
    // Computed in 64 bits so that a huge count in the end record cannot wrap past the check.
    const uint64_t next = uint64_t(e) + 1 + table[e].arg2;
    if (next > records)
        throw LinkError(fmt::format("code unit {}: its {} code records run past the table's {} records", header,
                                    table[e].arg2, records));
    CodeUnit u;
    u.header = header;
    u.end = e;
    u.codeRecords = table[e].arg2;
    u.code = reinterpret_cast<uint8_t*>(const_cast<MacroInstr*>(table + e + 1));
    return u;
}

namespace {
// Gives null where FindUnit would throw. A header before the table is rejected first, since its
// index would be negative; one beyond the end fails in FindUnit.
const CodeUnit* BoundUnit(const ModelTables& t, const MacroInstr* header, CodeUnit& out) {
    if (!t.macroTable || header < t.macroTable) return nullptr;
    try {
        out = FindUnit(t.macroTable, t.Count(KP_ObjectTotal::Macros), uint32_t(header - t.macroTable));
    } catch (const LinkError&) {
        return nullptr;
    }
    return &out;
}
}  // namespace

const MacroInstr* KP_FindUnitEnd(const MacroInstr* header) {
    CodeUnit u;
    const ModelTables& t = engine.tables;
    return BoundUnit(t, header, u) ? t.macroTable + u.end : nullptr;
}
uint8_t* KP_GetUnitCode(const MacroInstr* header) {
    CodeUnit u;
    return BoundUnit(engine.tables, header, u) ? u.code : nullptr;
}
uint8_t* KP_GetUnitCodeEnd(const MacroInstr* header) {
    CodeUnit u;
    return BoundUnit(engine.tables, header, u) ? u.code + u.CodeBytes() : nullptr;
}

// The displacement counts from the end of the four-byte field. A field at 0x1000 with target
// 0x1800 gets 0x7FC, and a target of 0xF00 wraps to 0xFFFFFEFC, a backward call. The executor is
// not told here; Run does that for the whole unit.
void KP_PatchCall(uint8_t* field, uint32_t target) {
    uint32_t rel = target - (WordOf(field) + 4);
    std::memcpy(field, &rel, 4);
}

void SetBuiltinBinder(BuiltinBinder binder) { engine.neighbours.builtinBinder = binder; }

void SetFileServiceBinding(const FileServiceBinding& binding) { engine.neighbours.fileServices = binding; }
const FileServiceBinding& GetFileServiceBinding() { return engine.neighbours.fileServices; }
bool IsFileServiceCode(uint32_t code) {
    return (code >= 0x107D5 && code <= 0x115D5) || code == 0x11DD5 || code == 0x11ED5;
}
BuiltinBinder GetBuiltinBinder() { return engine.neighbours.builtinBinder; }

// tables.model must be set, as its table addresses are read directly. A null context is reported
// as nesting level 0.
void TellPackagesChainTables(PackagesChain& chain, const ModelTables& tables, const MachineState* context) {
    const KP_MemoryStructure* m = tables.model;
    const KP_ObjectTotal& t = tables.totals;
    chain.SetTablesBeginnings(Ptr<void>(m->w[KP_MemoryStructure::Signals]),
                              Ptr<void>(m->w[KP_MemoryStructure::Variables]),
                              Ptr<void>(m->w[KP_MemoryStructure::Files]), Ptr<void>(m->w[KP_MemoryStructure::Types]));
    chain.SetNestingLevel(int32_t(context ? context->w[1] : 0));
    chain.SetCurrentObjectsAbsoluteCounts(int32_t(t.w[KP_ObjectTotal::Signals]),
                                          int32_t(t.w[KP_ObjectTotal::Variables]), int32_t(t.w[KP_ObjectTotal::Files]),
                                          int32_t(t.w[KP_ObjectTotal::Types]));
}

PackagesChain* KP_GetPackagesChain() { return engine.neighbours.packagesChain; }
// Returns the chain it replaces so that the caller can put it back.
PackagesChain* KP_SetPackagesChain(PackagesChain* chain) {
    PackagesChain* old = engine.neighbours.packagesChain;
    engine.neighbours.packagesChain = chain;
    return old;
}
void KP_SetGlobalEntry(int32_t record) { engine.links.globalEntry = record; }
int32_t KP_GetGlobalEntry() { return engine.links.globalEntry; }

void FixupResolver(const CodeUnit& unit, uint32_t data, uint32_t dataBytes, const MachineState* context) {
    // The gates have to exist before the resolver patches their addresses into calls.
    InstallServiceGates();
    if (!engine.tables.macroTable) throw LinkError("no code record table to link");
    const LinkParts parts{engine.links, engine.tables, engine.neighbours, engine.run.elaborationFlag};
    Resolver(unit, data, dataBytes, context, parts).Run();
}

int32_t KP_CurrentSourceFile() { return engine.links.currentSourceFile; }

// Drops definitions and noted references together. Code already patched keeps the addresses
// written into it.
void KP_ReleaseLinkCache() { engine.links.cache.clear(); }

uint32_t KP_LinkCacheData(const std::string& name, int32_t value) { return engine.links.Data(name, value); }

// Fills the entry an earlier reference left waiting, or adds a new one. A reference with value -1
// accepts any definition: after Refer("t", site, -1), defining "t" with value 5 sets that entry's
// value to 5 and supplies its data.
void LinkState::Define(uint32_t kind, const std::string& name, int32_t value, uint32_t data) {
    if (kind != 1 && kind != 2 && kind != 4) return;
    for (LinkCacheEntry& e : cache) {
        if (e.name != name) continue;
        if (e.data) return;  // the first definition stays
        // An entry waiting for another value is not filled. If 7 was asked for and 5 is defined,
        // the definition gets an entry of its own at the front.
        if (e.value != -1 && e.value != value) break;
        e.kind = kind;
        e.value = value;
        e.data = data;
        return;
    }
    cache.push_front(LinkCacheEntry{name, kind, value, data, {}});
}

void LinkState::Refer(const std::string& name, uint32_t site, int32_t value) {
    for (LinkCacheEntry& e : cache) {
        if (e.name == name && (value == -1 || e.value == value)) {
            e.refs.insert(e.refs.begin(), site);
            return;
        }
    }
    // No definition yet, so the entry holds data 0 until Define supplies it.
    cache.push_front(LinkCacheEntry{name, 0, value, 0, {site}});
}

// 0 means either an unknown name or one that has been referred to but not defined.
uint32_t LinkState::Data(const std::string& name, int32_t value) const {
    for (const LinkCacheEntry& e : cache)
        if (e.name == name && (value == -1 || e.value == value)) return e.data;
    return 0;
}

void KP_PrintInternalNotice(const std::string& text) { Q27log_PrintFormattedString(1, "Kernel:", "", text.c_str()); }

}  // namespace kpe
