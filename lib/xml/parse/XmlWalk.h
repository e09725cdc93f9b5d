// The one walk over a part of a libxml2 tree (inside the document services only).
#pragma once

#include <libxml/tree.h>

namespace tessera {

// Calls visit(node) for top and every node below it, in document order.  It goes into
// top and into elements, nothing else: an entity reference's nodes are the entity's and
// the DTD's are declarations, not the tree's.  visit gives false to end the walk, which
// then gives false.  Iterative, as trees may be thousands of elements deep.
template <typename Visit>
bool WalkTree(xmlNodePtr top, Visit&& visit) {
    for (xmlNodePtr at = top; at;) {
        if (!visit(at)) return false;
        if ((at == top || at->type == XML_ELEMENT_NODE) && at->children) {
            at = at->children;
            continue;
        }
        while (at != top && !at->next) at = at->parent;
        if (at == top) break;
        at = at->next;
    }
    return true;
}

}  // namespace tessera
