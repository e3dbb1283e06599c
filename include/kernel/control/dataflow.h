// Dataflow lists of the elaborated model, for the host's dataflow view:
// the signals a process drives (output), is sensitive to (input) or reads,
// and the processes that drive a signal (target), are sensitive to it or
// read it.  A process's signals come in collections: one scalar net seen
// from the process, whose members are the signals (with the element of
// each, "(2).b") that carry it.
//
// Each exported class holds its implementation through a pointer it
// allocates; copies share nothing (they copy the implementation).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Access flags of a process on a collection.
namespace dataflow {
enum : uint32_t { Input = 1, Output = 2, Read = 4 };
// Of a signal's process.
enum : uint32_t { Target = 1, Sensitive = 2, Reading = 4 };
// A member whose signal is an alias.
constexpr uint32_t kAliasMember = 8;
}  // namespace dataflow

// The collections of one process.
class DataFlowSignalList {
public:
    struct Member {
        uint32_t flags = 0;
        uint32_t signal = 0;
        std::string suffix;  // the element within the signal
    };
    struct Collection {
        uint32_t flags = 0;
        uint32_t key = 0;  // the value slot of the scalar
        std::vector<Member> members;
    };
    // Adds a signal element on the net `key` (or on the net of any scalar of
    // `mapped`, the value slots of the scalars it is mapped to): true when
    // a member was added, false when the signal was there and only gained
    // the flags.
    bool Add(uint32_t flags, uint32_t signal, uint32_t key, const std::string& suffix,
             const std::vector<uint32_t>& mapped = {});
    // The next collection, or null at the end.
    const Collection* GetNext();
    size_t Count() const { return collections_.size(); }

private:
    std::vector<Collection> collections_;
    size_t next_ = 0;
};

// The processes of one signal.
class DataFlowProcessList {
public:
    struct Entry {
        uint32_t process = 0;
        uint32_t flags = 0;
    };
    void Add(uint32_t flags, uint32_t process);
    const Entry* GetNext();
    size_t Count() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

struct DataFlowSignalInfo_Impl {
    struct Member {
        uint32_t flags = 0;
        std::string path;
    };
    std::vector<Member> members;
    uint32_t flags = 0;
    size_t current = 0;
    void Initialize(const DataFlowSignalList::Collection& c);
    void Reset() { *this = DataFlowSignalInfo_Impl(); }
};

class DataFlowSignalInfo {
public:
    DataFlowSignalInfo();
    DataFlowSignalInfo(const DataFlowSignalInfo& other);
    DataFlowSignalInfo& operator=(const DataFlowSignalInfo& other);
    ~DataFlowSignalInfo();
    const char* GetPath() const;
    bool IsAlias() const;
    bool HasNext() const;
    bool Next();
    bool IsInput() const;
    bool IsOutput() const;
    bool IsRead() const;
    bool IsInout() const;
    DataFlowSignalInfo_Impl* GetImpl() const { return impl_.get(); }

private:
    std::unique_ptr<DataFlowSignalInfo_Impl> impl_;
};

struct DataFlowSignalIterator_Impl {
    DataFlowSignalList list;
};

class DataFlowSignalIterator {
public:
    // Thrown by the constructor for a path that names no process.
    static constexpr int kNoProcess = -10102;
    explicit DataFlowSignalIterator(const char* processPath);
    DataFlowSignalIterator(const DataFlowSignalIterator& other);
    DataFlowSignalIterator& operator=(const DataFlowSignalIterator& other);
    ~DataFlowSignalIterator();
    // The next collection into `info`; false at the end (`info` emptied).
    bool NextCollection(DataFlowSignalInfo& info);
    DataFlowSignalIterator_Impl* GetImpl() const { return impl_.get(); }

private:
    std::unique_ptr<DataFlowSignalIterator_Impl> impl_;
};

struct DataFlowProcessInfo_Impl {
    uint32_t flags = 0;
    std::string path;
    void Initialize(uint32_t flags, const std::string& path);
};

class DataFlowProcessInfo {
public:
    DataFlowProcessInfo();
    DataFlowProcessInfo(const DataFlowProcessInfo& other);
    DataFlowProcessInfo& operator=(const DataFlowProcessInfo& other);
    ~DataFlowProcessInfo();
    bool IsTarget() const;
    bool IsSensitive() const;
    bool IsReading() const;
    bool IsTargSens() const;
    const char* GetPath() const;
    DataFlowProcessInfo_Impl* GetImpl() const { return impl_.get(); }

private:
    std::unique_ptr<DataFlowProcessInfo_Impl> impl_;
};

struct DataFlowProcessIterator_Impl {
    DataFlowProcessList list;
};

class DataFlowProcessIterator {
public:
    // Thrown by the constructor for a path that names no signal.
    static constexpr int kNoSignal = -10103;
    explicit DataFlowProcessIterator(const char* signalPath);
    DataFlowProcessIterator(const DataFlowProcessIterator& other);
    DataFlowProcessIterator& operator=(const DataFlowProcessIterator& other);
    ~DataFlowProcessIterator();
    bool NextProcess(DataFlowProcessInfo& info);
    DataFlowProcessIterator_Impl* GetImpl() const { return impl_.get(); }

private:
    std::unique_ptr<DataFlowProcessIterator_Impl> impl_;
};

// The element suffix of scalar n of a signal's type ("" for a scalar type).
std::string DataFlowElementSuffix(uint32_t signal, uint32_t scalar);
