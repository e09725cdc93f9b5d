// The nodes that a selection gave, in document order.
#pragma once

#include "Status.h"
#include "XmlNode.h"

#include <memory>
#include <string_view>

struct _xmlXPathObject;
struct _xmlDoc;

namespace tessera {

class XmlNodeList {
public:
    XmlNodeList();
    XmlNodeList(XmlNodeList&&) noexcept;
    XmlNodeList& operator=(XmlNodeList&&) noexcept;
    ~XmlNodeList();

    // The number of nodes; 0 for an empty list.
    Status length(long& count) const;
    // The node at index (0 to length - 1); False and an empty handle outside that range.
    Status item(long index, XmlNode& node) const;

private:
    friend Status SelectInto(_xmlDoc*, _xmlNode*, std::string_view, XmlNodeList&);
    friend Status SelectFirst(_xmlDoc*, _xmlNode*, std::string_view, XmlNode&);
    struct Free {
        void operator()(_xmlXPathObject* object) const noexcept;
    };
    void adopt(_xmlXPathObject* object);

    std::unique_ptr<_xmlXPathObject, Free> m_result;
};

}  // namespace tessera
