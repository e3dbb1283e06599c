// The library stream's records: definitions (tree and nested form), their
// header and paths, types, ranges, expressions, names, associations and the
// architecture structure.  Readers and writers share the module-wide stream
// context (state.h): one stream at a time.
#pragma once

#include <parsecore/model.h>

#include <memory>
#include <string>

#include "buffers.h"
#include "library.h"

namespace ust {

using namespace parsecore;  // the front end's classes throughout the stream code

// ---- primitives of the record Parts ----
// A presence flag: 1 present, 0 absent; any other number is the fatal error
// 102 naming `cls`.
bool ReadFlag(InputBuffer& in, const char* cls);
inline void WriteFlag(OutputBuffer& o, bool present) { o << (present ? "1\n" : "0\n"); }
inline void WriteNum(OutputBuffer& o, int32_t v) { o << v << '\n'; }
void WriteReal(OutputBuffer& o, double v);
double ReadReal(InputBuffer& in);
void WriteText(OutputBuffer& o, const std::optional<std::string>& t);  // optional one-token text
void ReadText(InputBuffer& in, const char* cls, std::optional<std::string>* t);
// An optional nested record: its presence flag, then the record.
template <typename T, typename F>
void OptW(OutputBuffer& o, const std::unique_ptr<T>& p, F f) {
    WriteFlag(o, p != nullptr);
    if (p) f(o, *p);
}
template <typename T, typename F>
void OptR(InputBuffer& in, const char* cls, std::unique_ptr<T>* p, F f) {
    if (!ReadFlag(in, cls)) return;
    *p = std::make_unique<T>();
    f(in, p->get());
}

// ---- header, paths, references (definitions.cpp) ----
void WriteDefinitionHeader(OutputBuffer& o, Definicja* d);
// True when the definition proved to be loaded already.
bool ReadDefinitionHeader(InputBuffer& in, Definicja* d);
void WritePathToDef(OutputBuffer& o, const PathToDef& p);
void ReadPathToDef(InputBuffer& in, PathToDef* p);
void WriteTypeReference(OutputBuffer& o, Type* t);
Type* ReadTypeReference(InputBuffer& in, const char* cls);
void WriteTypePath(OutputBuffer& o, Type* t);  // optional: flag and path
Type* ReadTypePath(InputBuffer& in, const char* cls);
void WriteDefRef(OutputBuffer& o, Definicja* d);  // optional: flag and path
Definicja* ReadDefRef(InputBuffer& in, const char* cls);
Type* FullType(Type* t);

// ---- productions (productions.cpp) ----
void WriteProductionList(OutputBuffer& o, const List& l);
void ReadProductionList(InputBuffer& in, List* l);
void WriteOptList(OutputBuffer& o, const std::unique_ptr<List>& l);
void ReadOptList(InputBuffer& in, const char* cls, std::unique_ptr<List>* l);
void WriteExpression(OutputBuffer& o, const Expression& e);
void ReadExpression(InputBuffer& in, Expression* e);
void WriteOptExpression(OutputBuffer& o, const std::unique_ptr<Expression>& e);
void ReadOptExpression(InputBuffer& in, const char* cls, std::unique_ptr<Expression>* e);
void WriteSimpleExpression(OutputBuffer& o, const SimpleExpression& e);
void ReadSimpleExpression(InputBuffer& in, SimpleExpression* e);
void WriteValue(OutputBuffer& o, const Value& v);
void ReadValue(InputBuffer& in, Value* v);
void WriteName(OutputBuffer& o, const Name& n);
void ReadName(InputBuffer& in, Name* n);
void WriteMark(OutputBuffer& o, const Mark& m);
void ReadMark(InputBuffer& in, Mark* m);
void WriteAttributeName(OutputBuffer& o, const AttributeName& a);
void ReadAttributeName(InputBuffer& in, AttributeName* a);
void WriteAssociationList(OutputBuffer& o, const AssociationList& a);
void ReadAssociationList(InputBuffer& in, AssociationList* a);
void WriteEntityNameList(OutputBuffer& o, const EntityNameList& l);
void ReadEntityNameList(InputBuffer& in, EntityNameList* l);
void WriteTarget(OutputBuffer& o, const Target& t);
void ReadTarget(InputBuffer& in, Target* t);
void WriteWaveform(OutputBuffer& o, const Waveform& w);
void ReadWaveform(InputBuffer& in, Waveform* w);
void WriteParameterSpecification(OutputBuffer& o, const ParameterSpecification& p);
void ReadParameterSpecification(InputBuffer& in, ParameterSpecification* p);
void WriteChoices(OutputBuffer& o, const Choices& c);
void ReadChoices(InputBuffer& in, Choices* c);
void WriteRangeImp(OutputBuffer& o, const RangeImp& r);
std::unique_ptr<RangeImp> ReadRangeImp(InputBuffer& in);
void WriteRangeV(OutputBuffer& o, const RangeV& r);
void ReadRangeV(InputBuffer& in, RangeV* r);
void WriteRange(OutputBuffer& o, const Range& r);
void ReadRange(InputBuffer& in, Range* r);
void WriteRangeList(OutputBuffer& o, const RangeList& r);
void ReadRangeList(InputBuffer& in, RangeList* r);
void WriteMarkOpt(OutputBuffer& o, const std::unique_ptr<Mark>& m);
void ReadMarkOpt(InputBuffer& in, const char* cls, uint8_t kind, std::unique_ptr<Mark>* m);

// ---- types (types.cpp) ----
void WriteTypeRecord(OutputBuffer& o, Type* t);
std::unique_ptr<Type> ReadTypeRecord(InputBuffer& in);
bool AddPendingType(Definicja* d, Type* t);
bool ResolvePendingType(Definicja* d);

// ---- definitions (definitions.cpp) ----
void WriteNodeDef(OutputBuffer& o, NodeDef* node);
void ReadNodeDef(InputBuffer& in, NodeDef* parent);
// Reads one tree-form kind line and record.  The result is the cache's when
// the header registered it; otherwise the caller's.
Definicja* GetNodeDef(InputBuffer& in, int variant);
bool WriteDefinition(OutputBuffer& o, Definicja* d);
Definicja* ReadDefinition(InputBuffer& in, std::string* name);
// The record of a definition of `kind` from the reader's position (the
// header): the single-definition loader.
Definicja* ReadRecordAt(InputBuffer& in, uint8_t kind);
bool SetDefinitionName(Definicja* d, ObjectEntry* entry);
// The record of a definition by its kind (header and fields), without the kind line.
void WriteKindRecord(OutputBuffer& o, Definicja* d);
bool IsNamedKind(int kind);
bool IsStatementKind(int kind);

// ---- architecture structures (archstruct.cpp) ----
void WriteArchitectureStructure(OutputBuffer& o, ArchitectureStructure& s, D_DesignUnit* arch);
D_DesignUnit* ReadArchitectureStructure(InputBuffer& in, ArchitectureStructure* s);
void WriteConSpecItem(OutputBuffer& o, ConSpecItem& c);
void ReadConSpecItem(InputBuffer& in, ConSpecItem* c);

// ---- lookups (lookups.cpp) ----
bool ReadInterface(UnitRecord* unit);

}  // namespace ust
