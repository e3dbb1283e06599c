// elbdump UNIT.elb: reads an ELB unit and prints its records.  By default
// the unit is the root of a design: its folder is the working library, and
// every unit and package it needs is read from there and from the standard
// libraries.  --unit prints only what the unit's own text says.
#include <elbfetch/elbfetch.h>
#include <librarian/librarian.h>
#include <platform/files.h>

#include <platform/cli.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

int g_writeError = 0;  // errno of the first failed write to standard output

void Print(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) == EOF && g_writeError == 0) g_writeError = errno ? errno : EIO;
}

// Standard output may be a full disk or a closed pipe: a write or only the
// final flush and close tell.
int Finish() {
    std::string why;
    if (plat::CloseStandardOutput(&why) && g_writeError == 0) return 0;
    if (g_writeError != 0) why = std::strerror(g_writeError);
    std::fprintf(stderr, "elbdump: cannot write to standard output: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Prints the records of an ELB unit and of the design it roots.", "elbdump"};
    std::string file;
    std::vector<std::string> lists;
    bool unitOnly = false;
    app.add_option("unit", file, "the unit's .elb file")->required();
    app.add_option("-L,--libraries", lists, "a library list file (\"name = folder\" lines); may be repeated");
    app.add_flag("--unit", unitOnly, "print the unit's own declarations only");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    std::string error;
    auto text = plat::ReadWholeFile(file, &error);
    if (!text) {
        std::fprintf(stderr, "elbdump: %s\n", error.c_str());  // the error names the file
        return 1;
    }
    try {
        if (unitOnly) {
            Print(elbfetch::DumpUnit(*text, file));
            return Finish();
        }
        // The unit's name as its text gives it.
        std::string head = elbfetch::DumpUnit(*text, file);
        std::string name = head.substr(5, head.find('(') - 5);
        librarian::Librarian libs;
        if (!libs.LoadStandardLibraries(&error)) {
            std::fprintf(stderr, "elbdump: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& l : lists) {
            if (!libs.LoadListFile(l, &error)) {
                std::fprintf(stderr, "elbdump: %s\n", error.c_str());
                return 1;
            }
        }
        std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
        std::string library = "work";
        if (librarian::Library* lib = libs.FindByFolder(folder))
            library = lib->name();
        else if (!libs.AddLibrary(library, folder, &error)) {
            std::fprintf(stderr, "elbdump: %s\n", error.c_str());
            return 1;
        }
        elbfetch::DesignPtr design = elbfetch::LoadDesign(libs, library, name);
        Print(elbfetch::DumpDesign(design.get()));
    } catch (const elbfetch::Error& e) {
        std::fprintf(stderr, "elbdump: %s\n", e.what());
        return 1;
    }
    return Finish();
}
