// Embedding: puts the picture files that a document's image elements name into the
// document as binary elements.
#pragma once

#include "commands/PictureNames.h"
#include "commands/TransferPlan.h"

#include <functional>
#include <string>

namespace tessera {

class RunContext;
class XmlDocument;

// Replaces the document's picture elements by fresh ones: for each image or IMAGE
// element with a picture name whose file (relative to folder) can be read, in document
// order, one binary element with that name and the file's picture text is appended to
// the root.  An old picture element goes only when a fresh one of its name replaces it
// or a regular file of its name in the folder can be read back to its end, and never
// when its text stops decoding before its end; otherwise it stays where it stood, whole,
// with every picture element inside it.  A document without image elements is left
// alone (gives 0).  Raises XmlError for a failure of the document services, for a root
// element that is itself a picture element, and for a picture read that fails for want
// of memory or another reason that is not the file's own (OutOfMemory for memory); the
// document is then as it was before the call.  Each picture file is told to run as it is
// opened (PictureEmbedded, or PictureNotEmbedded when it cannot be read), and so is each
// damaged picture element that stays (DamagedPictureKept).  Once the edits are kept, each
// other old picture element with a name is told as taken out (OldPictureDropped) or
// staying (OldPictureKept); a document without image elements is told as NothingToEmbed.
// A cancel of the run stops the reading between two pictures.  Gives the number appended.
int EmbedPictures(XmlDocument& doc, const std::string& folder, RunContext& run);
// The same, keeping the edits only when keep(), called once they are made (to save the
// document), gives true; otherwise the document is as it was before the call.  With a
// choice, only the image elements and old picture elements that it takes count: the
// other old ones stay as they are, untold, and where it takes no image element with a
// name there is nothing to embed.  A fresh binary element is made in the namespace of
// its image element.
int EmbedPictures(XmlDocument& doc, const std::string& folder, RunContext& run, const std::function<bool()>& keep,
                  const PictureChoice& choice = {});

// The decisions of EmbedPictures(doc, folder, run), reading what it reads and changing
// nothing; the pictures in `written` (in the order they would be written) count as files
// that hold them whole, found by any name that leads to the same file, as the Embed
// command's first step would have written them.  Raises XmlError as EmbedPictures does.
EmbedDecisions PlanEmbedPictures(XmlDocument& doc, const std::string& folder,
                                 const std::vector<WrittenPicture>& written, const PictureChoice& choice = {});

}  // namespace tessera
