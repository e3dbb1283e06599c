// cellgen FOLDER: writes the library of the built-in cells (an ELB unit, an
// interface file and a binary code file per cell, and the unit list) into
// FOLDER.  Every file is written through a temporary and renamed.
#include <fmt/format.h>
#include <platform/cli.h>
#include <platform/files.h>

#include <cstdio>
#include <filesystem>

#include "cells.h"

namespace {

bool Write(const std::filesystem::path& p, std::string_view data) {
    std::string error;
    if (plat::WriteFileAtomic(p, data, &error)) return true;
    std::fprintf(stderr, "cellgen: %s: %s\n", p.c_str(), error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the built-in cell library (ELB units, interface files, code and the unit list) into FOLDER.",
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
    if (verilog)
        return Write(out / "simprim_cells.v", cells::VerilogBlackboxes()) &&
                       Write(out / "simprim_models.v", cells::VerilogModels())
                   ? 0
                   : 1;
    std::string list;
    for (const cells::Cell& c : cells::Table()) {
        std::string n = c.name;
        std::vector<uint32_t> code = cells::CodeWords(c);
        std::string bin;
        for (uint32_t w : code)
            for (int b = 0; b < 4; ++b) bin += static_cast<char>((w >> (8 * b)) & 0xFF);
        if (!Write(out / (n + ".elb"), cells::ElbText(c)) || !Write(out / (n + ".itf"), cells::InterfaceText(c)) ||
            !Write(out / (n + ".bin"), bin))
            return 1;
        list += fmt::format("{} \"{}.elb\" \"{}.itf\" \"{}.bin\"\n", n, n, n, n);
    }
    return Write(out / (std::string(cells::kLibrary) + ".mod"), list) ? 0 : 1;
}
