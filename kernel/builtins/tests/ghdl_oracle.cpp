/*
 * Runs a VHDL design through GHDL and turns the simulator's text output into numbered results, and
 * supplies VHDL helper functions that print values as strings. The two halves meet in the design
 * source: a design reports lines starting with R and a case number, which the parser picks out,
 * and the helpers can format the values in those lines. Assertion messages are collected as they
 * appear and go to the next R line, so output order matters.
 */
#include "ghdl_oracle.h"

#include <sstream>

#include <testsupport/testsupport.h>

namespace bt {

GhdlRun RunGhdl(const std::string& source, const std::string& top, const std::vector<std::string>& options,
                const std::vector<std::string>& runOptions) {
    GhdlRun run;
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "design.vhd", source);
    testsupport::GhdlResult r = testsupport::RunGhdl(dir.path(), {"design.vhd"}, top, options, runOptions);
    run.log = r.log;
    // The log is already copied, so a failed run still carries its diagnostics, but no cases.
    if (!r.ok) return run;

    std::istringstream in(r.out + r.err);
    std::string line;
    std::vector<std::string> pending;
    static const std::string kNote = "(report note): R";
    static const std::pair<std::string, std::string> kAssertions[] = {{"(assertion warning): ", "WARNING: "},
                                                                      {"(assertion error): ", "ERROR  : "},
                                                                      {"(assertion failure): ", "FAILURE: "},
                                                                      {"(assertion note): ", "NOTE   : "}};
    while (std::getline(in, line)) {
        // A line ending in "(report note): R12 0101" gives case 12 with text "0101"; without a
        // space the whole rest is the number and the text is empty. Digits must follow the R,
        // since std::stoi throws otherwise.
        if (size_t p = line.find(kNote); p != std::string::npos) {
            std::string rest = line.substr(p + kNote.size());
            size_t sp = rest.find(' ');
            int k = std::stoi(rest.substr(0, sp));
            GhdlCase c;
            c.text = sp == std::string::npos ? "" : rest.substr(sp + 1);
            // Swapping with the new case's list also empties pending, so the next case starts
            // without these messages.
            c.warnings.swap(pending);
            // A repeated case number replaces the earlier entry.
            run.cases[k] = std::move(c);
        } else {
            for (const auto& [marker, label] : kAssertions)
                if (size_t w = line.find(marker); w != std::string::npos)
                    pending.push_back(label + line.substr(w + marker.size()));
        }
    }
    run.ok = true;
    return run;
}

std::string VhdlImageFunctions(bool arith) {
    // The order of chars must match the std_ulogic literals that index it. In img, k counts from 1
    // whatever the bounds of v, so the leftmost element prints first for both to and downto.
    // Separate std_logic_vector and std_ulogic_vector overloads need a standard before VHDL-2008,
    // where one became a subtype of the other.
    std::string s = R"(
  type char_table is array (std_ulogic) of character;
  constant chars : char_table := "UX01ZWLH-";
  function img(v : std_ulogic_vector) return string is
    variable s : string(1 to v'length);
    variable k : integer := 1;
  begin
    for i in v'range loop
      s(k) := chars(v(i));
      k := k + 1;
    end loop;
    return s;
  end function;
  function img(v : std_logic_vector) return string is
  begin
    return img(std_ulogic_vector(v));
  end function;
  function img(v : std_ulogic) return string is
  begin
    return (1 => chars(v));
  end function;
  function img(b : boolean) return string is
  begin
    if b then return "1"; else return "0"; end if;
  end function;
  function img(b : bit) return string is
  begin
    if b = '1' then return "1"; else return "0"; end if;
  end function;
  function img(v : bit_vector) return string is
    variable s : string(1 to v'length);
    variable k : integer := 1;
  begin
    for i in v'range loop
      if v(i) = '1' then s(k) := '1'; else s(k) := '0'; end if;
      k := k + 1;
    end loop;
    return s;
  end function;
  -- The range of an array value as "<left> <to|downto>".
  function rng(left : integer; asc : boolean) return string is
  begin
    if asc then return integer'image(left) & " to"; else return integer'image(left) & " downto"; end if;
  end function;
  function rng(v : std_ulogic_vector) return string is
  begin
    return rng(v'left, v'ascending);
  end function;
  function rng(v : std_logic_vector) return string is
  begin
    return rng(v'left, v'ascending);
  end function;
  function rng(v : bit_vector) return string is
  begin
    return rng(v'left, v'ascending);
  end function;
)";
    // UNSIGNED and SIGNED must be visible where this text is inserted, so pass true only when the
    // design uses a package declaring them.
    if (arith)
        s += R"(
  function img(v : UNSIGNED) return string is
  begin
    return img(std_logic_vector(v));
  end function;
  function img(v : SIGNED) return string is
  begin
    return img(std_logic_vector(v));
  end function;
  function rng(v : UNSIGNED) return string is
  begin
    return rng(v'left, v'ascending);
  end function;
  function rng(v : SIGNED) return string is
  begin
    return rng(v'left, v'ascending);
  end function;
)";
    return s;
}

}  // namespace bt
