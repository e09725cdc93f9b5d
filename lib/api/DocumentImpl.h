// What a public Document holds: the document services' document and the path it was
// opened from.  Shared by the library's own sources only.
#pragma once

#include "tessera/tessera.h"
#include "xml/XmlDocument.h"

#include <memory>
#include <string>

namespace tessera {

struct Document::Impl {
    std::unique_ptr<XmlDocument> doc;
    std::string path;
    bool anyNamespace = false;  // as it was opened (OpenOptions)
};

}  // namespace tessera
