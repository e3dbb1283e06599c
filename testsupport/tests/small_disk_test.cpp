// The programs that write files, on a disk that is really full: the kernel
// refuses the writes (ENOSPC), standard output included.  For every amount
// of space left, a run either succeeds or fails saying so, and a failed run
// leaves the files it found as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "eventpipe/eventpipe.h"
#include "testsupport/faults.h"
#include "testsupport/testsupport.h"
#include "tracetape/tracetape.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WriteFile;

// A disk of 512 KiB under the scratch folder, and a work folder on it.
struct Disk {
    // The order of these members matters: the disk's path lies inside the scratch folder, so the
    // folder must be built first, and on destruction the disk goes before the folder is removed.
    testsupport::ScratchDir scratch;
    testsupport::SmallDisk disk{scratch / "disk", 512 * 1024};
    fs::path work() const { return disk.path() / "work"; }
};

// Makes the work folder on the disk, so call it after HDL_REQUIRE_SMALL_DISK. The sweep keeps a
// pointer to d.disk, so d must outlive it.
testsupport::WriteFaultSweep Sweep(const Disk& d, std::vector<std::string> argv) {
    fs::create_directories(d.work());
    testsupport::WriteFaultSweep sweep;
    sweep.argv = std::move(argv);
    sweep.cwd = d.work();
    sweep.disk = &d.disk;
    return sweep;
}

TEST(SmallDisk, Netxlate) {
    Disk d;
    HDL_REQUIRE_SMALL_DISK(d.disk);
    const fs::path data = testsupport::SourcePath("netxlate/tests/data/golden");
    auto sweep = Sweep(d, {NETXLATE_EXE, "-e", (data / "mixed.edf").string(), (data / "mixed.ini").string(), "out/"});
    fs::create_directories(d.work() / "out");
    // Known older contents stand where the program will write, so that a failed run that touched
    // them can be told from one that did not.
    for (const char* f : {"mixed.mod", "mixed.log", "sub.elb", "sub.itf", "top.elb", "top.itf"})
        WriteFile(d.work() / "out" / f, std::string("older ") + f + "\n");
    // The log is exempt from the rule that a failed run leaves the files it found as they were.
    sweep.mayChangeOnFailure = {"out/mixed.log"};
    sweep.unstable = {".elb"};
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

TEST(SmallDisk, OpcoderAsm) {
    Disk d;
    HDL_REQUIRE_SMALL_DISK(d.disk);
    auto sweep = Sweep(d, {OPCODER_ASM_EXE, "--listing", "in.asm", "out.bin"});
    std::string text = ";unit\n";
    // The repeated instruction makes the code and the listing longer than a few bytes, which gives
    // the writes more places to fail.
    for (int i = 0; i < 400; ++i) text += "  MOV EAX,EBX\n";
    WriteFile(d.work() / "in.asm", text + "  RET\n");
    WriteFile(d.work() / "out.bin", "older code");
    WriteFile(d.work() / "convert.log", "older log\n");
    // The listing goes to standard output, here a file that receives text as the program prints
    // it, so a failed run may leave part of it.
    sweep.stdoutFile = "listing.txt";
    sweep.mayChangeOnFailure = {"listing.txt"};
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

TEST(SmallDisk, TracetapeDump) {
    Disk d;
    HDL_REQUIRE_SMALL_DISK(d.disk);
    // The input lies in the scratch folder beside the small disk, so it takes none of the space
    // being swept.
    const fs::path stream = d.scratch / "s.wav";
    tracetape::icTracetape* t = tracetape::CreateStream(tracetape::kModeWrite, stream.c_str());
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 2000; ++i) {
        // The index runs through 0 to 49 again and again, so 2000 steps set each of the fifty 40
        // times.
        t->SetDword(i % 50, static_cast<uint32_t>(i));
        t->AdvanceTime(1);
    }
    t->Release();
    // Into a file, then to standard output.
    auto sweep = Sweep(d, {TRACETAPE_DUMP_EXE, stream.string(), "s.txt"});
    WriteFile(d.work() / "s.txt", "older listing\n");
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
    // The second sweep drops the output argument, so the listing moves to standard output; the
    // file of the first sweep is removed to start from a clean folder.
    fs::remove(d.work() / "s.txt");
    sweep.argv.pop_back();
    sweep.stdoutFile = "out.txt";
    sweep.mayChangeOnFailure = {"out.txt"};
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

TEST(SmallDisk, Wvdoc) {
    Disk d;
    HDL_REQUIRE_SMALL_DISK(d.disk);
    const fs::path stream = d.scratch / "in.evs";
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(stream.c_str());
    ASSERT_NE(w, nullptr);
    w->BeginHeader();
    for (int s = 1; s <= 20; ++s) w->DeclareSignal(s, ("top/s" + std::to_string(s)).c_str(), -1, 0, 6, 100000);
    w->BeginEvents();
    for (int s = 1; s <= 20; ++s) w->RegisterSignalType(s, eventpipe::kStdLogicType);
    for (int64_t t = 0; t < 400; ++t) {
        w->SetTime(t * 1000);
        for (int s = 1; s <= 20; ++s) {
            // Signal s changes value every s steps: for s = 3 it is 2 at t = 0 to 2, 3 at t = 3 to
            // 5, then 2 again.
            uint32_t v = (t / s) % 2 ? 3 : 2;
            w->WriteValue(s, &v);
        }
    }
    // The stream must be finished successfully before the sweep uses it as input.
    ASSERT_TRUE(w->Release());
    auto sweep = Sweep(d, {WVDOC_EXE, stream.string(), "-o", "out.sbw", "--vcd", "out.vcd"});
    WriteFile(d.work() / "out.sbw", "older document");
    WriteFile(d.work() / "out.vcd", "older vcd");
    sweep.unstable = {"out.vcd"};  // its $date line
    // Pointing TMPDIR at the scratch folder keeps temporaries off the small disk, so its space
    // goes to the two outputs.
    sweep.environment = {"TMPDIR=" + d.scratch.path().string()};  // the document's own temporaries
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

TEST(SmallDisk, Cellgen) {
    Disk d;
    HDL_REQUIRE_SMALL_DISK(d.disk);
    auto sweep = Sweep(d, {CELLGEN_EXE, "--verilog", "lib"});
    fs::create_directories(d.work() / "lib");
    // Both older files are in place before the sweep, so a failure between the two outputs would
    // show as one changed file.
    WriteFile(d.work() / "lib" / "simprim_cells.v", "// older cells\n");
    WriteFile(d.work() / "lib" / "simprim_models.v", "// older models\n");
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

}  // namespace
