#include "xml/XmlNode.h"

#include "codec/PictureText.h"
#include "fs/FileSystem.h"
#include "xml/DocumentState.h"
#include "xml/XmlFaultPlan.h"
#include "xml/lifted/OutsideText.h"
#include "xml/parse/XmlWalk.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace tessera {
namespace {

struct XmlFree {
    void operator()(xmlChar* p) const noexcept { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlFree>;

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Counts a call made on node (nullptr for an empty handle) on its document's fault plan.
Status Hit(const xmlNode* node, XmlCall call) { return HitDocumentFault(node ? node->doc : nullptr, call); }

xmlAttrPtr FindAttribute(xmlNodePtr element, std::string_view name) {
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        const char* n = reinterpret_cast<const char*>(a->name);
        if (!a->ns && name.size() == std::strlen(n) && name == n) return a;
    }
    return nullptr;
}

// Text that the saved document may hold as plain bytes: picture text and other ASCII
// without markup characters.  Marking such text as not to be escaped keeps the CR LF
// line breaks of picture text as bytes instead of "&#13;" references.  Checked 16 bytes
// at a time with the compiler's vector types, since picture text runs to megabytes.
bool NeedsNoEscaping(std::string_view text) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    const char* p = text.data();
    std::size_t n = text.size();
    Bytes bad{};
    for (; n >= 16; p += 16, n -= 16) {
        Bytes v;
        std::memcpy(&v, p, 16);
        auto control = (v < 0x20) & (v != '\t') & (v != '\n') & (v != '\r');
        bad |= reinterpret_cast<Bytes>((v >= 0x80) | (v == '<') | (v == '>') | (v == '&') | control);
    }
    std::uint64_t words[2];
    std::memcpy(words, &bad, 16);
    if (words[0] | words[1]) return false;
    for (; n > 0; ++p, --n) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80 || c == '<' || c == '>' || c == '&' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            return false;
    }
    return true;
}

// Appends an attribute value's pieces with entity references expanded, in one pass:
// libxml2's own reading of an attribute joins them one by one, copying all it has so far
// each time, which takes hours for a value of many references.
void AppendValue(xmlNodePtr list, std::string& out, int depth) {
    for (xmlNodePtr node = list; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) out += reinterpret_cast<const char*>(node->content);
        } else if (node->type == XML_ENTITY_REF_NODE && depth < 64) {
            xmlEntityPtr entity = xmlGetDocEntity(node->doc, node->name);
            if (entity) AppendValue(entity->children, out, depth + 1);
        }
    }
}

struct NodeListFree {
    void operator()(xmlNodePtr list) const noexcept { xmlFreeNodeList(list); }
};

// Puts node in place of everything below element.
void ReplaceChildren(xmlNodePtr element, xmlNodePtr node) {
    for (xmlNodePtr child = element->children; child; child = child->next) ReleaseOutside(child);
    // The old children leave the tree whole, and are freed as their owner goes.
    std::unique_ptr<xmlNode, NodeListFree> old(element->children);
    element->children = element->last = nullptr;
    xmlAddChild(element, node);
}

// An element in no namespace that joins a parent under a default namespace would fall
// into that namespace when the document is read again: it declares xmlns="" so that the
// saved document means what the tree means.  A node that declares it already (one put
// back where it was) needs nothing, so undoing an edit never allocates here.
bool KeepOutOfDefaultNamespace(xmlNodePtr parent, xmlNodePtr child) {
    if (child->type != XML_ELEMENT_NODE || child->ns) return true;
    for (xmlNsPtr ns = child->nsDef; ns; ns = ns->next)
        if (!ns->prefix) return true;
    xmlNsPtr inScope = xmlSearchNs(parent->doc, parent, nullptr);
    if (!inScope || !inScope->href || !*inScope->href) return true;
    return xmlNewNs(child, reinterpret_cast<const xmlChar*>(""), nullptr) != nullptr;
}

}  // namespace

