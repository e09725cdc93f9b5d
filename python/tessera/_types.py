"""The values that tessera's calls give, and the errors they raise.

They are plain Python values: compared by their fields, shown by them, and pickled by
them, so a report or a listing can travel to another process.  They are set once, when
tessera makes them, and read only afterwards.
"""

import builtins as _builtins


class _Value:
    """A value of named fields, in the order of ``_fields``."""

    __slots__ = ()
    _fields = ()

    def _set(self, **fields):
        for name in self._fields:
            object.__setattr__(self, name, fields[name])

    def __setattr__(self, name, value):
        raise AttributeError(f"{type(self).__name__}.{name} cannot be set")

    __delattr__ = __setattr__

    def _values(self):
        return tuple(getattr(self, name) for name in self._fields)

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return self._values() == other._values()

    def __hash__(self):
        return hash((type(self).__name__,) + self._values())

    def __reduce__(self):
        return (type(self), self._values())

    def __repr__(self):
        shown = ", ".join(f"{name}={getattr(self, name)!r}" for name in self._fields)
        return f"tessera.{type(self).__name__}({shown})"


class Picture(_Value):
    """One picture that a document names (an ``image`` element) or stores (a ``binary``).

    kind:  ``'image'`` or ``'binary'``.
    name:  the name as the document writes it.
    size:  an image's file size in bytes, a binary's decoded bytes; ``None`` for an image
           whose file is not there or is no regular file.
    state: ``'present'`` (the file is there; the text decodes to its end), ``'missing'``,
           ``'not_regular'`` (the name leads to a folder, FIFO, device...) or ``'damaged'``
           (a binary's text stops decoding before its end).
    type:  what its first bytes show it to be: ``'png'``, ``'jpeg'``, ``'gif'``,
           ``'webp'``, ``'bmp'``, ``'tiff'``, ``'svg'``, ``'ico'``, ``'avif'`` or
           ``'unknown'`` (also for an image whose file is not there).
    width, height: its size in pixels as its header tells it (PNG, JPEG, GIF, WebP);
           ``None`` where it is not known.
    """

    __slots__ = _fields = ("kind", "name", "size", "state", "type", "width", "height")

    def __init__(self, kind, name, size, state, type="unknown", width=None, height=None):
        self._set(kind=kind, name=name, size=size, state=state, type=type, width=width, height=height)


class Event(_Value):
    """What happened to one picture or to the document as a run went.

    kind:     what happened, in snake case: ``'picture_extracted'``,
              ``'picture_damaged'``, ``'picture_not_extracted'``, ``'picture_embedded'``,
              ``'picture_not_embedded'``, ``'damaged_picture_kept'``, ``'old_copy_left'``,
              ``'saved'``, ``'not_saved'``, ``'service_failed'``, ``'done'``,
              ``'folder_made'``, ``'old_picture_dropped'``, ``'old_picture_kept'``,
              ``'nothing_to_embed'`` or ``'namespaced_pictures'``.
    name:     the picture's name, or the document's or old copy's path.
    bytes:    the picture's bytes (a saved document's size).
    reason:   why a picture or the save did not go through: ``'outside'``,
              ``'folder_missing'``, ``'exists'``, ``'unwritable'``, ``'unreadable'``,
              ``'moved'``, ``'not_flushed'``, ``'write_failed'``, ``'cancelled'``,
              ``'service_failed'``; ``None`` otherwise.
    error:    the errno value behind a failure, or 0.
    status:   the document services' status code (``service_failed``, ``not_saved``).
    message:  why, in the system's words (``not_saved``).
    count:    the pictures extracted or embedded (``done``).
    replaced: a dry run's picture would replace a file that stands at its name.
    """

    __slots__ = _fields = ("kind", "name", "bytes", "reason", "error", "status", "message", "count", "replaced")

    def __init__(self, kind, name="", bytes=0, reason=None, error=0, status=0, message="", count=0,
                 replaced=False):
        self._set(kind=kind, name=name, bytes=bytes, reason=reason, error=error, status=status,
                  message=message, count=count, replaced=replaced)


class Report(_Value):
    """What one run of Embed or Extract on one document did, as tessera-cli tells it.

    command:     ``'embed'`` or ``'extract'``.
    path:        the document's path, as tessera resolved it.
    count:       the pictures extracted or embedded (that would be, for a dry run).
    messages:    the status lines that tessera-cli prints on standard output for this
                 document, in order and escaped as it escapes them.
    warnings:    the lines that it writes to standard error for it, with their
                 ``tessera-cli: `` and ``tessera-cli: warning: `` prefixes.
    exit_status: tessera-cli's exit status for this document alone: 0 when everything
                 went through, 1 when a picture or the save did not.
    events:      every event, in order, those of opening the document first.
    dry_run:     nothing was written or saved; the events tell what the run would do.
    saved:       Embed saved the document over its file.
    cancelled:   the run was cancelled (the document is as it was).
    """

    __slots__ = _fields = ("command", "path", "count", "messages", "warnings", "exit_status", "events",
                           "dry_run", "saved", "cancelled")

    def __init__(self, command, path, count, messages, warnings, exit_status, events, dry_run=False,
                 saved=False, cancelled=False):
        self._set(command=command, path=path, count=count, messages=_builtins.list(messages),
                  warnings=_builtins.list(warnings), exit_status=exit_status, events=_builtins.list(events),
                  dry_run=dry_run, saved=saved, cancelled=cancelled)

    __hash__ = None  # its lists may not be hashed

    @property
    def ok(self):
        """Whether everything went through (``exit_status == 0``)."""
        return self.exit_status == 0

    def __repr__(self):
        return (f"tessera.Report(command={self.command!r}, path={self.path!r}, count={self.count!r}, "
                f"exit_status={self.exit_status!r}, messages={self.messages!r}, warnings={self.warnings!r}, "
                f"events=<{len(self.events)} events>)")


class Error(OSError):
    """tessera could not do what was asked of a document.

    reason:   why, as tessera-cli words it after its ``tessera-cli: ``.
    path:     the document's path, as tessera resolved it.
    warnings: the lines that tessera-cli writes to standard error for the document,
              prefixes included, this error's own line last.
    errno, strerror, filename: as ``OSError`` has them: the errno value where one
              applies (else ``None``), why in the system's or the parser's words, and the
              path as it was given.
    """

    def __init__(self, reason, path=None, errno=None, strerror=None, filename=None, warnings=()):
        super().__init__(errno, reason if strerror is None else strerror, filename)
        self.reason = reason
        self.path = path
        self.warnings = _builtins.list(warnings)

    def __str__(self):
        return self.reason

    def __repr__(self):
        return f"tessera.{type(self).__name__}({self.reason!r})"

    def __reduce__(self):
        return (type(self), (self.reason, self.path, self.errno, self.strerror, self.filename, self.warnings))


class DocumentError(Error):
    """A document that cannot be opened: its file cannot be read, or is no well-formed XML."""


for _type in (Picture, Event, Report, Error, DocumentError):
    # Pickles and reprs name the package, where the values are found.
    _type.__module__ = "tessera"
del _type
