// cellgen FOLDER: writes the library of the built-in cells (an ELB unit, an
// interface file and a binary code file per cell, and the unit list) into
// FOLDER.  Every file is written to a temporary; they are renamed into place
// together once all were written, so a failed run changes no file.
#include <fmt/format.h>
#include <platform/cli.h>
#include <platform/files.h>

#include <cstdio>
#include <filesystem>

#include "cells.h"

namespace {

// The files of one run, put into place together by Commit.
class Outputs {
public:
    bool Write(const std::filesystem::path& p, std::string_view data) {
        plat::AtomicFile* f = set_.Open(p);
        if (!f) return Fail(p, set_.Error());
        if (!f->Write(data) || !f->Finish()) return Fail(p, f->Error());
        return true;
    }
    bool Commit() {
        if (set_.Commit()) return true;
        std::fprintf(stderr, "cellgen: %s - no file was changed\n", set_.Error().c_str());
        return false;
    }

private:
    static bool Fail(const std::filesystem::path& p, const std::string& error) {
        std::fprintf(stderr, "cellgen: %s: %s - no file was changed\n", p.c_str(), error.c_str());
        return false;
    }
    plat::OutputSet set_;
};

}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{
        "Writes the built-in cell library (ELB units, interface files, code and the unit list) into FOLDER.",
        "cellgen"};
    bool verilog = false;
    std::string folder;
    app.add_flag("--verilog", verilog, "write simprim_cells.v and simprim_models.v into FOLDER instead");
    app.add_option("FOLDER", folder, "the library's folder (made when missing)")->required();
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    std::filesystem::path out(folder);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "cellgen: %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    Outputs outputs;
    if (verilog)
        return outputs.Write(out / "simprim_cells.v", cells::VerilogBlackboxes()) &&
                       outputs.Write(out / "simprim_models.v", cells::VerilogModels()) && outputs.Commit()
                   ? 0
                   : 1;
    std::string list;
    for (const cells::Cell& c : cells::Table()) {
        std::string n = c.name;
        std::vector<uint32_t> code = cells::CodeWords(c);
        std::string bin;
        for (uint32_t w : code)
            for (int b = 0; b < 4; ++b) bin += static_cast<char>((w >> (8 * b)) & 0xFF);
        if (!outputs.Write(out / (n + ".elb"), cells::ElbText(c)) ||
            !outputs.Write(out / (n + ".itf"), cells::InterfaceText(c)) || !outputs.Write(out / (n + ".bin"), bin))
            return 1;
        list += fmt::format("{} \"{}.elb\" \"{}.itf\" \"{}.bin\"\n", n, n, n, n);
    }
    return outputs.Write(out / (std::string(cells::kLibrary) + ".mod"), list) && outputs.Commit() ? 0 : 1;
}
