// What the run-time services ask of elaboration and of the ELB reader: source
// file names, process paths, the block instance of a process and its
// hierarchy texts, and elaboration's message printer.  Elaboration installs
// the real answers; tests install a double.  With nothing installed every
// question has no answer and messages print as FormatPrintMessage below.
#pragma once

#include <cstdint>
#include <string>

namespace kpe {

class DesignQueries {
public:
    virtual ~DesignQueries() = default;
    // E2_GetSource: the path of a source file by number, or null.
    virtual const char* SourceName(int32_t fileNumber) { return nullptr; }
    // GetSourceFileNumber: the number of a source file named without regard
    // to case, -1 when unknown.
    virtual int32_t SourceFileNumber(const char* file) { return -1; }
    // E2_GetProcessPath: a process's hierarchical path, or null.
    virtual const char* ProcessPath(uint32_t process) { return nullptr; }
    // E2_GetHandle(process, 49): the ELB handle of the block instance that
    // holds the process, or null.
    virtual const void* ProcessInstance(uint32_t process) { return nullptr; }
    // ELB_IsBlock(handle, group): whether `handle` is a block nested in the
    // instance `group` (the start-up linker's data-area grouping).
    virtual bool IsBlock(const void* handle, const void* group) { return false; }
    // ELB_GetPathNameHierarchy / ELB_GetInstanceNameHierarchy: null when none.
    virtual const char* PathNameHierarchy(const void* instance) { return nullptr; }
    virtual const char* InstanceNameHierarchy(const void* instance) { return nullptr; }
};

// Installs the queries (null: none).  Returns the previous ones.
DesignQueries* SetDesignQueries(DesignQueries* q);
DesignQueries& Design();

// The ELB handle of the instance elaboration is working on, read through the
// holder it announced (KP_SetSimprep2CurrentInstanceHolderAddress).
void KP_SetSimprep2CurrentInstanceHolderAddress(void** holder);
const void* KP_Simprep2CurrentInstance();

// Elaboration's FormatPrintMessage: the identifier "%s_%04d" of module and
// number; with a file and a line the text becomes "%s (%d): %s" with the
// file's name after its last backslash (or slash) and carries a link that
// opens the file at the line in the editor.
void FormatPrintMessage(const char* module, uint32_t number, const std::string& text, int32_t level);
void FormatPrintMessage(const char* module, uint32_t number, const std::string& text, int32_t level,
                        const std::string& file, int32_t line);

// The part of a path after its last '\' or '/' (all of it when there is none).
std::string FileNamePart(const std::string& path);

}  // namespace kpe
