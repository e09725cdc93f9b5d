#include "commands/PictureNames.h"

#include "xml/XmlNode.h"

namespace tessera {

std::optional<std::string> ReadPictureName(const XmlNode& element) {
    std::optional<std::string> value = Tested(element.getAttribute(names::Name.lower));
    if (!value) value = Tested(element.getAttribute(names::Name.upper));
    return value;
}

bool IsPictureElement(const XmlNode& node) { return IsSpelled(node.name(), names::Binary); }

}  // namespace tessera
