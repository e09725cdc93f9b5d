// tessera for Python: the listing, Embed and Extract of one document, each told in the
// lines that tessera-cli prints for it.  The documents are worked on with the interpreter
// let go, so that other threads run meanwhile; the caller's progress and cancel
// callbacks take it back only for as long as they run.
#include "report/Escape.h"
#include "report/Texts.h"
#include "tessera/tessera.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace py = pybind11;

namespace {

using tessera::Event;
using tessera::report::EscapeControls;
using Command = tessera::Report::Command;

// ---- Values between Python and the library ---------------------------------------------

// The name of a value's type, for the errors of a wrong argument.
std::string TypeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// A path argument as the kernel takes it, by os.fspath's rules: str (encoded as os.fsencode
// does), bytes or os.PathLike.
std::string PathBytes(py::handle value, const char* argument) {
    PyObject* fspath = PyOS_FSPath(value.ptr());
    if (!fspath) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(std::string(argument) + " must be str, bytes or os.PathLike, not " + TypeName(value));
    }
    py::object path = py::reinterpret_steal<py::object>(fspath);
    if (PyUnicode_Check(fspath)) {
        PyObject* encoded = PyUnicode_EncodeFSDefault(fspath);
        if (!encoded) throw py::error_already_set();
        path = py::reinterpret_steal<py::object>(encoded);
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(path.ptr(), &data, &size) != 0) throw py::error_already_set();
    std::string bytes(data, static_cast<std::size_t>(size));
    if (bytes.find('\0') != std::string::npos) throw py::value_error(std::string(argument) + ": embedded null byte");
    return bytes;
}

// Bytes of a name or a path as a str, those that are not UTF-8 kept as os.fsdecode keeps
// them (surrogateescape), so that os.fsencode gives them back.
py::str Decoded(const std::string& bytes) {
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (!text) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::list DecodedAll(const std::vector<std::string>& lines) {
    py::list out;
    for (const std::string& line : lines) out.append(Decoded(line));
    return out;
}

// Glob patterns: one str or bytes, or an iterable of them; none for None.
std::vector<std::string> Patterns(py::handle value, const char* argument) {
    std::vector<std::string> patterns;
    if (value.is_none()) return patterns;
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
        patterns.push_back(PathBytes(value, argument));
        return patterns;
    }
    if (!py::isinstance<py::iterable>(value))
        throw py::type_error(std::string(argument) + " must be str, bytes or an iterable of them, not " + TypeName(value));
    for (py::handle item : value) patterns.push_back(PathBytes(item, argument));
    return patterns;
}

bool Flag(py::handle value, const char* argument) {
    if (!PyBool_Check(value.ptr()))
        throw py::type_error(std::string(argument) + " must be True or False, not " + TypeName(value));
    return value.ptr() == Py_True;
}

const char* KindName(Event::Kind kind) {
    using K = Event::Kind;
    switch (kind) {
    case K::PictureExtracted: return "picture_extracted";
    case K::PictureDamaged: return "picture_damaged";
    case K::PictureNotExtracted: return "picture_not_extracted";
    case K::PictureEmbedded: return "picture_embedded";
    case K::PictureNotEmbedded: return "picture_not_embedded";
    case K::DamagedPictureKept: return "damaged_picture_kept";
    case K::OldCopyLeft: return "old_copy_left";
    case K::Saved: return "saved";
    case K::NotSaved: return "not_saved";
    case K::ServiceFailed: return "service_failed";
    case K::Done: return "done";
    case K::FolderMade: return "folder_made";
    case K::OldPictureDropped: return "old_picture_dropped";
    case K::OldPictureKept: return "old_picture_kept";
    case K::NothingToEmbed: return "nothing_to_embed";
    case K::NamespacedPictures: return "namespaced_pictures";
    }
    return "unknown";
}

const char* ReasonName(Event::Reason reason) {
    using R = Event::Reason;
    switch (reason) {
    case R::None: return nullptr;
    case R::Outside: return "outside";
    case R::FolderMissing: return "folder_missing";
    case R::Exists: return "exists";
    case R::Unwritable: return "unwritable";
    case R::Unreadable: return "unreadable";
    case R::Moved: return "moved";
    case R::NotFlushed: return "not_flushed";
    case R::WriteFailed: return "write_failed";
    case R::Cancelled: return "cancelled";
    case R::ServiceFailed: return "service_failed";
    }
    return "unknown";
}

