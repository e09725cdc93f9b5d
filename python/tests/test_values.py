"""The values the calls give are plain values: shown, compared, pickled and copied by
their fields, and read only."""

import copy
import pickle

import pytest

import tessera
from support import binary, document, image, lay_out


@pytest.fixture
def values(tmp_path):
    lay_out(str(tmp_path), {"doc.xml": document(image("a.png"), binary("d.png", text="YWJj!!!!")), "a.png": b"aa"})
    path = str(tmp_path / "doc.xml")
    pictures = tessera.list(path)
    report = tessera.embed(path)
    with pytest.raises(tessera.DocumentError) as raised:
        tessera.list(path + ".gone")
    return {"picture": pictures[0], "report": report, "event": report.events[0], "error": raised.value}


def test_values_pickle_and_copy_as_they_are(values):
    report = values["report"]
    assert report.exit_status == 1 and len(report.events) > 2 and report.warnings
    for value in values.values():
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            again = pickle.loads(pickle.dumps(value, protocol))
            assert type(again) is type(value)
            if isinstance(value, tessera.Error):
                fields = ("reason", "path", "errno", "strerror", "filename", "warnings", "args")
                assert [getattr(again, f) for f in fields] == [getattr(value, f) for f in fields]
            else:
                assert again == value
        assert copy.deepcopy(value) is not value
    assert b"tessera\n" in pickle.dumps(report, 0), "pickles name the package, where the classes are found"


def test_values_show_their_fields(values):
    assert repr(values["picture"]) == ("tessera.Picture(kind='image', name='a.png', size=2, state='present', "
                                       "type='unknown', width=None, height=None)")
    assert repr(values["event"]) == ("tessera.Event(kind='picture_damaged', name='d.png', bytes=3, reason=None, "
                                     "error=0, status=0, message='', count=0, replaced=False)")
    assert repr(values["report"]).startswith("tessera.Report(command='embed', path=")
    assert repr(values["error"]) == f"tessera.DocumentError({values['error'].reason!r})"


def test_values_are_read_only_and_compare_by_their_fields(values):
    picture, event = values["picture"], values["event"]
    for value, field in ((picture, "name"), (event, "kind"), (values["report"], "messages")):
        with pytest.raises(AttributeError):
            setattr(value, field, "x")
    assert picture == tessera.Picture("image", "a.png", 2, "present")
    assert hash(picture) == hash(tessera.Picture("image", "a.png", 2, "present"))
    assert picture != tessera.Picture("image", "a.png", 3, "present")
    assert event == tessera.Event("picture_damaged", "d.png", 3)
    assert values["report"].ok is False
