"""What the tests of the Python module share: documents made of their elements, folders
laid out from a table, a folder's whole content, and tessera-cli's run on a document."""

import base64
import os
import subprocess


def picture_text(data):
    """data as picture text: base64 over A-Z a-z 0-9 + *."""
    return base64.b64encode(data).decode("ascii").replace("/", "*")


def image(name):
    return f'<image name="{name}"/>'


def binary(name, data=None, text=None):
    """A binary element of data, or of the picture text given (a damaged one, say)."""
    return f'<binary name="{name}">{picture_text(data) if text is None else text}</binary>'


def document(*elements):
    return ("<doc>" + "".join(elements) + "</doc>").encode()


def lay_out(root, files):
    """Makes each file of files (relative path: bytes) beneath root; None makes a folder."""
    os.makedirs(root, exist_ok=True)
    for name, content in files.items():
        path = os.path.join(root, name)
        if content is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def content(root):
    """Every folder and file beneath root, by relative path: None for a folder, bytes for a file."""
    found = {}
    for here, folders, files in os.walk(root):
        for name in folders:
            found[os.path.relpath(os.path.join(here, name), root)] = None
        for name in files:
            path = os.path.join(here, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def lines(output):
    """The lines of a program's output, each decoded as os.fsdecode does.  Split at the
    line ends only: escaped texts may hold other characters that str.splitlines splits at."""
    return [os.fsdecode(line) for line in output.split(b"\n")[:-1]]


def cli(*args, cwd=None):
    """Runs tessera-cli with args: its exit status, its standard output and error as lines."""
    program = os.environ.get("TESSERA_CLI")
    assert program, "TESSERA_CLI names the tessera-cli to compare with"
    done = subprocess.run([program, *map(os.fsencode, args)], capture_output=True, cwd=cwd, check=False)
    return done.returncode, lines(done.stdout), lines(done.stderr)
