/*
 * Frees a libxml2 document here, so the header needs only a forward declaration.
 */
#include "xml/parse/XmlDocOwner.h"

#include <libxml/tree.h>

namespace tessera {

void XmlDocFree::operator()(_xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }

}  // namespace tessera
