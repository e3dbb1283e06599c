#!/usr/bin/env python3
"""Reads the ELB units that `netxlate -e` wrote (the unit list and the units
it names) and writes them back as VHDL, so that a VHDL simulator can check
them.  Test-only: it understands the records the converter writes.

    elb2vhdl.py UNITLIST.mod OUT.vhd [--use work.pkg.all ...]

Leaf cells are instantiated as components that the --use packages declare;
units of the list are declared as components from their own ports.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testsupport", "python"))
import elbtext  # noqa: E402

RESERVED = set("""abs access after alias all and architecture array assert attribute begin block body buffer bus
case component configuration constant disconnect downto else elsif end entity exit file for function generate generic
group guarded if impure in inertial inout is label library linkage literal loop map mod nand new next nor not null of
on open or others out package port postponed procedure process pure range record register reject rem report return
rol ror select severity signal shared sla sll sra srl subtype then to transport type unaffected units until use
variable wait when while with xnor xor""".split())


def parse(text):
    try:
        return elbtext.parse(text)
    except elbtext.ElbTextError as e:
        raise SystemExit(str(e))


def vhdl_name(atom):
    if atom.startswith("\\"):
        return atom
    if (re.fullmatch(r"[A-Za-z](_?[A-Za-z0-9])*", atom) and atom.lower() not in RESERVED):
        return atom
    return "\\" + atom.replace("\\", "\\\\") + "\\"


def vhdl_type(t):
    m = re.search(r"\{(-?\d+)~_(downto|to)~(-?\d+)\}", t)
    if m:
        return "STD_LOGIC_VECTOR ( %s %s %s )" % (m.group(1), m.group(2), m.group(3))
    if t.endswith("std_logic"):
        return "STD_LOGIC"
    raise SystemExit("unknown type " + t)


def name_expr(e):
    """A name as the records write it: [name] or [name, [index]]."""
    e = [x for x in e]
    text = vhdl_name(e[0])
    if len(e) > 1:
        text += "(%s)" % e[1][0]
    return text


def actual(e):
    if e[0] == "_string":
        return "'%s'" % e[1].strip("\\").strip('"')
    return name_expr(e)


class Unit:
    def __init__(self, tree):
        head = tree[0]
        if head[0] != "_unit":
            raise SystemExit("not an ELB unit")
        self.name = vhdl_name(head[3][0])
        self.ports, self.signals, self.assigns, self.insts = [], [], [], []
        for rec in head[4:]:
            if not isinstance(rec, list):
                continue
            if rec[0] == "_object":
                self.objects(rec[1:])
            elif rec[0] == "_instantiation":
                self.instance(rec)

    def objects(self, recs):
        for rec in recs:
            if rec[0] in ("_port", "_signal"):
                body = rec[1]  # (_internal NAME TYPE 0 7 (_architecture (DIR)))
                name, typ, mode = body[1], body[2], body[5][1][0]
                entry = (vhdl_name(name), vhdl_type(typ), {"_in": "in", "_out": "out"}.get(mode, "inout"))
                (self.ports if rec[0] == "_port" else self.signals).append(entry)
            elif rec[0] == "_process":
                for line in rec[1:]:
                    alias = line[1][4][1]  # (line_N (_architecture -1 0 0 (_assignment (_alias (T) (S)))))
                    target, source = alias[1]
                    self.assigns.append((name_expr(target), name_expr(source)))

    def instance(self, rec):
        label, entity = rec[1], rec[4]
        assoc = []
        for part in rec[5:]:
            if isinstance(part, list) and part and part[0] == "_port":
                for pair in part[1:]:
                    assoc.append("%s => %s" % (name_expr(pair[0]), actual(pair[1])))
        self.insts.append((vhdl_name(label), vhdl_name(entity[2]), assoc))


def port_clause(ports, indent="    "):
    return " port (\n" + ";\n".join("%s%s : %s %s" % (indent, n, d, t) for n, t, d in ports) + ")"


def main():
    args = sys.argv[1:]
    uses = []
    while "--use" in args:
        i = args.index("--use")
        uses.append(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        raise SystemExit(__doc__)
    listing, out = args
    folder = os.path.dirname(listing)
    units = []
    for line in open(listing, encoding="latin-1").read().splitlines():
        m = re.fullmatch(r'(.*) "(.*)\.elb" "(.*)\.itf"', line)
        if not m:
            raise SystemExit("bad unit list line: " + line)
        units.append(Unit(parse(open(os.path.join(folder, m.group(2) + ".elb"), encoding="latin-1").read())))
    byname = {u.name.lower(): u for u in units}
    text = []
    for u in units:
        text += ["library ieee;", "use ieee.std_logic_1164.all;"] + ["use %s;" % p for p in uses]
        text.append("entity %s is%s;" % (u.name, port_clause(u.ports) if u.ports else ""))
        text.append("end %s;" % u.name)
        text.append("architecture elb of %s is" % u.name)
        declared = set()
        for _, cell, _ in u.insts:
            sub = byname.get(cell.lower())
            if sub and cell.lower() not in declared:
                declared.add(cell.lower())
                text.append("component %s%s; end component;" % (cell, port_clause(sub.ports) if sub.ports else ""))
        for n, t, _ in u.signals:
            text.append("signal %s : %s;" % (n, t))
        text.append("begin")
        for t, s in u.assigns:
            text.append("  %s <= %s;" % (t, s))
        # ELB keeps instance labels apart from signal names; VHDL does not.
        for i, (label, cell, assoc) in enumerate(u.insts):
            pmap = " port map (%s)" % ", ".join(assoc) if assoc else ""
            text.append("  elb_i%d : %s%s;  -- %s" % (i + 1, cell, pmap, label))
        text.append("end elb;\n")
    with open(out, "w", encoding="latin-1") as f:
        f.write("\n".join(text))


main()
