// A cheap, non-owning handle to a node of an XmlDocument.  An empty handle is valid:
// every call on it fails safely.  Handles stay usable while their document holds the
// node (in its tree, or detached and owned by an XmlNodeOwner).
#pragma once

#include "Status.h"
#include "TextBuffer.h"
#include "UniqueFd.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _xmlNode;

namespace tessera {

class XmlNodeList;

class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(_xmlNode* node) : m_node(node) {}

    // True when the handle names no node.
    bool empty() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const XmlNode& other) const { return m_node == other.m_node; }
    bool operator<(const XmlNode& other) const { return m_node < other.m_node; }

    // True for an element: the node then answers the element calls (attributes).
    bool isElement() const;
    // The element's name as written in the document; empty for other nodes.
    std::string name() const;
    // The node that holds this one, or an empty handle for a detached node or the root.
    XmlNode parent() const;
    // The node that follows this one under the same parent, or an empty handle.
    XmlNode nextSibling() const;

    // Ok and the value when the attribute (in no namespace) is present; False and no
    // value when it is absent or this is no element.
    Status getAttribute(std::string_view name, std::optional<std::string>& value) const;
    // Sets or adds the attribute.  InvalidArg on a node that is no element.
    Status setAttribute(std::string_view name, std::string_view value);
    // The text content of the node and all below it.
    Status text(std::string& out) const;
    // The same without a copy where the node holds one text node: out then views the
    // node's own text (valid while the node is unchanged); otherwise scratch holds the
    // text and out views it.
    Status text(std::string_view& out, std::string& scratch) const;
    // The same for the codec: CR LF may stand for each line break (the codec skips CR).
    // Texts held outside the tree come straight from their file this way.
    Status textForDecoding(std::string_view& out, std::string& scratch) const;
    // Replaces everything below the node by one text node holding text.
    Status setText(std::string_view text);
    // The same, taking the buffer over as the text node's own.
    Status setText(TextBuffer text);
    // Replaces everything below the element by the picture text of the open regular file.
    // Where the document's saved form allows it, the text stays outside the tree and is
    // read and encoded from the file when it is saved (or the text read); else it is
    // read and encoded now (a read failure's code, OutOfMemory).  InvalidArg on a node
    // that is no element.
    Status setPictureText(UniqueFd picture);
    // Adds a detached node as the last child.  InvalidArg for an empty or attached child.
    Status appendChild(XmlNode child);
    // Detaches a direct child; InvalidArg for any other node.  The caller then owns it.
    Status removeChild(XmlNode child);
    // Puts a detached node back before ref (a child of this node), or last when ref is
    // empty.  It is how an edit is undone, so it is never made to fail on purpose.
    Status insertBefore(XmlNode child, XmlNode ref);

    // Evaluates an XPath expression with this node as the context node.
    Status selectNodes(std::string_view expression, XmlNodeList& out) const;
    // The first node that the expression selects; False and an empty handle for none.
    Status selectSingleNode(std::string_view expression, XmlNode& out) const;

    _xmlNode* raw() const { return m_node; }

private:
    Status readText(bool forCodec, std::string_view& out, std::string& scratch) const;

    _xmlNode* m_node = nullptr;
};

// Frees a detached node and everything below it.
struct XmlNodeFree {
    void operator()(_xmlNode* node) const noexcept;
};
// Owner of a node that is in no tree; release() it once it is attached.
using XmlNodeOwner = std::unique_ptr<_xmlNode, XmlNodeFree>;

}  // namespace tessera
