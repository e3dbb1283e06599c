// Feeds arbitrary bytes to the ELB reader: first as one unit's text, then,
// when that reads, as the root unit of a design in a library of its own
// (with the standard libraries for its packages and cells), walking every
// record the operations hand out.
#include <elbfetch/elbfetch.h>
#include <librarian/librarian.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The lambda runs once per process. The process id in the name keeps fuzzers running side by side
// apart, and units.mod, which maps the unit top to top.elb, never changes; each new input only
// replaces top.elb.
std::filesystem::path Folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("fuzz_elbfetch_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        std::FILE* f = std::fopen((d / "units.mod").c_str(), "wb");
        if (f) {
            std::fputs("top \"top.elb\" \"\"\n", f);
            std::fclose(f);
        }
        return d;
    }();
    return dir;
}

// The operations are called for the work they do, so their results and counts are dropped. The
// depth limit of 50 bounds the recursion however deeply an input nests its blocks and components.
void Walk(ELB_Handle in, int depth) {
    if (!in || depth > 50) return;
    int32_t n = 0;
    ELB_GetSignals(in, &n);
    ELB_GetVariables(in, &n);
    ELB_GetTypes(in, &n);
    ELB_GetProcess(in, &n);
    ELB_GetHierarchy(in);
    ELB_GetInstanceNameHierarchy(in);
    // Blocks are renamed and copied while the loop runs. That works because each call looks b up
    // afresh in the parent's list instead of keeping an iterator.
    for (ELB_Handle b = ELB_GetNextBlock_elb(in, nullptr, nullptr, nullptr); b;
         b = ELB_GetNextBlock_elb(in, b, nullptr, nullptr)) {
        bool exists = false;
        ELB_SetPostfixName(b, "__1", &exists);
        ELB_CopyBranchPostfix(b, "__2", &exists);
        Walk(b, depth + 1);
    }
    for (ELB_Handle c = ELB_GetNextComponentInstance_elb(in, nullptr, nullptr); c;
         c = ELB_GetNextComponentInstance_elb(in, c, nullptr))
        Walk(c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        elbfetch::DumpUnit(text, "fuzz.elb");
    } catch (const elbfetch::Error&) {
        return 0;
    }
    std::FILE* f = std::fopen((Folder() / "top.elb").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    static librarian::Librarian* libs = [] {
        auto* l = new librarian::Librarian;
        std::string error;
        l->LoadStandardLibraries(&error);
        l->AddLibrary("fuzz", Folder(), &error);
        return l;
    }();
    // A short input can describe a very large design, so the instance count is bounded.
    elbfetch::Limits limits;
    limits.maxInstances = 100000;
    try {
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(*libs, "fuzz", "top", limits));
    } catch (const elbfetch::Error&) {
        return 0;
    }
    // Dumped before and after the records are dropped, so the dump also runs on a design without
    // them. Setting null then destroys the design, and nothing carries over to the next input.
    elbfetch::DumpDesign();
    Walk(ELB_GetRoot(), 0);
    ELB_Clear_SIMPREP2_Data();
    elbfetch::DumpDesign();
    elbfetch::SetCurrentDesign(nullptr);
    return 0;
}
