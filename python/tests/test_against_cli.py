"""Each call of the module gives what tessera-cli gives for the same document: the same
lines on standard output and standard error, the same exit status, and the same files
written and saved."""

import errno
import json
import os
import shutil

import pytest

import tessera
from support import binary, cli, content, document, image, lay_out

DOC = "doc.xml"
A, B = b"picture a", bytes(range(256)) * 40

# Each case: the folder's files, the command, the module's options and tessera-cli's, the
# exit status it gives, and the start of a line that it prints (on either stream) that shows
# the case is what it says ("@" for the document's folder).
NAMESPACED = b'<doc xmlns="urn:n">' + image("a.png").encode() + binary("a.png", A).encode() + b"</doc>"
CASES = {
    "embed": ({DOC: document(image("a.png"), image("sub/b.png")), "a.png": A, "sub/b.png": B},
              "embed", {}, [], 0, "Embedded 2 file(s)."),
    "embed again, old pictures dropped": ({DOC: document(image("a.png"), binary("a.png", b"old")), "a.png": A},
                                          "embed", {}, [], 0, "Embedded 1 file(s)."),
    "embed, nothing to embed": ({DOC: document(binary("a.png", A))}, "embed", {}, [], 0, "Embedded 0 file(s)."),
    "embed, a picture missing": ({DOC: document(image("a.png"), image("gone.png")), "a.png": A},
                                 "embed", {}, [], 1, 'tessera-cli: warning: "gone.png" not embedded: it is missing.'),
    "embed, damaged text": ({DOC: document(image("a.png"), binary("d.png", text="YWJj!!!!")), "a.png": A},
                            "embed", {}, [], 1,
                            'tessera-cli: warning: "d.png" holds damaged picture text; it stays in the document.'),
    "embed, control characters": ({DOC: document(image("gone&#10;x&#127;.png"), binary("p&#9;q.png", A))},
                                  "embed", {}, [], 1,
                                  'tessera-cli: warning: "gone\\nx\\x7f.png" not embedded: it is missing.'),
    "embed, an old copy beside": ({DOC: document(image("a.png")), "a.png": A, ".doc.xml.tessera-old-1.tmp": b"<doc/>"},
                                  "embed", {}, [], 0,
                                  'tessera-cli: warning: "@/.doc.xml.tessera-old-1.tmp" holds this document as it was'),
    "embed, dry run": ({DOC: document(image("a.png"), image("gone.png"), binary("a.png", b"old"), binary("c.png", B)),
                        "a.png": A},
                       "embed", {"dry_run": True}, ["-n"], 1, 'would write "c.png": 10240 bytes'),
    "extract": ({DOC: document(binary("a.png", A), binary("sub/b.png", B)), "sub": None},
                "extract", {}, [], 0, "Extracted 2 file(s)."),
    "extract, damaged text": ({DOC: document(binary("a.png", A), binary("d.png", text="YWJj!!!!"))},
                              "extract", {}, [], 1,
                              'tessera-cli: warning: "d.png" holds damaged picture text; only its first 3 bytes were written.'),
    "extract, a name outside the folder": ({DOC: document(binary("../up.png", A), binary("a.png", A))},
                                           "extract", {}, [], 1,
                                           '"../up.png" not extracted: outside the document\'s folder.'),
    "extract, missing folder": ({DOC: document(binary("no/p.png", A))}, "extract", {}, [], 1,
                                '"no/p.png" not extracted: its folder is missing.'),
    "extract, missing folder, parents": ({DOC: document(binary("no/p.png", A))}, "extract", {"parents": True}, ["-p"],
                                         0, '"no/p.png" extracted.'),
    "extract, keep_existing": ({DOC: document(binary("a.png", A), binary("b.png", B)), "a.png": b"mine"},
                               "extract", {"keep_existing": True}, ["--keep-existing"], 0, "Extracted 1 file(s)."),
    "extract, existing replaced": ({DOC: document(binary("a.png", A)), "a.png": b"mine"}, "extract", {}, [], 0,
                                   '"a.png" extracted.'),
    "extract, output_dir and parents": ({DOC: document(binary("sub/deep/p.png", A), binary("../up.png", A)), "out": None},
                                        "extract", {"output_dir": "@/out", "parents": True}, ["-o", "@/out", "-p"], 1,
                                        '"sub/deep/p.png" extracted.'),
    "extract, control characters": ({DOC: document(binary("p&#9;q&#155;.png", A))}, "extract", {}, [], 0,
                                    '"p\\tq\\xc2\\x9b.png" extracted.'),
    "extract, dry run": ({DOC: document(binary("a.png", A), binary("s/b.png", B), binary("../up.png", A),
                                        binary("d.png", text="YWJj!!!!")), "a.png": b"mine"},
                         "extract", {"dry_run": True, "parents": True}, ["-n", "-p"], 1,
                         'would replace "a.png": 9 bytes'),
    "embed, only": ({DOC: document(image("a.png"), image("sub/b.png"), binary("sub/b.png", B)), "a.png": A},
                    "embed", {"only": ["*.png"], "exclude": "sub"}, ["--only", "*.png", "--exclude", "sub"], 0,
                    "Embedded 1 file(s)."),
    "extract, only and exclude": ({DOC: document(binary("a.png", A), binary("sub/b.png", B), binary("c.jpg", A)),
                                   "sub": None},
                                  "extract", {"only": ("*.png", "c.*"), "exclude": [b"sub/*"]},
                                  ["--only", "*.png", "--only", "c.*", "--exclude", "sub/*"], 0, "Extracted 2 file(s)."),
    "extract, a namespace": ({DOC: NAMESPACED}, "extract", {}, [], 0,
                             'tessera-cli: warning: "@/doc.xml" has 2 picture elements in the namespace "urn:n"'),
    "extract, any namespace": ({DOC: NAMESPACED}, "extract", {"any_namespace": True}, ["--any-namespace"], 0,
                               '"a.png" extracted.'),
}


