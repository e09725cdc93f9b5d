// How the document services reach the libxml2 objects behind handles, owners and lists,
// and what documents and nodes share in making them.  Inside the document services only
// (transfer/Xml*.cpp): everything else works through the handles' own calls.
#pragma once

#include "XmlNode.h"
#include "XmlNodeList.h"

#include <string_view>

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathObject;

namespace tessera {

struct XmlAccess {
    static _xmlNode* Raw(const XmlNodeOwner& owner) noexcept { return owner.m_node.get(); }
    // A handle to node; an empty one for nullptr.
    static XmlNode Node(_xmlNode* node) noexcept { return XmlNode(node); }
    // An owner of node, which is in no tree (or leaves its tree when the owner goes).
    static XmlNodeOwner Own(_xmlNode* node) noexcept { return XmlNodeOwner(node); }
    // A list holding a node-set result of XPath, which it frees.
    static XmlNodeList List(_xmlXPathObject* result) noexcept {
        XmlNodeList list;
        list.m_result.reset(result);
        return list;
    }
};

// A new element of doc in no namespace, in no tree yet; InvalidArg for a name that is no
// XML name, OutOfMemory.  Counts no call: its callers count theirs.
Result<XmlNodeOwner> NewElement(_xmlDoc* doc, std::string_view name);

}  // namespace tessera
