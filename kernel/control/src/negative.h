// Negative timing-constraint correction of one instance's VITAL generics.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "platform/text.h"

namespace kpc {

// One generic of times: its values where the model keeps them (64-bit,
// two words each).  A fixed generic is never changed.
struct TimingGeneric {
    std::string name;
    uint32_t* values = nullptr;
    int64_t count = 0;
    bool fixed = false;

    int64_t Get(int64_t i) const {
        int64_t v;
        std::memcpy(&v, values + 2 * i, 8);
        return v;
    }
    void Set(int64_t i, int64_t v) {
        if (!fixed) std::memcpy(values + 2 * i, &v, 8);
    }
};

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return plat::ToLowerAscii(a) < plat::ToLowerAscii(b);
    }
};
using TimingGenerics = std::map<std::string, TimingGeneric, NoCaseLess>;

// Computes ticd_, tisd_ and tbpd_ from the limits and shifts the limits and
// path delays by them; 0 when a tbpd_ generic lacks its tpd_ or tisd_
// partner, else 1.
int CorrectInstanceConstraints(TimingGenerics& generics);

}  // namespace kpc
