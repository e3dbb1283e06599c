// The type-information text of a standard type, as the tests spell it.
#pragma once

#include <string>

#include "tracecore/typebuilders.h"

inline std::string Std(int id) { return tracecore::StdTypeInfoText(id); }
