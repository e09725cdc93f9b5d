#include "commands/PictureCommands.h"

#include "commands/Embed.h"
#include "commands/Extract.h"
#include "fs/DocumentWrite.h"
#include "xml/XmlDocument.h"

#include <cstring>
#include <new>
#include <sys/stat.h>

namespace tessera {
namespace {

// Finds the totals of a run from its plan, when anyone listens to its progress.  A plan
// that fails leaves them unknown: the run itself tells its failure.
template <typename Plan>
void Expect(RunContext& run, Plan&& plan) {
    if (!run.wantsProgress()) return;
    try {
        const PlannedWork work = WorkOf(plan());
        run.expect(work.bytes, work.pictures);
    } catch (const XmlError&) {
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

Result<bool> RunLoadCommand(XmlDocument& doc, const std::string& path, RunContext& run) {
    Result<bool> loaded = doc.load(path);
    // The copy may be all that is left of the document as it was: the user must hear of
    // it, most of all when what the document now holds does not load.
    for (const std::string& copy : OldCopiesBeside(path)) run.tell(NamedEvent(Event::Kind::OldCopyLeft, copy));
    return loaded;
}

int RunExtractCommand(XmlDocument& doc, const std::string& folder, RunContext& run, bool overwrite, bool makeFolders,
                      const PictureChoice& choice) {
    Expect(run, [&] { return PlanExtract(doc, folder, overwrite, makeFolders, choice); });
    const int count = ExtractPictures(doc, folder, run, overwrite, makeFolders, choice);
    run.tell(DoneEvent(count));
    run.finish();
    return count;
}

EmbedOutcome RunEmbedCommand(XmlDocument& doc, const std::string& path, RunContext& run, const PictureChoice& choice,
                             const std::string& target) {
    const std::string folder = DocumentFolder(path);
    const std::string& savedTo = target.empty() ? path : target;
    EmbedOutcome outcome;
    auto notSaved = [&](Event::Reason reason, Status code, std::string message, int error = 0) {
        Event event = NamedEvent(Event::Kind::NotSaved, reason == Event::Reason::WriteFailed ? savedTo : path);
        event.reason = reason;
        event.status = code.code();
        event.message = std::move(message);
        event.error = error;
        run.tell(event);
        run.finish();
        return outcome;
    };
    // The document is saved over the file it was opened from, and its pictures go to the
    // folder it was opened in: when another file or folder stands there now (a link put
    // in their place, say), nothing is written anywhere.
    if (Status s = doc.standsAt(path); s != status::Ok) return notSaved(Event::Reason::Moved, s, doc.lastError());
    Expect(run, [&] { return PlanEmbedCommand(doc, path, choice); });
    if (run.cancelled()) return notSaved(Event::Reason::Cancelled, status::Ok, "");
    // Pictures that the document holds but the folder lacks are written out first, so
    // that embedding reads them back instead of losing them; they are flushed, as the
    // saved document may no longer hold them.
    if (int err = WriteOutMissingPictures(doc, folder, run, choice)) {
        // The disk failed to keep what it was given: the document, which still holds every
        // picture, stays as it is on disk and in memory rather than drop one whose file
        // may not be there after a power loss.
        return notSaved(Event::Reason::NotFlushed, StatusFromErrno(err), std::strerror(err), err);
    }
    if (run.cancelled()) return notSaved(Event::Reason::Cancelled, status::Ok, "");
    Status saved = status::Ok;
    try {
        // The edits stay only when the save succeeds: a document that could not be
        // written stays in memory what its file still holds.  A cancel that comes by the
        // save leaves them out as well.
        // The pictures' files are read and encoded as the save writes them: that is where
        // a large Embed spends its time, so its progress and cancel are heard there.
        run.holdEmbedded();
        outcome.embedded = EmbedPictures(doc, folder, run, [&] {
            if (run.cancelled()) return false;
            const auto pictureSaved = [&] { return run.pictureSaved(); };
            saved = target.empty() ? doc.saveOver(path, pictureSaved) : doc.save(target, pictureSaved);
            return !Failed(saved);
        }, choice);
    } catch (const XmlError& e) {
        run.tell(ServiceFailedEvent(e.code()));
        return notSaved(Event::Reason::ServiceFailed, e.code(), "");
    }
    if (run.stopped()) return notSaved(Event::Reason::Cancelled, status::Ok, "");
    if (Failed(saved)) {
        // Memory that runs out while the pictures are read is reported as everywhere else.
        if (saved == status::OutOfMemory) {
            run.tell(ServiceFailedEvent(saved));
            return notSaved(Event::Reason::ServiceFailed, saved, "");
        }
        return notSaved(Event::Reason::WriteFailed, saved, doc.lastError());
    }
    outcome.saved = true;
    Event event = NamedEvent(Event::Kind::Saved, savedTo);
    struct stat st;
    if (::stat(savedTo.c_str(), &st) == 0) event.bytes = static_cast<std::uint64_t>(st.st_size);
    run.tell(event);
    run.tell(DoneEvent(outcome.embedded));
    run.finish();
    return outcome;
}

EmbedPlan PlanEmbedCommand(XmlDocument& doc, const std::string& path, const PictureChoice& choice) {
    const std::string folder = DocumentFolder(path);
    EmbedPlan plan;
    plan.extracted = PlanExtract(doc, folder, false, false, choice);
    std::vector<WrittenPicture> written;
    for (const ExtractStep& step : plan.extracted)
        if (step.action == ExtractStep::Action::Write) written.push_back({step.name, step.bytes});
    plan.embedding = PlanEmbedPictures(doc, folder, written, choice);
    return plan;
}

PlannedWork WorkOf(const std::vector<ExtractStep>& steps) {
    PlannedWork work;
    for (const ExtractStep& step : steps) {
        if (step.action != ExtractStep::Action::Write && step.action != ExtractStep::Action::Replace) continue;
        work.bytes += step.bytes;
        ++work.pictures;
    }
    return work;
}

PlannedWork WorkOf(const EmbedPlan& plan) {
    PlannedWork work = WorkOf(plan.extracted);
    for (const EmbedDecisions::Image& image : plan.embedding.images) {
        if (!image.readable) continue;
        work.bytes += image.bytes;
        ++work.pictures;
    }
    return work;
}

}  // namespace tessera
