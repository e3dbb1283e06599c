// What SDF back-annotation and the negative-constraint correction share: the
// region prefix and divider of the file being loaded, and the instances that
// received a negative value (case-insensitive, in order).
#pragma once

#include <set>
#include <string>

#include "platform/text.h"

namespace kpc {

struct SdfShared {
    struct CaseLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return plat::ToLowerAscii(a) < plat::ToLowerAscii(b);
        }
    };
    std::string prefix;
    char divider = '/';
    std::set<std::string, CaseLess> negative;
};

SdfShared& SdfSharedState();

}  // namespace kpc