void XmlNodeFree::operator()(_xmlNode* node) const noexcept {
    if (!node) return;
    ReleaseOutside(node);
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

XmlNode XmlNodeOwner::node() const noexcept { return XmlAccess::Node(m_node.get()); }

XmlNode XmlNodeOwner::release() noexcept { return XmlAccess::Node(m_node.release()); }

Result<XmlNodeOwner> NewElement(_xmlDoc* doc, std::string_view name) {
    std::string n(name);
    if (xmlValidateName(X(n), 0) != 0) return status::InvalidArg;
    XmlNodeOwner element = XmlAccess::Own(xmlNewDocNode(doc, nullptr, X(n), nullptr));
    if (!element) return status::OutOfMemory;
    return {status::Ok, std::move(element)};
}

bool XmlNode::isElement() const { return m_node && m_node->type == XML_ELEMENT_NODE; }

std::string XmlNode::name() const {
    return isElement() ? reinterpret_cast<const char*>(m_node->name) : std::string();
}

std::string XmlNode::namespaceUri() const {
    if (!isElement() || !m_node->ns || !m_node->ns->href) return {};
    return reinterpret_cast<const char*>(m_node->ns->href);
}

Status XmlNode::setNamespace(std::string_view uri, const XmlNode& scope) {
    if (!isElement()) return status::InvalidArg;
    if (uri.empty()) {
        xmlSetNs(m_node, nullptr);
        return status::Ok;
    }
    const std::string href(uri);
    xmlNsPtr ns = scope.m_node ? xmlSearchNsByHref(m_node->doc, scope.m_node, X(href)) : nullptr;
    if (!ns) ns = xmlNewNs(m_node, X(href), nullptr);
    if (!ns) return status::OutOfMemory;
    xmlSetNs(m_node, ns);
    return status::Ok;
}

XmlNode XmlNode::parent() const {
    if (!m_node || !m_node->parent || m_node->parent->type != XML_ELEMENT_NODE) return XmlNode();
    return XmlNode(m_node->parent);
}

XmlNode XmlNode::nextSibling() const { return XmlNode(m_node ? m_node->next : nullptr); }

Result<std::optional<std::string>> XmlNode::getAttribute(std::string_view name) const {
    if (Status s = Hit(m_node, XmlCall::GetAttribute); Failed(s)) return s;
    if (!isElement()) return status::False;
    xmlAttrPtr attr = FindAttribute(m_node, name);
    if (!attr) return status::False;
    std::string value;
    AppendValue(attr->children, value, 0);
    return {status::Ok, std::move(value)};
}

Status XmlNode::setAttribute(std::string_view name, std::string_view value) {
    if (Status s = Hit(m_node, XmlCall::SetAttribute); Failed(s)) return s;
    if (!isElement()) return status::InvalidArg;
    std::string n(name), v(value);
    // The value is stored as text, not parsed as markup: "&" stays "&".
    return xmlSetNsProp(m_node, nullptr, X(n), X(v)) ? status::Ok : status::OutOfMemory;
}

Result<std::string> XmlNode::text() const {
    std::string_view view;
    std::string out;
    Status s = text(view, out);
    if (view.data() == out.data()) out.resize(view.size());
    else out.assign(view);
    return {s, std::move(out)};
}

Status XmlNode::text(std::string_view& out, std::string& scratch) const { return readText(false, out, scratch); }

Status XmlNode::textForDecoding(std::string_view& out, std::string& scratch) const {
    return readText(true, out, scratch);
}

namespace {

// The text of an outside text node into scratch; a failed read is a failure of the
// service (the document's file changed or cannot be read).
Status ReadOutside(const OutsideTexts& texts, std::size_t index, bool forCodec, std::string_view& out,
                   std::string& scratch) {
    int err = texts.read(index, forCodec, scratch, out);
    return err ? StatusFromErrno(err) : status::Ok;
}

// The text content of an element that holds outside texts, as libxml2 gathers it: its
// text and CDATA nodes in document order, and what its entity references stand for.
Status GatherText(xmlNodePtr element, std::string& out) {
    std::string piece;
    Status failed = status::Ok;
    WalkTree(element, [&](xmlNodePtr at) {
        std::size_t index = 0;
        if (const OutsideTexts* texts = OutsideTextOf(at, index)) {
            std::string_view view;
            failed = ReadOutside(*texts, index, false, view, piece);
            out.append(view);
        } else if ((at->type == XML_TEXT_NODE || at->type == XML_CDATA_SECTION_NODE) && at->content) {
            out.append(reinterpret_cast<const char*>(at->content));
        } else if (at->type == XML_ENTITY_REF_NODE) {
            XmlString content(xmlNodeGetContent(at));
            if (content) out.append(reinterpret_cast<const char*>(content.get()));
        }
        return !Failed(failed);
    });
    return failed;
}

}  // namespace

bool XmlNode::decodedAtAGlance(std::size_t& bytes, bool& damaged, std::size_t headLength, std::string& scratch,
                               std::string_view& head) const {
    // Not a read of the text, so no ReadText call either.
    if (!m_node) return false;
    std::size_t index = 0;
    const OutsideTexts* texts = OutsideTextOf(m_node, index);
    const xmlNodePtr only = m_node->children;
    if (!texts && only && !only->next) texts = OutsideTextOf(only, index);
    RunShape shape;
    if (!texts || !texts->shapeOf(index, shape) || texts->readHead(index, headLength, scratch, head) != 0) return false;
    bytes = static_cast<std::size_t>(shape.symbols * 6 / 8);
    damaged = shape.damaged;
    return true;
}

Status XmlNode::scanPictureText(PictureTextScan& out, std::string& scratch) const {
    std::string_view text;
    if (decodedAtAGlance(out.bytes, out.damaged, 0, scratch, text)) return status::Ok;
    if (Status s = textForDecoding(text, scratch); Failed(s)) return s;
    out = ScanPictureText(text);
    return status::Ok;
}

Status XmlNode::readText(bool forCodec, std::string_view& out, std::string& scratch) const {
    out = {};
    if (Status s = Hit(m_node, XmlCall::ReadText); Failed(s)) return s;
    if (!m_node) return status::InvalidArg;
    std::size_t index = 0;
    if (const OutsideTexts* texts = OutsideTextOf(m_node, index)) return ReadOutside(*texts, index, forCodec, out, scratch);
    xmlNodePtr only = m_node->children;
    if (only && !only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE)) {
        // The usual picture element: one text node, read in place or from outside.
        if (const OutsideTexts* texts = OutsideTextOf(only, index))
            return ReadOutside(*texts, index, forCodec, out, scratch);
        if (only->content) out = reinterpret_cast<const char*>(only->content);
        return status::Ok;
    }
    const OutsideTexts* texts = OutsideTextsOf(m_node->doc);
    scratch.clear();
    if (m_node->type == XML_ELEMENT_NODE && texts && texts->size() > 0) {
        if (Status s = GatherText(m_node, scratch); Failed(s)) return s;
    } else {
        XmlString content(xmlNodeGetContent(m_node));
        if (content) scratch.assign(reinterpret_cast<const char*>(content.get()));
    }
    out = scratch;
    return status::Ok;
}

