// The names by which documents hold pictures.  Element and attribute names match only
// as written here: all lower case or all upper case.
#pragma once

#include "XmlNodeList.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessera {

namespace names {
inline constexpr std::string_view ImageSelection = "//IMAGE | //image";
inline constexpr std::string_view BinarySelection = "//BINARY | //binary";
inline constexpr std::string_view Name = "name";       // read first
inline constexpr std::string_view UpperName = "NAME";  // read where name is absent
inline constexpr std::string_view NewElement = "binary";
inline constexpr std::string_view NewName = "name";  // written on new picture elements
}  // namespace names

// The picture name of an element: its name attribute, or NAME where name is absent;
// nothing when it has neither.  Both reads are tested (they raise XmlError).
std::optional<std::string> ReadPictureName(const XmlNode& element);

// Calls fn(element, name, index) for each of the first `length` nodes of list that is an
// element with a picture name, in the list's order.  A node that the list does not give
// is passed over; the name reads are tested (they raise XmlError).
template <typename Fn>
void ForEachNamedPicture(const XmlNodeList& list, long length, Fn&& fn) {
    for (long i = 0; i < length; ++i) {
        XmlNode node;
        list.item(i, node);
        if (!node.isElement()) continue;
        if (std::optional<std::string> name = ReadPictureName(node)) fn(node, std::move(*name), i);
    }
}

// Whether the node is a picture element (binary or BINARY).
bool IsPictureElement(const XmlNode& node);

// Whether a picture name is rooted on a drive ("C:\x.png", "C:/x.png", "C:x.png") or a
// network share ("\\server\x"), as names written on Windows may be: such a name is
// absolute and names a file of another machine.  False for the empty name.
bool IsWindowsRooted(std::string_view name);

// The path that a picture name stands for on this system.  Documents written on Windows
// separate folders with '\', so every '\' becomes '/'; the name in the document stays as
// it was written.  A Windows-rooted name gives the empty path, which names no file.
std::string PicturePath(std::string_view name);

}  // namespace tessera
