// The dataflow store: records {process, signal, first scalar, scalar count}
// written during elaboration to an unnamed temporary file in 32 KB blocks,
// read back into two tables at the first question.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "simprep2/dataflow.h"

struct C_DataFlowIteratorBody {
    using Map = std::unordered_multimap<int32_t, std::array<int32_t, 3>>;
    Map::const_iterator first, end, current;
};

namespace e2 {

class DataFlowStore {
public:
    static constexpr size_t kBufferWords = 8192;  // one 32768-byte block

    DataFlowStore();
    ~DataFlowStore();
    DataFlowStore(const DataFlowStore&) = delete;
    DataFlowStore& operator=(const DataFlowStore&) = delete;

    // A new file for this elaboration; message 34 when none can be made.
    void Begin();
    // The same with a descriptor the caller opened (tests hand in files that
    // fail).  The store closes it.
    void BeginWith(int fd);
    void Write(uint32_t process, uint32_t signal, uint32_t first, uint32_t count);
    // Writes what is buffered and ends the file there.
    void Flush();
    // Drops the file and both tables.
    void Reset();

    C_DataFlowIterator ProcessItems(int32_t process);
    C_DataFlowIterator SignalItems(int32_t signal);

    bool HasFile() const { return fd_ >= 0; }
    bool Loaded() const { return loaded_; }
    size_t Entries() const { return processes_.size(); }

private:
    void Close();
    // The file failed: closed, message 34.
    void Fail();
    bool WriteBlock();
    void Load();
    // Points both bodies at the empty range (the tables are about to change).
    void ForgetBodies();

    int fd_ = -1;
    std::vector<uint32_t> buffer_;  // kBufferWords once a file is begun
    size_t used_ = 0;               // words of buffer_ not written yet
    bool loaded_ = false;
    C_DataFlowIteratorBody::Map processes_, signals_;
    C_DataFlowIteratorBody processBody_, signalBody_;
};

DataFlowStore& DataFlow();

}  // namespace e2
