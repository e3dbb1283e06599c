/*
 * Builds a flat binary from assembler text by running the GNU as and ld tools on files in the
 * scratch folder. Label addresses travel through a table that the linker fills in and that is read
 * back afterwards. If a tool fails, its output is returned in log with ok still false.
 */
#include "asm.h"

#include <fmt/format.h>

#include <cstring>

#include "testsupport/testsupport.h"

namespace x86test {

Assembled Assemble(const std::string& text, uint32_t origin, const std::map<std::string, uint32_t>& symbols,
                   const std::string& scratch, const std::vector<std::string>& labels) {
    std::string src = ".intel_syntax noprefix\n.globl _start\n";
    for (const auto& [name, value] : symbols) src += fmt::format(".set {}, 0x{:08x}\n", name, value);
    src += "_start:\n" + text + "\n";
    // The labels' addresses as a table behind the code.
    src += ".balign 4\n";
    for (const auto& l : labels) src += ".long " + l + "\n";
    std::string base = scratch + "/unit";
    testsupport::WriteFile(base + ".s", src);
    Assembled out;
    auto as = testsupport::Run({"as", "--32", base + ".s", "-o", base + ".o"});
    if (as.exitCode != 0) {
        out.log = as.out + as.err;
        return out;
    }
    auto ld = testsupport::Run({"ld", "-m", "elf_i386", fmt::format("-Ttext=0x{:08x}", origin), "--oformat=binary",
                                base + ".o", "-o", base + ".bin"});
    if (ld.exitCode != 0) {
        out.log = ld.out + ld.err;
        return out;
    }
    std::string bin = testsupport::ReadFile(base + ".bin");
    out.bytes.assign(bin.begin(), bin.end());
    // Counts back from the end, relying on the table being the last thing in the image: 2 labels
    // in 40 bytes put it at 32. The table stays in out.bytes.
    size_t table = out.bytes.size() - 4 * labels.size();
    for (size_t k = 0; k < labels.size(); ++k) {
        uint32_t v;
        std::memcpy(&v, out.bytes.data() + table + 4 * k, 4);
        out.labels[labels[k]] = v;
    }
    out.ok = true;
    return out;
}

}  // namespace x86test
