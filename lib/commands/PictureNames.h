// The names by which documents hold pictures, and the one walk over picture elements.
// Element and attribute names match only as written here: all lower case or all upper
// case.
#pragma once

#include "tessera/tessera.h"
#include "xml/XmlDocument.h"
#include "xml/XmlNode.h"
#include "fs/PicturePath.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessera {

namespace names {
// A name in both of the spellings that documents use.
struct Spelling {
    std::string_view lower, upper;
};

inline constexpr Spelling Image{"image", "IMAGE"};            // names a picture file to embed
inline constexpr Spelling Binary{"binary", "BINARY"};         // holds a picture as its text
inline constexpr Spelling Name{"name", "NAME"};               // lower read first, upper where it is absent
inline constexpr std::string_view NewElement = Binary.lower;  // the picture elements that embedding makes
inline constexpr std::string_view NewName = Name.lower;       // the name attribute written on them

namespace detail {
// The selection of every element of a name in either spelling: "//UPPER | //lower".
template <const Spelling& Element>
struct SelectionOf {
    static constexpr std::string_view Pieces[] = {"//", Element.upper, " | //", Element.lower};
    static constexpr std::size_t Size = [] {
        std::size_t n = 0;
        for (std::string_view piece : Pieces) n += piece.size();
        return n;
    }();
    static constexpr std::array<char, Size> Text = [] {
        std::array<char, Size> text{};
        auto at = text.begin();
        for (std::string_view piece : Pieces) at = std::copy(piece.begin(), piece.end(), at);
        return text;
    }();
};
}  // namespace detail

inline constexpr std::string_view ImageSelection{detail::SelectionOf<Image>::Text.data(),
                                                 detail::SelectionOf<Image>::Size};
inline constexpr std::string_view BinarySelection{detail::SelectionOf<Binary>::Text.data(),
                                                  detail::SelectionOf<Binary>::Size};
// The same selections by local name, in no namespace or any.
inline constexpr std::string_view AnyNamespaceImageSelection = "//*[local-name()='IMAGE' or local-name()='image']";
inline constexpr std::string_view AnyNamespaceBinarySelection = "//*[local-name()='BINARY' or local-name()='binary']";
// Every image or binary element in a namespace.
inline constexpr std::string_view NamespacedSelection =
    "//*[namespace-uri()!='' and (local-name()='IMAGE' or local-name()='image' or "
    "local-name()='BINARY' or local-name()='binary')]";
}  // namespace names

// Which picture elements a command takes: by name (the selection), and whether elements
// in a namespace count, by their local names.
struct PictureChoice {
    Selection selection;
    bool anyNamespace = false;
    // Whether the selection passes any picture over.
    bool narrows() const { return !selection.only.empty() || !selection.exclude.empty(); }
    bool takes(std::string_view name) const;
};

// Whether name matches the glob pattern, as Selection describes it.
bool MatchesPattern(std::string_view pattern, std::string_view name);
// Whether the selection takes the name, as Selection describes it.
bool SelectsName(const Selection& selection, std::string_view name);

// The two kinds of picture element: one that names a file, one that holds the picture.
enum class PictureKind { Image, Binary };

// The selection of every element of the kind, in document order.
constexpr std::string_view PictureSelection(PictureKind kind, bool anyNamespace = false) {
    if (anyNamespace) return kind == PictureKind::Image ? names::AnyNamespaceImageSelection : names::AnyNamespaceBinarySelection;
    return kind == PictureKind::Image ? names::ImageSelection : names::BinarySelection;
}

// Whether a name is written in one of the spellings.
constexpr bool IsSpelled(std::string_view name, const names::Spelling& spelling) {
    return name == spelling.lower || name == spelling.upper;
}

// The picture name of an element: its name attribute, or NAME where name is absent;
// nothing when it has neither.  Both reads are tested (they raise XmlError).
std::optional<std::string> ReadPictureName(const XmlNode& element);

// Calls fn(element, name, index) for each of the first `length` nodes of list that is an
// element with a picture name, in the list's order.  A node that the list does not give
// (its item() is not tested) is passed over; the name reads are tested (they raise
// XmlError).  For a road that selects on its own; ForEachPicture selects as well.
// With a choice, only the elements whose names it takes.
template <typename Fn>
void ForEachNamedPicture(const XmlNodeList& list, long length, const PictureChoice& choice, Fn&& fn) {
    for (long i = 0; i < length; ++i) {
        const XmlNode node = Untested(list.item(i));
        if (!node.isElement()) continue;
        std::optional<std::string> name = ReadPictureName(node);
        if (name && choice.takes(*name)) fn(node, std::move(*name), i);
    }
}
template <typename Fn>
void ForEachNamedPicture(const XmlNodeList& list, long length, Fn&& fn) {
    ForEachNamedPicture(list, length, PictureChoice{}, std::forward<Fn>(fn));
}

// Selects every picture element of the kind in doc that the choice takes (the
// selection and its length are tested) and walks them as ForEachNamedPicture does:
// fn(element, name, index) for each one with a picture name, index being its place in
// the selection (of every element of the kind, taken or not).
template <typename Fn>
void ForEachPicture(const XmlDocument& doc, PictureKind kind, const PictureChoice& choice, Fn&& fn) {
    const XmlNodeList list = Tested(doc.selectNodes(PictureSelection(kind, choice.anyNamespace)));
    const long length = Tested(list.length());
    ForEachNamedPicture(list, length, choice, std::forward<Fn>(fn));
}
template <typename Fn>
void ForEachPicture(const XmlDocument& doc, PictureKind kind, Fn&& fn) {
    ForEachPicture(doc, kind, PictureChoice{}, std::forward<Fn>(fn));
}

// Whether the node is a picture element (binary or BINARY, in no namespace unless any
// namespace is taken).
bool IsPictureElement(const XmlNode& node, bool anyNamespace = false);

// Each namespace that holds image or binary elements, with their number, in the order
// of their first elements.  Raises XmlError for a failure of the document services.
std::vector<std::pair<std::string, int>> NamespacedPictureElements(const XmlDocument& doc);

}  // namespace tessera
