#!/usr/bin/env python3
"""Counts what elaborating a netlist of the built-in cells must give, from
the EDIF text alone: signals (every port and internal net of each module
instance, and each cell's output, inputs and delayed inputs), processes (a
wire delay per cell input and a behaviour process per cell), the drivers
in the signals' driver lists (one per process, one for every electrical net
no cell output drives, one for every cell input left unconnected) and the
wire delays (one per cell input: with zero wire delays folded, they have
no process, and so drive nothing).

GND and VCC instances are constants, not cells: the inputs they drive
count as inputs left open.

usage: netcount.py NETLIST.edf TOP"""
import re
import sys

# Inputs of the built-in cells: gates by their width, the others by name.
NAMED = {"X_BUF": 1, "X_BUF_ALT": 1, "X_INV": 1, "X_TRI": 2, "X_FF": 5, "X_LATCH": 4}


def cell_inputs(name):
    if name in NAMED:
        return NAMED[name]
    for prefix in ("X_AND", "X_OR", "X_XOR"):
        if name.startswith(prefix) and name[len(prefix):].isdigit():
            return int(name[len(prefix):])
    raise SystemExit("not a built-in cell: " + name)


def parse(text):
    stack, cur, i, n = [], [], 0, len(text)
    while i < n:
        c = text[i]
        if c == "(":
            stack.append(cur)
            cur = []
            i += 1
        elif c == ")":
            done, cur = cur, stack.pop()
            cur.append(done)
            i += 1
        elif c.isspace():
            i += 1
        elif c == '"':
            j = text.index('"', i + 1)
            cur.append(text[i:j + 1])
            i = j + 1
        else:
            j = i
            while j < n and not text[j].isspace() and text[j] not in "()":
                j += 1
            cur.append(text[i:j])
            i = j
    return cur[0]


def items(node, head):
    return [x for x in node if isinstance(x, list) and x and x[0] == head]


def name_of(x):
    # a name or (rename NAME "text") or (array NAME n)
    if isinstance(x, list):
        return x[1] if x[0] in ("rename", "array") else x[0]
    return x


def main():
    edif = parse(open(sys.argv[1]).read())
    top = sys.argv[2]
    cells = {}  # name -> (library kind, ports {name: (width, direction)}, contents)
    for lib in items(edif, "library") + items(edif, "external"):
        for cell in items(lib, "cell"):
            view = items(cell, "view")[0]
            ports = {}
            for p in items(items(view, "interface")[0], "port"):
                width = int(p[1][2]) if isinstance(p[1], list) and p[1][0] == "array" else 1
                d = items(p, "direction")
                ports[name_of(p[1])] = (width, d[0][1] if d else "INOUT")
            contents = items(view, "contents")
            cells[name_of(cell[1])] = (lib[0], ports, contents[0] if contents else None)

    parent = {}

    def find(a):
        while parent.setdefault(a, a) != a:
            parent[a] = parent.setdefault(parent[a], parent[a])
            a = parent[a]
        return a

    def union(a, b):
        parent[find(a)] = find(b)

    counts = {"signals": 0, "processes": 0, "open_inputs": 0, "wire_delays": 0}
    driven = set()

    def port_bits(ports, pname):
        w = ports[pname][0]
        return [(pname, k) for k in range(w)] if w > 1 else [(pname, None)]

    def ref_of(pr):
        # (portRef NAME|(member NAME k) [(instanceRef I)])
        target = pr[1]
        if isinstance(target, list) and target[0] == "member":
            port, bit = name_of(target[1]), int(target[2])
        else:
            port, bit = name_of(target), None
        inst = items(pr, "instanceRef")
        return port, bit, (name_of(inst[0][1]) if inst else None)

    def walk(cellname, path):
        lib, ports, contents = cells[cellname]
        for pname in ports:
            for b in port_bits(ports, pname):
                find((path, "port") + b)
        if contents is None:
            return
        instances = {}
        for inst in items(contents, "instance"):
            iname = name_of(inst[1])
            ref = items(inst, "viewRef")[0]
            cref = items(ref, "cellRef")[0]
            instances[iname] = name_of(cref[1])
        nets = items(contents, "net")
        internal = set()
        connected = {}
        # GND and VCC: no cell, and their nets no signal; the inputs they
        # drive take the constant, as inputs left open take 'Z'.
        constants = {i for i, c in instances.items()
                     if c in ("GND", "VCC") and cells[c][0] == "external" and len(cells[c][1]) == 1}
        for net in nets:
            refs = [ref_of(pr) for pr in items(items(net, "joined")[0], "portRef")]
            if any(inst in constants for _, _, inst in refs):
                continue
            node = (path, "net", name_of(net[1]))
            find(node)
            own = False
            own_output = read_inside = False
            for pr in items(items(net, "joined")[0], "portRef"):
                port, bit, inst = ref_of(pr)
                if inst is None:
                    own = True
                    own_output |= ports[port][1] == "OUTPUT"
                    union(node, (path, "port", port, bit))
                    continue
                child = instances[inst]
                clib, cports, _ = cells[child]
                read_inside |= cports[port][1] == "INPUT"
                if clib == "external":
                    connected.setdefault(inst, set()).add(port)
                    if cports[port][1] == "OUTPUT":
                        driven.add(node)
                else:
                    union(node, (path + "/" + inst, "port", port, bit))
            if own_output and read_inside:
                # an output port read inside its cell: the net gets a signal
                # of its own, joined to the port
                internal.add(("read output", name_of(net[1])))
            if not own:
                # nets named like bits of a bus (name[i]) are that bus's
                # elements, one signal
                text = net[1][2].strip('"') if isinstance(net[1], list) and net[1][0] == "rename" else None
                bus = re.match(r"^([A-Za-z][A-Za-z0-9_]*)\[\d+\]$", text) if text else None
                internal.add(("bus", bus.group(1)) if bus else ("net", name_of(net[1])))
        counts["signals"] += len(ports) + len(internal)
        for iname, child in instances.items():
            if iname in constants:
                continue
            if cells[child][0] == "external":
                n = cell_inputs(child)
                counts["signals"] += 2 * n + 1
                counts["processes"] += n + 1
                counts["wire_delays"] += n
                # inputs the netlist leaves open (or ties to a constant)
                counts["open_inputs"] += n - len([p for p in connected.get(iname, ()) if p != "O"])
            else:
                walk(child, path + "/" + iname)

    walk(top, top)
    roots = {find(a) for a in list(parent)}
    drivenroots = {find(a) for a in driven}
    undriven = len(roots - drivenroots)
    drivers = counts["processes"] + undriven + counts["open_inputs"]
    print(f"signals {counts['signals']}")
    print(f"processes {counts['processes']}")
    print(f"drivers {drivers}")
    print(f"wire_delays {counts['wire_delays']}")


main()
