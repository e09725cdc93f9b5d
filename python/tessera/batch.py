"""Embed or Extract a batch of documents on a Dask cluster, one task per document.

From Python::

    import distributed, tessera.batch
    with distributed.Client("tcp://HOST:8786") as client:
        reports = tessera.batch.run(client, "extract", paths, parents=True)

From a shell, with tessera-cli's output and exit status::

    python3 -m tessera.batch --scheduler tcp://HOST:8786 [-q] extract [-o DIR] [-p] DOC...

The workers open the documents by their paths, so they must see the documents (and an
output folder) at the same paths as the caller: a relative path is made absolute against
the caller's working directory before it is sent.
"""

import argparse
import dataclasses
import os
import re
import signal
import sys

import tessera

__all__ = ["run", "reports", "FailedReport", "main"]

# The keyword options of each command that travel to the workers; the callbacks do not.
_OPTIONS = {
    "embed": ("dry_run",),
    "extract": ("output_dir", "parents", "keep_existing", "dry_run"),
}

# A task that raised is run again this many times.  A task whose worker died is run
# again by the scheduler on its own (up to distributed.scheduler.allowed-failures).
# Either is safe: after an Embed or an Extract, a document is old or new, never half.
RETRIES = 2

_PREFIX = "tessera-cli: "
# What stands for the texts of a document whose task ended its worker process each time
# it ran; the exit status is 1, as for a tessera-cli --jobs worker that a signal ended.
_LOST = _PREFIX + "the document was not handled: its worker process ended"


@dataclasses.dataclass(frozen=True)
class FailedReport:
    """Stands for a Report where there is none: a document that could not be opened
    (exit status 2, the reason as tessera-cli's error line), or one whose worker process
    ended every time it was handled (exit status 1).  Same attributes as a Report."""

    warnings: list
    exit_status: int
    count: int = 0
    messages: list = dataclasses.field(default_factory=list)
    events: list = dataclasses.field(default_factory=list)

    @property
    def ok(self):
        return self.exit_status == 0


def escape_controls(text):
    """text as tessera-cli prints it: each text on one line, unable to act on a terminal
    ("\\\\", "\\n", "\\t", "\\r", and "\\xNN" for other controls and UTF-8 C1 controls)."""
    raw = os.fsencode(text) if isinstance(text, str) else bytes(text)
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        c1 = c == 0xC2 and i + 1 < len(raw) and (raw[i + 1] & 0xE0) == 0x80
        if c == 0x5C:
            out += b"\\\\"
        elif c == 0x0A:
            out += b"\\n"
        elif c == 0x09:
            out += b"\\t"
        elif c == 0x0D:
            out += b"\\r"
        elif c < 0x20 or c == 0x7F or c1:
            out += b"\\x%02x" % c
            if c1:
                i += 1
                out += b"\\x%02x" % raw[i]
        else:
            out.append(c)
        i += 1
    return os.fsdecode(bytes(out))


def _handle(path, command, options):
    """One document's task, on a worker."""
    work = tessera.embed if command == "embed" else tessera.extract
    try:
        return work(path, **options)
    except tessera.DocumentError as error:
        # The error's own lines as tessera-cli writes them (an old copy's warning first,
        # where one stands beside the document), already escaped.
        return FailedReport(warnings=list(error.warnings) or [_PREFIX + error.reason], exit_status=2)


def _absolute(path):
    # Joined, not normalised: "lnk/../doc.xml" keeps meaning what it means to the kernel.
    path = os.fspath(path)
    if not path or os.path.isabs(path):
        return path
    return os.path.join(os.getcwdb() if isinstance(path, bytes) else os.getcwd(), path)


def _checked_options(command, options):
    if command not in _OPTIONS:
        raise ValueError(f"command must be 'embed' or 'extract', not {command!r}")
    for name in options:
        if name in ("progress", "cancel"):
            raise TypeError(f"{name} is not taken by a batch: callbacks do not reach the workers")
        if name not in _OPTIONS[command]:
            raise TypeError(f"{command}() got an unexpected keyword argument {name!r}")
    checked = dict(options)
    if checked.get("output_dir") is not None:
        checked["output_dir"] = _absolute(checked["output_dir"])
    return checked


