// elbfetch: the reader of ELB units.  It reads the text form of the units of
// a design (the root unit, every unit it instantiates and every package they
// use) into one design database and answers the ELB_ operations over it.
// host/elbfetch/README.md gives the mapping from the text to the records.
#pragma once

#include <elbfetch/records.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace librarian {
class Librarian;
}

namespace elbfetch {

// A unit that cannot be read: its file, the line and what is wrong.
class Error : public std::runtime_error {
public:
    Error(std::string file, uint32_t line, const std::string& text);
    const std::string& file() const { return file_; }
    uint32_t line() const { return line_; }
    const std::string& text() const { return text_; }

private:
    std::string file_;
    uint32_t line_;
    std::string text_;
};

// Limits on what outside files may ask of the reader.
struct Limits {
    size_t maxFileBytes = size_t(1) << 31;  // one unit's text
    uint32_t maxNesting = 256;              // parentheses
    size_t maxName = 4096;                  // characters of one name or text (file names too)
    uint64_t maxInstances = 20'000'000;     // instances and blocks of the whole hierarchy
    // A unit's text of at least this many bytes (a large netlist) has its
    // instantiations and declarations read ahead by threads beside the
    // reader's own scan, each from its own share of the text: `scanThreads`
    // of them, or with 0 one for each further processor the process may run
    // on, up to three.  What is read is the same either way.
    size_t splitScanBytes = size_t(4) << 20;
    uint32_t scanThreads = 0;
    // A unit's text mapped from its file goes back to the system behind the
    // reader's last pass over it, at least this many bytes at a time (0: it
    // stays whole until the unit is read).  No pass reads it again.
    size_t giveBackBytes = size_t(1) << 20;
};

class Design;
struct DesignDeleter {
    void operator()(Design* d) const;
};
using DesignPtr = std::unique_ptr<Design, DesignDeleter>;

// How often a design is elaborated.  Many: its records are made again when
// asked after ELB_Clear_SIMPREP2_Data.  Once (a simulator that builds its
// model once and never elaborates it again): what only making the records
// reads (the instantiations' port and generic maps) goes as soon as they are
// made; the association records of a design file with one instance and no
// blocks go a few hundred statements at a time as elaboration reports its
// instances done (Reader::ReleaseAssociations); a large design file's signal
// records go once its one instance's signals are laid out
// (Reader::ReleaseSignals); and records once dropped are
// not made again: the operations that hand them out answer null, and
// RecordsSpent says so.
enum class Elaborations : uint8_t { Many, Once };

// Reads the design whose root unit is `unit` of `library`, with every unit
// and package it needs, from the libraries `libs` knows.  Throws Error.
DesignPtr LoadDesign(librarian::Librarian& libs, std::string_view library, std::string_view unit,
                     const Limits& limits = {}, Elaborations elaborations = Elaborations::Many);
// A design read for one elaboration whose records have been dropped.
bool RecordsSpent(const Design& design);

// The design the exported ELB_ functions answer about (the process-wide
// slot kept for callers of that shape); setting another one, or null, closes
// the previous one.  The project's own libraries hold their design and ask
// it through a Reader (below) instead.
void SetCurrentDesign(DesignPtr design);
Design* CurrentDesign();
// The unit files a design was read from, in the order they were read.
std::vector<std::string> DesignFiles(const Design& design);

// Readable dumps: of one unit's text alone (references to other units stay
// by name; throws Error), and of a design (the current one without an
// argument) as the ELB_ operations answer: units and their records, the
// instance hierarchy, association tables and source positions.
std::string DumpUnit(std::string_view text, const std::string& fileName, const Limits& limits = {});
std::string DumpDesign(Design* design);
std::string DumpDesign();

}  // namespace elbfetch

using ELB_Handle = void*;

// Design counts.  The signal, variable and process counts are exact for a
// design without for-generate statements and count each generate branch
// once otherwise.
int32_t ELB_GetSignalQntity();
int32_t ELB_GetVariableQntity();
int32_t ELB_GetProcessQntity();
int32_t ELB_GetSubprogramTemplateQntity();
int32_t ELB_GetStaticTemplateQntity();
int32_t ELB_GetStaticTemplateSize();
uint32_t ELB_GetMacroQntity();  // 0xFFFFFFFF while a code table is not loaded yet
int32_t ELB_GetInstantiationNumber();
bool ELB_IsGenerateForExist();
int32_t ELB_GetPackageQ();
int32_t ELB_GetAllComponentQ();

