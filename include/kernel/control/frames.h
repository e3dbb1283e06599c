// Inspection of a suspended process's frames between runs: the chain of
// subprogram calls in which it stopped (XLocalInfoForProcess), the items
// declared in a chosen frame (XStackFrameItem) with their type texts, their
// values and the parts of them that a selection formula names ("(2,1).x").
// The items come from the frame item records that the compiler writes into
// each code unit (opcoder-asm writes them with ;item).
//
// All of it runs while the simulation thread is suspended: the saved stack
// and the model do not change under it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tracecore/typeinfo.h"

struct ResumeBlock;

// The type descriptions of one item: entry 0 describes the item itself; the
// entries after it the types its access types designate, in the order the
// item's type mentions them.
class TypeDescrClass {
public:
    struct Entry {
        int kind = 1;               // 1 a type text, 2 a reference to an earlier entry, 3 a reserved place
        bool needsBounds = false;   // an unconstrained array whose bounds are the object's
        std::string text;           // kind 1
        uint32_t refers = 0;        // kind 2
        std::shared_ptr<tracecore::KTypeInfo> info;  // made when first needed
    };
    size_t Count() const { return entries_.size(); }
    const Entry* At(size_t i) const { return i < entries_.size() ? &entries_[i] : nullptr; }
    // The current entry, following references.
    Entry* Current();
    size_t CurrentIndex() const { return current_; }
    bool Select(size_t i);
    const tracecore::KTypeInfo* CurrentInfo();

    // Reading side.
    size_t Add(Entry e);
    void Clear();

private:
    friend class XStackFrameItem;
    friend class XLocalInfoForProcess;
    friend struct FrameItemReader;
    std::vector<Entry> entries_;
    size_t current_ = 0;
};

class XStackFrameItem {
public:
    // Kinds of GetKind.
    enum : int { KindSignal = 16, KindVariable = 17, KindFile = 24, KindConstant = 25 };
    // The flags word.
    enum : uint32_t {
        FunRetValType = 0x2,
        LoopIterator = 0x4,
        Signal = 0x8,
        Variable = 0x10,
        Constant = 0x20,
        Parameter = 0x40,
        Alias = 0x80,
        In = 0x100,
        Out = 0x200,
        InOut = 0x400,
        Buffer = 0x800,
        Linkage = 0x1000,
        TypeInteger = 1u << 24,
        TypeReal = 1u << 25,
        TypePhysical = 1u << 26,
        TypeAccess = 1u << 27,
        TypeEnumeration = 1u << 28,
        TypeFile = 1u << 29,
        TypeArray = 1u << 30,
        TypeRecord = 1u << 31,
    };

    void Reset();
    uint32_t GetItemNr() const { return number_; }
    void ResetItemNr() { number_ = 0; }
    const char* GetLabel() const { return label_.c_str(); }
    const char* GetLastError() const { return error_.empty() ? nullptr : error_.c_str(); }
    void SetIP(uint32_t address) { ip_ = address; }
    uint32_t GetIP() const { return ip_; }
    // False when the current address lies outside the item's code range (a
    // bound of 0 is open).
    bool IsAvailable() const;
    uint32_t Flags() const { return flags_; }
    bool IsFunRetValType() const { return flags_ & FunRetValType; }
    bool IsLoopIterator() const { return flags_ & LoopIterator; }
    bool IsSignal() const { return flags_ & Signal; }
    bool IsVariable() const { return flags_ & Variable; }
    bool IsConstant() const { return flags_ & Constant; }
    bool IsParameter() const { return flags_ & Parameter; }
    bool IsActualParameter() const { return IsParameter(); }
    bool IsAlias() const { return flags_ & Alias; }
    bool IsIn() const { return flags_ & In; }
    bool IsOut() const { return flags_ & Out; }
    bool IsInOut() const { return flags_ & InOut; }
    bool IsAccess() const { return flags_ & TypeAccess; }
    bool IsFile() const { return flags_ & TypeFile; }
    int GetKind() const;
    // The object's address in the saved stack (0 for a function result).
    uint32_t ObjectAddress() const { return object_; }

    // The address of the value a formula selects (the item's own value for
    // an empty one); null with the reason in GetLastError.  `follow`
    // follows an access value at the end of the formula.
    const unsigned char* GetValueField(const char* formula, bool follow = true);
    // The type text of the selected part.
    bool GetBTypCompatibleString(const char* formula, const char** text, int* length, bool follow = true);
    // Stores a value text (radix 0, 2, 10, 16, or "<radix>#<digits>") into
    // the selected simple part; true when stored.
    bool SetValue(const char* formula, const char* value, int radix = 0);
    bool GetValueString() const { return false; }

private:
    friend class XLocalInfoForProcess;
    friend struct FrameItemReader;
    bool Select(const char* formula, bool follow, unsigned char** address, int64_t* size, int* radix);
    bool Fail(const std::string& message);
    int64_t SizeOf(const tracecore::KTypeInfo& t) const;

    uint32_t flags_ = 0;
    TypeDescrClass types_;
    uint32_t number_ = 0;
    std::string label_;
    uint32_t object_ = 0;
    uint32_t ip_ = 0;
    uint32_t from_ = 0, to_ = 0;
    std::string typeText_;  // the last type text handed out
    std::string error_;
};

class XLocalInfoForProcess {
public:
    // Thrown by the constructor of a path that names no process.
    static constexpr int kNoProcess = -10101;

    XLocalInfoForProcess() = default;
    explicit XLocalInfoForProcess(const char* path);
    void SetProcessInfo(ResumeBlock* block);

    // Frames of the saved stack (0 when the process has none saved).
    int GetCallStackDepth();
    // 1 the outermost frame, depth the one the process stopped in.
    bool SwitchToStackFrameLevel(int level);
    // Code level 0, the frame's own, is the only one: the code of this
    // system keeps no static chain of enclosing subprograms.
    bool SwitchToCodeLevel(int level);
    // The source line and file of the call that made the selected frame
    // (outputs unchanged when the process has no saved stack).
    void GetEntryPoint(uint32_t& line, std::string& file) const;
    uint32_t GetCurrentIP() const { return address_; }
    const char* GetFunName() const { return function_.c_str(); }
    const char* GetSubLevFunName() const { return levelFunction_.c_str(); }
    // The next item of the selected frame's code unit; false at the end.
    bool NextItem(XStackFrameItem& item);

private:
    // Position of a stack address in the saved copy.
    int64_t Position(uint32_t address) const;
    uint32_t WordAt(int64_t position) const;
    void SelectUnit(uint32_t address);

    ResumeBlock* block_ = nullptr;
    uint32_t unit_ = 0;  // record number of the selected frame's unit header, 0 none
    uint32_t counter_ = 0;
    uint32_t address_ = 0;
    int64_t levelFrame_ = 0;  // position of the selected frame's link in the copy
    uint32_t levelAddress_ = 0;
    int depth_ = 0;
    int level_ = 0;
    int codeLevel_ = 0;
    int32_t codePosition_ = -1;
    std::string function_, levelFunction_;
};