def reports(client, command, paths, **options):
    """Yields the report of each document in the order of paths, each as soon as it and
    those before it are in; run() without the wait for the whole batch."""
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    options = _checked_options(command, options)
    futures = client.map(_handle, [_absolute(p) for p in paths], command=command, options=options,
                         key=f"tessera-{command}", pure=False, retries=RETRIES)
    place = {future.key: i for i, future in enumerate(futures)}
    arrived = {}
    given = 0
    try:
        for future, result in as_completed(futures, loop=client.loop, with_results=True, raise_errors=False):
            i = place[future.key]
            if future.status == "error":
                _, error, traceback = result
                if not isinstance(error, KilledWorker):
                    raise error.with_traceback(traceback)
                result = FailedReport(warnings=[_LOST], exit_status=1)
            elif future.status == "cancelled":
                raise result
            arrived[i] = result
            # Let go of the result on the cluster: once here, a worker that dies cannot
            # take it along and have the document handled a second time.
            futures[i] = future = None
            while given in arrived:
                yield arrived.pop(given)
                given += 1
    finally:
        pending = [future for future in futures if future is not None]
        if pending:
            client.cancel(pending)


def run(client, command, paths, **options):
    """Embeds ('embed') or extracts ('extract') each of paths in a task of its own on the
    cluster of client, with the keyword options of tessera.embed or tessera.extract
    (without progress or cancel); gives the reports in the order of paths.  A document
    that cannot be opened gives a FailedReport of exit status 2 instead of failing the
    batch."""
    return list(reports(client, command, paths, **options))


# The status lines that tell of work done or planned, which -q leaves out, as tessera-cli
# does; every other status line tells of something that did not go through.  A quoted
# name may hold anything, so each form is told apart by how it ends.
_DONE = re.compile(
    r'''".*" extracted\.
      | (?:Extracted|Embedded|Would\ embed|Would\ extract)\ -?\d+\ file\(s\)\.
      | would\ make\ folder\ ".*"
      | would\ (?:write|replace|read)\ ".*":\ \d+\ bytes
      | would\ leave\ ".*":\ it\ exists
      | would\ embed\ nothing:\ no\ image\ element\ names\ a\ picture
      | would\ drop\ the\ old\ binary\ ".*"
      | would\ keep\ the\ binary\ ".*"
      | would\ save\ the\ document\ ".*"''',
    re.VERBOSE | re.DOTALL)


class _Output:
    """tessera-cli's two streams; a standard output that cannot be written is remembered,
    and the batch goes on."""

    def __init__(self):
        self.error = None

    def out(self, lines):
        if self.error is not None or not lines:
            return
        try:
            sys.stdout.buffer.write(b"".join(os.fsencode(line) + b"\n" for line in lines))
            sys.stdout.buffer.flush()
        except OSError as error:
            self.error = error
            # Nothing more goes there, not even at the interpreter's exit.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())

    @staticmethod
    def err(lines):
        if lines:
            sys.stderr.buffer.write(b"".join(os.fsencode(line) + b"\n" for line in lines))
            sys.stderr.buffer.flush()


def _show(output, header, report, quiet):
    """Prints one document's texts where tessera-cli prints them."""
    messages, warnings = list(report.messages), list(report.warnings)
    if not quiet:
        output.out(([header] if header else []) + messages)
        output.err(warnings)
        return
    # Quiet, the header comes before the document's first text shown, on its stream.
    # The report keeps the two streams apart, so when both have texts the header goes
    # with the warnings: Embed warns of its pictures before a save can fail, though a
    # document whose pictures each warn or fail in turn may have begun with a failure.
    failed = [line for line in messages if not _DONE.fullmatch(line)]
    if header and warnings:
        output.err([header])
    elif header and failed:
        failed.insert(0, header)
    output.out(failed)
    output.err(warnings)


