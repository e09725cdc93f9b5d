/*
 * Reads a libxml2 XPath result as a list of node handles. Walking and size() look straight at the
 * result's node table, while length() and item() first ask xmlfaults::Hit and return its failure
 * in place of an answer. A list without a result counts as zero nodes throughout.
 */
#include "XmlNodeList.h"

#include "XmlAccess.h"
#include "XmlFaults.h"

#include <libxml/xpath.h>

namespace tessera {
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
    // A set without a table gives nullptr here as in begin(), so the two compare equal and a loop
    // ends at once.
    return Iterator(nodes && nodes->nodeTab ? nodes->nodeTab + nodes->nodeNr : nullptr);
}

std::size_t XmlNodeList::size() const {
    xmlNodeSetPtr nodes = NodesOf(m_result.get());
    return nodes ? static_cast<std::size_t>(nodes->nodeNr) : 0;
}

Result<long> XmlNodeList::length() const {
    if (Status s = xmlfaults::Hit(XmlCall::Length); Failed(s)) return s;
    return {status::Ok, static_cast<long>(size())};
}

Result<XmlNode> XmlNodeList::item(long index) const {
    if (Status s = xmlfaults::Hit(XmlCall::Item); Failed(s)) return s;
    // With 3 nodes, 0 to 2 pass and 3 gives False. Passing also proves that the node set is not
    // null, which the next line relies on.
    if (index < 0 || static_cast<std::size_t>(index) >= size()) return status::False;
    return {status::Ok, XmlAccess::Node(NodesOf(m_result.get())->nodeTab[index])};
}

}  // namespace tessera