const char* StateName(tessera::Picture::State state) {
    using S = tessera::Picture::State;
    switch (state) {
    case S::Present: return "present";
    case S::Missing: return "missing";
    case S::NotRegular: return "not_regular";
    case S::Damaged: return "damaged";
    }
    return "unknown";
}

// The package, whose Python classes the values and errors are.
py::module_ Package() { return py::module_::import("tessera"); }

py::object PythonEvent(const py::object& type, const Event& event) {
    const char* reason = ReasonName(event.reason);
    return type(KindName(event.kind), Decoded(event.name), event.bytes, reason ? py::object(py::str(reason)) : py::none(),
                event.error, event.status, Decoded(event.message), event.count, event.replaced);
}

// ---- What tessera-cli prints -----------------------------------------------------------

// The lines that tessera-cli prints for one document, neither quiet nor verbose, each
// where it prints it, and whether its exit status is 1 for them: what its sink does.
struct Printed {
    std::vector<std::string> out;  // standard output
    std::vector<std::string> err;  // standard error, prefixes included
    bool failed = false;

    void show(const std::vector<tessera::report::Line>& lines) {
        using Kind = tessera::report::Line::Kind;
        for (const tessera::report::Line& line : lines) {
            switch (line.kind) {
            case Kind::Status: out.push_back(EscapeControls(line.text)); break;
            case Kind::Warning: err.push_back("tessera-cli: warning: " + EscapeControls(line.text)); break;
            case Kind::Error: err.push_back("tessera-cli: " + EscapeControls(line.text)); break;
            case Kind::Detail: continue;
            }
            if (line.failed || line.kind == Kind::Error) failed = true;
        }
    }
};

// A document opened, with every event and line of its opening, or why it could not be.
struct Opening {
    std::optional<tessera::Document> document;
    bool opened = false;
    tessera::Error error;  // when it was not opened
    std::vector<Event> events;
    Printed printed;

    Opening(const std::string& path, const tessera::OpenOptions& options) {
        tessera::report::Teller teller(tessera::report::Front::Cli);
        tessera::Opened result = tessera::Document::Open(path, options, [this, &teller](const Event& event) {
            events.push_back(event);
            printed.show(teller.tell(event));
        });
        if (result) {
            document.emplace(std::move(result.document()));
            opened = true;
            return;
        }
        error = std::move(result.error);
        printed.err.push_back("tessera-cli: " + EscapeControls(error.message));
    }
};

// Raises the error of the package named (tessera.DocumentError, tessera.Error) for a
// document that could not be opened or listed; given is the path as the caller gave it.
[[noreturn]] void Raise(const char* name, const tessera::Error& error, const Printed& printed, py::handle given) {
    py::object type = Package().attr(name);
    const py::object errnoValue = error.error ? py::object(py::int_(error.error)) : py::none();
    const py::object strerror = error.detail.empty() ? py::none() : py::object(Decoded(error.detail));
    py::object raised = type(Decoded(EscapeControls(error.message)), Decoded(error.path), errnoValue, strerror,
                             py::reinterpret_borrow<py::object>(given), DecodedAll(printed.err));
    PyErr_SetObject(type.ptr(), raised.ptr());
    throw py::error_already_set();
}

// ---- The caller's callbacks ------------------------------------------------------------

// The progress and cancel callbacks of one run, called from its working thread with the
// interpreter taken back for each call.  The first exception that either raises cancels
// the run and is raised again once it has ended; so is one of a signal (Ctrl+C) that
// comes to the main thread meanwhile.
class Callbacks {
public:
    Callbacks(py::object progress, py::object cancel) {
        if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
            throw py::type_error("progress must be callable as progress(done_bytes, total_bytes), not " +
                                 TypeName(progress));
        if (!cancel.is_none()) {
            py::object isSet = py::getattr(cancel, "is_set", py::none());
            if (isSet.is_none() || !PyCallable_Check(isSet.ptr()))
                throw py::type_error("cancel must have an is_set() method, as threading.Event has, not " +
                                     TypeName(cancel));
            m_isSet = std::move(isSet);
        }
        m_progress = std::move(progress);
        const py::module_ threading = py::module_::import("threading");
        m_mainThread = threading.attr("current_thread")().is(threading.attr("main_thread")());
    }

