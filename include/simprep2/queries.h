// Object queries of the elaborated design: which instance a table index of
// the kernel belongs to, and what the ELB reader knows about it.  Kinds are
// the reader's tokens: 20 files, 49 processes, 61 signals, 79 variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The ELB handle of the instance whose objects of `kind` include `index`.
void* E2_GetHandle(int index, int kind);
const char* E2_GetIdent(int index, int kind);
const char* E2_GetPath(int index, int kind);
void* E2_GetInfo(int index, int kind, const char** identifier, const char** hierarchy);
const char* E2_GetProcessPath(int process);
int E2_GetProcessID(int index, int kind);
bool E2_IsCommonComponentForProcess(int a, int b);
// The first signal object of each instance that has signals, in index
// order, with the instance's region as E2_GetPath gives it: an instance's
// signals run up to the next one's first (the last to the end of the
// table); those before the first belong to packages.  Replaces `first`
// and `regions`, one entry each a span (filled without a table of pairs
// beside them: a netlist has a span for each cell).
void E2_GetSignalSpans(std::vector<uint32_t>& first, std::vector<const char*>& regions);
// The same spans one at a time, for a reader that keeps no table of them:
// their number, and span `span`'s first object and region text (false past
// the last).
size_t E2_GetSignalSpanCount();
bool E2_GetSignalSpan(size_t span, uint32_t& first, const char*& region);
// The names of the signal objects [first, first + count), as E2_GetIdent
// gives them, when they are all one instance's (one span of
// E2_GetSignalSpans); false otherwise.  Replaces `names`.
bool E2_GetSignalNames(int first, int count, std::vector<const char*>& names);

// The names the design gives a type of the type table (as the unit writes
// them), its enumeration literals by position (null for a character
// literal), its record fields and its physical units by number; null when
// the design gives none.
const char* E2_GetTypeName(int type);
const char* E2_GetLiteralName(int type, int position);
const char* E2_GetFieldName(int type, int field);
const char* E2_GetUnitName(int type, int unit);
