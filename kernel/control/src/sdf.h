// SDF back-annotation: SDF files read through delayread (loaded by name),
// their values written into the VITAL timing generics of the elaborated
// design, then the negative timing-constraint correction.
#pragma once

#include <filesystem>
#include <string>

#include "delayread/delayread.h"
#include "kernel/control/simulator.h"

namespace kpc {

// 1 when every request was loaded, 0 on the first that failed.
int LoadSdfRequests(SDFDATA* requests, int count);
int LoadSdfFile(const char* file, bool warnings);
int UpdateSdfGenerics(int count);
bool CorrectNegativeConstraints();

// Writes the values at `position` (0 min, 1 typ, 2 max) of a generic's
// triples into n 64-bit times (absolute or added), spreading one value over
// two elements and two or three over six as VITAL does; a value the file
// does not give leaves its element.  True when a value written is negative.
bool ApplySdfTriples(uint32_t* target, int64_t n, const SDF_GenericDescriptor& d, int position);

// Where the reader library is looked for: beside the kernel's own library
// by default; tests that link the kernel's parts statically name it.
void SetSdfReaderPath(const std::filesystem::path& library);
std::filesystem::path SdfReaderPath();

}  // namespace kpc