    // Whether the library is to tell progress: to the caller, or for a look at the cancel.
    bool wantsProgress() const { return !m_progress.is_none() || !m_isSet.is_none(); }
    const std::atomic<bool>* cancel() const { return &m_cancel; }

    // A look at the cancel before the run, with the interpreter held: a cancel set by now
    // ends the run before it changes anything.
    void lookFirst() {
        look();
        raiseFailure();
        m_looked = std::chrono::steady_clock::now();
    }

    // At an event of the run, without the interpreter: a look at the cancel, and at the
    // signals on the main thread, at most every kPollEvery.
    void poll() {
        if (m_cancel.load() || (m_isSet.is_none() && !m_mainThread)) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_looked < kPollEvery) return;
        m_looked = now;
        py::gil_scoped_acquire held;
        look();
    }

    // The library's progress, without the interpreter: told to the caller, then a look at
    // the cancel while the interpreter is held anyway, so that a cancel set by progress
    // itself is seen at once.
    void progress(const tessera::Progress& progress) {
        if (m_progress.is_none() || m_failure) return poll();
        py::gil_scoped_acquire held;
        guarded([&] { m_progress(progress.bytesDone, progress.bytesTotal); });
        look();
        m_looked = std::chrono::steady_clock::now();
    }

    // Raises the first exception of a callback again, with the interpreter held.
    void raiseFailure() {
        if (!m_failure) return;
        py::error_already_set failure = std::move(*m_failure);
        m_failure.reset();
        throw failure;
    }

private:
    static constexpr std::chrono::milliseconds kPollEvery{20};

    // With the interpreter held.
    void look() {
        if (m_failure) return;
        guarded([&] {
            if (m_mainThread && PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (m_isSet.is_none()) return;
            const int set = PyObject_IsTrue(m_isSet().ptr());
            if (set < 0) throw py::error_already_set();
            if (set) m_cancel.store(true);
        });
    }

    // Runs call with the interpreter held, and keeps what it raises: nothing but the
    // library's own may pass through the library.
    template <typename Call>
    void guarded(Call&& call) {
        try {
            call();
        } catch (py::error_already_set& e) {
            fail(std::move(e));
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            fail(py::error_already_set());
        } catch (const std::exception& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
            fail(py::error_already_set());
        }
    }

    void fail(py::error_already_set&& e) {
        if (!m_failure) m_failure.emplace(std::move(e));
        m_cancel.store(true);
    }

    py::object m_progress;
    py::object m_isSet = py::none();
    bool m_mainThread = false;
    std::atomic<bool> m_cancel{false};
    std::optional<py::error_already_set> m_failure;
    std::chrono::steady_clock::time_point m_looked{};
};

// ---- The calls -------------------------------------------------------------------------

// Which pictures a call takes, from its only, exclude and any_namespace arguments.
struct Choice {
    tessera::Selection selection;
    tessera::OpenOptions open;
    Choice(py::handle only, py::handle exclude, py::handle anyNamespace) {
        selection.only = Patterns(only, "only");
        selection.exclude = Patterns(exclude, "exclude");
        open.anyNamespace = Flag(anyNamespace, "any_namespace");
    }
    Choice() = default;
};

py::list List(py::object path, py::object only, py::object exclude, py::object anyNamespace) {
    const std::string document = PathBytes(path, "path");
    const Choice choice(only, exclude, anyNamespace);
    std::optional<Opening> opening;
    std::vector<tessera::Picture> pictures;
    tessera::Error failure;
    {
        py::gil_scoped_release free;
        opening.emplace(document, choice.open);
        if (opening->document) pictures = opening->document->pictures(choice.selection, failure);
        opening->document.reset();
    }
    if (!opening->opened) Raise("DocumentError", opening->error, opening->printed, path);
    if (failure.status != 0) {
        // tessera-cli's listing says so and goes on to the next document, failed.
        opening->printed.err.push_back("tessera-cli: " + EscapeControls(failure.message));
        Raise("Error", failure, opening->printed, path);
    }
    const py::object type = Package().attr("Picture");
    py::list out;
    for (const tessera::Picture& p : pictures) {
        const bool sized = p.width && p.height;
        out.append(type(p.kind == tessera::Picture::Kind::Image ? "image" : "binary", Decoded(p.name),
                        p.size ? py::object(py::int_(*p.size)) : py::none(), StateName(p.state),
                        tessera::TypeName(p.type), sized ? py::object(py::int_(p.width)) : py::none(),
                        sized ? py::object(py::int_(p.height)) : py::none()));
    }
    return out;
}

