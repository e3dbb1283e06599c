#!/usr/bin/env python3
"""Writes VHDL models of the kernel's built-in cells for ghdl, from the cell
table as `cellgen --verilog` writes it (simprim_cells.v: every cell with its
ports in order):

    cells_vhdl.py simprim_cells.v > simprim_cells.vhd

A package `simprim_cells` declares the components (so that netxlate's -v
output sees them through `use work.simprim_cells.all`), and each cell gets an
entity made like the cell's compiled unit: one wire-delay process per input
driving a delayed signal, and a behaviour process on the delayed inputs that
drives O.  Open control inputs default as the cells' do (CE '1', RST and SET
'0').

With --vital the cells are VITAL level 0 models for SDF back-annotation
(ghdl --sdf=): every entity and component carries the cell's generics as the
kernel's cells have them (TimingChecksOn, InstancePath, Xon, MsgOn, the path
delays tpd_<input>_O, the wire delays tipd_<input>, the flip-flop's and the
latch's checks) with the VITAL_Level0 attribute; wire delays are transport
delays chosen by the input's transition, and the output takes the delay of
the path whose input changed last (the smallest of those that changed
together), chosen by the output's transition and counted from that input's
change, as VITAL's path delay does.
The models use only ieee.vital_timing's types (vital_timing.vhd beside this
script declares them for a ghdl without the VITAL packages).

    cells_vhdl.py --vital simprim_cells.v > simprim_cells.vhd
"""
import re
import sys

VITAL = "--vital" in sys.argv[1:]

DEFAULTS = {("X_FF", "CE"): "'1'", ("X_FF", "RST"): "'0'", ("X_FF", "SET"): "'0'",
            ("X_LATCH", "RST"): "'0'", ("X_LATCH", "SET"): "'0'"}


def ports(name, inputs):
    s = ["O : out std_logic"]
    for i in inputs:
        d = DEFAULTS.get((name, i))
        s.append("%s : in std_logic%s" % (i, " := " + d if d else ""))
    return "port (%s);" % "; ".join(s)


def behaviour(name, inputs):
    d = dict((i, i + "_ipd") for i in inputs)
    sens = ", ".join(d[i] for i in inputs)
    head = "  behaviour : process (%s)\n  begin\n" % sens
    tail = "  end process;\n"
    for op in ("AND", "OR", "XOR"):
        if re.fullmatch("X_%s[0-9]+" % op, name):
            return head + "    O <= %s;\n" % (" %s " % op.lower()).join(d[i] for i in inputs) + tail
    if name in ("X_BUF", "X_BUF_ALT"):
        return head + "    O <= to_x01(%s);\n" % d["I"] + tail
    if name == "X_INV":
        return head + "    O <= not %s;\n" % d["I"] + tail
    if name == "X_TRI":
        return (head + "    case %s is\n      when '1' | 'H' => O <= to_x01(%s);\n"
                "      when '0' | 'L' => O <= 'Z';\n      when others => O <= 'X';\n    end case;\n" %
                (d["CTL"], d["I"]) + tail)
    if name == "X_FF":
        return (head + "    if %s = '1' then O <= '0';\n    elsif %s = '1' then O <= '1';\n"
                "    elsif rising_edge(%s) and %s = '1' then O <= %s;\n    end if;\n" %
                (d["RST"], d["SET"], d["CLK"], d["CE"], d["I"]) + tail)
    if name == "X_LATCH":
        return (head + "    if %s = '1' then O <= '0';\n    elsif %s = '1' then O <= '1';\n"
                "    elsif %s = '1' then O <= %s;\n    end if;\n" % (d["RST"], d["SET"], d["CLK"], d["I"]) + tail)
    sys.exit("cells_vhdl.py: no model for the cell %s" % name)


FF_CHECKS = ["tsetup_I_CLK_posedge_posedge", "tsetup_I_CLK_negedge_posedge", "thold_I_CLK_negedge_posedge",
             "thold_I_CLK_posedge_posedge", "tsetup_CE_CLK_posedge_posedge", "tsetup_CE_CLK_negedge_posedge",
             "thold_CE_CLK_negedge_posedge", "thold_CE_CLK_posedge_posedge", "trecovery_RST_CLK_negedge_posedge",
             "tremoval_RST_CLK_negedge_posedge", "trecovery_SET_CLK_negedge_posedge",
             "tremoval_SET_CLK_negedge_posedge", "tpw_CLK_posedge", "tpw_RST_posedge", "tpw_SET_posedge",
             "tpw_CLK_negedge"]
