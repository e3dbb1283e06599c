// 'IMAGE and 'VALUE of integers, reals, enumerations, physical types and
// TIME against ghdl: one generated design reports each expression, and each
// report is compared with what the kernel's services give for the same
// expression.  Where the kernel answers differently on purpose the case says
// how they are compared:
//   - identifiers: the kernel writes a literal as the compiler stored it,
//     ghdl in lower case (compared without regard to case);
//   - REAL: the kernel writes what the Windows run time's _gcvt wrote with
//     15 significant digits ("1.", "5.e-002", "1.e+015"), ghdl the shortest
//     text that reads back ("1.0", "5.0e-2", "1.0e15"); compared as numbers
//     to 15 significant digits;
//   - TIME: the kernel counts picoseconds ("10000 ps"), ghdl femtoseconds
//     ("10000000 fs"); compared by value.
// Cases where the two disagree on purpose (a unit written in capitals, a
// number without unit or without a blank before its unit, a time below 1 ps) are checked at the end with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "helpers.h"
#include "runtime/images.h"
#include "testsupport/testsupport.h"

using namespace kpe;

namespace {
enum class Compare { Exact, IgnoreCase, Real, TimeValue };

struct Case {
    std::string vhdl;  // a VHDL expression of type STRING
    std::string ours;
    Compare how = Compare::Exact;
};

ScalarType Integers(int64_t left, int64_t right, bool descending) {
    ScalarType t;
    t.integer = true;
    t.left = left;
    t.right = right;
    t.descending = descending;
    return t;
}

ScalarType Enum(std::vector<EnumLiteral> literals, bool allCharacters = false) {
    ScalarType t;
    t.enumeration = true;
    t.literals = std::move(literals);
    t.allCharacters = allCharacters;
    t.right = int64_t(t.literals.size()) - 1;
    return t;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "N fs" of ghdl as picoseconds.
bool FsToPs(const std::string& ghdl, int64_t* ps) {
    std::istringstream in(ghdl);
    long long fs;
    std::string unit;
    if (!(in >> fs >> unit) || unit != "fs" || fs % 1000 != 0) return false;
    *ps = fs / 1000;
    return true;
}

std::map<int, std::string> RunDesign(const std::vector<Case>& cases, std::string* log) {
    std::string v =
        "entity images_tb is end;\n"
        "architecture a of images_tb is\n"
        "  type color is (RED, Green, blue);\n"
        "  type mix is (idle, 'a', 'B', run);\n"
        "  type abc is ('a', 'b', 'A');\n"
        "  type rev is range 10 downto -10;\n"
        "  type dist is range 0 to 1000000000 units mm; m = 1000 mm; km = 1000 m; end units;\n"
        "begin\n  process begin\n";
    for (size_t i = 0; i < cases.size(); ++i) v += fmt::format("    report \"R{} \" & {};\n", i, cases[i].vhdl);
    v += "    wait;\n  end process;\nend;\n";
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "images_tb.vhd", v);
    testsupport::GhdlResult r = testsupport::RunGhdl(dir.path(), {"images_tb.vhd"}, "images_tb", {"--std=93"});
    *log = r.log;
    std::map<int, std::string> out;
    std::istringstream lines(r.out + r.err);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("(report note): R");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 16);
        size_t blank = rest.find(' ');
        out[std::atoi(rest.substr(0, blank).c_str())] = blank == std::string::npos ? "" : rest.substr(blank + 1);
    }
    return out;
}
}  // namespace

