// libtessera: moves picture files into and out of XML documents.
//
// A document names its pictures with `image` elements (<image name="photo.png"/>) and
// holds them as `binary` elements of picture text.  Embed stores every named picture in
// the document and saves it over itself; Extract writes every stored picture back out as
// a file.  Names resolve against the document's folder, and nothing is ever written
// outside the folder that pictures go to.
//
//     tessera::Opened opened = tessera::Document::Open("book.xml");
//     if (!opened) { std::cerr << opened.error.message << '\n'; return 2; }
//     for (const tessera::Picture& p : opened.document().pictures())
//         std::cout << p.name << '\n';
//     tessera::ExtractOptions options;
//     options.parents = true;
//     tessera::Report report = opened.document().extract(options);
//     for (const std::string& line : tessera::Describe(report).messages) std::cout << line << '\n';
//     return report.exitStatus;
//
// Every call gives a value; none throws but for memory that runs out (std::bad_alloc).
// The library keeps no state of its own between calls: two documents may be worked on
// by two threads at once.  One Document is one thread's at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(TESSERA_BUILDING_LIBRARY)
#define TESSERA_API __attribute__((visibility("default")))
#else
#define TESSERA_API
#endif

namespace tessera {

// The version of the library as it was built ("1.0.0.1").
TESSERA_API const char* Version();

// Whether the XML component can start: the libxml2 that the program runs with is the one
// the library was built for, or a newer release of it.  Document::Open fails without it
// ("Unable to initialize the XML component"); a program may ask first.
TESSERA_API bool Available();

// ---- Pictures --------------------------------------------------------------------------

// One picture that a document names (an image element) or stores (a binary element).
struct Picture {
    enum class Kind { Image, Binary };
    enum class State {
        Present,     // an image's regular file is there; a binary's text decodes to its end
        Missing,     // an image's file is not there (or cannot be reached)
        NotRegular,  // an image's name leads to a folder, FIFO, device or the like
        Damaged,     // a binary's text stops decoding before its end
    };
    // What its first bytes show it to be; Unknown also for an image whose file is not there.
    enum class Type { Unknown, Png, Jpeg, Gif, WebP, Bmp, Tiff, Svg, Ico, Avif };
    Kind kind = Kind::Image;
    std::string name;                  // as the document writes it
    std::optional<std::uint64_t> size; // an image's file size (when present); a binary's decoded bytes
    State state = State::Present;
    long position = 0;                 // its place among the document's elements of its kind
    Type type = Type::Unknown;
    // Its size in pixels as its header tells it, for PNG, JPEG, GIF and WebP; 0 where it
    // is not known (other types, a header cut short, a JPEG whose frame header lies past
    // its first 64 KiB).
    std::uint32_t width = 0, height = 0;
};

// A picture type's token: "png", "jpeg", "gif", "webp", "bmp", "tiff", "svg", "ico",
// "avif" or "unknown".
inline const char* TypeName(Picture::Type type) {
    switch (type) {
    case Picture::Type::Png: return "png";
    case Picture::Type::Jpeg: return "jpeg";
    case Picture::Type::Gif: return "gif";
    case Picture::Type::WebP: return "webp";
    case Picture::Type::Bmp: return "bmp";
    case Picture::Type::Tiff: return "tiff";
    case Picture::Type::Svg: return "svg";
    case Picture::Type::Ico: return "ico";
    case Picture::Type::Avif: return "avif";
    case Picture::Type::Unknown: break;
    }
    return "unknown";
}

// ---- Events ----------------------------------------------------------------------------

// What happened to one picture or to the document, as a run goes.  A front end turns
// events into its own words; Describe() gives tessera's.
struct Event {
    enum class Kind {
        PictureExtracted,     // name, bytes: its file was written whole
        PictureDamaged,       // name, bytes: its text stops decoding early; the file holds the bytes before
        PictureNotExtracted,  // name, reason, error: no file was written
        PictureEmbedded,      // name, bytes: the file was read into a fresh binary element
        PictureNotEmbedded,   // name, reason (Unreadable), error: nothing was embedded for it
        DamagedPictureKept,   // name: an old binary element that Embed would replace stays
        OldCopyLeft,          // path: a copy of the document's old content that a cut-short save left
        Saved,                // path, bytes: the document was saved over its file, which now has bytes (a dry run: bytes 0)
        NotSaved,             // path, reason, error, status, message: the document and its file are as they were
        ServiceFailed,        // status: the XML document services failed; the run ended
        Done,                 // count: the run's pictures extracted or embedded
        FolderMade,           // name: a missing folder of a picture's name was made (parents), before its picture
        OldPictureDropped,    // name: Embed takes an old binary element out (a fresh one or a file holds it)
        OldPictureKept,       // name: an old binary element stays, as nothing else holds its picture
        NothingToEmbed,       // Embed: no image element names a picture, so the pictures stay as they are
        NamespacedPictures,   // name: the document's path as given to Open, message: a namespace, count: its image
                              // and binary elements, which are not handled (told by Open without anyNamespace)
    };
    enum class Reason {
        None,
        Outside,        // the name leads outside the folder
        FolderMissing,  // its folder is missing or cannot be reached (a loop of links), or the name ends in a folder
        Exists,         // something stands at the name and keeping existing files was asked
        Unwritable,     // the file could not be written
        Unreadable,     // the picture file could not be read
        Moved,          // another file or folder stands where the document was opened
        NotFlushed,     // the pictures written out first could not be put on the disk
        WriteFailed,    // the document could not be written
        Cancelled,      // the run was cancelled before its save
        ServiceFailed,  // the document services failed, as the ServiceFailed event before it tells
    };
    Kind kind = Kind::Done;
    Reason reason = Reason::None;
    std::string name;         // the picture's name, or the document's or copy's path
    std::uint64_t bytes = 0;  // the picture's bytes
    int error = 0;            // the errno value behind a failure, where one applies
    std::int32_t status = 0;  // the document services' status code (ServiceFailed, NotSaved)
    std::string message;      // why, in the system's words (NotSaved)
    int count = 0;            // Done
    bool replaced = false;    // PictureExtracted, PictureDamaged of a dry run: a file stands at the name and would be replaced
};

// ---- Selections ----------------------------------------------------------------------

// Which of a document's pictures a run or a listing takes, by name.  A picture is taken
// when its name matches a pattern of only (or only is empty) and no pattern of exclude.
// Patterns are shell globs (*, ?, [...]; no escapes) over names with "/" and "\" both
// as folder separators.  * and ? never match a separator.  A pattern without a
// separator matches any one folder or file name in the name ("*.png" matches
// "photos/a.png"; "thumbs" matches "thumbs/a.png"); a pattern with one matches the whole
// name or a leading part of it that ends at a separator ("photos/*" matches
// "photos/a.png" and "photos/x/a.png", not "more/photos/a.png").
struct Selection {
    std::vector<std::string> only;
    std::vector<std::string> exclude;
};
// Whether the selection takes a picture of that name.
TESSERA_API bool Selects(const Selection& selection, std::string_view name);

// ---- Runs ------------------------------------------------------------------------------

// How far a run has come.
struct Progress {
    std::uint64_t bytesDone = 0, bytesTotal = 0;
    int picturesDone = 0, picturesTotal = 0;
};

// What every run takes besides its own options.
struct RunOptions {
    bool dryRun = false;  // decide and report as the run would, writing and saving nothing
    // Called on the working thread as the run goes, at most every 100 ms and once at its end.
    std::function<void(const Progress&)> progress;
    // Set by another thread to end the run; a cancelled run leaves the document unchanged
    // on disk and in memory (pictures already extracted stay).
    const std::atomic<bool>* cancel = nullptr;
    // Called on the working thread with each event as it happens.
    std::function<void(const Event&)> event;
    // Whether the report keeps every event (Report::events).  A caller that takes them as
    // they come, from event, may say no: a document of many pictures then costs no memory
    // for them.
    bool keepEvents = true;
};

struct ExtractOptions : RunOptions {
    std::string outputDir;      // where pictures go; empty for the document's folder
    bool parents = false;       // make the missing folders of a name (never outside outputDir)
    bool keepExisting = false;  // pass over a name under which anything exists already
    Selection selection;        // the binary elements written out (and counted); the others are passed over
};

struct EmbedOptions : RunOptions {
    // The image elements embedded and the old binary elements that may go, by name; the
    // others stay as they are.  Its first step writes out only the selected pictures.
    Selection selection;
    // Where the embedded document is saved: empty for over its own file.  Another path is
    // written as a save over the document would be (a temporary file renamed into place,
    // or in place where a rename would lose what the file has), the document's own file
    // stays as it is, and names still resolve against the document's folder.
    std::string saveTo;
};

// What a run did: every event in order, the pictures extracted or embedded, and the exit
// status that tessera-cli gives for it (0 done, 1 a picture or the save failed).  A dry
// run's events tell what the run it stands for would do, its save (Saved) and the old
// pictures that it would drop or keep included.
struct Report {
    enum class Command { Extract, Embed };
    Command command = Command::Extract;
    std::vector<Event> events;
    int count = 0;
    bool saved = false;  // Embed: the document was saved over its file
    bool cancelled = false;
    bool dryRun = false;  // nothing was written or saved: the events tell what the run would do
    int exitStatus = 0;
    bool ok() const { return exitStatus == 0; }
};

// tessera's own words for a report, as tessera-cli prints them without --verbose (and
// without its "tessera-cli: " and "tessera-cli: warning: " and its escapes): status
// lines (standard output), warnings (standard error) and errors (standard error, and the
// window's error boxes), each in the order of the events.  A dry run's report tells the
// run it stands for.
struct Texts {
    std::vector<std::string> messages;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};
TESSERA_API Texts Describe(const Report& report);

// ---- Documents -------------------------------------------------------------------------

// Why a call failed: the errno value where one applies, the document services' status
// code where they failed, and the reason in words.
struct Error {
    int error = 0;
    std::int32_t status = 0;
    std::string path;
    std::string message;
    // Why the file could not be read or is no well-formed XML, in the system's or the
    // parser's words alone: what message ends with after the path.
    std::string detail;
};

class Document;
struct Opened;

// How a document is opened.
struct OpenOptions {
    // Also take image and binary elements in a namespace (<svg:image>, <binary> under
    // xmlns="..."), by their local names, for its listing, Extract and Embed.  Fresh
    // binary elements are then made in the namespace of the image element each stands
    // for.  Without it such elements are passed over, and Open tells of them
    // (NamespacedPictures).
    bool anyNamespace = false;
};

// A document opened from its file.  Large runs of picture text stay in the file and are
// read again where they are needed, so a document of any size takes little memory.
class TESSERA_API Document {
public:
    // Opens the document at path.  Fails when the file cannot be read or is no
    // well-formed XML; a copy of the document's old content that a cut-short save left
    // beside it is told as an OldCopyLeft event (event, when given) either way.
    static Opened Open(const std::string& path, const std::function<void(const Event&)>& event = {});
    // The same, opened as options say.  Without anyNamespace, each namespace that holds
    // image or binary elements is told as a NamespacedPictures event (after the old
    // copies) once the document opened.
    static Opened Open(const std::string& path, const OpenOptions& options,
                       const std::function<void(const Event&)>& event = {});

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // The path it was opened from.
    const std::string& path() const;
    // Every image element with a picture name, then every binary element with one, each
    // in document order.
    std::vector<Picture> pictures() const;
    // The same; when the document services fail part way, error tells it (its status, and
    // its message in tessera-cli's words) and the list is empty.
    std::vector<Picture> pictures(Error& error) const;
    // The same, only the pictures that selection takes.
    std::vector<Picture> pictures(const Selection& selection, Error& error) const;
    // The bytes of a listed picture, at most maxBytes of them: an image's file as read, a
    // binary's decoded text (as far as it decodes).  Nothing when the file cannot be read,
    // is no regular file or is longer, or the element is gone.
    std::optional<std::string> pictureBytes(const Picture& picture, std::uint64_t maxBytes) const;
    // Writes every stored picture out as a file.
    Report extract(const ExtractOptions& options = {});
    // Stores every named picture in the document and saves it over its file (or to
    // options.saveTo).
    Report embed(const EmbedOptions& options = {});

    struct Impl;

private:
    explicit Document(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The outcome of Document::Open: a document, or why there is none.
struct Opened {
    std::optional<Document> value;
    Error error;
    explicit operator bool() const { return value.has_value(); }
    Document& document() { return *value; }
};

// ---- Picture text ----------------------------------------------------------------------

// The picture text of bytes: base64 over A-Z a-z 0-9 + * ('*' for 63), "=" as pad, lines
// of 72 symbols ended by CR LF.
TESSERA_API std::string EncodePictureText(std::string_view bytes);
// The bytes that text decodes to.  Tab, LF, CR and space are skipped; decoding stops at
// the first pad or other non-symbol.  damaged (when given) tells whether it stopped
// before the text's end at anything but a pad that only pads and white space follow.
TESSERA_API std::string DecodePictureText(std::string_view text, bool* damaged = nullptr);

}  // namespace tessera
