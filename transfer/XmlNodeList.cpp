#include "XmlNodeList.h"

#include "XmlFaults.h"

#include <libxml/xpath.h>

namespace tessera {

void XmlNodeList::Free::operator()(_xmlXPathObject* object) const noexcept { xmlXPathFreeObject(object); }

XmlNodeList::XmlNodeList() = default;
XmlNodeList::XmlNodeList(XmlNodeList&&) noexcept = default;
XmlNodeList& XmlNodeList::operator=(XmlNodeList&&) noexcept = default;
XmlNodeList::~XmlNodeList() = default;

void XmlNodeList::adopt(_xmlXPathObject* object) { m_result.reset(object); }

Status XmlNodeList::length(long& count) const {
    count = 0;
    if (Status s = xmlfaults::Hit(XmlCall::Length); Failed(s)) return s;
    if (m_result && m_result->type == XPATH_NODESET && m_result->nodesetval)
        count = m_result->nodesetval->nodeNr;
    return status::Ok;
}

Status XmlNodeList::item(long index, XmlNode& node) const {
    node = XmlNode();
    if (Status s = xmlfaults::Hit(XmlCall::Item); Failed(s)) return s;
    long count = 0;
    if (m_result && m_result->type == XPATH_NODESET && m_result->nodesetval)
        count = m_result->nodesetval->nodeNr;
    if (index < 0 || index >= count) return status::False;
    node = XmlNode(m_result->nodesetval->nodeTab[index]);
    return status::Ok;
}

}  // namespace tessera