// Walk over the units (previous -> next, null starts and ends).
ELB_Handle ELB_GetELBPackage(ELB_Handle previous);
ELB_Handle ELB_GetELBFile(ELB_Handle previous);
ELB_Handle ELB_GetELBBlock(ELB_Handle file, ELB_Handle previous);
ELB_Handle ELB_GetELBComponent(ELB_Handle file, ELB_Handle previous);
ELB_Handle ELB_GetELBConfiguration(ELB_Handle previous);
int32_t ELB_GetELBFileNr(ELB_Handle handle);  // the unit number of a unit or instance handle
int32_t ELB_GetELBNr(ELB_Handle handle);      // the same; -1 for no unit
ELB_Handle ELB_GetELBBlockOwner(ELB_Handle unit);
ELB_Handle ELB_GetPrevBlock(ELB_Handle block);
ELB_Handle ELB_GetELBEntityOfCfg(ELB_Handle configuration);
ELB_Handle ELB_GetCorrespondingCfgELB(ELB_Handle instance);
// Walk over the instances.
ELB_Handle ELB_GetRoot();
ELB_Handle ELB_GetNextBlock_elb(ELB_Handle parent, ELB_Handle previous, ELB_Handle* configItem, bool* configured);
ELB_Handle ELB_GetNextComponentInstance_elb(ELB_Handle instance, ELB_Handle previous, ELB_Handle* component);
bool ELB_IsBlock(ELB_Handle inner, ELB_Handle outer);

// Contents of a unit (a unit handle, or an instance handle for its unit).
int ELB_GetELBDescription(ELB_Handle handle, ER_Unit* out);
ER_Signal* ELB_GetSignals(ELB_Handle handle, int32_t* count);
ER_Variable* ELB_GetVariables(ELB_Handle handle, int32_t* count);
ER_File* ELB_GetFiles(ELB_Handle handle, int32_t* count);
ER_Type* ELB_GetTypes(ELB_Handle handle, int32_t* count);
ER_Process* ELB_GetProcess(ELB_Handle handle, int32_t* count);
ER_Subprogram* ELB_GetSubprograms(ELB_Handle handle, int32_t* count);
ER_Static* ELB_GetStatics(ELB_Handle handle, int32_t* count);
ER_ExtSignal* ELB_GetExtSignals(ELB_Handle handle, int32_t* count);
ER_ExtObject* ELB_GetExtVariables(ELB_Handle handle, int32_t* count);
ER_ExtObject* ELB_GetExtFiles(ELB_Handle handle, int32_t* count);
ER_ExtObject* ELB_GetExtTypes(ELB_Handle handle, int32_t* count);
ER_ExtObject* ELB_GetExtSubprograms(ELB_Handle handle, int32_t* count);
ER_ObjectLink* ELB_GetObjectLink(ELB_Handle handle, int32_t* count);
ER_ModelTable* ELB_GetModel(ELB_Handle handle);

// Association tables of an instance: one entry per child instance, in the
// order of ELB_GetNextComponentInstance_elb; the flag table has a byte per
// child and a closing ELB_FLAG_NONE.
ER_GenAssocTable* ELB_GetGenAssociationTable(ELB_Handle instance);
ER_PortAssocTable* ELB_GetPortAssociationTable(ELB_Handle instance);
ER_GenAssocTable* ELB_GetSecondaryGenAssociationTable(ELB_Handle instance);
ER_PortAssocTable* ELB_GetSecondaryPortAssociationTable(ELB_Handle instance);
ER_GenAssocTable* ELB_GetGenConfAssocTable(ELB_Handle instance);
ER_PortAssocTable* ELB_GetPortConfAssocTable(ELB_Handle instance);
ER_GenAssocTable* ELB_GetBlockGenAssociationTable(ELB_Handle block);
ER_PortAssocTable* ELB_GetBlockPortAssociationTable(ELB_Handle block);
uint8_t* ELB_GetFlagTable(ELB_Handle instance);
int ELB_GetGCaseInfo(ELB_Handle item, int32_t* code, int32_t* kind);

// Source positions: non-zero when found.  The texts stay valid while the
// design is open.
int ELB_GetCodePath(ELB_Handle handle, int32_t kind, const char** path, int32_t* line, const char** name,
                    int32_t index);
int ELB_GetCodePathPackage(ELB_Handle unit, int32_t kind, const char** path, int32_t* line, const char** name,
                           int32_t index);
int ELB_GetCodePathExternal(int32_t kind, const char** path, int32_t* line, const char** name, int32_t index);
int ELB_GetCodePathForCfgItem(ELB_Handle item, int32_t kind, const char** path, int32_t* line, const char** name);

// Names.  Hierarchy texts put ':' between levels and '\' around extended
// identifiers; they stay valid while the design is open.
int ELB_GetUnitName(ELB_Handle handle, const char** library, const char** unit, const char** secondary);
int ELB_GetPackageName(ELB_Handle handle, const char** library, const char** package);
const char* ELB_GetHierarchy(ELB_Handle handle);              // ":top:u1"
const char* ELB_GetPathNameHierarchy(ELB_Handle handle);      // ":top:u1:"
const char* ELB_GetInstanceNameHierarchy(ELB_Handle handle);  // ":top(arch):u1@cell(arch):"
int ELB_GetPackageFromSignal(int32_t signal, const char** path, const char** name);
const char* ELB_GetSource(ELB_Handle handle, int which);
int32_t ELB_GetProcessID(ELB_Handle handle, int32_t index, int32_t kind);