// What a run is asked to do, its arguments checked.
struct RunArgs {
    Command command = Command::Extract;
    std::string document;
    bool dryRun = false;
    std::string outputDir;
    bool parents = false;
    bool keepExisting = false;
    Choice choice;
};

// Opens the document and runs Embed or Extract on it, telling its events as tessera-cli
// does; gives tessera.Report.
py::object Run(py::handle given, const RunArgs& args, Callbacks& callbacks) {
    callbacks.lookFirst();
    std::optional<Opening> opening;
    tessera::Report report;
    std::string resolved;
    {
        py::gil_scoped_release free;
        opening.emplace(args.document, args.choice.open);
        if (tessera::Document* doc = opening->document ? &*opening->document : nullptr) {
            tessera::report::Teller teller(tessera::report::Front::Cli, args.command, args.dryRun);
            teller.tellDetails(false);  // tessera-cli's lines without --verbose
            const auto fill = [&](tessera::RunOptions& options) {
                options.dryRun = args.dryRun;
                options.event = [&](const Event& event) {
                    opening->events.push_back(event);
                    opening->printed.show(teller.tell(event));
                    callbacks.poll();
                };
                options.keepEvents = false;  // kept above, with the opening's
                if (callbacks.wantsProgress())
                    options.progress = [&](const tessera::Progress& progress) { callbacks.progress(progress); };
                options.cancel = callbacks.cancel();
            };
            if (args.command == Command::Extract) {
                tessera::ExtractOptions options;
                fill(options);
                options.outputDir = args.outputDir;
                options.parents = args.parents;
                options.keepExisting = args.keepExisting;
                options.selection = args.choice.selection;
                report = doc->extract(options);
            } else {
                tessera::EmbedOptions options;
                fill(options);
                options.selection = args.choice.selection;
                report = doc->embed(options);
            }
            resolved = doc->path();
        }
        opening->document.reset();
    }
    callbacks.raiseFailure();
    if (!opening->opened) Raise("DocumentError", opening->error, opening->printed, given);
    const py::module_ package = Package();
    const py::object eventType = package.attr("Event");
    py::list events;
    for (const Event& event : opening->events) events.append(PythonEvent(eventType, event));
    const Printed& printed = opening->printed;
    return package.attr("Report")(args.command == Command::Embed ? "embed" : "extract", Decoded(resolved), report.count,
                                  DecodedAll(printed.out), DecodedAll(printed.err), printed.failed ? 1 : 0, events,
                                  report.dryRun, report.saved, report.cancelled);
}

py::object Embed(py::object path, py::object dryRun, py::object progress, py::object cancel, py::object only,
                 py::object exclude, py::object anyNamespace) {
    RunArgs args;
    args.command = Command::Embed;
    args.document = PathBytes(path, "path");
    args.dryRun = Flag(dryRun, "dry_run");
    args.choice = Choice(only, exclude, anyNamespace);
    Callbacks callbacks(std::move(progress), std::move(cancel));
    return Run(path, args, callbacks);
}

// Fails as os.stat does unless path names a folder, as tessera-cli's --output-dir does.
void RequireFolder(const std::string& path, py::handle given) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        errno = ENOTDIR;
    }
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, given.ptr());
    throw py::error_already_set();
}

