// SDF back-annotation: SDF files read through delayread (loaded by name),
// their values written into the VITAL timing generics of the elaborated
// design, then the negative timing-constraint correction.
#pragma once

#include <filesystem>
#include <string>

#include "kernel/control/simulator.h"

namespace kpc {

// 1 when every request was loaded, 0 on the first that failed.
int LoadSdfRequests(SDFDATA* requests, int count);
int LoadSdfFile(const char* file, bool warnings);
int UpdateSdfGenerics(int count);
bool CorrectNegativeConstraints();

// Where the reader library is looked for: beside the kernel's own library
// by default; tests that link the kernel's parts statically name it.
void SetSdfReaderPath(const std::filesystem::path& library);
std::filesystem::path SdfReaderPath();

}  // namespace kpc
