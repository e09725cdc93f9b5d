// What a picture's first bytes show it to be, and what its name's extension promises.
// Pure functions over bytes and names: nothing is read here, and nothing past the bytes
// given is looked at, whatever they hold.
#pragma once

#include "tessera/tessera.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessera {

// The types told apart, as the public header names them.
using PictureType = Picture::Type;

// A picture's type, and its size in pixels where its header tells it (PNG, GIF, WebP, and
// JPEG whose frame header lies within the bytes given); 0 by 0 otherwise.
struct PictureSniff {
    PictureType type = PictureType::Unknown;
    std::uint32_t width = 0, height = 0;
    // The header that tells the size went on past the bytes given: more of them may tell it.
    bool cutShort = false;
};

// How many of a picture's first bytes the listing looks at: kSniffHead tells every type
// and every size but JPEG's, whose frame header may stand behind metadata; for a sniff
// cut short, up to kSniffMost bytes are looked at, and the search ends there.
inline constexpr std::size_t kSniffHead = 4096;
inline constexpr std::size_t kSniffMost = 64 * 1024;

// The type and size that the size bytes at data show: Unknown for bytes of no type known
// here, or too few of them.
PictureSniff SniffPicture(const unsigned char* data, std::size_t size);

// The type that a picture name's extension stands for (any letter case; "a.jpg",
// "b.TIFF", "c.svgz"); Unknown for a name without an extension or with one of no type
// known here.  Folders before the last '/' or '\' are no part of it, nor is the leading
// dot of a hidden file's name.
PictureType TypeOfExtension(std::string_view name);

// Whether the name promises another type than the bytes hold: false when either is
// Unknown.
bool ExtensionDisagrees(std::string_view name, PictureType sniffed);

// The type's usual name: "PNG", "JPEG", "GIF", "WebP", "BMP", "TIFF", "SVG", "ICO",
// "AVIF", or "unknown".
const char* PictureTypeName(PictureType type);

}  // namespace tessera
