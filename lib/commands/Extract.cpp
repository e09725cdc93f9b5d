#include "commands/Extract.h"

#include "fs/AtomicBatch.h"
#include "fs/FileSystem.h"
#include "fs/PictureFolder.h"
#include "fs/PictureFolderMaking.h"
#include "commands/PictureNames.h"
#include "codec/PictureText.h"
#include "commands/PictureFile.h"
#include "commands/RunContext.h"
#include "commands/TransferPlan.h"
#include "xml/XmlDocument.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <new>
#include <set>
#include <sys/stat.h>

namespace tessera {
namespace {

// What became of one picture element, to be told in the document's order.
struct Outcome {
    enum class Kind { Passed, Outside, FolderMissing, NotWritten, Waiting, Written };
    std::string name;
    Kind kind = Kind::Passed;
    int error = 0;  // why it was not written, where the system said
    DecodedText decoded;
    std::vector<std::string> folders;  // the folders made for it first, in order
};

// The walk was cancelled between two pictures.
struct Cancelled {};

// How pictures are written out in one walk.
struct Writing {
    RunContext& run;
    bool overwrite;
    DecodeScratch scratch{};
    bool makeFolders = false;
    PictureChoice choice{};  // the picture elements walked
    std::string text{};  // one picture text at a time
    // When set, files wait there to be flushed together, and their outcomes are told once
    // they took their names or failed to; the rest are told in order with them.
    AtomicBatch* batch = nullptr;
    std::deque<Outcome> untold{};
    int count = 0;  // pictures told as written cleanly
};

// Where one picture goes, as a run and its plan both decide it: nothing when something
// stands at the name and overwriting is off, else the place that the name resolves to,
// once its missing folders are made when asked (a dry run only finds whether they could
// be, and then answers Inside without a parent).
std::optional<PictureFolder::Place> Locate(const std::string& name, const PictureFolder& folder, const Writing& writing,
                                           bool dry, int& parent, std::string& base, std::vector<std::string>* made,
                                           NameStatus* standing = nullptr) {
    // A name under which something exists is left alone before anything else is asked of
    // it, wherever it leads: there is nothing to write, so nothing to refuse.
    if (!writing.overwrite && folder.exists(name)) return std::nullopt;
    PictureFolder::Place place = folder.resolve(name, parent, base, standing);
    if (place != PictureFolder::Place::Missing || !writing.makeFolders) return place;
    if (PictureFolder::Place making = MakePictureFolders(folder, name, dry, made); making != PictureFolder::Place::Inside)
        return making;
    if (dry) {
        base = SplitPath(PicturePath(name)).name;
        return PictureFolder::Place::Inside;
    }
    return folder.resolve(name, parent, base, standing);
}

// Writes one picture element out, or lets it wait in the batch.
void ExtractPicture(const XmlNode& element, const PictureFolder& folder, Writing& writing, Outcome& outcome) {
    int parent = -1;
    std::string base;
    NameStatus standing;
    std::optional<PictureFolder::Place> place =
        Locate(outcome.name, folder, writing, false, parent, base, &outcome.folders, &standing);
    if (!place) return;
    if (*place == PictureFolder::Place::Outside) {
        outcome.kind = Outcome::Kind::Outside;
        return;
    }
    std::string_view content;
    Tested(element.textForDecoding(content, writing.text));
    if (*place == PictureFolder::Place::Missing || base.empty()) {
        outcome.kind = Outcome::Kind::FolderMissing;
        return;
    }
    outcome.kind = Outcome::Kind::NotWritten;
    errno = 0;
    if (!writing.batch) {
        if (DecodeTextToFile(parent, base, content.data(), content.size(), writing.scratch, AtomicFile::Flush::No,
                             outcome.decoded, standing))
            outcome.kind = Outcome::Kind::Written;
        else
            outcome.error = errno;
        return;
    }
    auto done = [&outcome](int err) {
        outcome.kind = err ? Outcome::Kind::NotWritten : Outcome::Kind::Written;
        outcome.error = err;
    };
    if (DecodeTextToFile(parent, base, content.data(), content.size(), writing.scratch, *writing.batch, done,
                         outcome.decoded, standing))
        outcome.kind = Outcome::Kind::Waiting;
    else
        outcome.error = errno;
}

// The event that tells a picture that was not written.
Event NotExtracted(const Outcome& outcome) {
    Event event = NamedEvent(Event::Kind::PictureNotExtracted, outcome.name);
    using Kind = Outcome::Kind;
    event.reason = outcome.kind == Kind::Passed    ? Event::Reason::Exists
                   : outcome.kind == Kind::Outside ? Event::Reason::Outside
                   : outcome.kind == Kind::FolderMissing ? Event::Reason::FolderMissing
                                                         : Event::Reason::Unwritable;
    event.error = outcome.error;
    return event;
}

// Tells the outcomes that are settled, up to the first that still waits.
void TellSettled(Writing& writing) {
    using Kind = Outcome::Kind;
    for (; !writing.untold.empty() && writing.untold.front().kind != Kind::Waiting; writing.untold.pop_front()) {
        const Outcome& outcome = writing.untold.front();
        for (const std::string& folder : outcome.folders) writing.run.tell(NamedEvent(Event::Kind::FolderMade, folder));
        if (outcome.kind != Kind::Written) {
            writing.run.tell(NotExtracted(outcome));
            continue;
        }
        const bool damaged = outcome.decoded.damaged;
        writing.run.tell(NamedEvent(damaged ? Event::Kind::PictureDamaged : Event::Kind::PictureExtracted,
                                      outcome.name, outcome.decoded.bytes));
        if (!damaged) ++writing.count;
    }
}

// What a run would do with one picture element, without writing.  planned holds the
// paths that earlier steps write, which the run would find standing by then.
ExtractStep PlanPicture(const XmlNode& element, const std::string& name, const PictureFolder& folder,
                        Writing& writing, std::set<std::string>& planned) {
    ExtractStep step;
    step.name = name;
    // A text held outside the tree is known from the document's reading: it is not read.
    PictureTextScan scan;
    Tested(element.scanPictureText(scan, writing.text));
    step.bytes = scan.bytes;
    step.damaged = scan.damaged;
    const std::string path = PicturePath(name);
    if (!writing.overwrite && planned.count(path)) {
        step.action = ExtractStep::Action::Leave;
        return step;
    }
    int parent = -1;
    std::string base;
    std::optional<PictureFolder::Place> place = Locate(name, folder, writing, true, parent, base, &step.folders);
    struct stat st;
    if (!place) step.action = ExtractStep::Action::Leave;
    else if (*place == PictureFolder::Place::Outside) step.action = ExtractStep::Action::Outside;
    else if (*place == PictureFolder::Place::Missing || base.empty()) step.action = ExtractStep::Action::NotWritten;
    else if (planned.count(path)) step.action = ExtractStep::Action::Replace;
    else if (parent >= 0 && ::fstatat(parent, base.c_str(), &st, 0) == 0)
        // A folder at the name is never replaced: the run's write fails there.
        step.action = S_ISDIR(st.st_mode) ? ExtractStep::Action::FolderAtName : ExtractStep::Action::Replace;
    if (step.action != ExtractStep::Action::Write && step.action != ExtractStep::Action::Replace) return step;
    planned.insert(path);
    // A folder that an earlier step makes is there by then.
    std::vector<std::string> folders;
    for (std::string& made : step.folders)
        if (planned.insert(made + "/").second) folders.push_back(std::move(made));
    step.folders = std::move(folders);
    return step;
}

// Calls fn(element, name, pictures) for each picture element that extraction walks, with
// pictures the folder opened at path; none for a document without a root element, which
// is asked for first.
template <typename Fn>
void ForEachExtracted(const XmlDocument& doc, const std::string& path, const PictureChoice& choice, Fn&& fn) {
    if (!Tested(doc.documentElement())) return;
    const PictureFolder pictures(path);
    ForEachPicture(doc, PictureKind::Binary, choice,
                   [&](const XmlNode& node, const std::string& name, long) { fn(node, name, pictures); });
}

}  // namespace

std::vector<ExtractStep> PlanExtract(XmlDocument& doc, const std::string& folder, bool overwrite, bool makeFolders,
                                     const PictureChoice& choice) {
    std::vector<ExtractStep> steps;
    RunContext quiet;
    Writing writing{.run = quiet, .overwrite = overwrite, .makeFolders = makeFolders, .choice = choice};
    std::set<std::string> planned;
    ForEachExtracted(doc, folder, choice, [&](const XmlNode& node, const std::string& name, const PictureFolder& pictures) {
        steps.push_back(PlanPicture(node, name, pictures, writing, planned));
    });
    return steps;
}

namespace {

// Writes out every picture that the walk comes to, telling each, until the run is
// cancelled; with a batch, the files that still wait when the walk ends, or when it is
// cut short, are flushed first, and flushed is 0 or the errno value of the batch's first
// failed flush.
void ExtractAll(XmlDocument& doc, const std::string& folder, Writing& writing, int& flushed) {
    auto settle = [&] {
        if (writing.batch) flushed = writing.batch->finish();
        TellSettled(writing);
    };
    try {
        ForEachExtracted(doc, folder, writing.choice, [&](const XmlNode& node, const std::string& name, const PictureFolder& pictures) {
            if (writing.run.cancelled()) throw Cancelled{};
            Outcome& outcome = writing.untold.emplace_back();
            outcome.name = name;
            ExtractPicture(node, pictures, writing, outcome);
            TellSettled(writing);
        });
    } catch (const Cancelled&) {
        settle();
        return;
    } catch (...) {
        settle();
        throw;
    }
    settle();
}

// Runs ExtractAll, telling a failure of the document services or memory running out as
// a ServiceFailed event; gives the number of pictures written cleanly, 0 after such a
// failure.
int ExtractTellingFailures(XmlDocument& doc, const std::string& folder, Writing& writing, int& flushed) {
    Status failure = status::Ok;
    try {
        ExtractAll(doc, folder, writing, flushed);
        return writing.count;
    } catch (const XmlError& e) {
        failure = e.code();
    } catch (const std::bad_alloc&) {
        failure = status::OutOfMemory;
    }
    writing.run.tell(ServiceFailedEvent(failure));
    return 0;
}

}  // namespace

int ExtractPictures(XmlDocument& doc, const std::string& folder, RunContext& run, bool overwrite, bool makeFolders,
                    const PictureChoice& choice) {
    Writing writing{.run = run, .overwrite = overwrite, .makeFolders = makeFolders, .choice = choice};
    int flushed = 0;
    return ExtractTellingFailures(doc, folder, writing, flushed);
}

int WriteOutMissingPictures(XmlDocument& doc, const std::string& folder, RunContext& run,
                            const PictureChoice& choice) {
    AtomicBatch batch;
    Writing writing{.run = run, .overwrite = false, .makeFolders = false, .choice = choice, .batch = &batch};
    int flushed = 0;
    ExtractTellingFailures(doc, folder, writing, flushed);
    return flushed;
}

}  // namespace tessera
