// Feeds arbitrary bytes to the librarian as a library list file and as a
// unit list of a library folder.
#include <librarian/librarian.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("fuzz_librarian_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    for (const char* name : {"libs.lst", "units.mod"}) {
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    librarian::Librarian libs;
    std::string error;
    libs.LoadListFile(dir / "libs.lst", &error);
    libs.AddLibrary("fuzzlib", dir, &error);
    if (libs.FindUnit("fuzzlib", "top", &error)) {
        std::filesystem::path file;
        uint32_t offset = 0;
        libs.GetBinaryFile("fuzzlib", "top", "top", &file, &offset);
    }
    return 0;
}
