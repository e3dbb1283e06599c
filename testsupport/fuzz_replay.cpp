// Replays a fuzz target's corpus: every file of the folders (or the files)
// named on the command line goes once through LLVMFuzzerTestOneInput, in
// name order.  Linked in place of libFuzzer's driver where there is no
// libFuzzer (the gcc builds), so that the inputs kept in a corpus run with
// every test run.  Scratch files the target makes go to a folder of the
// run's own ($TMPDIR while it runs), removed at the end.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path tmpBase = fs::temp_directory_path(ec);
    std::string scratch = ((ec ? fs::path("/tmp") : tmpBase) / "fuzz_replay.XXXXXX").string();
    if (!::mkdtemp(scratch.data())) {
        std::perror("fuzz_replay: cannot make a scratch folder");
        return 1;
    }
    ::setenv("TMPDIR", scratch.c_str(), 1);
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } cleanup{scratch};
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else if (fs::is_regular_file(argv[i], ec)) {
            inputs.emplace_back(argv[i]);
        } else {
            std::fprintf(stderr, "%s: no such corpus file or folder\n", argv[i]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            std::fprintf(stderr, "%s: cannot be read\n", p.c_str());
            return 1;
        }
        // A copy of its own, so that reading past the end shows under ASan.
        std::vector<uint8_t> bytes(data.begin(), data.end());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    if (inputs.empty()) {
        std::fprintf(stderr, "the corpus is empty\n");
        return 1;
    }
    return 0;
}
