// The signal object, the container, the enumerator and the handle manager.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <platform/text.h>

#include "helpers.h"
#include "tracecore/typeinfo.h"
#include "wiretools/signals.h"

namespace wtools::detail {

using plat::com::ComBase;
using plat::com::ComPtr;

// Property names ignore letter case; the binary form writes them in this order.
using PropertyMap = std::map<std::string, std::string, plat::NoCaseLess>;

// The per-thread buffers of the value texts: returned texts point into
// `text` and stay valid until the next value-text call on the thread.
struct ValueTextBuffers {
    char text[kValueTextSize] = {};
    size_t pos = 0;
    bool nesting = false;
    std::string initial;
    unsigned char scratch[kValueTextSize] = {};
};
ValueTextBuffers& TextBuffers();

// Binary form helpers.
HRESULT WriteU16(IByteStream* s, uint32_t v);
HRESULT ReadU16(IByteStream* s, uint16_t* v);
HRESULT WritePropertyBlock(IByteStream* s, const PropertyMap& props);
HRESULT ReadPropertyBlock(IByteStream* s, PropertyMap& props);

// Loads a container record; `empty` reports a record of count 0 (the child
// list of a scalar), which is not a broken stream.
HRESULT LoadContainer(ISignalContainer* c, IByteStream* s, ISignal* parent, bool* empty);

// Removes a signal, and every scalar below it, from a handle manager.
void Unregister(IHandleManager* manager, ISignal* signal, int depth = 0);

}  // namespace wtools::detail
