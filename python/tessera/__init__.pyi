"""tessera: moves picture files into and out of XML documents.

A document names its pictures with ``image`` elements and holds them as ``binary``
elements of picture text.  ``embed`` stores every named picture in the document and saves
it over itself; ``extract`` writes every stored picture back out as a file.  Names resolve
against the document's folder, and nothing is ever written outside the folder that
pictures go to.  Each call lets other Python threads run while it works on its document.
"""

import builtins
import os
import threading
from typing import Callable, Iterable, Literal, Optional, Protocol, Union

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Patterns = Union[str, bytes, Iterable[Union[str, bytes]], None]

__version__: str

class _Cancel(Protocol):
    """What cancel takes: an object whose is_set() tells whether to end the run."""

    def is_set(self) -> bool: ...

class Picture:
    """One picture that a document names (an ``image`` element) or stores (a ``binary``)."""

    kind: Literal["image", "binary"]
    """``'image'`` or ``'binary'``."""
    name: str
    """The name as the document writes it (bytes that are not UTF-8 as os.fsdecode gives them)."""
    size: Optional[int]
    """An image's file size, a binary's decoded bytes; None for an image whose file is not there."""
    state: Literal["present", "missing", "not_regular", "damaged"]
    """``'present'``, ``'missing'``, ``'not_regular'`` (a folder, FIFO, device...) or
    ``'damaged'`` (a binary's text stops decoding before its end)."""
    type: Literal["png", "jpeg", "gif", "webp", "bmp", "tiff", "svg", "ico", "avif", "unknown"]
    """What its first bytes show it to be; ``'unknown'`` also for an image whose file is not there."""
    width: Optional[int]
    """Its width in pixels as its header tells it (PNG, JPEG, GIF, WebP); None where not known."""
    height: Optional[int]
    """Its height in pixels, as width."""
    def __init__(self, kind: str, name: str, size: Optional[int], state: str, type: str = "unknown",
                 width: Optional[int] = None, height: Optional[int] = None) -> None: ...

class Event:
    """What happened to one picture or to the document as a run went."""

    kind: str
    """In snake case: ``'picture_extracted'``, ``'picture_damaged'``, ``'picture_not_extracted'``,
    ``'picture_embedded'``, ``'picture_not_embedded'``, ``'damaged_picture_kept'``,
    ``'old_copy_left'``, ``'saved'``, ``'not_saved'``, ``'service_failed'``, ``'done'``,
    ``'folder_made'``, ``'old_picture_dropped'``, ``'old_picture_kept'``, ``'nothing_to_embed'``, ``'namespaced_pictures'``."""
    name: str
    """The picture's name, or the document's or old copy's path."""
    bytes: int
    """The picture's bytes (a saved document's size)."""
    reason: Optional[str]
    """Why a picture or the save did not go through: ``'outside'``, ``'folder_missing'``,
    ``'exists'``, ``'unwritable'``, ``'unreadable'``, ``'moved'``, ``'not_flushed'``,
    ``'write_failed'``, ``'cancelled'``, ``'service_failed'``; None otherwise."""
    error: int
    """The errno value behind a failure, or 0."""
    status: int
    """The document services' status code (``service_failed``, ``not_saved``)."""
    message: str
    """Why, in the system's words (``not_saved``)."""
    count: int
    """The pictures extracted or embedded (``done``)."""
    replaced: bool
    """A dry run's picture would replace a file that stands at its name."""
    def __init__(self, kind: str, name: str = "", bytes: int = 0, reason: Optional[str] = None, error: int = 0,
                 status: int = 0, message: str = "", count: int = 0, replaced: bool = False) -> None: ...

class Report:
    """What one run of Embed or Extract on one document did, as tessera-cli tells it."""

    command: Literal["embed", "extract"]
    path: str
    """The document's path, as tessera resolved it."""
    count: int
    """The pictures extracted or embedded (that would be, for a dry run)."""
    messages: builtins.list[str]
    """The status lines that tessera-cli prints on standard output for the document, in order."""
    warnings: builtins.list[str]
    """The lines that tessera-cli writes to standard error for it, with their
    ``tessera-cli: `` and ``tessera-cli: warning: `` prefixes."""
    exit_status: int
    """tessera-cli's exit status for the document alone: 0, or 1 when a picture or the save did not go through."""
    events: builtins.list[Event]
    """Every event, in order, those of opening the document first."""
    dry_run: bool
    saved: bool
    """Embed saved the document over its file."""
    cancelled: bool
    """The run was cancelled; the document is as it was."""
    @property
    def ok(self) -> bool:
        """Whether everything went through (``exit_status == 0``)."""

class Error(OSError):
    """tessera could not do what was asked of a document."""

    reason: str
    """Why, as tessera-cli words it after its ``tessera-cli: ``."""
    path: Optional[str]
    """The document's path, as tessera resolved it."""
    warnings: builtins.list[str]
    """The lines that tessera-cli writes to standard error for the document, this error's last."""

class DocumentError(Error):
    """A document that cannot be opened: its file cannot be read, or is no well-formed XML.
    errno is set where the system's error applies (ENOENT, EACCES...), strerror says why,
    filename is the path as it was given."""

def list(path: _Path, *, only: _Patterns = None, exclude: _Patterns = None,
         any_namespace: bool = False) -> builtins.list[Picture]:
    """The pictures that the document names and stores: every image element with a picture
    name, then every binary element with one, each in document order.  Writes nothing.

    only, exclude: glob patterns, as tessera-cli's --only and --exclude: a picture is taken
                   when its name matches one of only (or there is none) and none of
                   exclude; * and ? stop at / and \\, and a pattern without / matches any
                   folder or file name of the name.
    any_namespace: also take image and binary elements in a namespace, by local name.

    Raises DocumentError for a document that cannot be opened, Error when the document
    services fail part way."""

def embed(path: _Path, *, dry_run: bool = False, progress: Optional[Callable[[int, int], object]] = None,
          cancel: Optional[Union[_Cancel, threading.Event]] = None, only: _Patterns = None,
          exclude: _Patterns = None, any_namespace: bool = False) -> Report:
    """Stores every picture that the document names inside it and saves it over its file,
    as ``tessera-cli embed`` does.

    dry_run:  tell what would be read, written, dropped and saved; change nothing.
    progress: called as progress(done_bytes, total_bytes) on the calling thread, at most
              every 100 ms and once at the end.
    cancel:   once its is_set() is true, the run ends and leaves the document as it was.
    only, exclude, any_namespace: as for list; only the image elements taken are embedded,
              and the other pictures stay as they are.

    An exception that progress or is_set() raises cancels the run and is raised once it
    has ended.  Raises DocumentError for a document that cannot be opened."""

def extract(path: _Path, *, output_dir: Optional[_Path] = None, parents: bool = False, keep_existing: bool = False,
            dry_run: bool = False, progress: Optional[Callable[[int, int], object]] = None,
            cancel: Optional[Union[_Cancel, threading.Event]] = None, only: _Patterns = None,
            exclude: _Patterns = None, any_namespace: bool = False) -> Report:
    """Writes every picture stored in the document out as a file, as ``tessera-cli extract``
    does.

    output_dir:    an existing folder for the pictures instead of the document's own.
    parents:       make the missing folders of a name, never outside that folder.
    keep_existing: leave files that exist already as they are.
    dry_run:       tell what would be written or replaced; change nothing.
    progress, cancel: as for embed; pictures extracted before a cancel stay.
    only, exclude, any_namespace: as for list; only the binary elements taken are written.

    Raises DocumentError for a document that cannot be opened."""
