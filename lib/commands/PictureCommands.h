// The Extract and Embed commands, as the main dialog's buttons and tessera-cli run them.
// Both report through the registered StatusSink.
#pragma once

#include "commands/TransferPlan.h"

#include "fs/DocumentPath.h"
#include "xml/Status.h"

#include <string>

namespace tessera {

class XmlDocument;

// The Load command: loads the document at path into doc as XmlDocument::load does, and
// then warns (StatusSink::OldCopyLeft) of each copy of its old content that an in-place
// save cut short left beside it, whether the document loaded or not.  Gives what load
// gives.
Result<bool> RunLoadCommand(XmlDocument& doc, const std::string& path);

// The Extract command: writes every picture of doc into the folder, replacing files of
// the same names, then shows "Extracted %d file(s)." with the number written.  Gives
// that number.
int RunExtractCommand(XmlDocument& doc, const std::string& folder);

// What the Embed command did.
struct EmbedOutcome {
    int embedded = 0;    // binary elements appended
    bool saved = false;  // the document was written back to its file
};

// The Embed command: writes out the pictures that are missing as files, replaces the
// document's pictures by fresh ones read from the files its image elements name, saves
// doc to path (its folder is where names resolve) and shows "Embedded %d file(s).".  A
// failure of the document services, or memory running out, leaves doc and its file as
// they were (error box, then "XML file not saved."); a failed save leaves the file as it
// was and shows "XML file not saved.".
EmbedOutcome RunEmbedCommand(XmlDocument& doc, const std::string& path);

// Raises XmlError for a failure of the document services.
EmbedPlan PlanEmbedCommand(XmlDocument& doc, const std::string& path);

}  // namespace tessera
