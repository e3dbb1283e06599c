// Comparing pictures with a tolerance, and PNG goldens.
#pragma once

#include "platform_draw/bitmap.h"

#include <filesystem>
#include <string>

namespace plat::draw::testing {

struct ImageDiff {
    bool sameSize = false;
    long differing = 0;  // pixels with a channel off by more than the tolerance
    long total = 0;
    double Fraction() const { return total ? double(differing) / total : 1.0; }
};

// Pixels inside `area` (all when empty) compared channel by channel; with
// `block` > 1 both pictures are first averaged over block x block squares
// (to compare renderers that smooth edges differently).
ImageDiff CompareImages(const Bitmap& a, const Bitmap& b, int tolerance, const Rect& area = {}, int block = 1);

// Compares `actual` with the PNG golden (at most `maxFraction` of the pixels
// off by more than `tolerance`); HDL_UPDATE_GOLDEN=1 rewrites the golden.
void ExpectPngGolden(const std::filesystem::path& golden, const Bitmap& actual, int tolerance = 40,
                     double maxFraction = 0.002);

}  // namespace plat::draw::testing
