// Extraction: writes the pictures that a document holds back out as files.
#pragma once

#include "commands/PictureNames.h"
#include "commands/TransferPlan.h"

#include "fs/AtomicFile.h"

#include <string>

namespace tessera {

class RunContext;
class XmlDocument;

// Decodes every binary and BINARY element that has a picture name into the file of that
// name in folder, telling each one's outcome to run (PictureExtracted, or
// PictureNotExtracted with its reason).  With overwrite off, a name under which anything
// exists already (inside the folder or not) is passed over (Reason::Exists), before any
// other test.  A name that leads outside the folder is never written.  An element whose
// text stops decoding before its end is written as far as it decodes and told as
// PictureDamaged, not as extracted.  Files are not flushed: a copy stays in the document.
// A failure of the document services, or memory running out, ends the walk with a
// ServiceFailed event and gives 0; files written before it stay.  A cancel of the run
// ends the walk between two pictures.  With makeFolders, the missing folders of a name
// are made first (MakePictureFolders), never outside the folder, and each is told
// (FolderMade) before its picture.  Only the elements that choice takes are walked;
// the others are passed over without a word.  Gives the number of files written cleanly.
int ExtractPictures(XmlDocument& doc, const std::string& folder, RunContext& run, bool overwrite,
                    bool makeFolders = false, const PictureChoice& choice = {});
// Writes out the pictures that nothing stands in for in the folder, as
// ExtractPictures(doc, folder, run, false) does, for Embed, after which the document may no
// longer hold them: every file written is on the disk, and so is its name, before the
// call returns.  The files are flushed together (each still before it takes its name),
// and each folder they went to once, so the cost grows with their number alone.  Each
// picture is told once its file took its name or failed to.  Gives 0, or the errno value
// of the first flush that failed, when the document must not be saved without the
// pictures: a file whose own flush failed keeps no name, one whose folder's flush failed
// stays but may be lost with the power.
int WriteOutMissingPictures(XmlDocument& doc, const std::string& folder, RunContext& run,
                            const PictureChoice& choice = {});

// The steps of ExtractPictures(doc, folder, run, overwrite, makeFolders, choice), one per
// picture element with a name that choice takes, in its order.  Raises XmlError for a
// failure of the document services.
std::vector<ExtractStep> PlanExtract(XmlDocument& doc, const std::string& folder, bool overwrite, bool makeFolders,
                                     const PictureChoice& choice = {});

}  // namespace tessera
