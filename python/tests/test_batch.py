"""A batch on a cluster of four worker processes gives what tessera-cli gives one document
at a time: the same documents and files, the same texts and exit statuses, also when a
worker process dies in the middle of the batch."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402  (comes with distributed)
cloudpickle = pytest.importorskip("cloudpickle")

import tessera  # noqa: E402
from tessera import batch  # noqa: E402

CLI = os.environ.get("TESSERA_CLI", str(Path(__file__).resolve().parents[2] / "build/cli/tessera-cli"))
GONE = "gone\t\\.xml"  # a document that is not there, with a name that tessera-cli escapes
VICTIM = "d100.xml"  # the document whose first task ends its worker process

# The cluster's event loop (tornado) warns of its own start on every run.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

# The worker-side function below travels by value: the workers cannot import this file.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


def end_worker_on(name, marker):
    """On each worker: the first task that handles the document called name ends its
    worker process at once (marker tells that it happened), before the document is
    touched; every other call goes through."""
    for command in ("embed", "extract"):
        real = getattr(tessera, command)

        def dying(path, *args, _real=real, **options):
            if os.path.basename(path) == name:
                try:
                    os.close(os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
                except FileExistsError:
                    pass
                else:
                    os._exit(1)
            return _real(path, *args, **options)

        setattr(tessera, command, dying)


@pytest.fixture(scope="module")
def cluster():
    # A result fetched just as its worker ends is sought at the closed address again and
    # again until the connect timeout (30 s by default) runs out; every address here is
    # local.  Without a dashboard the scheduler still serves HTTP, by default on port 8787
    # of every interface: a free local port lets runs side by side go without a warning.
    with dask.config.set({"distributed.comm.timeouts.connect": "5s"}), \
            distributed.LocalCluster(n_workers=4, processes=True, threads_per_worker=1, host="127.0.0.1",
                                     dashboard_address=None,
                                     scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as cluster:
        yield cluster


@pytest.fixture
def client(cluster):
    with distributed.Client(cluster) as client:
        yield client


def make_documents(folder, count):
    """count documents, each naming 1-3 small pictures, some of them with a problem: a
    missing picture, a name outside the folder, a picture in a subfolder, a document that
    does not parse.  Gives their names."""
    (folder / "pics").mkdir(parents=True)
    (folder.parent / "outside.png").write_bytes(b"\x89PNG outside")
    names = []
    for i in range(count):
        pictures = []
        for j in range(1 + i % 3):
            picture = f"pics/p{i}_{j}.png" if (i + j) % 4 == 1 else f"p{i}_{j}.png"
            (folder / picture).write_bytes(bytes([i % 256, j]) * (1 + 7 * i % 50))
            pictures.append(picture)
        if i % 10 == 3:
            pictures.append(f"missing{i}.png")
        if i % 10 == 5:
            pictures.append("../outside.png")
        images = "".join(f'<image name="{p}"/>' for p in pictures)
        text = f"<doc>{images}</doc>" if i % 10 != 7 else f"<doc>{images}"
        names.append(f"d{i:03}.xml")
        (folder / names[-1]).write_text(text)
    return names + [GONE]


def tree(folder):
    """Every file beneath folder, by relative name, with its bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def cli(*args, cwd):
    done = subprocess.run([CLI, *args], cwd=cwd, capture_output=True)
    return done.stdout.decode().splitlines(), done.stderr.decode().splitlines(), done.returncode


def texts(report, ours, theirs):
    """A report's texts and exit status, its paths under ours written as under theirs."""
    def moved(lines):
        return [line.replace(str(ours), str(theirs)) for line in lines]
    return moved(report.messages), moved(report.warnings), report.exit_status


def test_a_batch_is_tessera_cli_one_document_at_a_time(client, tmp_path, monkeypatch):
    mine, theirs = tmp_path / "mine", tmp_path / "theirs"
    names = make_documents(mine, 200)
    shutil.copytree(mine, theirs)
    (tmp_path / "out-mine").mkdir()
    (tmp_path / "out-theirs").mkdir()
    # Relative paths, from a working directory that the workers do not share.
    monkeypatch.chdir(tmp_path)
    runs = [("embed", {}, []),
            ("extract", {"output_dir": "out-mine", "parents": True}, ["-o", "out-theirs", "-p"])]
    for command, options, flags in runs:
        marker = tmp_path / f"ended-{command}"
        client.wait_for_workers(4)  # the one that ended before is back
        client.run(end_worker_on, VICTIM, str(marker))
        reports = batch.run(client, command, [f"mine/{name}" for name in names], **options)
        assert marker.exists()  # a worker did end in the middle of the batch

        assert len(reports) == len(names)
        for name, report in zip(names, reports):
            expected = cli(command, *flags, f"theirs/{name}", cwd=tmp_path)
            assert texts(report, tmp_path / "mine", tmp_path / "theirs") == expected, (command, name)
        assert tree(mine) == tree(theirs)
        assert tree(tmp_path / "out-mine") == tree(tmp_path / "out-theirs")
    # The problems were met, each as tessera-cli meets them.
    assert {report.exit_status for report in reports} == {0, 1, 2}
    assert len(tree(tmp_path / "out-mine")) > 200


@pytest.mark.parametrize("args", [
    ["embed"],
    ["-q", "embed"],
    ["extract", "-o", "out", "-p"],
    ["extract", "--keep-existing", "-n"],
    ["extract", "-q", "-n"],
])
def test_the_command_line_prints_what_tessera_cli_prints(cluster, tmp_path, args):
    pristine = tmp_path / "pristine"
    make_documents(pristine / "docs", 6)
    documents = ["docs/d003.xml", "docs/d005.xml", f"docs/{GONE}"]
    if "extract" in args:
        cli("embed", *documents[:2], cwd=pristine)
    work = tmp_path / "work"
    seen = []
    for command in ([sys.executable, "-m", "tessera.batch", "--scheduler", cluster.scheduler_address], [CLI]):
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(pristine, work)
        (work / "out").mkdir()
        done = subprocess.run(command + args + documents, cwd=work, capture_output=True)
        seen.append((done.stdout.decode(), done.stderr.decode(), done.returncode, tree(work)))
    assert seen[0] == seen[1]
    assert seen[1][2] == 2  # the worst of the three: a document that cannot be opened
