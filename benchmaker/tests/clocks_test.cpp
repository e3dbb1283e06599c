// Clocks among the stimulators, stimulator states and virtual buses.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <string>

#include "benchmaker/benchmaker.h"
#include "platform/registry.h"
#include "ukit40/errorinfo.h"

namespace {

using plat::com::ComPtr;

// Each test here builds a small waveform stream as text, runs it through the generator with a
// short template, and compares the text that comes back. This helper writes one signal record, and
// a stimulator goes on a second line that repeats the signal's id. Stream joins these records with
// two buses and the initial values. Generate puts stream and template in a scratch directory, and
// returns either the output or the error description.
std::string Signal(int id, const char* name, const char* mode, const char* stimulator) {
    std::string s = "$SIGNAL " + std::to_string(id) + " \"" + name + "\" -1 0 " + mode + " 20000\r\n";
    if (stimulator) s += std::to_string(id) + " Stimulator=\"" + stimulator + "\"\r\n";
    return s;
}

// The signals differ in one respect at a time: f5 starts at 5000 instead of 0, off ends in 0
// instead of 1, and once has no -r. The expected rows depend on these ids, names and their order.
std::string Stream() {
    std::string s = "$WAVE\r\n";
    s += Signal(1, "c1", "OUT", "CLK:CLK:Override:10.000000;2;1;0;50;0:info:1");
    s += Signal(2, "f0", "OUT", "FRM:FRM:Override:0 0, 1 5000 -r 10000:info:1");
    s += Signal(3, "f5", "OUT", "FRM:FRM:Override:1 5000, 0 10000 -r 10000:info:1");
    s += Signal(4, "off", "OUT", "FRM:FRM:Override:0 0, 1 5000 -r 10000:info:0");
    s += Signal(5, "once", "OUT", "FRM:FRM:Override:0 0, 1 5000:info:1");
    s += Signal(6, "prd", "OUT", "PRD:PRD:Override:fast:info:1");
    s += Signal(7, "loop", "OUT", "PRD:PRD:Override:loop:info:1");
    s += Signal(8, "bad", "OUT", "nonsense");
    s += Signal(9, "hex", "OUT", "FRM:FRM:Override:16#0A 0, 16#FF 5000 -r 10000:info:1");
    // A virtual bus of an input and a stimulated output, and a plain bus.
    s += "$BUS 10 2 \"grp\" -1 0 NOMODE 20000\r\n10 VBus=\"1\"\r\n";
    s += "$SIGNAL 11 \"m_in\" 10 0 IN 20000\r\n$SIGNAL 12 \"m_out\" 10 1 OUT 20000\r\n";
    s += "12 Stimulator=\"FRM:FRM:Override:0 0:info:1\"\r\n";
    s += "$BUS 13 2 \"pair\" -1 0 OUT 20000\r\n$SIGNAL 14 \"(1)\" 13 0 IN 20000\r\n$SIGNAL 15 \"(0)\" 13 1 OUT "
         "20000\r\n";
    s += "$EVENTS\r\nI 0 \"e#9#std_logicc9 UX01ZWLH-\"\r\n";
    // Initial values go to single signals only, so the bus ids 10 and 13 are left out.
    for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 15}) s += "S " + std::to_string(id) + " 0\r\n";
    s += "1 0\r\n$ENDWAVE\r\n";
    return s;
}

// On failure the description takes the place of the output, so a failed comparison shows the
// reason. A null settings key means that no predefined stimulators are available.
std::string Generate(const std::string& templ, plat::HKEY settings, HRESULT* hr = nullptr) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "w.evs", Stream());
    testsupport::WriteFile(dir / "t.tpl", templ);
    ComPtr<bm::IWaveToVhdl> gen;
    EXPECT_EQ(bm::CreateWaveToVhdl(gen.put()), S_OK);
    const HRESULT r =
        gen->GenerateVhdl((dir / "w.evs").c_str(), (dir / "o.txt").c_str(), (dir / "t.tpl").c_str(), settings);
    if (hr) *hr = r;
    ukit::CErrorInfo info;
    if (FAILED(r) && info.GetErrorInfo(gen.get(), bm::IID_IWaveToVhdl)) return info.GetDescription();
    return testsupport::ReadFile(dir / "o.txt");
}