LATCH_CHECKS = ["tsetup_I_CLK_posedge_negedge", "tsetup_I_CLK_negedge_negedge", "thold_I_CLK_posedge_negedge",
                "thold_I_CLK_negedge_negedge", "trecovery_RST_CLK_negedge_negedge",
                "tremoval_RST_CLK_negedge_negedge", "trecovery_SET_CLK_negedge_negedge",
                "tremoval_SET_CLK_negedge_negedge", "tpw_CLK_posedge", "tpw_RST_posedge", "tpw_SET_posedge",
                "tpw_CLK_negedge"]


def paths(name, inputs):
    """The inputs with a path delay to O, as the cell table gives them."""
    if name == "X_FF":
        return ["SET", "RST", "CLK"]
    return list(inputs)


def generics(name, inputs):
    g = ["TimingChecksOn : boolean := FALSE", "InstancePath : string := \"*\"", "Xon : boolean := TRUE",
         "MsgOn : boolean := TRUE"]
    for i in paths(name, inputs):
        z = name == "X_TRI" and i == "CTL"
        g.append("tpd_%s_O : VitalDelayType01%s := (others => 0 ns)" % (i, "Z" if z else ""))
    if name in ("X_FF", "X_LATCH"):
        g += ["%s : VitalDelayType := 0 ns" % c for c in (FF_CHECKS if name == "X_FF" else LATCH_CHECKS)]
    g += ["tipd_%s : VitalDelayType01 := (others => 0 ns)" % i for i in inputs]
    return "generic (%s);" % "; ".join(g)


def vital_value(name, inputs):
    """The output's new value from the delayed inputs, as an expression or
    statements that set `v`."""
    d = dict((i, i + "_ipd") for i in inputs)
    for op in ("AND", "OR", "XOR"):
        if re.fullmatch("X_%s[0-9]+" % op, name):
            return "v := %s;" % (" %s " % op.lower()).join("to_x01(%s)" % d[i] for i in inputs)
    if name in ("X_BUF", "X_BUF_ALT"):
        return "v := to_x01(%s);" % d["I"]
    if name == "X_INV":
        return "v := not to_x01(%s);" % d["I"]
    if name == "X_TRI":
        return ("case %s is when '1' | 'H' => v := to_x01(%s); when '0' | 'L' => v := 'Z'; "
                "when others => v := 'X'; end case;" % (d["CTL"], d["I"]))
    if name == "X_FF":
        return ("if %s = '1' then v := '0'; elsif %s = '1' then v := '1'; "
                "elsif rising_edge(%s) and %s = '1' then v := to_x01(%s); else v := last; end if;" %
                (d["RST"], d["SET"], d["CLK"], d["CE"], d["I"]))
    if name == "X_LATCH":
        return ("if %s = '1' then v := '0'; elsif %s = '1' then v := '1'; "
                "elsif %s = '1' then v := to_x01(%s); else v := last; end if;" % (d["RST"], d["SET"], d["CLK"], d["I"]))
    sys.exit("cells_vhdl.py: no model for the cell %s" % name)