TEST(ImagesAgainstGhdl, SameExpressionsSameAnswers) {
    HDL_REQUIRE_TOOL("ghdl");
    rtt::TrapRecorder traps;
    using namespace scalarop;
    const ScalarType integer = Integers(INT32_MIN, INT32_MAX, false);
    const ScalarType rev = Integers(10, -10, true);
    const ScalarType color = Enum({{0, "RED"}, {0, "Green"}, {0, "blue"}});
    const ScalarType mix = Enum({{0, "idle"}, {'a', ""}, {'B', ""}, {0, "run"}});
    const ScalarType abc = Enum({{'a', ""}, {'b', ""}, {'A', ""}}, true);
    ScalarType dist;
    dist.left = 0;
    dist.right = 1000000000;
    dist.units = {{"mm", 1, 0}, {"m", 1000, 0}, {"km", 1000, 1}};
    const ScalarType& time = TimeType();

    std::vector<Case> cases;
    std::mt19937_64 rng(20240611);

    // Integers, the extremes and random values.
    std::vector<int64_t> ints = {0, 1, -1, 5, -5, 2147483647, -2147483647, 100000, -99999};
    for (int i = 0; i < 150; ++i) ints.push_back(int32_t(rng()) >> (rng() % 31));
    for (int64_t n : ints) cases.push_back({fmt::format("integer'image({})", n), ScalarImage(integer, n)});
    cases.push_back({"integer'image(integer'low)", ScalarImage(integer, INT32_MIN)});
    for (int64_t n : {-9, 0, 3, 9}) {
        cases.push_back({fmt::format("rev'image(rev'leftof({}))", n),
                         ScalarImage(integer, ApplyScalarOperation(rev, LeftOf | Integer, n, "").value)});
        cases.push_back({fmt::format("rev'image(rev'rightof({}))", n),
                         ScalarImage(integer, ApplyScalarOperation(rev, RightOf | Integer, n, "").value)});
    }

    // Enumerations: images, neighbours and 'VALUE.
    const char* colorNames[] = {"RED", "Green", "blue"};
    for (int i = 0; i < 3; ++i)
        cases.push_back({fmt::format("color'image({})", colorNames[i]), ScalarImage(color, i), Compare::IgnoreCase});
    cases.push_back({"color'image(color'rightof(RED))",
                     ScalarImage(color, ApplyScalarOperation(color, RightOf | Enumeration, 0, "").value),
                     Compare::IgnoreCase});
    cases.push_back({"color'image(color'leftof(blue))",
                     ScalarImage(color, ApplyScalarOperation(color, LeftOf | Enumeration, 2, "").value),
                     Compare::IgnoreCase});
    const char* mixLiterals[] = {"idle", "'a'", "'B'", "run"};
    for (int i = 0; i < 4; ++i)
        cases.push_back({fmt::format("mix'image({})", mixLiterals[i]), ScalarImage(mix, i), Compare::IgnoreCase});
    for (const char* text : {"RED", "red", " Green ", "BLUE", "blue   "})
        cases.push_back({fmt::format("color'image(color'value(\"{}\"))", text),
                         ScalarImage(color, EnumerationValue(color, text)), Compare::IgnoreCase});
    for (const char* text : {"'a'", "'B'", "RUN", " idle"})
        cases.push_back({fmt::format("mix'image(mix'value(\"{}\"))", text),
                         ScalarImage(mix, EnumerationValue(mix, text)), Compare::IgnoreCase});
    for (const char* text : {"'a'", "'A'", "'b'"})
        cases.push_back(
            {fmt::format("abc'image(abc'value(\"{}\"))", text), ScalarImage(abc, EnumerationValue(abc, text))});

    // A physical type with a unit of a unit.
    for (const char* lit : {"0 mm", "5 mm", "3 km", "12 m", "999999 mm"})
        cases.push_back({fmt::format("dist'image({})", lit), PhysicalImage(dist, *PhysicalValue(dist, lit))});
    for (const char* text : {"1 km", "2.5 m", "7 mm", "  40 m", "0.25 km"})
        cases.push_back(
            {fmt::format("dist'image(dist'value(\"{}\"))", text), PhysicalImage(dist, *PhysicalValue(dist, text))});

    // TIME: images and 'VALUE.
    std::vector<int64_t> times = {0, 1, 1500, 10000, -3000000, 999, 123456789012LL, 9000000000000000LL};
    for (int i = 0; i < 40; ++i) times.push_back(int64_t(rng() % 9000000000000000ull) - 4500000000000000LL);
    for (int64_t t : times)
        cases.push_back({fmt::format("time'image({} ps)", t), std::to_string(t), Compare::TimeValue});
    for (const char* text :
         {"1.5 ns", "10 ns", "2 sec", "3 min", "1 hr", "0.001 ns", "-3 us", "  25 ps", "1.25 us", "0.3 ns", "7.007 us"})
        cases.push_back({fmt::format("time'image(time'value(\"{}\"))", text),
                         std::to_string(PhysicalValue(time, text).value_or(-1)), Compare::TimeValue});

    // REAL images.
    std::vector<double> reals = {
        1.0,        1.5,        -3.25,     0.0,     0.5,      0.1,   0.05,     1e15,
        1e14,       123456.789, 1.0 / 3.0, 6.02e23, -1.5e-10, 1e300, 2.5e-300, 0.999999999999999,
        99999.99999};
    for (int i = 0; i < 120; ++i) {
        double m = std::ldexp(double(rng() >> 11), -53);  // [0, 1)
        int e = int(rng() % 61) - 30;
        reals.push_back((rng() & 1 ? -1 : 1) * m * std::pow(10.0, e));
    }
    for (double r : reals) cases.push_back({fmt::format("real'image({:.17e})", r), RealImage(r), Compare::Real});

    EXPECT_TRUE(traps.errors.empty());
    std::string log;
    std::map<int, std::string> ghdl = RunDesign(cases, &log);
    ASSERT_EQ(ghdl.size(), cases.size()) << log;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string& g = ghdl[int(i)];
        SCOPED_TRACE(c.vhdl);
        switch (c.how) {
        case Compare::Exact: EXPECT_EQ(c.ours, g); break;
        case Compare::IgnoreCase: EXPECT_EQ(Lower(c.ours), Lower(g)); break;
        case Compare::TimeValue: {
            int64_t ps = 0;
            ASSERT_TRUE(FsToPs(g, &ps)) << g;
            EXPECT_EQ(c.ours, std::to_string(ps));
            break;
        }
        case Compare::Real: {
            double ours = std::strtod(c.ours.c_str(), nullptr), theirs = std::strtod(g.c_str(), nullptr);
            EXPECT_LE(std::fabs(ours - theirs), 5e-15 * std::fabs(theirs)) << c.ours << " vs " << g;
            break;
        }
        }
    }
    // The images the kernel writes in its own forms, against ghdl's.
    EXPECT_EQ(RealImage(1.0), "1.");
    EXPECT_EQ(RealImage(0.05), "5.e-002");
    EXPECT_EQ(RealImage(1e15), "1.e+015");
    EXPECT_EQ(PhysicalImage(time, 10000), "10000 ps");
}

TEST(ImagesAgainstGhdl, DifferencesKeptOnPurpose) {
    // ghdl accepts these; the kernel's answers and why:
    const ScalarType& time = TimeType();
    // Unit names are compared exactly, as the kernel always did.
    EXPECT_EQ(PhysicalValue(time, "1.5 NS"), std::nullopt);
    // A number without unit is taken in the base unit, and a unit may follow
    // the number without a blank (ghdl refuses both).
    EXPECT_EQ(PhysicalValue(time, "7"), 7);
    EXPECT_EQ(PhysicalValue(time, "1.5ns"), 1500);
    // The kernel's time resolution is 1 ps: a femtosecond count truncates.
    EXPECT_EQ(PhysicalValue(time, "1 fs"), 0);
    EXPECT_EQ(PhysicalValue(time, "1999 fs"), 1);
}
