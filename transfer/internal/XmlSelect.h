// XPath selection shared by documents and nodes (inside the document services only).
#pragma once

#include "Status.h"
#include "XmlNode.h"
#include "XmlNodeList.h"

#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace tessera {

// Evaluates expression with context as the context node.  InvalidArg (and an empty list)
// for an expression that does not parse or gives no node set.
Result<XmlNodeList> SelectInto(_xmlDoc* doc, _xmlNode* context, std::string_view expression);
// The first node that the expression selects; False and an empty handle for none.
Result<XmlNode> SelectFirst(_xmlDoc* doc, _xmlNode* context, std::string_view expression);

}  // namespace tessera