def folder_args(values, root):
    """The options with "@" for the document's folder."""
    if isinstance(values, dict):
        return {k: v.replace("@", root) if isinstance(v, str) else v for k, v in values.items()}
    return [v.replace("@", root) for v in values]


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_embed_and_extract_as_tessera_cli(tmp_path, case):
    files, command, options, cli_options, exit_status, shown = case
    # Both run on the same path, so that every line and byte may be compared as it is.
    root = str(tmp_path / "d")
    lay_out(root, files)
    status, out, err = cli(command, *folder_args(cli_options, root), os.path.join(root, DOC))
    by_cli = content(tmp_path)
    shutil.rmtree(root)
    lay_out(root, files)
    report = getattr(tessera, command)(os.path.join(root, DOC), **folder_args(options, root))
    assert (report.messages, report.warnings, report.exit_status) == (out, err, status)
    assert content(tmp_path) == by_cli
    assert (status, report.ok) == (exit_status, exit_status == 0)
    assert any(line.startswith(shown.replace("@", root)) for line in out + err)
    assert report.path == os.path.join(root, DOC)
    assert report.events[-1].kind == "done" and report.count == report.events[-1].count


# A GIF of 3 by 2 pixels (its header; the rest is no matter here), and a PNG's signature
# with no header after it.
GIF = b"GIF89a\x03\x00\x02\x00\xf7\x00\x00"
PNG_CUT = b"\x89PNG\r\n\x1a\n"


def test_list_as_tessera_cli(tmp_path):
    root = str(tmp_path)
    lay_out(root, {DOC: document(image("a.png"), image("gone.png"), image("dir"), image("g.png"), binary("a.png", A),
                                 binary("d.png", text="YWJj!!!!"), binary("x&#10;y.png", B), binary("g.gif", GIF),
                                 binary("p.png", PNG_CUT)),
                   "a.png": A, "dir": None, "g.png": GIF})
    status, out, err = cli("list", "--json", os.path.join(root, DOC))
    assert status == 1, "a damaged text fails the listing"
    assert err == ['tessera-cli: warning: image "g.png" holds GIF data, not PNG as its name says']
    listed = json.loads("\n".join(out))
    assert listed["version"] == 1
    expected = [tessera.Picture(p["kind"], p["name"], p["size"], p["state"], p["type"], p.get("width"), p.get("height"))
                for p in listed["documents"][0]["pictures"]]
    pictures = tessera.list(os.path.join(root, DOC))
    assert pictures == expected
    assert {p.state for p in pictures} == {"present", "missing", "not_regular", "damaged"}
    assert [(p.name, p.type, p.width, p.height) for p in pictures if p.type != "unknown"] == [
        ("g.png", "gif", 3, 2), ("g.gif", "gif", 3, 2), ("p.png", "png", None, None)]
    status, out, err = cli("list", "--json", "--only", "a.png", "--exclude", "d*", os.path.join(root, DOC))
    listed = json.loads("\n".join(out))["documents"][0]["pictures"]
    assert [(p["kind"], p["name"]) for p in listed] == [("image", "a.png"), ("binary", "a.png")]
    assert [(p.kind, p.name) for p in tessera.list(os.path.join(root, DOC), only="a.png", exclude="d*")] == \
        [("image", "a.png"), ("binary", "a.png")]
    with pytest.raises(TypeError):
        tessera.list(os.path.join(root, DOC), only=3)


# Documents that cannot be opened: the file as laid out, and the errno that the error has.
UNOPENED = {
    "missing": ({}, errno.ENOENT),
    "no well-formed XML": ({DOC: b"<doc>"}, None),
    "a folder": ({DOC: None}, None),
    "missing, an old copy beside": ({".doc.xml.tessera-old-1.tmp": b"<doc/>"}, errno.ENOENT),
}


@pytest.mark.parametrize("case", UNOPENED.values(), ids=UNOPENED.keys())
@pytest.mark.parametrize("command", ["list", "embed", "extract"])
def test_unopened_document_raises_as_tessera_cli_fails(tmp_path, command, case):
    files, error = case
    root = str(tmp_path)
    lay_out(root, files)
    path = os.path.join(root, DOC)
    status, out, err = cli(command, path)
    with pytest.raises(tessera.DocumentError) as raised:
        getattr(tessera, command)(path)
    e = raised.value
    assert (status, out) == (2, [])
    assert e.warnings == err
    assert "tessera-cli: " + e.reason == err[-1] and str(e) == e.reason
    assert (e.errno, e.filename, e.path) == (error, path, path)
    assert isinstance(e, tessera.Error) and isinstance(e, OSError)
    if error is not None:
        assert e.strerror == os.strerror(error)
    assert content(root) == {k: v for k, v in files.items()}
