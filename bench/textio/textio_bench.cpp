// TEXTIO benchmark: N lines of an INTEGER and a 16-bit BIT_VECTOR written
// through WRITE / WRITELINE and read back through READLINE / READ by the
// kernel, then the same by ghdl (textio_lines.vhd), in the same run.  Prints
// lines per second and the wall times; ghdl's start-up (N = 0) is taken off.
//
//   textio_bench [N] ...        (default: 1000000)
//   textio_bench --no-ghdl ...
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <platform/cli.h>
#include <platform/process.h>

#include "kernel/builtins/textio.h"
#include "kernel/builtins/vhdlfiles.h"
#include "runtime/access.h"

using namespace builtins;
using namespace builtins::textio;
using Clock = std::chrono::steady_clock;

namespace {
struct Result {
    double writeSeconds = 0, readSeconds = 0;
    long long sum = 0, ones = 0;
};

// Ends the program when the file cannot be opened, so callers may use the result without a check.
// The path is widened to one 32-bit word per character, the form in which xfOpen is given names
// here.
files::XF_FileObject* Open(const std::string& path, uint32_t mode) {
    uint32_t slot = 0;
    files::xfCreateFileObject(&slot, 1);
    files::XF_FileObject* f = files::FileAt(slot);
    std::vector<uint32_t> name(path.begin(), path.end());
    uint32_t status = 0;
    if (!f || !files::xfOpen(name.data(), uint32_t(name.size()), mode, f, &status)) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    return f;
}

// Writes the file, then reads the same file back. Opening and closing fall inside the timed spans,
// while setting up the access table and resetting files and table stay outside. The access table
// has to exist before the first line is built in L and is freed only after the last use.
Result RunKernel(uint32_t n, const std::string& dir) {
    Result r;
    kpe::KP_InitAccessTable();
    Context ctx;  // no reporter: the reads are all good
    std::string path = dir + "/kernel_lines.txt";
    auto t0 = Clock::now();
    files::XF_FileObject* f = Open(path, files::kWriteMode);
    // L holds the line being worked on: the three writes add to it and WriteLine passes it to the
    // file. The reading loop uses the same variable again.
    kpe::AccessValue L{};
    uint32_t bits[16];
    for (uint32_t i = 0; i < n; ++i) {
        WriteInteger(ctx, &L, int32_t(i), kRight, 0);
        WriteCharacter(ctx, &L, ' ', kRight, 0);
        // Only the low 16 bits of i are kept, the highest in bits[0]. For i = 5, bits[13] and
        // bits[15] are 1, which is written as 0000000000000101; i = 65536 gives all zeros again.
        for (int b = 0; b < 16; ++b) bits[15 - b] = (i >> b) & 1;  // bv(15 downto 0), left first
        WriteBitVector(ctx, &L, bits, 16, kRight, 0);
        WriteLine(f, &L);
    }
    files::xfFileClose(f);
    auto t1 = Clock::now();
    f = Open(path, files::kReadMode);
    while (!files::xfEndFile(f)) {
        ReadLine(ctx, f, &L);
        int32_t v = 0;
        uint32_t good = 0;
        ReadInteger(ctx, &L, &v, &good);
        ReadBitVector(ctx, &L, {bits, 16}, &good);
        // The remainder is taken on each line, so the sum stays below 1000000007 however many
        // lines there are. Five lines give sum 0+1+2+3+4 = 10 and ones 0+1+1+2+1 = 5.
        r.sum = (r.sum + v) % 1000000007;
        for (uint32_t b : bits) r.ones += b;
    }
    files::xfFileClose(f);
    auto t2 = Clock::now();
    files::ResetFiles();
    kpe::KP_FreeAccessTable();
    r.writeSeconds = std::chrono::duration<double>(t1 - t0).count();
    r.readSeconds = std::chrono::duration<double>(t2 - t1).count();
    return r;
}

// Waits for the program and hands back its result, or -1 when it could not be started. When quiet,
// both output streams go to /dev/null, and this process closes its own descriptor once the child
// has been spawned.
int RunProgram(const std::vector<std::string>& args, const std::string& cwd, bool quiet = true) {
    int devNull = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    plat::SpawnOptions options;
    options.searchPath = true;
    options.workingDirectory = cwd;
    options.stdoutFd = devNull;
    options.stderrFd = devNull;
    auto pid = plat::Spawn(args.front(), args, options);
    if (devNull >= 0) ::close(devNull);
    return pid ? plat::WaitProcess(*pid) : -1;
}

// The time covers the whole ghdl process, start-up included, and is -1 when the run fails. N
// reaches the design as a generic.
double TimeGhdl(const std::string& dir, uint32_t n, bool showReport) {
    auto t0 = Clock::now();
    int rc = RunProgram({"ghdl", "-r", "textio_lines", "-gN=" + std::to_string(n)}, dir, !showReport);
    auto t1 = Clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}
}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Writes and reads TEXTIO lines with the kernel and with ghdl.", "textio_bench"};
    bool noGhdl = false;
    std::vector<uint32_t> runs;
    app.add_flag("--no-ghdl", noGhdl, "run the kernel alone");
    app.add_option("LINES", runs, "numbers of lines, one run each (default: 1000000)");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    bool ghdl = !noGhdl;
    if (runs.empty()) runs = {1000000};
    // mkdtemp replaces the X characters in this array with the name it made, so it has to be
    // writable.
    char tmpl[] = "/tmp/textio_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    if (ghdl) {
        std::string vhd = std::string(HDL_SOURCE_ROOT) + "/bench/textio/textio_lines.vhd";
        // Both steps work in the scratch folder, where the later runs look for what they built.
        // The second is skipped if the first fails.
        if (RunProgram({"ghdl", "-a", vhd}, dir) != 0 || RunProgram({"ghdl", "-e", "textio_lines"}, dir) != 0) {
            std::fprintf(stderr, "ghdl could not build textio_lines.vhd; running the kernel alone\n");
            ghdl = false;
        }
    }
    std::printf("%9s %10s %10s %14s %12s %10s %14s %8s\n", "lines", "write_s", "read_s", "kernel_lines/s", "sum",
                "ghdl_s", "ghdl_lines/s", "speedup");
    for (uint32_t n : runs) {
        Result r = RunKernel(n, dir);
        double total = r.writeSeconds + r.readSeconds;
        std::printf("%9u %10.3f %10.3f %14.0f %12lld", n, r.writeSeconds, r.readSeconds, n / total, r.sum);
        if (ghdl) {
            double g = TimeGhdl(dir, n, false);
            double g0 = TimeGhdl(dir, 0, false);
            // With g = 3.2 s and g0 = 0.2 s the net time is 3.0 s, and a kernel total of 1.5 s
            // gives a speedup of 2.00. If the difference is too small to divide by, the full time
            // is used.
            double net = g - g0 > 1e-6 ? g - g0 : g;
            std::printf(" %10.3f %14.0f %8.2f", net, n / net, net / total);
        }
        std::printf("\n");
        std::printf("kernel: sum %lld ones %lld (ghdl reports the same below)\n", r.sum, r.ones);
        // ghdl writes its report to the output by itself, so the lines buffered here must go first
        // to keep the order.
        std::fflush(stdout);
        // This further run is there for its report alone; its time is not used.
        if (ghdl) TimeGhdl(dir, n, true);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
