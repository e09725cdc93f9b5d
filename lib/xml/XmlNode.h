// A cheap, non-owning handle to a node of an XmlDocument, and the owner of a node in no
// tree.  An empty handle is valid: every call on it fails safely.  Handles stay usable
// while their document holds the node (in its tree, or detached and owned by an
// XmlNodeOwner).
// The nodes that a selection gives, in document order, are an XmlNodeList.
#pragma once

#include "codec/PictureText.h"
#include "fs/TextBuffer.h"
#include "fs/UniqueFd.h"
#include "xml/Status.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathObject;

namespace tessera {

class XmlFaultPlan;
class XmlNode;
class XmlNodeList;
struct XmlAccess;

// Frees a node that is in no tree, and everything below it; takes an attached node out
// of its tree first.
struct XmlNodeFree {
    void operator()(_xmlNode* node) const noexcept;
};

// Owner of a node that the document services made or took out of a tree, and everything
// below it.  An owner keeps its node through an append until release(): dropping it
// before then takes the node back out of the tree, which is how an append is undone.
class XmlNodeOwner {
public:
    XmlNodeOwner() noexcept = default;
    XmlNodeOwner(XmlNodeOwner&&) noexcept = default;
    XmlNodeOwner& operator=(XmlNodeOwner&&) noexcept = default;
    ~XmlNodeOwner() = default;

    // A handle to the node; an empty handle when the owner holds none.
    XmlNode node() const noexcept;
    explicit operator bool() const noexcept { return m_node != nullptr; }
    // Leaves the node to the tree that holds it now; the handle stays usable.  The
    // owner is then empty.
    XmlNode release() noexcept;

private:
    friend struct XmlAccess;
    explicit XmlNodeOwner(_xmlNode* node) noexcept : m_node(node) {}

    std::unique_ptr<_xmlNode, XmlNodeFree> m_node;
};

class XmlNode {
public:
    XmlNode() = default;

    // True when the handle names no node.
    bool empty() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const XmlNode& other) const { return m_node == other.m_node; }
    bool operator<(const XmlNode& other) const { return m_node < other.m_node; }

    // True for an element: the node then answers the element calls (attributes).
    bool isElement() const;
    // The element's local name (without a prefix); empty for other nodes.
    std::string name() const;
    // The URI of the element's namespace; empty for one in no namespace and other nodes.
    std::string namespaceUri() const;
    // Puts the element in the namespace uri (none when empty), by a declaration of it
    // that is in scope at scope (its prefix with it), or else by one that it declares
    // itself as its default namespace.  InvalidArg on a node that is no element,
    // OutOfMemory.
    Status setNamespace(std::string_view uri, const XmlNode& scope);
    // The node that holds this one, or an empty handle for a detached node or the root.
    XmlNode parent() const;
    // The node that follows this one under the same parent, or an empty handle.
    XmlNode nextSibling() const;

    // Ok and the value when the attribute (in no namespace) is present; False and no
    // value when it is absent or this is no element.
    Result<std::optional<std::string>> getAttribute(std::string_view name) const;
    // Sets or adds the attribute.  InvalidArg on a node that is no element.
    Status setAttribute(std::string_view name, std::string_view value);
    // The text content of the node and all below it; InvalidArg and no text for an
    // empty handle.
    Result<std::string> text() const;
    // The same without a copy where the node holds one text node: out then views the
    // node's own text (valid while the node is unchanged); otherwise scratch holds the
    // text and out views it.
    Status text(std::string_view& out, std::string& scratch) const;
    // The same for the codec: CR LF may stand for each line break (the codec skips CR).
    // Texts held outside the tree come straight from their file this way.
    Status textForDecoding(std::string_view& out, std::string& scratch) const;
    // What decoding the node's text gives (its bytes and whether it stops early) and its
    // first headLength code units (in scratch; head views them), where the text is a run
    // held outside the tree whose shape its reading learned and whose file is unchanged:
    // the text is not read then.  False where it would have to be (textForDecoding).
    bool decodedAtAGlance(std::size_t& bytes, bool& damaged, std::size_t headLength, std::string& scratch,
                          std::string_view& head) const;
    // What decoding the node's text gives: at a glance where its reading learned it,
    // else from the text read (textForDecoding, whose failure it gives).
    Status scanPictureText(PictureTextScan& out, std::string& scratch) const;
    // Replaces everything below the node by one text node holding text.
    Status setText(std::string_view text);
    // The same, taking the buffer over as the text node's own.
    Status setText(TextBuffer text);
    // Replaces everything below the element by the picture text of the open regular file,
    // which path opens again.  Where the document's saved form allows it, the text stays
    // outside the tree and is read and encoded from the file when it is saved (or the
    // text read); else it is read and encoded now (a read failure's code, OutOfMemory).
    // InvalidArg on a node that is no element.  seen, where given, is what fstat(2) told
    // of the file as it was opened.
    Status setPictureText(UniqueFd picture, std::string path, const struct stat* seen = nullptr);
    // Adds the owner's node as the last child; the owner keeps it until release() (see
    // XmlNodeOwner).  InvalidArg for an empty owner or a node in a tree already.
    Status appendChild(const XmlNodeOwner& child);
    // Makes a new element in no namespace and appends it as the last child, counted as
    // one CreateNode and one AppendChild.  InvalidArg (and no element) for a name that
    // is no XML name or a node that is no element.
    Result<XmlNode> appendElement(std::string_view name);
    // Detaches a direct child, owned by the owner given back; InvalidArg (and an empty
    // owner) for any other node.
    Result<XmlNodeOwner> removeChild(XmlNode child);
    // Puts an owned node back before ref (a child of this node), or last when ref is
    // empty: the tree then holds it and child is empty.  It is how an edit is undone, so
    // it is never made to fail on purpose.  InvalidArg, child keeping its node, for an
    // empty owner, a node in a tree already, a ref that is no child, or a node that would
    // hold itself.
    Status insertBefore(XmlNodeOwner&& child, XmlNode ref);

