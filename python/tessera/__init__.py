"""tessera: moves picture files into and out of XML documents.

A document names its pictures with ``image`` elements (``<image name="photo.png"/>``) and
holds them as ``binary`` elements of picture text.  ``embed`` stores every named picture
in the document and saves it over itself; ``extract`` writes every stored picture back
out as a file.  Names resolve against the document's folder, and nothing is ever written
outside the folder that pictures go to.

    >>> import tessera
    >>> tessera.list("album/album.xml")
    [tessera.Picture(kind='binary', name='photos/beach.png', size=48213, state='present', type='png',
                     width=640, height=480)]
    >>> report = tessera.extract("album/album.xml", parents=True)
    >>> report.messages, report.exit_status
    (['"photos/beach.png" extracted.', 'Extracted 1 file(s).'], 0)

The lines of a report are those that tessera-cli prints for the same document; a
document that cannot be opened raises tessera.DocumentError.

Each call works on its own document and lets other Python threads run meanwhile, so
threads may work on documents of their own at once.
"""

from ._types import DocumentError, Error, Event, Picture, Report
from ._tessera import __version__, embed, extract, list

__all__ = ["list", "embed", "extract", "Picture", "Event", "Report", "Error", "DocumentError", "__version__"]
