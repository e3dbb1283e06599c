/*
 * Prints an elaborated model's tables as one string, section by section in a fixed order. Each
 * table is a base pointer with a count from the totals, and reads through it are bounded by that
 * count. The signals section must run first, because it fills the owner and width arrays that the
 * scalars and processes sections read. Names and dataflow entries come from elaboration's global
 * queries, so those must still describe the same model. A type or value index outside its table
 * prints as "?" instead of being read.
 */
#include "dump.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "kernel/words.h"
#include "simprep2/dataflow.h"
#include "simprep2/queries.h"
#include "simprep2/records.h"
#include "simprep2/simprep2.h"

namespace e2tools {

namespace {

using kpe::Ptr;
namespace msw = e2::msw;
namespace tot = e2::tot;

constexpr int kFile = 20, kProcess = 49, kSignal = 61, kVariable = 79;
constexpr size_t kMaxValueWords = 8;  // longer values are cut with "..."

// A table of the model with its count; out-of-range reads answer null.
template <class T>
struct Table {
    const T* data = nullptr;
    uint32_t count = 0;
    // A zero word means there is no table: the count becomes 0 whatever n says, so At answers null
    // and loops over the table do nothing.
    Table(uint32_t word, uint32_t n) : data(Ptr<const T>(word)), count(word ? n : 0) {}
    const T* At(uint32_t i) const { return i < count ? data + i : nullptr; }
};

// Path and name are joined with a colon: path top/u1 and name clk give top/u1:clk. The index only
// has a meaning together with its kind, so callers must pass the kind of the table they walk.
std::string FullName(int index, int kind) {
    std::string path = E2_GetPath(index, kind);
    std::string name = E2_GetIdent(index, kind);
    if (name.empty()) name = "?";
    // Objects of packages other than signals have no path.
    return path.empty() ? name : path + ":" + name;
}

const char* KindName(uint32_t kind) {
    switch (kind) {
    case e2::tkind::Time: return "time";
    case e2::tkind::Integer: return "integer";
    case e2::tkind::Enumeration: return "enumeration";
    case e2::tkind::Float: return "real";
    case e2::tkind::Physical: return "physical";
    case e2::tkind::Array: return "array";
    case e2::tkind::Record: return "record";
    case e2::tkind::Access: return "access";
    case e2::tkind::File: return "file";
    default: return "?";
    }
}

// Each word brings its own leading space, so callers write their label directly before the result.
// With n = 10, eight words and then " ..." are printed; with n = 8 all of them are, without dots.
std::string Words(const Table<uint32_t>& values, uint32_t first, uint32_t n) {
    std::string s;
    for (uint32_t k = 0; k < n; ++k) {
        if (k == kMaxValueWords) return s + " ...";
        const uint32_t* w = values.At(first + k);
        // Words are shown as signed numbers, so 0xFFFFFFFF prints as -1.
        s += w ? fmt::format(" {}", int32_t(*w)) : std::string(" ?");
    }
    return s;
}

// A counted list of sigIndexes at `at`: "{a b c}", or "{?}" when it does not
// fit the table.
std::string List(const Table<uint32_t>& indexes, uint32_t at, uint32_t n) {
    // The count word and its n entries must all lie inside the table: at = 5 with n = 3 uses words
    // 5 to 8 and needs a count of at least 9. The sum is made in 64 bits so that a large index or
    // count cannot wrap past the test, and the loop below then reads the data directly.
    if (uint64_t(at) + 1 + n > indexes.count) return "{?}";
    std::string s = "{";
    for (uint32_t k = 0; k < n; ++k) s += fmt::format("{}{}", k ? " " : "", indexes.data[at + 1 + k]);
    return s + "}";
}

}  // namespace

std::string DumpModel(const KP_MemoryStructure& ms, const KP_ObjectTotal& totals, const DumpOptions& options) {
    const uint32_t* t = totals.w;
    Table<KP_Signal> signals(ms.w[msw::Signals], t[tot::Signals]);
    Table<KP_Info> scalars(ms.w[msw::Scalars], t[tot::Scalars]);
    Table<KP_Driver> drivers(ms.w[msw::Drivers], t[tot::Drivers]);
    Table<KP_Process> processes(ms.w[msw::Processes], t[tot::Processes]);
    Table<e2::KP_ConstVar> variables(ms.w[msw::Variables], t[tot::Variables]);
    Table<e2::KP_File> files(ms.w[msw::Files], t[tot::Files]);
    Table<e2::S_Type> types(ms.w[msw::Types], t[tot::Types]);
    Table<uint32_t> sigValues(ms.w[msw::SigValues], t[tot::SigValues]);
    Table<uint32_t> varValues(ms.w[msw::VarValues], t[tot::VarValues]);
    Table<uint32_t> indexes(ms.w[msw::SigIndexes], t[tot::SigIndexes]);

    std::string out = fmt::format(
        "totals: {} signals, {} scalars, {} drivers, {} processes, {} variables, {} files, {} types, "
        "{} subprograms\n"
        "values: {} signal words, {} variable words, {} index words, {} object bases\n",
        t[tot::Signals], t[tot::Scalars], t[tot::Drivers], t[tot::Processes], t[tot::Variables], t[tot::Files],
        t[tot::Types], t[tot::Subprograms], t[tot::SigValues], t[tot::VarValues], t[tot::SigIndexes],
        t[tot::ObjectBases]);

    // Which signal each scalar belongs to (aliases share their target's).
    std::vector<int32_t> owner(scalars.count, -1);
    // Scalars per signal, 0 while the type is not known; the scalars and processes sections use it
    // to decide whether an element number or range is worth showing.
    std::vector<uint32_t> widths(signals.count, 0);
    out += "\nsignals: index name, type, scalars\n";
    for (uint32_t i = 0; i < signals.count; ++i) {
        const KP_Signal& s = *signals.At(i);
        const e2::S_Type* type = types.At(s.reserved);
        // A type index outside the table or an unknown scalar count gives 0, so the signal claims
        // no scalars.
        uint32_t n = type && type->scalarCount != e2::kUnknown ? type->scalarCount : 0;
        widths[i] = n;
        // Signals are walked in index order and only a free scalar is claimed, so the
        // lowest-numbered signal keeps it and a later alias changes nothing.
        for (uint32_t k = 0; k < n; ++k)
            if (s.firstInfo + k < owner.size() && owner[s.firstInfo + k] < 0) owner[s.firstInfo + k] = int32_t(i);
        out += fmt::format("  {:<4} {}  type {} ({})  ", i, FullName(int(i), kSignal), s.reserved,
                           type ? KindName(type->kind) : "?");
        // The end is computed in 64 bits so that an empty signal does not wrap: firstInfo 0 with
        // no scalars prints 0..-1, and firstInfo 5 with three scalars prints 5..7.
        out += n == 1 ? fmt::format("scalar {}", s.firstInfo)
                      : fmt::format("scalars {}..{}", s.firstInfo, int64_t(s.firstInfo) + n - 1);
        if (s.flags) out += fmt::format("  flags {:#x}", s.flags);
        out += "\n";
    }

    out += "\nscalars: index signal(element), flags, value, sensitivity, drivers (count/real)\n";
    for (uint32_t i = 0; i < scalars.count; ++i) {
        const KP_Info& s = *scalars.At(i);
        // The dash stays for a scalar that no signal claimed above.
        std::string of = "-";
        if (owner[i] >= 0) {
            const KP_Signal& sig = *signals.At(uint32_t(owner[i]));
            of = FullName(owner[i], kSignal);
            // The element is counted from the owner's first scalar: scalar 14 of a signal that
            // starts at 12 shows as (2). A signal of one scalar gets no number.
            if (widths[uint32_t(owner[i])] > 1) of += fmt::format("({})", i - sig.firstInfo);
        }
        out += fmt::format("  {:<4} {}  flags {:#x}  value{}", i, of, s.flags,
                           Words(sigValues, s.valueIndex, (s.flags & kinfo::OneWord) ? 1 : 2));
        if (s.flags & kinfo::StaticSens) {
            // The list's first word is its count and the entries follow it, so the count must be
            // read, and found to be inside the table, before List can check the rest.
            const uint32_t* n = indexes.At(s.sensList);
            out += "  sensitivity " + (n ? List(indexes, s.sensList, *n) : std::string("{?}"));
        }
        if (s.flags & kinfo::HasDrivers) {
            // The driver list's first word holds two counts, and the upper half is the list's
            // length: 0x00030002 prints as 3/2 followed by three entries.
            const uint32_t* w = indexes.At(s.driverList);
            if (w)
                out += fmt::format("  drivers {}/{} ", *w >> 16, *w & 0xFFFF) + List(indexes, s.driverList, *w >> 16);
            else
                out += "  drivers {?}";
        }
        out += "\n";
    }

    out += "\ndrivers: index scalar, signal, process, flags\n";
    for (uint32_t i = 0; i < drivers.count; ++i) {
        const KP_Driver& d = *drivers.At(i);
        out += fmt::format("  {:<4} scalar {}  signal {}  process {}  flags {:#x}\n", i, d.info, d.signal, d.owner,
                           d.flags);
    }

    out += "\nprocesses: index name, flags, reads (signal, or signal(first..last))\n";
    for (uint32_t i = 0; i < processes.count; ++i) {
        out += fmt::format("  {:<4} {}  flags {:#x}  reads", i, FullName(int(i), kProcess), processes.At(i)->flags);
        // The entries of one process come in no particular order.
        std::vector<std::array<int, 3>> reads;
        for (C_DataFlowIterator it = GetProcessItems(int(i)); !it.end(); ++it) {
            std::array<int, 3> r{-1, 0, 0};
            it.GetData(r[0], r[1], r[2]);
            reads.push_back(r);
        }
        // Arrays compare element by element, so reads are ordered by signal, then first element,
        // then count.
        std::sort(reads.begin(), reads.end());
        for (const auto& [signal, first, count] : reads) {
            out += " " + FullName(signal, kSignal);
            // A range is shown only when the read does not cover the signal's full width. For a
            // width of 8, first 4 and count 4 print (4..7), count 1 prints (4), and count 8 prints
            // the bare name.
            if (signal >= 0 && uint32_t(signal) < widths.size() && uint32_t(count) != widths[uint32_t(signal)])
                out += count == 1 ? fmt::format("({})", first) : fmt::format("({}..{})", first, first + count - 1);
        }
        out += reads.empty() ? " -\n" : "\n";
    }

    out += "\nvariables: index name, type, value\n";
    for (uint32_t i = 0; i < variables.count; ++i) {
        const e2::KP_ConstVar& v = *variables.At(i);
        // The top bit of the type word is not part of the index and is masked off for the lookup.
        // When it is set, the kind prints as "?", though the type found still decides how many
        // value words are shown.
        const e2::S_Type* type = types.At(v.type & 0x7FFFFFFF);
        // With no known size, one word is shown.
        uint32_t words = type && type->valueWords != e2::kUnknown ? type->valueWords : 1;
        out +=
            fmt::format("  {:<4} {}  type {} ({})  value{}\n", i, FullName(int(i), kVariable), v.type,
                        type && !(v.type & 0x80000000) ? KindName(type->kind) : "?", Words(varValues, v.value, words));
    }

    out += "\nfiles: index name, type\n";
    for (uint32_t i = 0; i < files.count; ++i)
        out += fmt::format("  {:<4} {}  type {}\n", i, FullName(int(i), kFile), files.At(i)->type);

    if (options.types) {
        out += "\ntypes: index kind, value words, scalars\n";
        for (uint32_t i = 0; i < types.count; ++i) {
            const e2::S_Type& ty = *types.At(i);
            out += fmt::format("  {:<4} {}  words {}  scalars {}", i, KindName(ty.kind), int32_t(ty.valueWords),
                               int32_t(ty.scalarCount));
            out += "\n";
        }
    }
    return out;
}

}  // namespace e2tools
