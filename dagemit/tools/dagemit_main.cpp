// dagemit: compiles Verilog modules into DAG dumps, ELB units, interface
// files and a unit list.
//
//   dagemit FILE.v... -o DIR [--list NAME] [--library NAME] [--cells FILE.v]...
//           [--cells-library NAME] [--external-library NAME] [--binary]
//
// Every file goes into place together once all were written; a failed run
// changes none.  Status 0 success (warnings on standard error), 1 a file that
// cannot be read or parsed, a module the back end cannot compile, or a file
// that cannot be written, 2 a wrong command line.
#include <fmt/format.h>
#include <platform/cli.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dagemit/dagemit.h"
#include "hdlparse/model.h"

// Parses all files into one design, lets the back end prepare its outputs, and commits them only
// when no step has reported a failure.
int main(int argc, char** argv) {
    plat::CliApp app{"Compiles Verilog modules into DAG dumps, ELB units, interface files and a unit list.", "dagemit"};
    std::vector<std::string> files, cells;
    std::string out, list = "units.mod", library = "work", cellsLibrary = "simprim", external;
    bool binary = false, stdLogic = false;
    app.add_option("files", files, "Verilog files of the design")->required();
    app.add_option("-o,--output", out, "output folder (made when missing)")->required();
    app.add_option("--list", list, "unit list file, in the output folder unless it names a folder");
    app.add_option("--library", library, "the library the units are compiled into");
    app.add_option("--cells", cells, "Verilog files of modules taken from a library (only their ports are read)");
    app.add_option("--cells-library", cellsLibrary, "the library of the --cells modules");
    app.add_option("--external-library", external, "names the library of every module taken from a library");
    app.add_flag("--binary", binary, "the units with processes get binary code files (named in the unit list)");
    app.add_flag("--std-logic", stdLogic,
                 "objects take IEEE's std_logic types instead of BIT (netlists on the built-in cells)");
    // A status comes back when the program is to end here; otherwise the run goes on.
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    std::unique_ptr<hdlparse::Global> design;
    try {
        // Cell files and design files are parsed together, so that the design's instances and the
        // cells they name are in one model.
        std::vector<std::string> all = cells;
        all.insert(all.end(), files.begin(), files.end());
        design = hdlparse::ParseFiles(all);
    } catch (const hdlparse::ParseError& e) {
        std::fprintf(stderr, "dagemit: %s\n", e.text.c_str());
        return 1;
    }
    // Modules are matched by the file name exactly as it was given on the command line. A file
    // given both as a cell file and as a design file counts as a cell file.
    const std::set<std::string> cellFiles(cells.begin(), cells.end());
    for (hdlparse::Module* m : design->modules)
        if (cellFiles.count(m->sourceFiles.front())) m->libraryName = cellsLibrary.c_str();

    std::error_code ec;
    // The returned bool is not used because it is also false for a folder that already exists; the
    // error code and the folder test decide instead.
    std::filesystem::create_directories(out, ec);
    if (ec || !std::filesystem::is_directory(out)) {
        std::fprintf(stderr, "dagemit: cannot make the output folder %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }

    bool failed = false;
    // Installed before the back end starts, so its messages are printed as they arrive. The lambda
    // holds a reference to failed, which must therefore be declared outside the try block.
    hdlparse::Error::sink() = [&](const hdlparse::Message& m) {
        // The string made by fmt::format for VCP9999 is a temporary that lives until fprintf
        // returns, so its c_str() may be passed here.
        std::fprintf(stderr, "dagemit: %s: %s%s%s\n", m.code.c_str(), m.severity == 1 ? "cannot write " : "",
                     m.text.c_str(),
                     m.code == "VCP9002"   ? "a port connection that cannot be written as a signal; left open"
                     : m.code == "VCP9004" ? "a register that is neither a vector nor a bit; written as a bit"
                     : m.code == "VCP9999" ? fmt::format(" (internal error at {}:{})", m.source, m.line).c_str()
                                           : "");
        // Only severity 1 and internal errors fail the run; other messages are warnings and leave
        // the status at 0.
        if (m.severity == 1 || m.code == "VCP9999") failed = true;
    };
    // The back end takes these settings from globals, so they are set before the first output
    // call.
    dagemit::SetStdLogicTypes(stdLogic);
    std::snprintf(ELBVer, sizeof ELBVer, "%s", dagemit_VERSION());
    ELBlibraryName = library.c_str();
    ExternalLib = external.empty() ? nullptr : external.c_str();
    try {
        DAGGenGlobal::outDAGCode(design.get(), out.c_str());
        ELBGenGlobal::outELBHierarchy(design.get(), out.c_str(), list.c_str(), binary ? 1 : 0);
        ELBGenGlobal::finishELB();
    } catch (const hdlparse::ExitException&) {
        // The exception ends the remaining output steps; the shared failure path below does the
        // cleaning up.
        failed = true;
    }
    if (failed) {
        // Returning here keeps the run from reaching CommitOutputs, the step that puts files in
        // place.
        dagemit::ResetRun();
        std::fprintf(stderr, "dagemit: nothing was written\n");
        return 1;
    }
    std::string error;
    // Putting the files in place can itself fail, and that also gives status 1.
    if (!dagemit::CommitOutputs(&error)) {
        std::fprintf(stderr, "dagemit: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
