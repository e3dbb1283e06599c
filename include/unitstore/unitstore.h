// The unit library manager's exports: the compiler front end stores its
// analysed VHDL units in libraries through them, asks which libraries, units
// and objects are visible, and loads definitions and whole units back.
//
// Calling order: UNITSTORE_InitUnitstore; per source file
// UNITSTORE_CanCompileToLibrary; per design unit UNITSTORE_CompilationStarting,
// the visibility operations and lookups, UNITSTORE_vlb_StoreUnit or
// UNITSTORE_arc_StoreArchitecture with the ELB and binary registrations, then
// UNITSTORE_CompilationTerminate; UNITSTORE_ResetEnableObjects; finally
// UNITSTORE_CloseUnitstore.  One compilation at a time runs in a process.
// Names of libraries, units and objects compare without regard to the case
// of ASCII letters.  None is a null pointer.
#pragma once

#include <parsecore/model.h>

#include <cstdint>

namespace ust {
class EnableLibrary;
class EnableUnit;
struct ObjectEntry;

// Thrown out of an operation by a fatal message; carries the module name.
class C_FatalError {
public:
    C_FatalError() = default;
    virtual ~C_FatalError() = default;
    const char* module = "UNITSTORE";
};
// The visibility heap could not be made or could not allocate.
class C_MemoryError : public C_FatalError {};
}  // namespace ust

using ust::EnableLibrary;
using ust::EnableUnit;

// ---- service -----------------------------------------------------------------------
int32_t UNITSTORE_InitUnitstore(const char* librarian, const char* temporaryDirectory, const char* third);
int32_t UNITSTORE_IsUnitstoreInitialized();
int32_t UNITSTORE_CloseUnitstore();
void UNITSTORE_WriteTempFiles();
void UNITSTORE_SetWorkingLibraryFlag();
void UNITSTORE_vlb_TableIndexSetting(uint8_t on);

// ---- libraries and units ---------------------------------------------------------------
int32_t UNITSTORE_CreateLibrary(const char* name, const char* fileInDirectory);
int32_t UNITSTORE_RemoveLibrary(const char* name);
uint8_t UNITSTORE_GetDirForLibrary(char* buffer, size_t size);
uint8_t UNITSTORE_RelPath2FullPath(const char* base, const char* relative, char* out, size_t size);
uint8_t UNITSTORE_vlb_IsLibraryCreated(const char* library);
uint8_t UNITSTORE_vlb_IsUnitCompiled(const char* library, const char* unit, uint8_t kind);
uint8_t UNITSTORE_arc_IsEntityCompiled(const char* library, const char* entity);
uint8_t UNITSTORE_arc_IsArchitectureCompiled(const char* library, const char* entity, const char* architecture);
// Iterations: pass back the previous handle, none for the first step.
void* UNITSTORE_GetLibraryName(void* previous, const char** name);
void* UNITSTORE_GetEntityName(void* previous, const char* library, const char** name);
void* UNITSTORE_GetArchitectureName(void* entity, void* previous, const char** name);
const char* UNITSTORE_GetLastCompiledArchitectureName(parsecore::Definicja* entity);

// ---- compilation frame ------------------------------------------------------------------
uint8_t UNITSTORE_CanCompileToLibrary(const char* library, uint8_t temporaryMode, uint8_t skipEntities);
uint8_t UNITSTORE_CompilationStarting(const char* library, const char* unit, uint8_t keyword, int32_t line);
void UNITSTORE_CompilationTerminate();

// ---- storing ------------------------------------------------------------------------------
// 1 stored (or skipped by the skip-entity flag), 6 unchanged, 0 not stored.
uint8_t UNITSTORE_vlb_StoreUnit(const char* text, parsecore::NodeDef* unit, uint8_t restore);
uint8_t UNITSTORE_arc_StoreArchitecture(parsecore::NodeDef* architecture, parsecore::ArchitectureStructure* s);
int32_t UNITSTORE_elb_GetElbTmpDir(char* buffer, size_t size);
uint8_t UNITSTORE_elb_PutElb(uint32_t size, const char* library, const char* unit, const char* architecture);
uint8_t UNITSTORE_elb_PutConfiguration(uint32_t size, const char* library, const char* configuration,
                                       const char* source);
