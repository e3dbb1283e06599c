/*
 * Walks arbitrary bytes as a token file, record by record and token by token; a bad line or an
 * archive exception ends the run normally.
 */
#include <ukit40/archive.h>
#include <ukit40/textfiles.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ukit::CArchive ar(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt");
    try {
        ukit::KInTokenFile in(ar);
        while (in.NextRecord()) {
            ukit::KToken t;
            while (in.NextToken(&t)) {}
        }
    } catch (const ukit::KEBadLine&) {
    } catch (const ukit::CArchiveException&) {}
    return 0;
}
