// The library manager's module-wide state: one compilation at a time runs
// in a process, so the configuration, the lists and the readers' context
// live here, in one object that tests can reset.
#pragma once

#include <parsecore/model.h>

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "library.h"
#include "mapfile.h"

namespace ust {

class EnableLibrary;

// The context of the stream readers and writers (one stream at a time).
struct StreamContext {
    bool architectureMode = false;
    UnitRecord* currentUnit = nullptr;  // the readers' and writers' current unit
    ArchitectureRecord* architecture = nullptr;
    parsecore::DefTab* defTab = nullptr;
    bool singleLoad = false;
    bool visible = false;  // the visibility flag of the definition being written
    int32_t highestArch = 0;
    parsecore::RangeV* waitingRange = nullptr;
    // binding access types while they are read
    Definicja* pendingDefinition = nullptr;
    bool armed = false;
    Definicja* accessDefinition = nullptr;
    parsecore::Type* accessType = nullptr;
    std::unique_ptr<std::list<std::pair<Definicja*, parsecore::Type*>>> pendingTypes;
    parsecore::ArchitectureStructure* structure = nullptr;  // the one being loaded
};

struct State {
    LibraryConfig* config = nullptr;
    char currentLibrary[1024] = {0};
    UnitRecord* stdStandard = nullptr;
    uint8_t workingLibraryFlag = 0;
    uint8_t tableIndexFlag = 0;
    uint8_t configurationFlag = 0;
    std::string temporaryDirectory;
    std::vector<UnitRecord*> storedUnits;
    std::vector<UnitRecord*> loadedArchitectures;
    std::vector<UnitRecord*> readInterfaces;
    StreamContext stream;
    EnableLibrary* temporaryList = nullptr;
    // map stamps
    int64_t lastStamp = 0;
    uint32_t stampCounter = 0;
};

State& St();
inline LibraryConfig* Config() { return St().config; }
inline StreamContext& Ctx() { return St().stream; }

}  // namespace ust
