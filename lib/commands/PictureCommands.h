// The Extract and Embed commands, as the main dialog's buttons and tessera-cli run them.
// Both tell what happens as events to the run they are given.
#pragma once

#include "commands/PictureNames.h"
#include "commands/RunContext.h"
#include "commands/TransferPlan.h"

#include "fs/DocumentPath.h"
#include "xml/Status.h"

#include <cstdint>
#include <string>

namespace tessera {

class XmlDocument;

// The Load command: loads the document at path into doc as XmlDocument::load does, and
// then tells (OldCopyLeft) of each copy of its old content that an in-place save cut
// short left beside it, whether the document loaded or not.  Gives what load gives.
Result<bool> RunLoadCommand(XmlDocument& doc, const std::string& path, RunContext& run);

// The Extract command: writes every picture of doc into the folder as ExtractPictures
// does (replacing files of the same names unless overwrite is off), then tells Done with
// the number written, which it gives.  Progress, when the run wants it, counts against
// what PlanExtract finds first.
int RunExtractCommand(XmlDocument& doc, const std::string& folder, RunContext& run, bool overwrite = true,
                      bool makeFolders = false, const PictureChoice& choice = {});

// What the Embed command did.
struct EmbedOutcome {
    int embedded = 0;    // binary elements appended
    bool saved = false;  // the document was written back to its file
};

// The Embed command: writes out the pictures that are missing as files, replaces the
// document's pictures by fresh ones read from the files its image elements name, saves
// doc to path (its folder is where names resolve) and tells Saved, then Done.  A failure
// of the document services, or memory running out, leaves doc and its file as they were
// (ServiceFailed, then NotSaved); a failed save leaves the file as it was (NotSaved).  A
// cancel, between two pictures or before the save, leaves doc and its file as they were
// too (NotSaved, Reason::Cancelled); pictures written out before it stay.  Both steps
// take only the picture elements that choice takes.  With a target, the document is
// saved to that file instead (as XmlDocument::save writes it), and the file at path stays
// as it is; names still resolve against path's folder.
EmbedOutcome RunEmbedCommand(XmlDocument& doc, const std::string& path, RunContext& run,
                             const PictureChoice& choice = {}, const std::string& target = {});

// Raises XmlError for a failure of the document services.
EmbedPlan PlanEmbedCommand(XmlDocument& doc, const std::string& path, const PictureChoice& choice = {});

// What a run writes and reads by its plan: its pictures and their bytes, which its
// progress counts against.
struct PlannedWork {
    std::uint64_t bytes = 0;
    int pictures = 0;
};
PlannedWork WorkOf(const std::vector<ExtractStep>& steps);
PlannedWork WorkOf(const EmbedPlan& plan);

}  // namespace tessera