py::object Extract(py::object path, py::object outputDir, py::object parents, py::object keepExisting,
                   py::object dryRun, py::object progress, py::object cancel, py::object only, py::object exclude,
                   py::object anyNamespace) {
    RunArgs args;
    args.command = Command::Extract;
    args.document = PathBytes(path, "path");
    if (!outputDir.is_none()) args.outputDir = PathBytes(outputDir, "output_dir");
    args.parents = Flag(parents, "parents");
    args.keepExisting = Flag(keepExisting, "keep_existing");
    args.dryRun = Flag(dryRun, "dry_run");
    args.choice = Choice(only, exclude, anyNamespace);
    Callbacks callbacks(std::move(progress), std::move(cancel));
    if (!outputDir.is_none()) RequireFolder(args.outputDir, outputDir);
    return Run(path, args, callbacks);
}

}  // namespace

PYBIND11_MODULE(_tessera, m) {
    m.doc() = "tessera's core for Python: the listing, Embed and Extract of XML documents' pictures.";
    // Each docstring starts with the signature in Python's words (paths, the package's
    // classes), not in those of the C++ arguments.
    py::options options;
    options.disable_function_signatures();
    m.attr("__version__") = tessera::Version();

    m.def("list", &List, py::arg("path"), py::kw_only(), py::arg("only") = py::none(), py::arg("exclude") = py::none(),
          py::arg("any_namespace") = false, R"doc(list(path, *, only=None, exclude=None, any_namespace=False) -> list[tessera.Picture]

The pictures that the document at path names and stores, as a list of tessera.Picture:
every image element with a picture name, then every binary element with one, each in
document order, with the type and pixel size that its first bytes show.  It writes
nothing.

only, exclude: a glob pattern or an iterable of them, as tessera-cli's --only and
               --exclude: a picture is taken when its name matches a pattern of only
               (or there is none) and none of exclude.  * and ? stop at / and \; a
               pattern without / matches any folder or file name of the name.
any_namespace: also take image and binary elements in a namespace, by local name.

path is a str, bytes or os.PathLike.  A document that cannot be opened raises
tessera.DocumentError; when the document services fail part way, tessera.Error.
)doc");

    m.def("embed", &Embed, py::arg("path"), py::kw_only(), py::arg("dry_run") = false,
          py::arg("progress") = py::none(), py::arg("cancel") = py::none(), py::arg("only") = py::none(),
          py::arg("exclude") = py::none(), py::arg("any_namespace") = false, R"doc(embed(path, *, dry_run=False, progress=None, cancel=None, only=None, exclude=None, any_namespace=False) -> tessera.Report

Stores every picture that the document at path names inside it, and saves it over its
file, as `tessera-cli embed` does; gives a tessera.Report of what it did.

dry_run:  tell what would be read, written, dropped and saved, and change nothing.
progress: called as progress(done_bytes, total_bytes) on the calling thread as the run
          goes, at most every 100 ms and once at its end.
cancel:   an object with is_set() (a threading.Event); once it is set, the run ends and
          leaves the document as it was ("XML file not saved.").
only, exclude, any_namespace: as for list; only the image elements taken are embedded,
          and the other pictures stay as they are.

Other threads run while the document is worked on.  An exception that progress or
is_set() raises cancels the run, and is raised once the run has ended.  A document that
cannot be opened raises tessera.DocumentError.
)doc");

    m.def("extract", &Extract, py::arg("path"), py::kw_only(), py::arg("output_dir") = py::none(),
          py::arg("parents") = false, py::arg("keep_existing") = false, py::arg("dry_run") = false,
          py::arg("progress") = py::none(), py::arg("cancel") = py::none(), py::arg("only") = py::none(),
          py::arg("exclude") = py::none(), py::arg("any_namespace") = false, R"doc(extract(path, *, output_dir=None, parents=False, keep_existing=False, dry_run=False, progress=None, cancel=None, only=None, exclude=None, any_namespace=False) -> tessera.Report

Writes every picture stored in the document at path out as a file, as `tessera-cli
extract` does; gives a tessera.Report of what it did.

output_dir:    an existing folder that the pictures go beneath, instead of the document's
               own (FileNotFoundError or NotADirectoryError otherwise).
parents:       make the missing folders of a name, never outside that folder.
keep_existing: leave files that exist already as they are.
dry_run:       tell what would be written or replaced, and change nothing.
progress, cancel: as for embed; a cancelled run stops between two pictures, and those
               extracted by then stay.
only, exclude, any_namespace: as for list; only the binary elements taken are written.

A document that cannot be opened raises tessera.DocumentError.
)doc");
}