Status XmlNode::setText(std::string_view text) {
    if (Status s = Hit(m_node, XmlCall::WriteText); Failed(s)) return s;
    if (!isElement()) return status::InvalidArg;
    xmlNodePtr node = xmlNewDocTextLen(m_node->doc, reinterpret_cast<const xmlChar*>(text.data()),
                                       static_cast<int>(text.size()));
    if (!node) return status::OutOfMemory;
    if (NeedsNoEscaping(text)) node->name = xmlStringTextNoenc;
    ReplaceChildren(m_node, node);
    return status::Ok;
}

Status XmlNode::setText(TextBuffer text) {
    if (Status s = Hit(m_node, XmlCall::WriteText); Failed(s)) return s;
    if (!isElement() || !text) return status::InvalidArg;
    xmlNodePtr node = xmlNewDocText(m_node->doc, nullptr);
    if (!node) return status::OutOfMemory;
    if (NeedsNoEscaping(text.view())) node->name = xmlStringTextNoenc;
    node->content = reinterpret_cast<xmlChar*>(text.release());  // libxml2 frees it with free()
    ReplaceChildren(m_node, node);
    return status::Ok;
}

namespace {

// The picture text of the whole open file.  Gives 0 or an errno value.
int EncodeOpenFile(int fd, TextBuffer& text) {
    ScratchBuffer bytes;
    std::size_t n = 0;
    if (int err = ReadOpenPicture(fd, bytes, n)) return err;
    TextBuffer encoded = TextBuffer::Allocate(EncodedLength(n));
    if (!encoded) return ENOMEM;
    EncodeBytes(bytes.data(), n, encoded.data());
    text = std::move(encoded);
    return 0;
}

}  // namespace

