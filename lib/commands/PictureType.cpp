#include "commands/PictureType.h"

#include <array>
#include <cstring>

namespace tessera {
namespace {

// The bytes of one picture, read only through checks against their end.
class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t size() const { return m_size; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_data), m_size}; }
    bool has(std::size_t at, std::size_t n) const { return at <= m_size && n <= m_size - at; }
    // Whether the bytes at at are text (and all of them there).
    bool is(std::size_t at, std::string_view text) const {
        return has(at, text.size()) && std::memcmp(m_data + at, text.data(), text.size()) == 0;
    }
    unsigned char operator[](std::size_t at) const { return m_data[at]; }
    std::uint32_t le16(std::size_t at) const { return m_data[at] | m_data[at + 1] << 8; }
    std::uint32_t le24(std::size_t at) const { return le16(at) | std::uint32_t{m_data[at + 2]} << 16; }
    std::uint32_t be16(std::size_t at) const { return m_data[at] << 8 | m_data[at + 1]; }
    std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }

private:
    const unsigned char* m_data;
    std::size_t m_size;
};

PictureSniff Sized(PictureType type, std::uint32_t width, std::uint32_t height) { return {type, width, height, false}; }
PictureSniff CutShort(PictureType type) { return {type, 0, 0, true}; }

// The signature, then IHDR as the first chunk: width and height, big-endian.
PictureSniff Png(const Bytes& b) {
    if (!b.has(0, 24)) return CutShort(PictureType::Png);
    if (!b.is(12, "IHDR")) return {PictureType::Png};
    return Sized(PictureType::Png, b.be32(16), b.be32(20));
}

// The logical screen's width and height, little-endian, after the signature.
PictureSniff Gif(const Bytes& b) {
    if (!b.has(0, 10)) return CutShort(PictureType::Gif);
    return Sized(PictureType::Gif, b.le16(6), b.le16(8));
}

