#!/usr/bin/env python3
"""Runs the examples of the README and of tessera-cli(1) and checks what they print.

  examples_test.py <tessera-cli> <README.md> <tessera-cli.1>

An example is a block marked as tested: in the README a ```sh block right after a line
"<!-- tested example -->", in the manual page the .EX ... .EE after a line
'.\\" tested example'.  Each "$ " line of it is a command, run by bash, and the lines up
to the next command are what it prints, standard output and error together; it must
exit with 0.  Every block runs in a fresh folder that stands for /home/me (the home
folder and the working directory) and holds the documents that the examples use: the
album with its two photos, batch/ and docs/.
"""
import os
import re
import subprocess
import sys
import tempfile

MARK_README = "<!-- tested example -->"
MARK_MAN = '.\\" tested example'
HOME = "/home/me"
# The sizes in bytes and pixels that the examples show for the album's photos.
PHOTOS = {"beach.png": (48213, 640, 480), "dunes.png": (51002, 640, 427)}


def png(size, width, height):
    """A file of size bytes that begins as a PNG of width x height pixels does."""
    import struct
    import zlib
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    head = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + ihdr + \
        struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
    return head + bytes(i * 7 % 251 for i in range(size - len(head)))


def readme_blocks(text):
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() != MARK_README:
            continue
        if i + 1 >= len(lines) or not lines[i + 1].startswith("```"):
            raise SystemExit(f"README line {i + 1}: a tested example mark not followed by a code block")
        end = next(j for j in range(i + 2, len(lines)) if lines[j].startswith("```"))
        yield f"README.md line {i + 1}", lines[i + 2:end]


def unroff(line):
    for escape, plain in (("\\-", "-"), ("\\(dq", '"'), ("\\(aq", "'"), ("\\e", "\\"), ("\\&", "")):
        line = line.replace(escape, plain)
    return line


def man_blocks(text):
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() != MARK_MAN:
            continue
        if i + 1 >= len(lines) or lines[i + 1].strip() != ".EX":
            raise SystemExit(f"manual page line {i + 1}: a tested example mark not followed by .EX")
        end = next(j for j in range(i + 2, len(lines)) if lines[j].strip() == ".EE")
        yield f"tessera-cli.1 line {i + 1}", [unroff(l) for l in lines[i + 2:end]]


def steps(block):
    """The commands of a block, each with the lines it is shown to print."""
    found = []
    for line in block:
        if line.startswith("$ "):
            # A comment after the command says what it does; the shell needs no telling.
            found.append((re.sub(r"\s+#\s.*$", "", line[2:]), []))
        elif found:
            found[-1][1].append(line)
        elif line.strip():
            raise SystemExit(f"output before the first command: {line}")
    return found


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def fixture(home):
    write(f"{home}/album/album.xml",
          b'<album><image name="photos/beach.png"/><image name="photos/dunes.png"/></album>\n')
    for name, (size, width, height) in PHOTOS.items():
        write(f"{home}/album/photos/{name}", png(size, width, height))
    for doc in ("batch/one.xml", "batch/two.xml", "docs/a.xml", "docs/deeper/b.xml"):
        write(f"{home}/{doc}", b'<doc><image name="p.png"/></doc>\n')
        write(f"{home}/{os.path.dirname(doc)}/p.png", b"a picture")


def run_block(cli, where, block):
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.realpath(scratch)
        fixture(home)
        env = dict(os.environ, HOME=home, LC_ALL="C.UTF-8",
                   PATH=os.path.dirname(os.path.abspath(cli)) + os.pathsep + os.environ.get("PATH", ""))
        for command, shown in steps(block):
            done = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=home, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            printed = done.stdout.replace(home, HOME).splitlines()
            if done.returncode != 0:
                faults.append(f"{where}: '{command}' exited with {done.returncode}:\n" + "\n".join(printed))
            elif printed != shown:
                faults.append(f"{where}: '{command}' printed\n  " + "\n  ".join(printed) +
                              "\nnot what the example shows:\n  " + "\n  ".join(shown))
    return faults


def main():
    cli, readme, page = sys.argv[1:4]
    faults, count = [], 0
    for path, blocks in ((readme, readme_blocks), (page, man_blocks)):
        found = list(blocks(open(path, encoding="utf-8").read()))
        if not found:
            faults.append(f"{path}: no tested example")
        for where, block in found:
            count += 1
            faults += run_block(cli, where, block)
    for fault in faults:
        print("FAIL:", fault, file=sys.stderr)
    if faults:
        return 1
    print(f"examples: all {count} blocks print what they show")
    return 0


if __name__ == "__main__":
    sys.exit(main())
