/*
 * Feeds arbitrary bytes to the loading side of a feature set through an in-memory archive; archive
 * exceptions count as normal outcomes.
 */
#include <ukit40/archive.h>
#include <ukit40/features.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ukit::CArchive ar(std::string(reinterpret_cast<const char*>(data), size), "fuzz.bin");
    ukit::c_featureSet set;
    try {
        set.Serialize(ar);
    } catch (const ukit::CArchiveException&) {}
    return 0;
}
