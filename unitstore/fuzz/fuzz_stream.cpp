// Feeds arbitrary bytes to the library manager as the library stream of a
// stored package, then loads the package whole: every record reader runs on
// them.  A fatal message is the expected end of bad input; nothing else may
// go wrong.
#include <librarian/shelf.h>
#include <parsecore/model.h>
#include <unistd.h>
#include <unitstore/unitstore.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& Library() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("fuzz_unitstore_" + std::to_string(getpid()));
        fs::create_directories(d / "work");
        std::ofstream(d / "libs.lst") << "work = work\n";
        parsecore::SetMessageSink([](const parsecore::PrintedMessage&) {});
        UNITSTORE_InitUnitstore((d / "libs.lst").c_str(), d.c_str(), nullptr);
        // A package with one constant, so that the map and the catalogue exist.
        parsecore::NodeDef root;
        auto* du = new parsecore::D_DesignUnit(15);
        root.definition = du;
        du->name = "pk";
        du->libraryName = "work";
        du->path = {"work", "pk", 15, 0, 0};
        parsecore::NodeDef child;
        auto* c = new parsecore::D_Constant();
        c->name = "k";
        c->path = {"work", "pk", 15, 0, 0};
        child.definition = c;
        child.parent = &root;
        root.child = &child;
        du->table->setCount(1);
        UNITSTORE_CanCompileToLibrary("work", 0, 0);
        UNITSTORE_CompilationStarting("work", "pk", 120, 1);
        UNITSTORE_vlb_StoreUnit(nullptr, &root, 0);
        char buffer[1024] = "pk";
        int32_t h = UNITSTORE_elb_GetElbTmpDir(buffer, sizeof buffer);
        if (::pwrite(h, "(p)\n", 4, 0) == 4) UNITSTORE_elb_PutElb(4, "work", "pk", nullptr);
        UNITSTORE_CompilationTerminate();
        root.child = nullptr;
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = Library();
    {
        std::ofstream out(dir / "work" / "pk.vlb", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    librarian::ResetShelf();
    int32_t id = 0;
    LIBRARIAN_GetModifyID("work", &id);
    LIBRARIAN_SetModifyID("work", id + 1);
    UNITSTORE_CanCompileToLibrary("work", 0, 0);
    UNITSTORE_CompilationStarting("work", "user", 18, 1);
    try {
        if (parsecore::NodeDef* root = UNITSTORE_vlb_GetPrimaryUnit("work", "pk", 15))
            UNITSTORE_FreeCacheForUnit(static_cast<parsecore::D_DesignUnit*>(root->definition));
    } catch (const ust::C_FatalError&) {
    }
    UNITSTORE_CompilationTerminate();
    return 0;
}
