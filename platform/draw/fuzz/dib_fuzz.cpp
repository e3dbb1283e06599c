// Packed DIBs from outside (bitmap resources, clipboard and drag data).
#include "platform_draw/bitmap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string err;
    plat::draw::Bitmap b = plat::draw::Bitmap::FromDib(data, size, &err);
    if (b) {
        // What could be read is written with 4 bits per pixel and read again, so the writer meets
        // odd sizes as well.
        const std::vector<uint8_t> again = b.ToDib(4);
        plat::draw::Bitmap::FromDib(again.data(), again.size(), &err);
    }
    // The same bytes also go to the PNG reader.
    plat::draw::Bitmap::DecodePng(std::string(reinterpret_cast<const char*>(data), size), &err);
    return 0;
}
