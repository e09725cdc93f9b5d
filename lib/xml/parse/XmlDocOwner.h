// The owner of a whole libxml2 document, apart from the document services that hold one,
// so that the parse and the save can hand documents over without the services' class.
#pragma once

#include <memory>

struct _xmlDoc;

namespace tessera {

// Frees a whole libxml2 document.
struct XmlDocFree {
    void operator()(_xmlDoc* doc) const noexcept;
};
using XmlDocOwner = std::unique_ptr<_xmlDoc, XmlDocFree>;

}  // namespace tessera
