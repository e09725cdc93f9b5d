/*
 * Tells embedding and extraction which name an element carries and whether it is itself a picture.
 */
#include "PictureNames.h"

#include "XmlNode.h"

namespace tessera {

std::optional<std::string> ReadPictureName(const XmlNode& element) {
    std::optional<std::string> value;
    Tested(element.getAttribute(names::Name, value));
    // Tests presence, not content: an empty value still keeps NAME unread.
    if (!value) Tested(element.getAttribute(names::UpperName, value));
    return value;
}

bool IsPictureElement(const XmlNode& node) {
    std::string name = node.name();
    return name == "binary" || name == "BINARY";
}

}  // namespace tessera
