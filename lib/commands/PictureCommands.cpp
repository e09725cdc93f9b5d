#include "commands/PictureCommands.h"

#include "commands/Embed.h"
#include "commands/Extract.h"
#include "fs/FileSystem.h"
#include "commands/FormatText.h"
#include "fs/DocumentWrite.h"
#include "commands/StatusSink.h"
#include "Strings.h"
#include "xml/XmlDocument.h"

#include <cstring>

namespace tessera {

Result<bool> RunLoadCommand(XmlDocument& doc, const std::string& path) {
    Result<bool> loaded = doc.load(path);
    // The copy may be all that is left of the document as it was: the user must hear of
    // it, most of all when what the document now holds does not load.
    for (const std::string& copy : OldCopiesBeside(path)) ReportOldCopy(copy);
    return loaded;
}

int RunExtractCommand(XmlDocument& doc, const std::string& folder) {
    int count = ExtractPictures(doc, folder, true);
    SetStatus(FormatText(text::ExtractedCount, count));
    return count;
}

EmbedOutcome RunEmbedCommand(XmlDocument& doc, const std::string& path) {
    const std::string folder = DocumentFolder(path);
    EmbedOutcome outcome;
    // The document is saved over the file it was opened from, and its pictures go to the
    // folder it was opened in: when another file or folder stands there now (a link put
    // in their place, say), nothing is written anywhere.
    if (Status s = doc.standsAt(path); s != status::Ok) {
        ShowError(FormatText(text::SaveFailed, path.c_str(), doc.lastError().c_str()));
        SetStatus(text::Tr(text::NotSaved), StatusSink::Outcome::Failed);
        return outcome;
    }
    // Pictures that the document holds but the folder lacks are written out first, so
    // that embedding reads them back instead of losing them; they are flushed, as the
    // saved document may no longer hold them.
    if (int err = WriteOutMissingPictures(doc, folder)) {
        // The disk failed to keep what it was given: the document, which still holds every
        // picture, stays as it is on disk and in memory rather than drop one whose file
        // may not be there after a power loss.
        ShowError(FormatText(text::SaveFailed, path.c_str(),
                             FormatText(text::PicturesNotFlushed, std::strerror(err)).c_str()));
        SetStatus(text::Tr(text::NotSaved), StatusSink::Outcome::Failed);
        return outcome;
    }
    Status saved = status::Ok;
    try {
        // The edits stay only when the save succeeds: a document that could not be
        // written stays in memory what its file still holds.
        outcome.embedded = EmbedPictures(doc, folder, [&] { return !Failed(saved = doc.saveOver(path)); });
    } catch (const XmlError& e) {
        ShowDomError(e.code());
        SetStatus(text::Tr(text::NotSaved), StatusSink::Outcome::Failed);
        return outcome;
    }
    if (Failed(saved)) {
        // Memory that runs out while the pictures are read is reported as everywhere else.
        if (saved == status::OutOfMemory) ShowDomError(saved);
        else ShowError(FormatText(text::SaveFailed, path.c_str(), doc.lastError().c_str()));
        SetStatus(text::Tr(text::NotSaved), StatusSink::Outcome::Failed);
        return outcome;
    }
    outcome.saved = true;
    SetStatus(FormatText(text::EmbeddedCount, outcome.embedded));
    return outcome;
}

EmbedPlan PlanEmbedCommand(XmlDocument& doc, const std::string& path) {
    const std::string folder = DocumentFolder(path);
    EmbedPlan plan;
    plan.extracted = PlanExtract(doc, folder, false, false);
    std::vector<WrittenPicture> written;
    for (const ExtractStep& step : plan.extracted)
        if (step.action == ExtractStep::Action::Write) written.push_back({step.name, step.bytes});
    plan.embedding = PlanEmbedPictures(doc, folder, written);
    return plan;
}

}  // namespace tessera