uint8_t UNITSTORE_AddBinaryFile(const char* library, const char* names, const char* file);
// The interface file of a unit, into the librarian's temporary interface file.
bool UNITSTORE_WriteToFile(parsecore::ITF* itf);
// The ELB writer library's call back while it builds a used-package text.
bool UNITSTORE_GetNextIdentPair(void* list, const char** first, const char** second);

// ---- loading -------------------------------------------------------------------------------
parsecore::NodeDef* UNITSTORE_vlb_GetPrimaryUnit(const char* library, const char* unit, uint8_t kind);
parsecore::D_DesignUnit* UNITSTORE_arc_GetArchitecture(const char* library, const char* entity,
                                                      const char* architecture, parsecore::ArchitectureStructure* s);
uint8_t UNITSTORE_arc_ClearArchitectureCache(const char* library, const char* entity, const char* architecture);
void UNITSTORE_FreeCacheForUnit(parsecore::D_DesignUnit* unit);

// ---- lookups ---------------------------------------------------------------------------------
parsecore::Definicja* UNITSTORE_vlb_GetEntityDefinition(EnableUnit* unit, const char* library, const char* name);
parsecore::Definicja* UNITSTORE_GetPrimaryUnitAlsoNonVhdl(const char* library, const char* name);
uint8_t UNITSTORE_GetEntityDefinitionForDefaultBinding(EnableLibrary* list, const char* name,
                                                       parsecore::Definicja** definition,
                                                       parsecore::AssistList** generics,
                                                       parsecore::AssistList** ports);
uint8_t UNITSTORE_vlb_GetInterface(parsecore::AssistList* list, parsecore::Definicja* d, uint8_t wanted);
uint8_t UNITSTORE_vlb_GetComponent(parsecore::BTree* tree, parsecore::Definicja* d);
parsecore::Definicja* UNITSTORE_vlb_GetTypeDefinition(const char* library, const char* unit, const char* type);
parsecore::Definicja* UNITSTORE_vlb_GetDefinitionOfPath(const parsecore::PathToDef* path);
parsecore::Definicja* UNITSTORE_vlb_GetDefinitionOfObject(ust::ObjectEntry* object);
uint8_t UNITSTORE_vlb_ReadAttributeSpecification(parsecore::Specification* spec, parsecore::D_DesignUnit* unit);
const char* UNITSTORE_GetConfigurationEntity(const char* library, const char* configuration);
const char* UNITSTORE_GetConfigurationArchitecture(const char* library, const char* configuration);

// ---- visibility ------------------------------------------------------------------------------
void UNITSTORE_ResetEnableGlobals();
EnableLibrary* UNITSTORE_vlb_AccessLibrary(EnableLibrary* list, const char* library, uint8_t keepMarks,
                                           uint8_t create);
EnableUnit* UNITSTORE_vlb_AccessUnitInLibrary(EnableLibrary* library, const char* unit);
uint8_t UNITSTORE_vlb_AccessObjectInUnit(EnableUnit* unit, const char* object);
EnableUnit* UNITSTORE_vlb_IsPackageEnable(EnableLibrary* list, const char* package);
EnableUnit* UNITSTORE_lookupPrimaryName(EnableLibrary* library, const char* name);
EnableUnit* UNITSTORE_vlb_CheckEntityAmount(EnableLibrary* list, const char* entity, int32_t* count);
EnableUnit* UNITSTORE_vlb_GetNextEnableUnit(EnableLibrary* list, uint8_t onlyInUse);
uint8_t UNITSTORE_vlb_UpdateEnableLibraries(EnableLibrary* destination, EnableLibrary* source, uint8_t share);
uint8_t UNITSTORE_CopyEnableLibraryToTemp(EnableLibrary* source);
void UNITSTORE_vlb_ResetNewFlag(EnableLibrary* list);
void UNITSTORE_ResetEnableObjects();
uint8_t UNITSTORE_GetEnableLibraryForArchitecture(const char* library, const char* entity, const char* architecture,
                                                  EnableLibrary* list);

// ---- outside services the library manager calls -----------------------------------------
// The ELB writer library's used-package text (none by default; a caller
// may install its own).
using UsedPackageListFn = const char* (*)(void* pairs, const char* library);
void UNITSTORE_SetUsedPackageListWriter(UsedPackageListFn fn);
// simprep1's counts of an architecture's variables and signals (0 without one).
using ArchitectureCountFn = int32_t (*)();
void UNITSTORE_SetArchitectureCounters(ArchitectureCountFn variables, ArchitectureCountFn signals);
