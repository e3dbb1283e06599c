// Map files: a stored unit's version, stamp, object count, visible
// libraries, object index and specifications, one CR LF line each.
#pragma once

#include <parsecore/model.h>

#include <memory>

#include "buffers.h"
#include "library.h"

namespace ust {

inline constexpr int kFormatVersion = 56;

class MapFile {
public:
    MapFile(int32_t handle, uint32_t base) : handle_(handle), base_(base) {}
    ~MapFile() { Close(); }
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;

    bool OpenForWriting();
    bool OpenForReading();
    void Close();
    bool IsOpen() const { return open_; }
    OutputBuffer* Writer() { return writer_.get(); }
    InputBuffer* Reader() { return reader_.get(); }

    bool WriteHeader(parsecore::D_DesignUnit* unit);
    bool WriteAccess(parsecore::D_DesignUnit* unit, UnitRecord* stored);
    bool WriteObjectsHeading();
    bool WriteObjectIntoMap(Definicja* d, uint32_t offset, bool visible);
    bool WriteSpecification(parsecore::D_DesignUnit* unit);
    bool WriteEnd();

    int16_t ReadVersion();
    int32_t ReadInfo(int64_t* stamp);
    bool SeekObjects();
    int32_t ReadObject(ObjectEntry* entry, uint8_t unitKind);
    bool NextIsSpecification();
    bool ReadSpecification(parsecore::Specification* spec);
    bool ReadAccess(EnableLibrary* list, parsecore::D_DesignUnit* unit, UnitRecord* record);

private:
    void Line(const std::string& text);
    // Reads lines from the start until one begins with `prefix`; false at the end.
    bool SeekLine(const char* prefix);

    int32_t handle_;
    uint32_t base_;
    bool open_ = false;
    std::unique_ptr<OutputBuffer> writer_;
    std::unique_ptr<InputBuffer> reader_;
};

// The identifier-pair list handed to the ELB writer library.
struct IdentPairList {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t cursor = 0;
};

}  // namespace ust