// Components simulated by an external simulator: every instance of a unit
// with a (_cbs COMMAND FILE (SIGNAL...)) record, in the design's walk order,
// with the signals (of the instance) that must be stable before it starts.
// `command` (at most `size` bytes with its NUL) gets the first one's
// command.  Nonzero when there is one.
struct ELB_CBSComponent {
    ELB_Handle handle = nullptr;
    std::vector<std::string> signals;
};
int GetCBSComponentsWithSignals(std::vector<ELB_CBSComponent>& components, char* command, size_t size);
// The file of a component's external model (at most `size` bytes with its
// NUL); 0 when the handle is no such component.
int ELB_GetCBSTopFileName(ELB_Handle handle, char* buffer, size_t size);

// Generate copies.
int ELB_SetPostfixName(ELB_Handle branch, const char* postfix, bool* exists);
ELB_Handle ELB_CopyBranchPostfix(ELB_Handle last, const char* postfix, bool* exists);
int ELB_DeleteBranch(ELB_Handle branch);

// Six words kept per handle: variables, signals, processes, files and
// types bases and the instance index.
int ELB_SetSIMPREP2Idx(ELB_Handle handle, const int32_t* words);
const int32_t* ELB_GetBaseIdxFromHandle(ELB_Handle handle);  // null when never set
// The handles ELB_SetSIMPREP2Idx recorded, in the order recorded (a handle
// recorded twice is listed twice): how many, and the k-th (null past the
// last).
uint32_t ELB_GetRecordedHandleCount();
ELB_Handle ELB_GetRecordedHandle(uint32_t k);

// Drops the records handed out for elaboration; names, positions, the
// hierarchy with its copies and the six words stay.
void ELB_Clear_SIMPREP2_Data();

namespace elbfetch {

// The ELB_ operations asked of one design: each member answers as the
// exported function of the same name (ELB_ prefix dropped) does when that
// design is the current one; a reader of no design answers as they do with
// none.  A reader is a pointer's worth, copied freely; the design must
// outlive what it hands out.
class Reader {
public:
    Reader() = default;
    explicit Reader(Design* design) : design_(design) {}
    Design* design() const { return design_; }

