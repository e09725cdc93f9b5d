// What one document keeps for the calls made on it and on its nodes (inside the document
// services only).  Each XmlDocument owns one, which its libxml2 document's _private
// names, so a node finds its own document's options without any state of the process.
#pragma once

#include "xml/XmlReading.h"
#include "xml/lifted/OutsideText.h"

struct _xmlDoc;

namespace tessera {

struct DocumentState : TreeState {
    ReadOptions options;  // as its last load was given them
};

// The state of the document; nullptr for a libxml2 document that no XmlDocument owns.
const DocumentState* StateOf(const _xmlDoc* doc);

}  // namespace tessera
