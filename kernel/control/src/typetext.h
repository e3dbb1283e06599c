// The type-information text of a model type record: the one-line
// description of a VHDL type that the kernel hands to the results sink with
// every traced scalar and to whoever asks for a type.
#pragma once

#include <optional>
#include <string>

#include "typerecords.h"

namespace kpc {

// Appends the complete text of the type; false (the text then unusable)
// for a range without direction or a kind outside the nine.
bool WriteTypeText(const TypeRef& type, std::string& out);
// The text, or none.
std::optional<std::string> TypeInfoText(const TypeRef& type);

}  // namespace kpc
