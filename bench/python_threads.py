#!/usr/bin/env python3
"""Threads of one Python process over a batch of documents, through the tessera module:
eight threads against one, for Embed and then Extract of the same documents.  The module
lets the interpreter go while it works on a document, so threads may run at once.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_threads.py [--documents N]
        [--pictures N] [--kib N] [--threads N] [--rounds N]

Works in $TMPDIR (default /tmp); prints each command's best time for one thread and for
the threads, and how many times faster the threads were.
"""

import argparse
import os
import shutil
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import tessera


def lay_out(root, documents, pictures, size):
    """documents folders, each with a document naming pictures files of size bytes."""
    paths = []
    for d in range(documents):
        folder = os.path.join(root, f"d{d}")
        os.makedirs(folder)
        names = [f"p{p}.png" for p in range(pictures)]
        for name in names:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(os.urandom(size))
        path = os.path.join(folder, "doc.xml")
        with open(path, "w", encoding="ascii") as f:
            f.write("<doc>" + "".join(f'<image name="{n}"/>' for n in names) + "</doc>")
        paths.append(path)
    return paths


def remove_pictures(paths):
    """Removes the picture files beside each embedded document, so that Extract writes them all."""
    for path in paths:
        folder = os.path.dirname(path)
        for name in os.listdir(folder):
            if name.endswith(".png"):
                os.unlink(os.path.join(folder, name))


def timed(call, paths, threads):
    start = time.perf_counter()
    if threads == 1:
        reports = [call(p) for p in paths]
    else:
        with ThreadPoolExecutor(threads) as pool:
            reports = list(pool.map(call, paths))
    elapsed = time.perf_counter() - start
    if not all(r.ok for r in reports):
        raise SystemExit("a document failed: " + next(repr(r) for r in reports if not r.ok))
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--documents", type=int, default=64)
    parser.add_argument("--pictures", type=int, default=16)
    parser.add_argument("--kib", type=int, default=256, help="each picture's size")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3, help="runs of each, the best kept")
    args = parser.parse_args()
    size = args.kib * 1024
    print(f"{args.documents} documents of {args.pictures} pictures of {args.kib} KiB; "
          f"1 thread against {args.threads}, best of {args.rounds}")
    best = {}
    for _ in range(args.rounds):
        # One thread and the threads take turns, each on documents laid out afresh.
        for threads in (1, args.threads):
            root = tempfile.mkdtemp(prefix="tessera-threads-")
            try:
                paths = lay_out(root, args.documents, args.pictures, size)
                embed = timed(tessera.embed, paths, threads)
                remove_pictures(paths)
                extract = timed(tessera.extract, paths, threads)
            finally:
                shutil.rmtree(root)
            for command, seconds in (("embed", embed), ("extract", extract)):
                key = (command, threads)
                best[key] = min(best.get(key, seconds), seconds)
    for command in ("embed", "extract"):
        one, many = best[(command, 1)], best[(command, args.threads)]
        print(f"{command:8} 1 thread {one:7.3f} s   {args.threads} threads {many:7.3f} s   "
              f"{one / many:5.2f} times as fast")


if __name__ == "__main__":
    main()
