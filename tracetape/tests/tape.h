// A writer owned by the test: released when it goes.
#pragma once

#include <memory>

#include "tracetape/tracetape.h"

struct Releaser {
    void operator()(tracetape::icTracetape* t) const {
        if (t) t->Release();
    }
};
using Tape = std::unique_ptr<tracetape::icTracetape, Releaser>;
