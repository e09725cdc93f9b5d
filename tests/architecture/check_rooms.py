#!/usr/bin/env python3
"""Checks that the core's rooms depend one way.

Each folder of lib/ is a room; a room may include only rooms that stand below it in
ROOMS.  A header and the source of the same name are one unit, and no unit reaches
itself again through its includes.  Every include of a core header names its room
("fs/AtomicFile.h").  Prints every fault and exits 1 when there is one.
"""
import os
import re
import sys

# From the bottom up: each room may include the rooms before it, and itself.
ROOMS = ["fs", "codec", "xml/parse", "xml/lifted", "xml", "commands", "api"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main(root):
    lib = os.path.join(root, "lib")
    files = {}
    for folder, _, names in os.walk(lib):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.relpath(os.path.join(folder, name), lib)
                files[path] = open(os.path.join(folder, name), encoding="utf-8").read()
    faults = []
    rank = {room: i for i, room in enumerate(ROOMS)}
    headers = {p for p in files if p.endswith(".h")}
    by_name = {}
    for h in headers:
        by_name.setdefault(os.path.basename(h), []).append(h)

    def unit(path):
        return os.path.splitext(path)[0]

    edges = {}
    for path, text in sorted(files.items()):
        room = os.path.dirname(path)
        if room not in rank:
            faults.append(f"{path}: lies in no room of {ROOMS}")
            continue
        for target in INCLUDE.findall(text):
            if target not in headers:
                if os.path.basename(target) in by_name:
                    faults.append(f"{path}: includes \"{target}\" without its room "
                                  f"(\"{by_name[os.path.basename(target)][0]}\")")
                continue
            to = os.path.dirname(target)
            if rank[to] > rank[room]:
                faults.append(f"{path}: includes \"{target}\", a room above its own ({room})")
            if unit(target) != unit(path):
                edges.setdefault(unit(path), set()).add(unit(target))

    # A circle among units: a depth-first walk that meets a unit still on its path.
    state = {}

    def walk(u, trail):
        state[u] = "open"
        for v in sorted(edges.get(u, ())):
            if state.get(v) == "open":
                faults.append("include circle: " + " -> ".join(trail[trail.index(v):] + [v]))
            elif v not in state:
                walk(v, trail + [v])
        state[u] = "done"

    for u in sorted(edges):
        if u not in state:
            walk(u, [u])

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")))
