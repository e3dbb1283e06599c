// The records handed out for elaboration, made from the units' declarations
// in one place: this is where the text becomes ER_ records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <platform/zeropages.h>

#include "design.h"

namespace elbfetch {

// Pages from the system shared by arenas made one after another and dropped
// in about the same order (the windows of association records), each taken
// back as soon as no arena holds a byte of it.  While what is still to come
// fills one, they are taken in segments of 2 MB, in huge pages where the
// system grants them on request; the rest (and all of it until the first
// items tell how large an item is) in segments of 256 KB, so that the last
// arenas, dropped when nearly all else is made, do not keep a huge page.  A
// small segment is 64 pages: the system flushes the address translations of
// a range of more than 33 pages given back at once, and those of a smaller
// one a page at a time (on a virtual machine, a trap to the host each).
class SharedPages {
public:
    SharedPages() = default;
    SharedPages(const SharedPages&) = delete;
    SharedPages& operator=(const SharedPages&) = delete;
    ~SharedPages();
    // `bytes` at `align` (at most a page); `*segment` the segment they lie
    // in.  Throws std::bad_alloc when the system has no room.
    void* Raw(size_t bytes, size_t align, uint32_t* segment);
    // `items` items are still to come (their storage taken after this); an
    // item begins.
    void Expect(size_t items) { left_ = items; }
    void Begin() {
        if (left_) --left_;
        ++begun_;
    }
    // An arena holds bytes of `segment` / holds none of it any more.
    void Hold(uint32_t segment) { ++segments_[segment].holders; }
    void Drop(uint32_t segment);

private:
    struct Segment {
        std::byte* base = nullptr;
        size_t bytes = 0;
        uint32_t holders = 0;
    };
    void Unmap(Segment& s);
    std::vector<Segment> segments_;
    size_t used_ = 0;  // of the last segment, the one being written
    size_t given_ = 0;  // bytes handed out
    size_t left_ = 0, begun_ = 0;  // items
};

// Zeroed storage that stays at its address until the records are dropped.
class Arena {
public:
    Arena() = default;
    // With `ownPages`, each chunk is pages of its own from the system, given
    // back as soon as the arena goes (a heap block would stay with the heap).
    explicit Arena(bool ownPages) : ownPages_(ownPages) {}
    // Its storage is taken from `shared` (pages from the system too), given
    // back with the last arena holding a segment; `shared` outlives the
    // arena.
    explicit Arena(SharedPages* shared) : shared_(shared) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();
    template <class T>
    T* Make(size_t n = 1) {
        if (n == 0) return nullptr;
        void* p = Raw(sizeof(T) * n, alignof(T));
        T* t = static_cast<T*>(p);
        for (size_t i = 0; i < n; ++i) new (t + i) T{};
        return t;
    }
    // Room for n records of a trivial type, left as it comes: for a caller
    // that makes each of them in place itself (null for none).
    template <class T>
    T* Room(size_t n) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        return n ? static_cast<T*>(Raw(sizeof(T) * n, alignof(T))) : nullptr;
    }
    char* Str(std::string_view s);

private:
    void* Raw(size_t bytes, size_t align);
    bool ownPages_ = false;
    SharedPages* shared_ = nullptr;
    std::vector<uint32_t> segments_;  // of shared_, those held
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::vector<std::unique_ptr<plat::ZeroPagesArray<std::byte>>> pages_;
    std::byte* current_ = nullptr;
    size_t used_ = 0, cap_ = 0;
};

struct UnitRecords {
    ER_Signal* signals = nullptr;
    int32_t signalCount = 0;
    ER_Variable* vars = nullptr;
    int32_t varCount = 0;
    ER_File* files = nullptr;
    int32_t fileCount = 0;
    ER_Type* types = nullptr;
    int32_t typeCount = 0;
    ER_Process* processes = nullptr;
    int32_t processCount = 0;
    ER_Subprogram* subprograms = nullptr;
    int32_t subprogramCount = 0;
    ER_ObjectLink* links = nullptr;
    int32_t linkCount = 0;
    ER_ExtObject* extTypes = nullptr;  // of the design file (or package)
    int32_t extTypeCount = 0;
    ER_ModelTable* model = nullptr;
};

