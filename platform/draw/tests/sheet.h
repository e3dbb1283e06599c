// A reference sheet with every primitive, raster operation, font and mapping
// mode, drawn the same way on every back end.
#pragma once

#include "platform_draw/dc.h"

namespace plat::draw::testing {

inline constexpr Size kSheetSize{800, 500};
void DrawReferenceSheet(DC& dc);

}  // namespace plat::draw::testing
