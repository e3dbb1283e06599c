// STAND-IN for elaboration: a design built by hand on the engine's model
// builder, with type records, signal objects of any type, variables and
// the names of every object, answering simulator control's questions as
// elaboration would.  Used by the tests, the examples and the benchmark of
// simulator control until elaboration can build such designs from files.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kernel/control/elaboration.h"
#include "testing/standin.h"

namespace kpc::testing {

struct IndexRange {
    int32_t left, right;
    bool ascending;
};

class DesignBuilder : public Elaboration {
public:
    DesignBuilder();
    ~DesignBuilder() override;
    DesignBuilder(const DesignBuilder&) = delete;
    DesignBuilder& operator=(const DesignBuilder&) = delete;

    // Types (their indexes in the type table).
    uint32_t Time();
    uint32_t Integer(const std::string& name, int32_t left, int32_t right);
    uint32_t Real(const std::string& name);
    // Literals written "'c'" are character literals, others identifiers.
    uint32_t Enumeration(const std::string& name, const std::vector<std::string>& literals);
    uint32_t StdLogic();
    uint32_t Bit();
    uint32_t Boolean();
    uint32_t Array(const std::string& name, uint32_t element, const std::vector<IndexRange>& ranges);
    uint32_t Record(const std::string& name, const std::vector<std::pair<std::string, uint32_t>>& fields);

    // A signal object "region/name" of a type; every scalar starts with
    // `init` (or the values given one per scalar).  Returns the object.
    uint32_t Signal(const std::string& path, uint32_t type, int64_t init = 0);
    uint32_t Signal(const std::string& path, uint32_t type, const std::vector<int64_t>& inits);
    uint32_t FirstScalar(uint32_t object) const { return objects_.at(object).first; }
    uint32_t ScalarCount(uint32_t object) const;
    // A built-in process "region/name".
    uint32_t Process(const std::string& path, kpe::BuiltinBody body, uint32_t dataWords = 0);
    uint32_t CodeProcess(const std::string& path);
    uint32_t Driver(uint32_t scalar, int32_t owner);
    void Sensitive(uint32_t scalar, uint32_t process);
    void Resolved(uint32_t scalar, bool builtin = true);
    // A variable "region/name" (of process `process` counted from the
    // region's first process, or -1) with its initial value words.
    uint32_t Variable(const std::string& path, uint32_t type, const std::vector<uint32_t>& words, int32_t process = -1);
    // `process` reads `count` scalars of signal object `object` from its
    // scalar `offset` (the dataflow lists).
    void Reads(uint32_t process, uint32_t object, uint32_t offset, uint32_t count);
    std::vector<DataFlowItem> ProcessReads(uint32_t process) override;
    std::vector<DataFlowItem> SignalReaders(uint32_t signal) override;
    // Ports of a region for the fan-in listing.
    void Port(const std::string& region, const std::string& name, const std::string& mode);
    // Components marked for co-simulation, with the command that starts
    // their external simulator.
    void CosimComponents(std::vector<CBSComponent> components, std::string command) {
        cbs_ = std::move(components);
        cbsCommand_ = std::move(command);
    }
    bool CBSComponents(std::vector<CBSComponent>& components, std::string& command) override {
        components = cbs_;
        command = cbsCommand_;
        return !cbs_.empty();
    }

    // Tells the signal lookup which objects each region holds, as
    // elaboration does: the objects from `first` on, one span for each run
    // of objects of one region (the region written ":top:u1", as the ELB
    // reader writes it); the objects before `first` are asked one by one.
    void SignalSpansFrom(uint32_t first) { spansFrom_ = first; }
    bool SignalSpans(SignalSpanTable& spans, char& between) override;
    bool SignalSpanCount(size_t& count, char& between) override;
    bool SignalSpan(size_t span, uint32_t& first, const char*& region) override;
    // Whether the lookup gets a span's names' texts together (as
    // elaboration gives them) or asks each object's name.
    void GiveSignalNameTexts(bool give) { giveNameTexts_ = give; }
    bool SignalNameTexts(uint32_t first, uint32_t end, std::vector<const char*>& names) override;

    kpe::standin::ModelBuilder& Model() { return model_; }
    // After Init: a process's data area.
    uint32_t* DataArea(uint32_t process) const { return model_.DataArea(process); }
    // Makes Init fail (for tests of failing elaboration).
    void FailInit(bool fail) { failInit_ = fail; }

    // Elaboration.
    bool Init() override;
    bool InitValues() override;
    void Clear() override;
    bool PrepareProject(const std::string& project, const std::string&, const std::string&,
                        const std::string&) override {
        return !failInit_ && !project.empty();
    }
    std::string Ident(uint32_t index, int32_t kind) override;
    std::optional<std::string> Path(uint32_t index, int32_t kind) override;
    int32_t ProcessId(uint32_t index, int32_t kind) override;
    std::vector<UnitItem> RegionPorts(const std::string& region) override;
    std::string TypeName(uint32_t type) override;
    std::string LiteralName(uint32_t type, uint32_t position) override;
    std::string FieldName(uint32_t type, uint32_t field) override;

private:
    std::vector<CBSComponent> cbs_;
    std::string cbsCommand_;
    struct Type {
        uint32_t kind;
        std::string name;
        int64_t left = 0, right = 0;
        bool ascending = true;
        uint32_t rangeClass = 0;
        std::vector<std::string> literals;  // identifiers, or "'c'"
        uint32_t element = 0;
        std::vector<IndexRange> ranges;
        std::vector<std::pair<std::string, uint32_t>> fields;
    };
    struct Name {
        std::string region, ident;
    };
    uint32_t AddType(Type t);
    uint32_t Scalars(uint32_t type) const;
    bool OneWord(uint32_t type) const;
    void ScalarTypes(uint32_t type, std::vector<uint32_t>& out) const;
    void BuildTables();
    void Snapshot();

    kpe::standin::ModelBuilder model_;
    std::vector<Type> types_;
    std::vector<std::pair<uint32_t, uint32_t>> objects_;  // (first scalar, type)
    std::vector<Name> signalNames_, processNames_, variableNames_;
    // SignalSpans: from which object on, and the regions' texts.
    uint32_t spansFrom_ = UINT32_MAX;
    bool giveNameTexts_ = false;
    std::deque<std::string> spanTexts_;
    SignalSpanTable spanTable_;  // SignalSpanCount's spans, read by SignalSpan
    std::vector<int32_t> variableProcess_;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> variables_;  // (type, words)
    std::map<std::string, std::vector<UnitItem>> ports_;
    std::vector<std::pair<uint32_t, DataFlowItem>> reads_;  // (process, item)
    std::vector<uint32_t> scalarObject_;
    bool failInit_ = false;
    bool built_ = false;
    // Initial state for restarts.
    std::vector<uint32_t> values_, lastValues_, flags_, varValues_;
    std::vector<int64_t> lastEvent_, lastActive_;
    std::vector<KP_Driver> drivers_;
    std::vector<std::vector<uint32_t>> dataAreas_;
    std::vector<uint32_t> dataWords_;
};

}  // namespace kpc::testing