def vital_entity(name, inputs):
    out = ["", "library ieee;", "use ieee.std_logic_1164.all;", "use ieee.vital_timing.all;",
           "use work.simprim_cells.all;", "use std.textio.all;",
           "entity %s is %s %s" % (name, generics(name, inputs), ports(name, inputs)),
           "  attribute VITAL_LEVEL0 of %s : entity is TRUE;" % name, "end;",
           "architecture vital of %s is" % name, "  attribute VITAL_LEVEL0 of vital : architecture is TRUE;"]
    # A delayed input starts at its port's default, as the cell's does.
    out += ["  signal %s_ipd : std_ulogic := %s;" % (i, DEFAULTS.get((name, i), "'U'")) for i in inputs]
    out.append("begin")
    out += ["  wire_%s : process (%s) begin %s_ipd <= transport %s after delay01(%s, %s'last_value, tipd_%s); "
            "end process;" % (i, i, i, i, i, i, i) for i in inputs]
    sens = ", ".join(i + "_ipd" for i in inputs)
    p = paths(name, inputs)
    body = ["  behaviour : process (%s)" % sens,
            "    variable v, last : std_ulogic := 'U';",
            "    variable age, d, best : time;"]
    checks = []
    if name == "X_FF":
        # The setup and hold check of I against the rising CLK, enabled
        # while CE is '1' and RST and SET are '0', as VITAL's
        # VitalSetupHoldCheck makes it: the setup at the clock edge when I
        # changed since the last edge, the hold at a change of I after an
        # edge (the cell's HoldHigh, for a falling I, is
        # thold_I_CLK_posedge_posedge: the edge names the level held); a
        # violation prints "VIOLATION SETUP|HOLD High|Low <ps>" and
        # makes the output 'X'.
        body += ["    variable setupEn, holdEn, viol : boolean := false;",
                 "    variable testTime, refTime, limit : time := 0 ns;",
                 "    variable ln : line;"]
        checks = ["    viol := false;",
                  "    if TimingChecksOn then",
                  "      if I_ipd'event then testTime := now; setupEn := true; end if;",
                  "      if rising_edge(CLK_ipd) then refTime := now; holdEn := true; end if;",
                  "      if CE_ipd = '1' and RST_ipd = '0' and SET_ipd = '0' then",
                  "        if rising_edge(CLK_ipd) then",
                  "          if setupEn then",
                  "            if I_ipd = '0' then limit := tsetup_I_CLK_negedge_posedge;",
                  "            elsif I_ipd = '1' then limit := tsetup_I_CLK_posedge_posedge;",
                  "            else limit := maximum(tsetup_I_CLK_negedge_posedge, tsetup_I_CLK_posedge_posedge); end if;",
                  "            if now - testTime < limit then viol := true;",
                  "              write(ln, \"VIOLATION SETUP \" & level(I_ipd) & \" \" & integer'image(now / 1 ps));",
                  "              writeline(output, ln); end if;",
                  "            setupEn := false;",
                  "          end if;",
                  "        elsif I_ipd'event and holdEn then",
                  "          if I_ipd = '0' then limit := thold_I_CLK_posedge_posedge;",
                  "          elsif I_ipd = '1' then limit := thold_I_CLK_negedge_posedge;",
                  "          else limit := maximum(thold_I_CLK_negedge_posedge, thold_I_CLK_posedge_posedge); end if;",
                  "          if now - refTime < limit then viol := true; holdEn := false;",
                  "            write(ln, \"VIOLATION HOLD \" & level(I_ipd) & \" \" & integer'image(now / 1 ps));",
                  "            writeline(output, ln); end if;",
                  "        end if;",
                  "      end if;",
                  "    end if;"]
    body += ["  begin"] + checks + [
            "    " + vital_value(name, inputs),
            "    if viol then v := 'X'; end if;" if name == "X_FF" else "    null;",
            "    if v /= last then",
            "      age := time'high; best := 0 ns;"]
    for i in p:
        z = name == "X_TRI" and i == "CTL"
        body += ["      d := delay01%s(v, last, tpd_%s_O);" % ("z" if z else "", i),
                 "      if %s_ipd'last_event < age then age := %s_ipd'last_event; best := d;" % (i, i),
                 "      elsif %s_ipd'last_event = age and d < best then best := d; end if;" % i]
    # The output changes the path delay after its input changed (VITAL's
    # delay less the input's age), or at once when no path input changed.
    body += ["      if age <= best then best := best - age; else best := 0 ns; end if;",
             "      O <= v after best;", "      last := v;", "    end if;", "  end process;", "end;"]
    return out + body