Status XmlNode::setPictureText(UniqueFd picture, std::string path, const struct stat* seen) {
    if (Status s = Hit(m_node, XmlCall::WriteText); Failed(s)) return s;
    if (!isElement() || !picture) return status::InvalidArg;
    OutsideTexts* texts = OutsideTextsOf(m_node->doc);
    const DocumentState* state = StateOf(m_node->doc);
    const std::size_t limit = state ? state->options.treeTextLimit : ReadOptions{}.treeTextLimit;
    struct stat st;
    if (seen) st = *seen;
    else if (::fstat(picture.get(), &st) != 0) return StatusFromErrno(errno);
    const bool fits = EncodedLength(static_cast<std::size_t>(st.st_size)) <= limit;
    if (!texts || (!texts->enabled() && fits)) {
        // The saved form would not keep a token as it is: the text goes into the tree.
        TextBuffer text;
        if (int err = EncodeOpenFile(picture.get(), text)) return StatusFromErrno(err);
        xmlNodePtr node = xmlNewDocText(m_node->doc, nullptr);
        if (!node) return status::OutOfMemory;
        node->name = xmlStringTextNoenc;  // picture text needs no escaping
        node->content = reinterpret_cast<xmlChar*>(text.release());  // libxml2 frees it with free()
        ReplaceChildren(m_node, node);
        return status::Ok;
    }
    // A text too long for the tree stays outside it even where the saved form cannot take
    // it there: the save then fails, rather than write the picture as nothing.
    const std::size_t index = texts->addPicture(std::move(picture), std::move(path), st);
    const std::string token = texts->token(index);
    xmlNodePtr node = xmlNewDocText(m_node->doc, reinterpret_cast<const xmlChar*>(token.c_str()));
    if (!node) {
        texts->release(index);
        return status::OutOfMemory;
    }
    MarkOutside(node, index);
    ReplaceChildren(m_node, node);
    return status::Ok;
}

Status XmlNode::appendChild(const XmlNodeOwner& child) {
    if (Status s = Hit(m_node, XmlCall::AppendChild); Failed(s)) return s;
    return attach(XmlAccess::Raw(child), nullptr);
}

Result<XmlNode> XmlNode::appendElement(std::string_view name) {
    // The two calls that it stands for, counted as they were made one after the other.
    if (Status s = Hit(m_node, XmlCall::CreateNode); Failed(s)) return s;
    if (!m_node) return status::InvalidArg;
    Result<XmlNodeOwner> element = NewElement(m_node->doc, name);
    if (Failed(element.status())) return element.status();
    if (Status s = Hit(m_node, XmlCall::AppendChild); Failed(s)) return s;
    if (Status s = attach(XmlAccess::Raw(element.value()), nullptr); Failed(s)) return s;
    return {status::Ok, element.value().release()};
}

Status XmlNode::insertBefore(XmlNodeOwner&& child, XmlNode ref) {
    if (Status s = attach(XmlAccess::Raw(child), ref.m_node); Failed(s)) return s;
    child.release();
    return status::Ok;
}

Status XmlNode::attach(_xmlNode* child, _xmlNode* ref) {
    if (!isElement() || !child || child->parent) return status::InvalidArg;
    if (ref && ref->parent != m_node) return status::InvalidArg;
    for (xmlNodePtr up = m_node; up; up = up->parent)
        if (up == child) return status::InvalidArg;  // a node cannot hold itself
    if (!KeepOutOfDefaultNamespace(m_node, child)) return status::OutOfMemory;
    xmlNodePtr added = ref ? xmlAddPrevSibling(ref, child) : xmlAddChild(m_node, child);
    // libxml2 merges adjacent text nodes and frees the one added; elements are never merged.
    return added ? status::Ok : status::Fail;
}

