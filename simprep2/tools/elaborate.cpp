// elaborate [-L list] [LIBRARY.]UNIT: reads a design from its libraries,
// elaborates it into a model and prints the model's tables.  Elaboration's
// messages go to standard error; the status is 1 when the design cannot be
// read or does not elaborate.
#include <elbfetch/elbfetch.h>
#include <librarian/librarian.h>
#include <platform/cli.h>
#include <platform/files.h>

#include <cstdio>
#include <string>

#include "kernel/engine.h"
#include "dump.h"
#include "simprep2/simprep2.h"

namespace {

// Returns the failure status, so that callers can return it at once or store it in status and go
// on to the clean-up.
int Fail(const std::string& text) {
    std::fprintf(stderr, "elaborate: %s\n", text.c_str());
    return 1;
}

// The model record in the arena, released with its tables.
class Model {
public:
    // The arena gives raw memory, so the record has to be constructed in place before elaboration
    // may fill it.
    Model() : model_(static_cast<KP_MemoryStructure*>(kpe::ArenaAllocate(sizeof(KP_MemoryStructure)))) {
        KP_ConstructMemoryStructure(model_);
    }
    // The order matters: elaboration's state is cleared while the record still exists, then the
    // record is taken down, and its memory goes back to the arena last.
    ~Model() {
        E2_Clear();
        KP_DestroyMemoryStructure(model_);
        kpe::ArenaFree(model_);
    }
    // The object owns the record, and a copy would release it a second time.
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    KP_MemoryStructure* get() const { return model_; }
    KP_ObjectTotal& totals() { return totals_; }

private:
    KP_MemoryStructure* model_;
    KP_ObjectTotal totals_;
};

}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Elaborates a design unit read from its libraries and prints the model's tables.", "elaborate"};
    std::string unit, list, output, dumpDir;
    e2tools::DumpOptions options;
    app.add_option("unit", unit, "the root unit, LIBRARY.UNIT (the library \"work\" when none is given)")->required();
    app.add_option("-L,--libraries", list, "a library list file (\"name = folder\" lines)");
    app.add_option("-o,--output", output, "write the tables to this file instead of standard output");
    app.add_option("--init-log", dumpDir, "write elaboration's statistics (init.log) into this folder");
    app.add_flag("--types", options.types, "print the type table too");
    bool keepWireDelays = false;
    app.add_flag("--keep-wire-delays", keepWireDelays,
                 "give every cell input its delayed signal and wire-delay process, even with no wire delay");
    // A value here means the command line has already settled the exit status, so nothing is
    // loaded.
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    std::string library = "work", name = unit;
    // The first dot splits the name: LIB.TOP gives LIB and TOP, a.b.c gives a and b.c, and a name
    // without a dot stays in work. An empty half, as in .TOP or LIB., is refused below.
    if (size_t dot = unit.find('.'); dot != std::string::npos) {
        library = unit.substr(0, dot);
        name = unit.substr(dot + 1);
    }
    if (library.empty() || name.empty())
        return plat::UsageError(app, "the unit is named LIBRARY.UNIT or UNIT, not \"" + unit + "\"");

    std::string error;
    librarian::Librarian libs;
    // The list file is read only when one is given and the standard libraries have loaded; error
    // then tells of the step that failed.
    if (!libs.LoadStandardLibraries(&error) || (!list.empty() && !libs.LoadListFile(list, &error))) return Fail(error);
    // The code files are found through the process-wide librarian.
    if (!InitLIBRARIAN(list.empty() ? nullptr : list.c_str())) return Fail("cannot start the librarian");
    // From here on failures set status instead of returning, so that CloseLIBRARIAN below is
    // reached.
    int status = 0;
    try {
        // The design outlives the model: the dump asks it for names.
        elbfetch::DesignPtr design = elbfetch::LoadDesign(libs, library, name);
        if (!dumpDir.empty()) E2_SetMSDosPaths(("$PRIVATE_DIRECTORY_FOR_DUMP = " + dumpDir + "\n").c_str());
        // The option is the reverse of the setting: without the flag, zero wire delays are folded.
        // It is set before Elaborate runs.
        E2_SetFoldZeroWireDelays(!keepWireDelays);
        // Declared after the design, so it is destroyed first when the block ends, also when an
        // exception passes through.
        Model model;
        if (!e2::Elaborate(design.get(), model.get(), &model.totals())) {
            status = Fail(library + "." + name + " does not elaborate (the reason is above)");
        } else {
            // The text is complete before output starts, and it is made while both the model and
            // the design still exist.
            std::string text =
                "design " + library + "." + name + "\n" + e2tools::DumpModel(*model.get(), model.totals(), options);
            if (output.empty()) {
                std::fputs(text.c_str(), stdout);
                // fputs may leave text in the buffer, so a write error such as a full disk may
                // only show when it is flushed.
                if (std::fflush(stdout) != 0) status = Fail("cannot write the standard output");
            } else if (!plat::WriteFileAtomic(output, text, &error)) {
                status = Fail(error);
            }
        }
    } catch (const elbfetch::Error& e) {
        // By now the design and model, as far as they were made, are already destroyed.
        status = Fail(e.what());
    }
    CloseLIBRARIAN();
    return status;
}
