#!/usr/bin/env python3
"""Checks that the core's rooms depend one way.

Each folder of lib/ is a room; a room may include only rooms that stand below it in
ROOMS.  A header and the source of the same name are one unit, and no unit reaches
itself again through its includes.  Every include of a core header names its room
("fs/AtomicFile.h").  The texts of res/ are words for people: only the rooms from
WORDS_FROM on include them.

The front ends (FRONTS) reach the core through the public header and the report room
alone: of lib/ they include only the report room's headers, and of include/ only
tessera/tessera.h; their own headers, res/ and the system's are theirs to include.

Prints every fault and exits 1 when there is one.
"""
import os
import re
import sys

# From the bottom up: each room may include the rooms before it, and itself.
ROOMS = ["fs", "codec", "xml/parse", "xml/lifted", "xml", "commands", "report", "api"]
# The lowest room that may include the headers of res/: the commands tell events, and
# the report room words them.
WORDS_FROM = "report"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# The folders of the front ends, beside lib/: the window, tessera-cli and the Python module.
FRONTS = ["app", "cli", "python"]
# What a front end may include of lib/ (by room) and of include/ (by path).
FRONT_ROOMS = ["report"]
FRONT_PUBLIC = ["tessera/tessera.h"]
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def check_fronts(root):
    """The faults of the front ends' includes."""
    lib = os.path.realpath(os.path.join(root, "lib"))
    public = os.path.realpath(os.path.join(root, "include"))
    faults = []
    for front in FRONTS:
        folder = os.path.realpath(os.path.join(root, front))
        if not os.path.isdir(folder):
            faults.append(f"{front}/: a front end of FRONTS that is not there")
            continue
        for here, _, names in sorted(os.walk(folder)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(here, name)
                shown = os.path.relpath(path, root)
                for mark, target in ANY_INCLUDE.findall(open(path, encoding="utf-8").read()):
                    # Where the compiler finds it: beside the file (quoted), else in lib/ or
                    # include/; anything else (res/, the system's, a library's) is no core.
                    places = [os.path.join(here, target)] if mark == '"' else []
                    places += [os.path.join(lib, target), os.path.join(public, target)]
                    found = next((os.path.realpath(p) for p in places if os.path.isfile(p)), None)
                    if found is None or inside(found, folder):
                        continue
                    if inside(found, lib):
                        room = os.path.dirname(os.path.relpath(found, lib))
                        if room not in FRONT_ROOMS:
                            faults.append(f"{shown}: includes \"{target}\" of lib/{room}/; a front end includes "
                                          f"only {', '.join(r + '/' for r in FRONT_ROOMS)} of lib/")
                    elif inside(found, public) and os.path.relpath(found, public) not in FRONT_PUBLIC:
                        faults.append(f"{shown}: includes \"{target}\" of include/; a front end includes only "
                                      f"{', '.join(FRONT_PUBLIC)} of it")
    return faults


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
    res = os.path.join(root, "res")
    words = {n for n in os.listdir(res) if n.endswith(".h")} if os.path.isdir(res) else set()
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
            if target in words and rank[room] < rank[WORDS_FROM]:
                faults.append(f"{path}: includes \"{target}\" of res/, below the room {WORDS_FROM}")
                continue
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

    faults += check_fronts(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")))