Result<XmlNodeOwner> XmlNode::removeChild(XmlNode child) {
    if (Status s = Hit(m_node, XmlCall::RemoveChild); Failed(s)) return s;
    if (!m_node || !child.m_node || child.m_node->parent != m_node) return status::InvalidArg;
    xmlUnlinkNode(child.m_node);
    return {status::Ok, XmlAccess::Own(child.m_node)};
}

Result<XmlNodeList> XmlNode::selectNodes(std::string_view expression) const {
    if (Status s = Hit(m_node, XmlCall::SelectNodes); Failed(s)) return s;
    if (!m_node) return status::InvalidArg;
    return SelectInto(m_node->doc, m_node, expression);
}

Result<XmlNode> XmlNode::selectSingleNode(std::string_view expression) const {
    if (Status s = Hit(m_node, XmlCall::SelectSingleNode); Failed(s)) return s;
    if (!m_node) return status::InvalidArg;
    return SelectFirst(m_node->doc, m_node, expression);
}

namespace {

// The nodes of a selection; none where it gave no node set.
xmlNodeSetPtr NodesOf(const xmlXPathObject* result) {
    return result && result->type == XPATH_NODESET ? result->nodesetval : nullptr;
}

}  // namespace

void XmlNodeList::Free::operator()(_xmlXPathObject* object) const noexcept { xmlXPathFreeObject(object); }

XmlNodeList::XmlNodeList() = default;
XmlNodeList::XmlNodeList(XmlNodeList&&) noexcept = default;
XmlNodeList& XmlNodeList::operator=(XmlNodeList&&) noexcept = default;
XmlNodeList::~XmlNodeList() = default;

XmlNode XmlNodeList::Iterator::operator*() const { return XmlAccess::Node(*m_at); }

XmlNodeList::Iterator XmlNodeList::begin() const {
    xmlNodeSetPtr nodes = NodesOf(m_result.get());
    return Iterator(nodes ? nodes->nodeTab : nullptr);
}

XmlNodeList::Iterator XmlNodeList::end() const {
    xmlNodeSetPtr nodes = NodesOf(m_result.get());
    return Iterator(nodes && nodes->nodeTab ? nodes->nodeTab + nodes->nodeNr : nullptr);
}

std::size_t XmlNodeList::size() const {
    xmlNodeSetPtr nodes = NodesOf(m_result.get());
    return nodes ? static_cast<std::size_t>(nodes->nodeNr) : 0;
}

Result<long> XmlNodeList::length() const {
    if (Status s = HitFault(m_faults, XmlCall::Length); Failed(s)) return s;
    return {status::Ok, static_cast<long>(size())};
}

Result<XmlNode> XmlNodeList::item(long index) const {
    if (Status s = HitFault(m_faults, XmlCall::Item); Failed(s)) return s;
    if (index < 0 || static_cast<std::size_t>(index) >= size()) return status::False;
    return {status::Ok, XmlAccess::Node(NodesOf(m_result.get())->nodeTab[index])};
}

namespace {
struct ContextFree {
    void operator()(xmlXPathContextPtr ctx) const noexcept { xmlXPathFreeContext(ctx); }
};
struct ObjectFree {
    void operator()(xmlXPathObjectPtr object) const noexcept { xmlXPathFreeObject(object); }
};
}  // namespace

Result<XmlNodeList> SelectInto(_xmlDoc* doc, _xmlNode* context, std::string_view expression) {
    if (!doc) return status::InvalidArg;
    std::unique_ptr<xmlXPathContext, ContextFree> ctx(xmlXPathNewContext(doc));
    if (!ctx) return status::OutOfMemory;
    ctx->node = context;
    std::string expr(expression);
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx.get()));
    if (!result || result->type != XPATH_NODESET) return status::InvalidArg;
    const DocumentState* state = StateOf(doc);
    return {status::Ok, XmlAccess::List(result.release(), state ? state->faults.get() : nullptr)};
}

Result<XmlNode> SelectFirst(_xmlDoc* doc, _xmlNode* context, std::string_view expression) {
    Result<XmlNodeList> list = SelectInto(doc, context, expression);
    if (Failed(list.status())) return list.status();
    // The list's own calls are not counted here: this is one selection, not a walk.
    const XmlNodeList::Iterator first = list.value().begin();
    if (first == list.value().end()) return status::False;
    return {status::Ok, *first};
}

}  // namespace tessera
