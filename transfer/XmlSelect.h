// XPath selection shared by documents and nodes (inside the document services only).
#pragma once

#include "Status.h"

#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace tessera {

class XmlNode;
class XmlNodeList;

// Evaluates expression with context as the context node into out.  InvalidArg for an
// expression that does not parse or gives no node set.
Status SelectInto(_xmlDoc* doc, _xmlNode* context, std::string_view expression, XmlNodeList& out);
// The first node that the expression selects; False and an empty handle for none.
Status SelectFirst(_xmlDoc* doc, _xmlNode* context, std::string_view expression, XmlNode& out);

}  // namespace tessera