def vital_package(cells):
    out = ["-- VITAL level 0 models of the kernel's built-in cells (generated by cells_vhdl.py --vital).",
           "library ieee;", "use ieee.std_logic_1164.all;", "use ieee.vital_timing.all;",
           "package simprim_cells is",
           "  function delay01(n, o : std_ulogic; d : VitalDelayType01) return time;",
           "  function delay01z(n, o : std_ulogic; d : VitalDelayType01Z) return time;",
           "  function level(v : std_ulogic) return string;",
           "  function maximum(a, b : time) return time;"]
    for name, inputs in cells:
        out.append("  component %s %s %s end component;" % (name, generics(name, inputs), ports(name, inputs)))
    out += ["end package;", "package body simprim_cells is",
            "  -- The delay of a transition from o to n (low, high, 'Z', unknown).",
            "  function delay01(n, o : std_ulogic; d : VitalDelayType01) return time is",
            "  begin",
            "    case n is when '0' | 'L' => return d(tr10); when '1' | 'H' => return d(tr01); when others => null;"
            " end case;",
            "    case o is when '0' | 'L' => return d(tr01); when '1' | 'H' => return d(tr10); when others => null;"
            " end case;",
            "    if n /= 'Z' and o = 'Z' then",
            "      if d(tr01) < d(tr10) then return d(tr01); else return d(tr10); end if;",
            "    end if;",
            "    if d(tr01) > d(tr10) then return d(tr01); else return d(tr10); end if;",
            "  end;",
            "  function delay01z(n, o : std_ulogic; d : VitalDelayType01Z) return time is",
            "  begin",
            "    if o = '0' or o = 'L' then",
            "      if n = 'Z' then return d(tr0z); else return d(tr01); end if;",
            "    elsif o = '1' or o = 'H' then",
            "      if n = 'Z' then return d(tr1z); else return d(tr10); end if;",
            "    elsif o = 'Z' then",
            "      if n = '1' or n = 'H' then return d(trz1); elsif n = '0' or n = 'L' then return d(trz0); end if;",
            "    end if;",
            "    if n = '1' or n = 'H' then return d(tr01); elsif n = '0' or n = 'L' then return d(tr10); end if;",
            "    return d(tr01);",
            "  end;",
            "  function level(v : std_ulogic) return string is",
            "  begin",
            "    if v = '0' or v = 'L' then return \"Low\"; elsif v = '1' or v = 'H' then return \"High\"; end if;",
            "    return \"X\";",
            "  end;",
            "  function maximum(a, b : time) return time is",
            "  begin",
            "    if a > b then return a; else return b; end if;",
            "  end;",
            "end package body;"]
    for name, inputs in cells:
        out += vital_entity(name, inputs)
    return out


CONSTANT_CELLS = [("GND", "G", "0"), ("VCC", "P", "1")]


def main():
    args = [a for a in sys.argv[1:] if a != "--vital"]
    if len(args) != 1:
        sys.exit("usage: cells_vhdl.py [--vital] simprim_cells.v")
    cells = []
    with open(args[0]) as f:
        for line in f:
            m = re.match(r"\(\* blackbox \*\) module (\w+)\((.*)\); endmodule", line.strip())
            if not m:
                continue
            plist = [p.strip().split() for p in m.group(2).split(",")]
            if plist[0] != ["output", "O"] or any(p[0] != "input" for p in plist[1:]):
                sys.exit("cells_vhdl.py: %s: unexpected ports" % m.group(1))
            cells.append((m.group(1), [p[1] for p in plist[1:]]))
    if not cells:
        sys.exit("cells_vhdl.py: %s: no cells" % args[0])
    if VITAL:
        print("\n".join(vital_package(cells)))
        return
    out = ["-- Models of the kernel's built-in cells (generated by cells_vhdl.py).",
           "library ieee;", "use ieee.std_logic_1164.all;", "package simprim_cells is"]
    for name, inputs in cells:
        out.append("  component %s %s end component;" % (name, ports(name, inputs)))
    # yosys's EDIF names its constant drivers GND (port G) and VCC (port P);
    # netxlate -v instantiates them like any cell.
    for name, port, _ in CONSTANT_CELLS:
        out.append("  component %s port (%s : out std_logic); end component;" % (name, port))
    out.append("end package;")
    for name, port, value in CONSTANT_CELLS:
        out += ["", "library ieee;", "use ieee.std_logic_1164.all;",
                "entity %s is port (%s : out std_logic); end;" % (name, port),
                "architecture model of %s is begin %s <= '%s'; end;" % (name, port, value)]
    for name, inputs in cells:
        out += ["", "library ieee;", "use ieee.std_logic_1164.all;",
                "entity %s is %s end;" % (name, ports(name, inputs)), "architecture model of %s is" % name]
        out += ["  signal %s_ipd : std_logic;" % i for i in inputs]
        out.append("begin")
        out += ["  wire_%s : process (%s) begin %s_ipd <= %s; end process;" % (i, i, i, i) for i in inputs]
        out.append(behaviour(name, inputs) + "end;")
    print("\n".join(out))


main()
