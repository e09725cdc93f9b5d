"""What the calls take: paths as os.fspath takes them, names and paths that are not UTF-8
through os.fsdecode and back, and bad arguments refused, by name, before anything is done."""

import os
import pathlib
import types

import pytest

import tessera
from support import binary, cli, content, document, image, lay_out


@pytest.fixture
def doc(tmp_path):
    """A document whose every run would change its folder: an image to embed, a picture
    whose file is missing."""
    lay_out(str(tmp_path), {"doc.xml": document(image("a.png"), binary("b.png", b"bb")), "a.png": b"aa"})
    return str(tmp_path / "doc.xml")


BAD = {
    "path of no path type": (lambda d: tessera.list(3), TypeError, "path must be str, bytes or os.PathLike, not int"),
    "path None": (lambda d: tessera.embed(None), TypeError, "path must be"),
    "path with NUL": (lambda d: tessera.extract(d + "\0x"), ValueError, "path: embedded null byte"),
    "dry_run not bool": (lambda d: tessera.embed(d, dry_run="yes"), TypeError, "dry_run must be True or False, not str"),
    "parents not bool": (lambda d: tessera.extract(d, parents=1), TypeError, "parents must be"),
    "keep_existing not bool": (lambda d: tessera.extract(d, keep_existing=None), TypeError, "keep_existing must be"),
    "output_dir of no path type": (lambda d: tessera.extract(d, output_dir=2.5), TypeError,
                                   "output_dir must be str, bytes or os.PathLike, not float"),
    "output_dir a file": (lambda d: tessera.extract(d, output_dir=d), NotADirectoryError, "Not a directory"),
    "output_dir missing": (lambda d: tessera.extract(d, output_dir=d + ".d"), FileNotFoundError, "No such file"),
    "progress not callable": (lambda d: tessera.embed(d, progress=3), TypeError, "progress must be callable"),
    "cancel without is_set": (lambda d: tessera.embed(d, cancel=object()), TypeError,
                              "cancel must have an is_set() method"),
    "cancel.is_set not callable": (lambda d: tessera.extract(d, cancel=types.SimpleNamespace(is_set=True)), TypeError,
                                   "cancel must have an is_set() method"),
    "dry_run by position": (lambda d: tessera.embed(d, True), TypeError, "incompatible function arguments"),
    "an unknown option": (lambda d: tessera.extract(d, outdir=d), TypeError, "incompatible function arguments"),
}


@pytest.mark.parametrize("call,error,words", BAD.values(), ids=BAD.keys())
def test_bad_arguments_are_refused_before_any_work(doc, call, error, words):
    before = content(os.path.dirname(doc))
    with pytest.raises(error) as raised:
        call(doc)
    assert words in str(raised.value)
    assert content(os.path.dirname(doc)) == before


class BytesPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return os.fsencode(self.path)


@pytest.mark.parametrize("kind", [os.fsencode, pathlib.Path, BytesPath])
def test_paths_are_taken_as_os_fspath_takes_them(doc, kind):
    assert tessera.list(kind(doc)) == tessera.list(doc)
    assert tessera.embed(kind(doc), dry_run=True) == tessera.embed(doc, dry_run=True)
    out = os.path.join(os.path.dirname(doc), "out")
    os.mkdir(out)
    report = tessera.extract(kind(doc), output_dir=kind(out))
    assert report.messages == ['"b.png" extracted.', "Extracted 1 file(s)."]
    assert os.listdir(out) == ["b.png"]


def test_names_and_paths_that_are_not_utf8_come_back_as_os_fsdecode_gives_them(tmp_path):
    folder = os.fsencode(tmp_path) + b"/f\xff\x1b"
    path = folder + b"/d\xe9.xml"
    lay_out(folder, {b"d\xe9.xml": document(image("a.png")), b"a.png": b"aa"})
    status, out, err = cli("embed", "-n", path)
    # The same document, however the path is given: bytes, or the str that os.fsdecode makes.
    for given in (path, os.fsdecode(path)):
        report = tessera.embed(given, dry_run=True)
        assert (report.messages, report.warnings, report.exit_status) == (out, err, status)
        assert os.fsencode(report.path) == path
        assert report.events[-2].kind == "saved" and os.fsencode(report.events[-2].name) == path
    assert any("\\x1b" in line for line in out), "the path's control character is escaped"
    with pytest.raises(tessera.DocumentError) as raised:
        tessera.list(folder + b"/gone\xfe.xml")
    assert os.fsencode(raised.value.path) == folder + b"/gone\xfe.xml"
    assert raised.value.filename == folder + b"/gone\xfe.xml"
    assert raised.value.warnings == cli("list", folder + b"/gone\xfe.xml")[2]
