// What a document holds and names, for showing it without changing anything: the
// pictures its image elements name (with their files) and those its binary elements
// store (with their decoded sizes).
#pragma once

#include "commands/PictureNames.h"
#include "commands/PictureType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessera {

class XmlDocument;

struct PictureEntry {
    using Kind = PictureKind;
    enum class State {
        Present,     // an image's regular file is there; a binary's text decodes to its end
        Missing,     // an image's file is not there (or cannot be reached)
        NotRegular,  // an image's name leads to a folder, FIFO, device or the like
        Damaged,     // a binary's text stops decoding before its end
    };
    Kind kind;
    std::string name;         // the picture name as the document holds it
    std::uint64_t size = 0;   // an image's file size (Present only); a binary's decoded bytes
    State state = State::Present;
    long index = 0;           // the element's place in its selection, for PictureBytes
    PictureSniff sniff{};     // what its first bytes show: an image's file (Present), a binary's decoded text
};

// Every image element with a picture name, then every binary element with one, each in
// its selection's order; names resolve against folder.  Each picture's type is sniffed
// from its first bytes only (kSniffMost at most): a file's are read, a text's decoded.
// Raises XmlError for a failure of the document services.  With a choice, only the
// elements that it takes; an entry's index stays its place among every element of its kind.
std::vector<PictureEntry> ListPictures(const XmlDocument& doc, const std::string& folder,
                                       const PictureChoice& choice = {});

// The bytes of a listed picture, at most maxBytes of them: an image's file as read from
// folder, a binary's decoded text.  False when the file cannot be read, is no regular
// file or has more than maxBytes bytes, or the element is gone; a damaged binary gives
// the bytes it decodes to.  The binary's index counts the elements that a listing with
// anyNamespace selects.  Raises XmlError for a failure of the document services.
bool PictureBytes(const XmlDocument& doc, const std::string& folder, const PictureEntry& entry,
                  std::uint64_t maxBytes, std::string& out, bool anyNamespace = false);

// "present", "missing", "not a regular file" or "damaged text".
const char* DescribeState(PictureEntry::State state);

}  // namespace tessera