def _existing_folder(text):
    if not os.path.isdir(text):
        raise argparse.ArgumentTypeError(f"no such folder: {text}")
    return text


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m tessera.batch",
        description="Embed or Extract documents on a Dask cluster, one task per document, "
                    "with tessera-cli's output and exit status.",
        epilog="The workers must see the documents at the same paths. Exit status: 0 all went "
               "through, 1 a picture or a save failed, 2 usage error or unopenable document.")
    parser.add_argument("--scheduler", required=True, metavar="ADDRESS",
                        help="the Dask scheduler, e.g. tcp://HOST:8786")
    quiet = dict(action="store_true", help="show only errors and what failed")
    parser.add_argument("-q", "--quiet", **quiet)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    # -q may also come after the command, as with tessera-cli.
    quiet_after = dict(quiet, default=argparse.SUPPRESS)
    documents = "XML documents, handled in the order given"
    extract = commands.add_parser("extract", help="write every stored picture out as a file")
    extract.add_argument("--keep-existing", action="store_true", help="leave files that exist as they are")
    extract.add_argument("-o", "--output-dir", type=_existing_folder, metavar="DIR",
                         help="write the pictures beneath DIR instead of each document's folder")
    extract.add_argument("-p", "--parents", action="store_true", help="make missing folders beneath the target")
    extract.add_argument("-n", "--dry-run", action="store_true", help="tell what would be done; change nothing")
    extract.add_argument("-q", "--quiet", **quiet_after)
    extract.add_argument("documents", nargs="+", metavar="DOCUMENT", help=documents)
    embed = commands.add_parser("embed", help="store every named picture inside its document")
    embed.add_argument("-n", "--dry-run", action="store_true", help="tell what would be done; change nothing")
    embed.add_argument("-q", "--quiet", **quiet_after)
    embed.add_argument("documents", nargs="+", metavar="DOCUMENT", help=documents)
    return parser


async def _stop_sending(client):
    """Stops the client's sender of messages to the scheduler, after the client closed.

    Closing, the client tells the scheduler it leaves, and the scheduler closes their
    stream; the client then sees the stream closed and leaves its sender be.  The sender
    waits a few milliseconds after each message it sends before it sends the next ones,
    and if the event loop stopped while it waits, that wait ran out where nobody took
    it: the interpreter then wrote "Future exception was never retrieved ... TimeoutError"
    on the standard error at its exit, beneath tessera-cli's texts, when the machine was
    busy.  Told to stop, the sender wakes and ends before the loop does."""
    sender = getattr(client, "scheduler_comm", None)
    if sender is not None:
        await sender.close()


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    options = {"dry_run": args.dry_run}
    if args.command == "extract":
        options.update(parents=args.parents, keep_existing=args.keep_existing)
        if args.output_dir is not None:
            options["output_dir"] = args.output_dir

    import distributed
    from distributed.utils import LoopRunner

    # The client runs on an event loop of ours, which outlives it: see _stop_sending.
    runner = LoopRunner()
    runner.start()
    try:
        try:
            client = distributed.Client(args.scheduler, loop=runner.loop, set_as_default=False)
        except (OSError, ValueError) as error:
            print(f"{parser.prog}: cannot reach the scheduler {args.scheduler}: {error}", file=sys.stderr)
            return 2
        output = _Output()
        worst = 0
        try:
            with client:
                several = len(args.documents) > 1
                for document, report in zip(args.documents, reports(client, args.command, args.documents, **options)):
                    _show(output, escape_controls(document + ":") if several else None, report, args.quiet)
                    worst = max(worst, report.exit_status)
        except KeyboardInterrupt:
            # Ends by the signal, as whoever sent it expects; the tasks not yet run are gone.
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGINT)
        runner.run_sync(_stop_sending, client)
    finally:
        runner.stop()
    if output.error is not None:
        print(f"{parser.prog}: cannot write the output: {output.error.strerror}", file=sys.stderr)
        worst = max(worst, 1)
    return worst


if __name__ == "__main__":
    # The tasks are sent by the module's own name, which the workers import, not as
    # functions of __main__.
    from tessera import batch

    sys.exit(batch.main())