    // Evaluates an XPath expression with this node as the context node.
    Result<XmlNodeList> selectNodes(std::string_view expression) const;
    // The first node that the expression selects; False and an empty handle for none.
    Result<XmlNode> selectSingleNode(std::string_view expression) const;

private:
    friend struct XmlAccess;
    explicit XmlNode(_xmlNode* node) noexcept : m_node(node) {}
    Status readText(bool forCodec, std::string_view& out, std::string& scratch) const;
    // Puts a node of no tree under this element, before ref or last when ref is null.
    Status attach(_xmlNode* child, _xmlNode* ref);

    _xmlNode* m_node = nullptr;
};

// The nodes that a selection gave, in document order.  A list goes before any node that it
// holds is freed (a removed node whose owner goes): freeing the list reads its nodes.
class XmlNodeList {
public:
    // Walks the nodes in order (for (XmlNode n : list)); walking is no service call, so
    // it counts no call and never fails.
    class Iterator {
    public:
        // Handles come by value, so the iterator is a forward one only as C++20 counts.
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = XmlNode;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = XmlNode;

        Iterator() = default;
        XmlNode operator*() const;
        Iterator& operator++() {
            ++m_at;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        friend class XmlNodeList;
        explicit Iterator(_xmlNode* const* at) : m_at(at) {}
        _xmlNode* const* m_at = nullptr;
    };

    XmlNodeList();
    XmlNodeList(XmlNodeList&&) noexcept;
    XmlNodeList& operator=(XmlNodeList&&) noexcept;
    ~XmlNodeList();

    // The number of nodes; 0 for an empty list.
    Result<long> length() const;
    // The node at index (0 to length - 1); False and an empty handle outside that range.
    Result<XmlNode> item(long index) const;

    // The nodes for walking; begin() == end() for an empty list.
    Iterator begin() const;
    Iterator end() const;
    // The number of nodes, as length() gives it without being a service call.
    std::size_t size() const;

private:
    friend struct XmlAccess;
    struct Free {
        void operator()(_xmlXPathObject* object) const noexcept;
    };

    std::unique_ptr<_xmlXPathObject, Free> m_result;
    XmlFaultPlan* m_faults = nullptr;  // the plan of the document it selected from, if it has one
};

// How the document services reach the libxml2 objects behind handles, owners and lists,
// and what documents and nodes share in making them.  Inside the document services only
// (transfer/Xml*.cpp): everything else works through the handles' own calls.
struct XmlAccess {
    static _xmlNode* Raw(const XmlNodeOwner& owner) noexcept { return owner.m_node.get(); }
    // A handle to node; an empty one for nullptr.
    static XmlNode Node(_xmlNode* node) noexcept { return XmlNode(node); }
    // An owner of node, which is in no tree (or leaves its tree when the owner goes).
    static XmlNodeOwner Own(_xmlNode* node) noexcept { return XmlNodeOwner(node); }
    // A list holding a node-set result of XPath, which it frees, and whose calls count on
    // faults (the calling thread's plan when null).
    static XmlNodeList List(_xmlXPathObject* result, XmlFaultPlan* faults) noexcept {
        XmlNodeList list;
        list.m_result.reset(result);
        list.m_faults = faults;
        return list;
    }
};

// A new element of doc in no namespace, in no tree yet; InvalidArg for a name that is no
// XML name, OutOfMemory.  Counts no call: its callers count theirs.
Result<XmlNodeOwner> NewElement(_xmlDoc* doc, std::string_view name);

// XPath selection shared by documents and nodes (inside the document services only).
// Evaluates expression with context as the context node.  InvalidArg (and an empty list)
// for an expression that does not parse or gives no node set.
Result<XmlNodeList> SelectInto(_xmlDoc* doc, _xmlNode* context, std::string_view expression);
// The first node that the expression selects; False and an empty handle for none.
Result<XmlNode> SelectFirst(_xmlDoc* doc, _xmlNode* context, std::string_view expression);

}  // namespace tessera
