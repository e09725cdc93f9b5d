"""Runs as they go: progress, cancel, exceptions of the callbacks, and documents worked on
by several threads at once."""

import os
import shutil
import threading

import pytest

import tessera
from support import binary, content, document, image, lay_out

PICTURES = {f"p{i}.png": bytes([i]) * (1000 * i) for i in range(1, 5)}


def embedding(root):
    lay_out(root, {"doc.xml": document(*map(image, PICTURES)), **PICTURES})
    return os.path.join(root, "doc.xml")


def extracting(root):
    lay_out(root, {"doc.xml": document(*(binary(n, d) for n, d in PICTURES.items()))})
    return os.path.join(root, "doc.xml")


class Cancel:
    """A threading.Event-like cancel whose is_set() raises at its nth call."""

    def __init__(self, raising, nth):
        self.raising, self.nth = raising, nth

    def is_set(self):
        self.nth -= 1
        if self.nth == 0:
            raise self.raising
        return False


@pytest.mark.parametrize("command,make", [("embed", embedding), ("extract", extracting)])
def test_progress_is_told_as_the_run_goes(tmp_path, command, make):
    path = make(str(tmp_path))
    told = []
    report = getattr(tessera, command)(path, progress=lambda done, total: told.append((done, total)))
    assert report.ok and report.count == len(PICTURES)
    total = sum(map(len, PICTURES.values()))
    assert told[-1] == (total, total)
    assert all(t == total for _, t in told)
    assert [d for d, _ in told] == sorted(d for d, _ in told) and told[0][0] > 0


def test_a_cancel_set_before_the_run_leaves_the_document_as_it_was(tmp_path):
    path = embedding(str(tmp_path))
    before = content(str(tmp_path))
    cancel = threading.Event()
    cancel.set()
    report = tessera.embed(path, cancel=cancel)
    assert (report.messages, report.exit_status, report.cancelled) == (["XML file not saved."], 1, True)
    assert content(str(tmp_path)) == before
    path = extracting(str(tmp_path / "x"))
    report = tessera.extract(path, cancel=cancel)
    assert (report.count, report.cancelled, os.listdir(tmp_path / "x")) == (0, True, ["doc.xml"])


def test_a_cancel_set_as_the_run_goes_leaves_the_document_as_it_was(tmp_path):
    path = embedding(str(tmp_path))
    before = content(str(tmp_path))
    cancel = threading.Event()
    report = tessera.embed(path, cancel=cancel, progress=lambda done, total: cancel.set())
    assert (report.messages[-1], report.cancelled, report.saved) == ("XML file not saved.", True, False)
    assert content(str(tmp_path)) == before


def failing_progress(done, total):
    raise KeyError("progress")


# The exception of a callback cancels the run and is raised once it has ended.
FAILING = {
    "progress": ({"progress": failing_progress}, KeyError),
    "is_set before the run": ({"cancel": Cancel(ValueError("is_set"), 1)}, ValueError),
    # The first look is before the run; the next, after each progress.
    "is_set as the run goes": ({"cancel": Cancel(ValueError("is_set"), 2), "progress": lambda done, total: None},
                               ValueError),
}


@pytest.mark.parametrize("options,error", FAILING.values(), ids=FAILING.keys())
def test_an_exception_of_a_callback_ends_the_run_and_is_raised(tmp_path, options, error):
    path = embedding(str(tmp_path))
    before = content(str(tmp_path))
    with pytest.raises(error):
        tessera.embed(path, **options)
    assert content(str(tmp_path)) == before
    assert tessera.embed(path).ok, "the document is whole, and may be embedded"


def test_eight_threads_give_what_one_gives(tmp_path):
    roots = [str(tmp_path / f"d{i}") for i in range(8)]

    def work(i):
        # Half embed, half extract, each of its own document.
        path = (embedding if i % 2 else extracting)(roots[i])
        return tessera.embed(path) if i % 2 else tessera.extract(path, parents=True)

    one = [work(i) for i in range(8)]
    by_one = content(str(tmp_path))
    for root in roots:
        shutil.rmtree(root)
    results = [None] * 8
    start = threading.Barrier(8)

    def thread(i):
        start.wait()
        results[i] = work(i)

    threads = [threading.Thread(target=thread, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == one
    assert all(r.ok and r.count == len(PICTURES) for r in one)
    assert content(str(tmp_path)) == by_one
