// The nodes that a selection gave, in document order.  A list goes before any node that it
// holds is freed (a removed node whose owner goes): freeing the list reads its nodes.
#pragma once

#include "Status.h"
#include "XmlNode.h"

#include <cstddef>
#include <iterator>
#include <memory>

struct _xmlXPathObject;

namespace tessera {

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
};

}  // namespace tessera
