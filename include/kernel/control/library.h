// The elaboration of a design read from library folders of ELB units: the
// librarian finds the units, the ELB reader reads the design rooted at the
// top unit, and elaboration (simprep2) fills the kernel's model tables.  This
// is what simrun and the batch entry install before they construct BSimul.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/control/elaboration.h"

struct KP_MemoryStructure;
struct KP_ObjectTotal;
namespace librarian {
class Librarian;
}
namespace elbfetch {
class Design;
}

namespace kpc {

class LibraryElaboration : public Elaboration {
public:
    LibraryElaboration();
    ~LibraryElaboration() override;
    LibraryElaboration(const LibraryElaboration&) = delete;
    LibraryElaboration& operator=(const LibraryElaboration&) = delete;

    // Adds the standard libraries and `libraries` ({name, folder}), and
    // reads the design of `library`.`top`.  False with the reason.
    bool Load(const std::vector<std::pair<std::string, std::string>>& libraries, const std::string& library,
              const std::string& top, std::string& error);
    // Before Load: the design is elaborated once and never again (a run
    // that builds its model once), so the ELB reader drops what only making
    // its records again would read, and its association records as
    // elaboration is done with them (elbfetch::Elaborations::Once).  A
    // second Init is then refused.
    void ElaborateOnce() { once_ = true; }

    bool Init() override;
    bool InitValues() override;
    bool OwnVariableValues(uint32_t index) override;
    void Clear() override;
    void SetPathBlock(const std::string& block) override;
    bool IsBuiltinProcesses() override;
    uint32_t DesignFlags() override;

    std::string Ident(uint32_t index, int32_t kind) override;
    std::optional<std::string> Path(uint32_t index, int32_t kind) override;
    int32_t ProcessId(uint32_t index, int32_t kind) override;
    std::string UnitName(uint32_t index, int32_t kind) override;
    // The signal objects by instance, from elaboration's instance maps.
    bool SignalSpans(SignalSpanTable& spans, char& between) override;
    bool SignalSpanCount(size_t& count, char& between) override;
    bool SignalSpan(size_t span, uint32_t& first, const char*& region) override;
    bool SignalNameTexts(uint32_t first, uint32_t end, std::vector<const char*>& names) override;
    // The instances of units that carry a co-simulation mark in the ELB
    // reader's design.
    bool CBSComponents(std::vector<CBSComponent>& components, std::string& command) override;

    // Elaboration keeps no names of types: the standard types are
    // recognised by their shape, any other type is named by its number.
    std::string TypeName(uint32_t type) override;
    std::string LiteralName(uint32_t type, uint32_t position) override;
    std::string FieldName(uint32_t type, uint32_t field) override;
    std::string UnitName(uint32_t type, uint32_t unit) override;
    std::vector<DataFlowItem> ProcessReads(uint32_t process) override;
    std::vector<DataFlowItem> SignalReaders(uint32_t signal) override;

private:
    std::unique_ptr<librarian::Librarian> libs_;
    // The design read by Load; elaboration and its queries read it until
    // the model is cleared.
    std::shared_ptr<elbfetch::Design> design_;
    KP_MemoryStructure* model_ = nullptr;
    // Elaboration keeps the address of the counts it fills and writes
    // through it until E2_Clear: they live as long as the model.
    std::unique_ptr<KP_ObjectTotal> totals_;
    bool built_ = false;
    bool loaded_ = false;
    bool once_ = false;
};

}  // namespace kpc
