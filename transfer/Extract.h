// Extraction: writes the pictures that a document holds back out as files.
#pragma once

#include <string>

namespace tessera {

class XmlDocument;

// Decodes every binary and BINARY element that has a picture name into the file of that
// name in folder, showing each one's outcome through SetStatus.  With overwrite off, a
// name under which anything exists already is passed over silently.  A name that leads
// outside the folder is never written.  A failure of the document services ends the
// walk with the error box (message 106) and gives 0; files written before it stay.
// Gives the number of files written.
int ExtractPictures(XmlDocument& doc, const std::string& folder, bool overwrite);

}  // namespace tessera
