// The records handed out for elaboration, made from the units' declarations
// in one place: this is where the text becomes ER_ records.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include <platform/zeropages.h>

#include "design.h"

namespace elbfetch {

// Zeroed storage that stays at its address until the records are dropped.
class Arena {
public:
    Arena() = default;
    // With `ownPages`, each chunk is pages of its own from the system, given
    // back as soon as the arena goes (a heap block would stay with the heap).
    explicit Arena(bool ownPages) : ownPages_(ownPages) {}
    template <class T>
    T* Make(size_t n = 1) {
        if (n == 0) return nullptr;
        void* p = Raw(sizeof(T) * n, alignof(T));
        T* t = static_cast<T*>(p);
        for (size_t i = 0; i < n; ++i) new (t + i) T{};
        return t;
    }
    char* Str(std::string_view s);

private:
    void* Raw(size_t bytes, size_t align);
    bool ownPages_ = false;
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

struct StatementRecords {
    ER_GenAssociation* gen = nullptr;
    int32_t genCount = 0;
    ER_PortAssociation* port = nullptr;
    int32_t portCount = 0;
};

class Records {
public:
    // Makes every record of the design; throws Error for what the units'
    // texts alone could not check (a formal the child does not have, a
    // value of the wrong kind for its type, a type a package lacks).
    explicit Records(Design& d);

    UnitRecords& Of(const DUnit* u) { return units_.at(u); }
    // The records of the unit's statements, by scope and statement.
    const std::vector<std::vector<StatementRecords>>& Statements(const Unit* t) { return stmts_.at(t); }
    Arena& arena() { return arena_; }

    // Port number and generic index of a formal name in a design file.
    int32_t PortNumber(const Unit* child, const std::string& key);
    int32_t GenericIndex(const Unit* child, const std::string& key);

    // Elaboration is done with the association records of statement `stmt`
    // of scope `scope` of `t`: those of a design read for one elaboration
    // whose file has one instance and no blocks go with the last statement
    // of their window.
    void Release(const Unit* t, int32_t scope, int32_t stmt);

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
    };

    void MakeUnit(DUnit* u);
    void MakeStatements(DUnit* file);
    ER_Type MakeType(const TypeDecl& t);
    ER_ValueDesc* Desc(const Value& v, Design::TypeView type, const Unit* where);
    ER_AggregateItem* Items(const Value& v, Design::TypeView type, size_t dim, const Unit* where, int32_t* count);
    ER_Literal* Literal(const Value& v, Design::TypeView type, const Unit* where);
    ER_SelectorList* Selector(const std::string& path);
    char* PathText(const std::string& path);  // the arena's one copy of an element path

    Design& d_;
    Arena arena_;
    Arena* to_ = &arena_;  // where the records being made go
    std::unordered_map<const Unit*, Windowed> windowed_;
    std::unordered_map<const DUnit*, UnitRecords> units_;
    std::unordered_map<const Unit*, std::vector<std::vector<StatementRecords>>> stmts_;
    std::unordered_map<const Unit*, std::unordered_map<std::string, int32_t>> ports_, generics_;
    std::unordered_map<std::string, char*> strings_;
};

}  // namespace elbfetch
