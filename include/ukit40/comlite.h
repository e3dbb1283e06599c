// ukit40 uses the platform's component-object layer under its own name.
#pragma once

#include <platform/com.h>

namespace ukit {
namespace com = ::plat::com;
}  // namespace ukit
