/*
 * Lets code set the stream error without including the reader's header.
 */
#pragma once

#include <string>

namespace eventpipe::detail {
void SetError(std::string message);
}