    int32_t GetSignalQntity() const;
    int32_t GetVariableQntity() const;
    int32_t GetProcessQntity() const;
    int32_t GetSubprogramTemplateQntity() const;
    int32_t GetStaticTemplateQntity() const;
    int32_t GetStaticTemplateSize() const;
    uint32_t GetMacroQntity() const;
    int32_t GetInstantiationNumber() const;
    bool IsGenerateForExist() const;
    int32_t GetPackageQ() const;
    int32_t GetAllComponentQ() const;
    ELB_Handle GetELBPackage(ELB_Handle previous) const;
    ELB_Handle GetELBFile(ELB_Handle previous) const;
    ELB_Handle GetELBBlock(ELB_Handle file, ELB_Handle previous) const;
    ELB_Handle GetELBComponent(ELB_Handle file, ELB_Handle previous) const;
    ELB_Handle GetELBConfiguration(ELB_Handle previous) const;
    int32_t GetELBFileNr(ELB_Handle handle) const;
    int32_t GetELBNr(ELB_Handle handle) const;
    ELB_Handle GetELBBlockOwner(ELB_Handle unit) const;
    ELB_Handle GetPrevBlock(ELB_Handle block) const;
    ELB_Handle GetELBEntityOfCfg(ELB_Handle configuration) const;
    ELB_Handle GetCorrespondingCfgELB(ELB_Handle instance) const;
    ELB_Handle GetRoot() const;
    ELB_Handle GetNextBlock_elb(ELB_Handle parent, ELB_Handle previous, ELB_Handle* configItem, bool* configured) const;
    ELB_Handle GetNextComponentInstance_elb(ELB_Handle instance, ELB_Handle previous, ELB_Handle* component) const;
    bool IsBlock(ELB_Handle inner, ELB_Handle outer) const;
    int GetELBDescription(ELB_Handle handle, ER_Unit* out) const;
    ER_Signal* GetSignals(ELB_Handle handle, int32_t* count) const;
    ER_Variable* GetVariables(ELB_Handle handle, int32_t* count) const;
    ER_File* GetFiles(ELB_Handle handle, int32_t* count) const;
    ER_Type* GetTypes(ELB_Handle handle, int32_t* count) const;
    ER_Process* GetProcess(ELB_Handle handle, int32_t* count) const;
    ER_Subprogram* GetSubprograms(ELB_Handle handle, int32_t* count) const;
    ER_Static* GetStatics(ELB_Handle handle, int32_t* count) const;
    ER_ExtSignal* GetExtSignals(ELB_Handle handle, int32_t* count) const;
    ER_ExtObject* GetExtVariables(ELB_Handle handle, int32_t* count) const;
    ER_ExtObject* GetExtFiles(ELB_Handle handle, int32_t* count) const;
    ER_ExtObject* GetExtTypes(ELB_Handle handle, int32_t* count) const;
    ER_ExtObject* GetExtSubprograms(ELB_Handle handle, int32_t* count) const;
    ER_ObjectLink* GetObjectLink(ELB_Handle handle, int32_t* count) const;
    ER_ModelTable* GetModel(ELB_Handle handle) const;
    ER_GenAssocTable* GetGenAssociationTable(ELB_Handle instance) const;
    ER_PortAssocTable* GetPortAssociationTable(ELB_Handle instance) const;
    ER_GenAssocTable* GetSecondaryGenAssociationTable(ELB_Handle instance) const;
    ER_PortAssocTable* GetSecondaryPortAssociationTable(ELB_Handle instance) const;
    ER_GenAssocTable* GetGenConfAssocTable(ELB_Handle instance) const;
    ER_PortAssocTable* GetPortConfAssocTable(ELB_Handle instance) const;
    ER_GenAssocTable* GetBlockGenAssociationTable(ELB_Handle block) const;
    ER_PortAssocTable* GetBlockPortAssociationTable(ELB_Handle block) const;
    uint8_t* GetFlagTable(ELB_Handle instance) const;
    int GetGCaseInfo(ELB_Handle item, int32_t* code, int32_t* kind) const;
    int GetCodePath(ELB_Handle handle, int32_t kind, const char** path, int32_t* line, const char** name,
                    int32_t index) const;
    int GetCodePathPackage(ELB_Handle unit, int32_t kind, const char** path, int32_t* line, const char** name,
                           int32_t index) const;
    int GetCodePathExternal(int32_t kind, const char** path, int32_t* line, const char** name, int32_t index) const;
    int GetCodePathForCfgItem(ELB_Handle item, int32_t kind, const char** path, int32_t* line, const char** name) const;
    int GetUnitName(ELB_Handle handle, const char** library, const char** unit, const char** secondary) const;
    int GetPackageName(ELB_Handle handle, const char** library, const char** package) const;
    const char* GetHierarchy(ELB_Handle handle) const;
    // The names of the signals [first, first + count) of the handle's unit,
    // as GetCodePath gives them (an empty text past the unit's signals),
    // into `names`; 0 without a unit.
    int GetSignalNames(ELB_Handle handle, int32_t first, int32_t count, std::vector<const char*>& names) const;
    const char* GetPathNameHierarchy(ELB_Handle handle) const;
    const char* GetInstanceNameHierarchy(ELB_Handle handle) const;
    int GetPackageFromSignal(int32_t signal, const char** path, const char** name) const;
    const char* GetSource(ELB_Handle handle, int which) const;
    int32_t GetProcessID(ELB_Handle handle, int32_t index, int32_t kind) const;
    int GetCBSComponentsWithSignals(std::vector<ELB_CBSComponent>& components, char* command, size_t size) const;
    int GetCBSTopFileName(ELB_Handle handle, char* buffer, size_t size) const;
    int SetPostfixName(ELB_Handle branch, const char* postfix, bool* exists) const;
    ELB_Handle CopyBranchPostfix(ELB_Handle last, const char* postfix, bool* exists) const;
    int DeleteBranch(ELB_Handle branch) const;
    int SetSIMPREP2Idx(ELB_Handle handle, const int32_t* words) const;
    const int32_t* GetBaseIdxFromHandle(ELB_Handle handle) const;
    uint32_t GetRecordedHandleCount() const;
    ELB_Handle GetRecordedHandle(uint32_t k) const;
    void Clear_SIMPREP2_Data() const;
    // Elaboration has read the association entries of the component
    // instance `instance` (its entries in its parent's tables) for the last
    // time.  In a design read for one elaboration their records may go; 0
    // when the handle is no component instance.
    int ReleaseAssociations(ELB_Handle instance) const;
    // Elaboration has laid out the signals of the instance `instance` and
    // reads its unit's signal records no more.  In a design read for one
    // elaboration, those of a large design file with that one instance go:
    // 1 when they went (GetSignals then answers null for the unit), 0 when
    // they stay or the handle is no instance.
    int ReleaseSignals(ELB_Handle instance) const;

private:
    Design* D() const { return design_; }
    Design* design_ = nullptr;
};

}  // namespace elbfetch