// Prints one row per signal, then one line per signal that gets a clock process, so a test sees
// both the formula and whether it counted as a clock.
const char* kRecords =
    "[for_all_signals_begin]\n<signal_name>|<stim_state>|<clock_formula>|<clock_period>\n[for_all_signals_end]\n"
    "{separate_clock_process}\n[for_all_clocks_begin]\nclock <signal_name>\n[for_all_clocks_end]\n";

TEST(Clocks, RecognisedWithoutSettings) {
    // A repeating formula gives a period, but f5, whose first change is at 5000, has 10 ns and
    // still no clock line. The plain bus pair is one row with a state per member, 1 for its input
    // and 0 for its unstimulated output. The virtual bus has no row, only its members do.
    EXPECT_EQ(Generate(kRecords, nullptr),
              "c1|1|1 0, 0 5000 -r 10000|10 ns\n"
              "f0|1|0 0, 1 5000 -r 10000|10 ns\n"
              "f5|1|1 5000, 0 10000 -r 10000|10 ns\n"
              "off|0||0 ps\n"
              "once|1|0 0, 1 5000|0 ps\n"
              "prd|1||0 ps\n"
              "loop|1||0 ps\n"
              "bad|0||0 ps\n"
              "hex|1|16#0A 0, 16#FF 5000 -r 10000|10 ns\n"
              "pair|1 0||0 ps\n"
              "m_in|1||0 ps\n"
              "m_out|1|0 0|0 ps\n"
              "clock c1\nclock f0\nclock hex\n");
}

TEST(Clocks, PredefinedStimulatorsFromTheSettings) {
    plat::HKEY settings = nullptr;
    ASSERT_EQ(
        plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "Software\\bmtest\\Predefined", plat::KEY_ALL_ACCESS, &settings),
        plat::ERROR_SUCCESS);
    // Inactive in the registry, yet named by an active stimulator: forced on.
    const std::string fast = "FRM:FRM:Override:0 0, 1 2000 -r 4000:info:0";
    // The size includes the terminating null, as REG_SZ data requires.
    ASSERT_EQ(plat::RegSetValueEx(settings, "fast", plat::REG_SZ, reinterpret_cast<const uint8_t*>(fast.c_str()),
                                  static_cast<uint32_t>(fast.size() + 1)),
              plat::ERROR_SUCCESS);
    // This entry names itself, so following names must come to an end; the expected result is
    // state 1 with no formula.
    const std::string loop = "PRD:PRD:Override:loop:info:1";
    ASSERT_EQ(plat::RegSetValueEx(settings, "loop", plat::REG_SZ, reinterpret_cast<const uint8_t*>(loop.c_str()),
                                  static_cast<uint32_t>(loop.size() + 1)),
              plat::ERROR_SUCCESS);
    plat::RegCloseKey(settings);
    // The generator is given the parent key, while the values were stored in its Predefined
    // subkey.
    ASSERT_EQ(plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, "Software\\bmtest", plat::KEY_READ, &settings),
              plat::ERROR_SUCCESS);
    const std::string out = Generate(kRecords, settings);
    plat::RegCloseKey(settings);
    // The formula stored under fast reaches prd: a repeat of 4000 ps becomes 4 ns, and prd now
    // also counts as a clock.
    EXPECT_NE(out.find("prd|1|0 0, 1 2000 -r 4000|4 ns\n"), std::string::npos) << out;
    EXPECT_NE(out.find("loop|1||0 ps\n"), std::string::npos) << out;
    EXPECT_NE(out.find("clock prd\n"), std::string::npos) << out;
}

// The last column equals the length of the literal in characters: '1' gives 3, X"a" gives 4 and
// X"ff" gives 5. The leading zero of 16#0A is dropped.
TEST(Clocks, BasedNumberValuesAreHexLiterals) {
    EXPECT_EQ(Generate("{separate_clock_process}\n[for_all_clocks_begin]\n[clock_process_body_begin]\n"
                       "<signal_name> <current_time> <signal_value> <value_bits_count>\n"
                       "[clock_process_body_end]\n[for_all_clocks_end]\n",
                       nullptr),
              "c1 0 ps '1' 3\nc1 5 ns '0' 3\nf0 0 ps '0' 3\nf0 5 ns '1' 3\nhex 0 ps X\"a\" 4\nhex 5 ns X\"ff\" 5\n");
}

}  // namespace