// A RIFF file of form WEBP whose first chunk is the lossy (VP8), lossless (VP8L) or
// extended (VP8X) header.
PictureSniff WebP(const Bytes& b) {
    constexpr std::size_t kData = 20;  // the first chunk's data, after its tag and length
    if (b.is(12, "VP8 ")) {
        if (!b.has(0, 30)) return CutShort(PictureType::WebP);
        // A key frame's start code, then 14 bits of width and of height (2 bits of scale above).
        if (!b.is(kData + 3, "\x9d\x01\x2a")) return {PictureType::WebP};
        return Sized(PictureType::WebP, b.le16(26) & 0x3fff, b.le16(28) & 0x3fff);
    }
    if (b.is(12, "VP8L")) {
        if (!b.has(0, 25)) return CutShort(PictureType::WebP);
        if (b[kData] != 0x2f) return {PictureType::WebP};
        const std::uint32_t bits = b.le16(21) | b.le16(23) << 16;
        return Sized(PictureType::WebP, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    if (b.is(12, "VP8X")) {
        if (!b.has(0, 30)) return CutShort(PictureType::WebP);
        return Sized(PictureType::WebP, b.le24(24) + 1, b.le24(27) + 1);
    }
    return b.has(0, 16) ? PictureSniff{PictureType::WebP} : CutShort(PictureType::WebP);
}

// Whether a marker starts a frame: SOF0 to SOF15 but for DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(unsigned char m) { return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc; }

// The segments after SOI, each skipped by its length, up to the frame header (height,
// then width).  Every step moves on by a byte at least, so the walk ends at the bytes'
// end whatever they hold; a scan, the image's end or anything that is no marker before
// the frame header leaves the size unknown.
PictureSniff Jpeg(const Bytes& b) {
    std::size_t at = 2;
    for (;;) {
        if (!b.has(at, 1)) return CutShort(PictureType::Jpeg);
        if (b[at] != 0xff) return {PictureType::Jpeg};
        while (b.has(at, 1) && b[at] == 0xff) ++at;  // fill bytes
        if (!b.has(at, 1)) return CutShort(PictureType::Jpeg);
        const unsigned char marker = b[at++];
        if (marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
        if (marker == 0x00 || marker == 0xd9 || marker == 0xda) return {PictureType::Jpeg};
        if (!b.has(at, 2)) return CutShort(PictureType::Jpeg);
        const std::size_t length = b.be16(at);
        if (length < 2) return {PictureType::Jpeg};
        if (IsFrameMarker(marker)) {
            if (!b.has(at, 7)) return CutShort(PictureType::Jpeg);
            return Sized(PictureType::Jpeg, b.be16(at + 5), b.be16(at + 3));
        }
        at += length;
    }
}

// An ISO base media file whose ftyp box names AVIF as its major brand or among its
// compatible ones.
bool IsAvif(const Bytes& b) {
    if (!b.is(4, "ftyp") || !b.has(0, 12)) return false;
    const auto brand = [&](std::size_t at) { return b.is(at, "avif") || b.is(at, "avis"); };
    if (brand(8)) return true;
    const std::size_t end = b.be32(0);
    for (std::size_t at = 16; at + 4 <= end && b.has(at, 4); at += 4)
        if (brand(at)) return true;
    return false;
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An XML document whose root element is svg (with a prefix or without): the byte order
// mark, white space, processing instructions, comments and a document type declaration
// may come first.
bool IsSvg(const Bytes& b) {
    const std::string_view text = b.text();
    std::size_t at = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    for (;;) {
        while (at < text.size() && IsSpace(text[at])) ++at;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<?")) skipPast("?>");
        else if (rest.starts_with("<!--")) skipPast("-->");
        else if (rest.starts_with("<!DOCTYPE")) {
            // An internal subset in brackets may hold '>' of its own.
            const std::size_t open = rest.find_first_of("[>");
            if (open != std::string_view::npos && rest[open] == '[') skipPast("]");
            skipPast(">");
        } else break;
    }
    if (at >= text.size() || text[at] != '<') return false;
    std::size_t name = at + 1, end = name;
    while (end < text.size() && !IsSpace(text[end]) && text[end] != '>' && text[end] != '/') ++end;
    if (end == text.size()) return false;
    std::string_view element = text.substr(name, end - name);
    if (const std::size_t colon = element.find(':'); colon != std::string_view::npos) element.remove_prefix(colon + 1);
    return element == "svg";
}

// "BM", then the size of a DIB header of a known version.
bool IsBmp(const Bytes& b) {
    if (!b.is(0, "BM") || !b.has(14, 4)) return false;
    const std::uint32_t header = b.le16(14) | b.le16(16) << 16;
    for (std::uint32_t known : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (header == known) return true;
    return false;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != b[i]) return false;
    return true;
}

}  // namespace

PictureSniff SniffPicture(const unsigned char* data, std::size_t size) {
    const Bytes b(data, size);
    if (b.is(0, "\x89PNG\r\n\x1a\n")) return Png(b);
    if (b.is(0, "\xff\xd8\xff")) return Jpeg(b);
    if (b.is(0, "GIF87a") || b.is(0, "GIF89a")) return Gif(b);
    if (b.is(0, "RIFF") && b.is(8, "WEBP")) return WebP(b);
    if (b.is(0, std::string_view("II*\0", 4)) || b.is(0, std::string_view("MM\0*", 4))) return {PictureType::Tiff};
    if (b.is(0, std::string_view("\0\0\1\0", 4)) && b.has(0, 6) && b.le16(4) != 0) return {PictureType::Ico};
    if (IsBmp(b)) return {PictureType::Bmp};
    if (IsAvif(b)) return {PictureType::Avif};
    if (IsSvg(b)) return {PictureType::Svg};
    return {};
}

PictureType TypeOfExtension(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return PictureType::Unknown;
    const std::string_view extension = name.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, PictureType>, 15> kExtensions{{
        {"png", PictureType::Png}, {"jpg", PictureType::Jpeg}, {"jpeg", PictureType::Jpeg},
        {"jpe", PictureType::Jpeg}, {"jfif", PictureType::Jpeg}, {"gif", PictureType::Gif},
        {"webp", PictureType::WebP}, {"bmp", PictureType::Bmp}, {"dib", PictureType::Bmp},
        {"tif", PictureType::Tiff}, {"tiff", PictureType::Tiff}, {"svg", PictureType::Svg},
        {"svgz", PictureType::Svg}, {"ico", PictureType::Ico}, {"avif", PictureType::Avif},
    }};
    for (const auto& [known, type] : kExtensions)
        if (SameLetters(extension, known)) return type;
    return PictureType::Unknown;
}

bool ExtensionDisagrees(std::string_view name, PictureType sniffed) {
    const PictureType promised = TypeOfExtension(name);
    return sniffed != PictureType::Unknown && promised != PictureType::Unknown && promised != sniffed;
}

const char* PictureTypeName(PictureType type) {
    switch (type) {
    case PictureType::Unknown: return "unknown";
    case PictureType::Png: return "PNG";
    case PictureType::Jpeg: return "JPEG";
    case PictureType::Gif: return "GIF";
    case PictureType::WebP: return "WebP";
    case PictureType::Bmp: return "BMP";
    case PictureType::Tiff: return "TIFF";
    case PictureType::Svg: return "SVG";
    case PictureType::Ico: return "ICO";
    case PictureType::Avif: return "AVIF";
    }
    return "unknown";
}

}  // namespace tessera
