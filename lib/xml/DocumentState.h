// What one document keeps for the calls made on it and on its nodes (inside the document
// services only).  Each XmlDocument owns one, which its libxml2 document's _private
// names, so that a node finds its own document's options and fault plan, and nothing of
// the kind is shared by the documents of a process.
#pragma once

#include "xml/XmlFaultPlan.h"
#include "xml/XmlReading.h"
#include "xml/lifted/OutsideText.h"

#include <memory>

struct _xmlDoc;

namespace tessera {

class XmlDocument;

struct DocumentState : TreeState {
    ReadOptions options;                  // as it was made or last given them
    std::shared_ptr<XmlFaultPlan> faults;  // its own fault plan; none: the calling thread's
};

// The state of the document; nullptr for a libxml2 document that no XmlDocument owns.
const DocumentState* StateOf(const _xmlDoc* doc);
DocumentState& StateOf(XmlDocument& doc);

// Counts a call made on doc or on one of its nodes (doc null for an empty handle) on
// the document's fault plan, or on the calling thread's.
inline Status HitDocumentFault(const _xmlDoc* doc, XmlCall call) {
    const DocumentState* state = StateOf(doc);
    return HitFault(state ? state->faults.get() : nullptr, call);
}

}  // namespace tessera