// The association records of one scope's statements, by statement: laid
// out as the instances' association tables, so that an entity whose
// component instances are exactly its own statements hands these out.  In
// pages of their own: the entries of the statements elaboration is done
// with give theirs back as it goes (Records::Release).
struct ScopeStatements {
    plat::ZeroPagesArray<ER_GenAssocTable> gen;
    plat::ZeroPagesArray<ER_PortAssocTable> port;
};

class Records {
public:
    // Makes every record of the design; throws Error for what the units'
    // texts alone could not check (a formal the child does not have, a
    // value of the wrong kind for its type, a type a package lacks).
    explicit Records(Design& d);

    UnitRecords& Of(const DUnit* u) { return units_.at(u); }
    // The records of the unit's statements, by scope and statement.
    const std::vector<ScopeStatements>& Statements(const Unit* t) { return stmts_.at(t); }
    Arena& arena() { return arena_; }

    // Port number and generic index of a formal name in a design file.
    int32_t PortNumber(const Unit* child, const std::string& key);
    int32_t GenericIndex(const Unit* child, const std::string& key);

    // Elaboration is done with the association records of statement `stmt`
    // of scope `scope` of `t`: those of a design read for one elaboration
    // whose file has one instance and no blocks go with the last statement
    // of their window.
    void Release(const Unit* t, int32_t scope, int32_t stmt);
    // Elaboration has laid out the signals of the one instance of `u` and
    // reads their records no more: those kept in a block of their own (a
    // netlist's, a record a net) go, and `u` hands out no signal records
    // from then on.  Whether they went.
    bool ReleaseSignals(const DUnit* u);

private:
    // The association records of such a file, in windows of statements that
    // each have an arena of their own, and the statements released.
    static constexpr size_t kWindowStatements = 256;
    struct Window {
        std::unique_ptr<Arena> arena;
        uint32_t left = 0;  // statements not yet released
    };
    struct Windowed {
        std::vector<Window> windows;
        std::vector<uint8_t> released;
        // The statements' entries of windows [0, givenBack) have given
        // their pages back; those of [givenBack, done) are zero, their pages
        // still held.
        size_t givenBack = 0, done = 0;
    };
    // Released windows whose entries' pages go back at once: each giving
    // back is a system call, with a flush of the other threads' address
    // translations, dearer than a window's one page is worth.  A batch is
    // 64 pages of each table (a window's entries fill a page): the system
    // flushes the translations of a range of up to 33 pages one page at a
    // time, and a larger range's all at once, which on a virtual machine
    // costs less than two pages' flushes (each a trap to the host).
    static constexpr size_t kGiveBackWindows = 64;

    void MakeUnit(DUnit* u);
    // Whether the signal records of `u` go once its instance's signals are
    // laid out (ReleaseSignals), and so are kept in a block of their own.
    bool SignalsGoEarly(const DUnit* u, size_t count) const;
    // How the association records of `file` are kept: 0 with the others,
    // 1 in windows of pages of their own, 2 in windows of shared pages.
    int WindowMode(const DUnit* file) const;
    void MakeStatements(DUnit* file, int windows);
    ER_Type MakeType(const TypeDecl& t);
    ER_ValueDesc* Desc(const Value& v, Design::TypeView type, const Unit* where);
    ER_AggregateItem* Items(const Value& v, Design::TypeView type, size_t dim, const Unit* where, int32_t* count);
    ER_Literal* Literal(const Value& v, Design::TypeView type, const Unit* where);
    ER_SelectorList* Selector(const std::string& path);
    char* PathText(const std::string& path);  // the arena's one copy of an element path

    Design& d_;
    SharedPages windowPages_;  // the windows' arenas', so before them
    Arena arena_;
    Arena* to_ = &arena_;  // where the records being made go
    std::unordered_map<const Unit*, Windowed> windowed_;
    std::unordered_map<const DUnit*, UnitRecords> units_;
    std::unordered_map<const Unit*, std::vector<ScopeStatements>> stmts_;
    std::unordered_map<const Unit*, std::unordered_map<std::string, int32_t>> ports_, generics_;
    std::unordered_map<std::string, char*> strings_;
    // The signal records that go before the others (SignalsGoEarly): heap
    // blocks of their own, which take the pages the load freed in the heap
    // (pages of their own from the system would add to the highest point
    // of the records' making).
    std::unordered_map<const DUnit*, std::unique_ptr<ER_Signal[]>> earlySignals_;
};

}  // namespace elbfetch
