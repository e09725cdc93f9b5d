// Telling a picture's type and pixel size from its first bytes, and its name's promise.
#include "commands/PictureType.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace tessera;
using namespace std::string_literals;
using T = PictureType;

namespace {

// The bytes placed so that they end right where an unreadable page begins: a sniffer
// that reads one byte past them crashes the test.
class Guarded {
public:
    // Maps enough whole pages for the bytes plus one page that may not be read. With 4096-byte
    // pages, 100 bytes take one readable page, start at offset 3996 and end at 4096, where the
    // guard begins. The + 1 gives empty input a readable page too, since mmap and mprotect work in
    // whole pages.
    explicit Guarded(const std::string& bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t pages = bytes.size() / page + 1;
        m_size = (pages + 1) * page;
        void* mapped = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Nothing is left to unmap here: the mapping failed, and the destructor does not run for
        // an object whose constructor throws.
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        m_map = static_cast<unsigned char*>(mapped);
        ::mprotect(m_map + pages * page, page, PROT_NONE);
        // Counting back from the guard page puts the last byte directly before it. For empty input
        // this is the guard page itself, so reading even one byte faults.
        m_data = m_map + pages * page - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    // The size covers the guard page as well, so the whole mapping goes in one call.
    ~Guarded() { ::munmap(m_map, m_size); }
    // A copy would unmap the same pages a second time, so copying is ruled out.
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    // The caller gives the length, which must not exceed that of the bytes passed to the
    // constructor; a larger one would make a correct sniffer fault.
    PictureSniff sniff(std::size_t n) const { return SniffPicture(m_data, n); }

private:
    unsigned char* m_map = nullptr;
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// The braced list makes a string of exactly two characters, so zero bytes are kept. 480 becomes 01
// e0; bits above the lowest 16 are dropped by the casts.
std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(std::uint32_t v) { return Be16(v >> 16) + Be16(v & 0xffff); }
// Low byte first, so 320 becomes 40 01.
std::string Le16(unsigned v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
// The low 16 bits, then the third byte: 1919 is 0x77f and becomes 7f 07 00.
std::string Le24(std::uint32_t v) { return Le16(v & 0xffff) + static_cast<char>(v >> 16); }
// Takes ints so that values above 0x7f can stand in a braced list without a cast, and zeros do not
// end the string as they would in a literal.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

const std::string kPng = "\x89PNG\r\n\x1a\n";
// The chunk length 13 counts the two 4-byte sizes and the five bytes after them, and no checksum
// follows. The width fills bytes 16 to 19 and the height 20 to 23, so the case cut to 22 bytes
// ends halfway through the height.
std::string Png(std::uint32_t w, std::uint32_t h) {
    return kPng + Be32(13) + "IHDR"s + Be32(w) + Be32(h) + Bytes({8, 6, 0, 0, 0});
}

const std::string kSoi = Bytes({0xff, 0xd8});
// A segment of a JPEG stream: its marker, then a length that counts itself.
std::string Segment(int marker, const std::string& body) { return Bytes({0xff, marker}) + Be16(body.size() + 2) + body; }
// The height goes before the width. The body is 6 bytes, which makes the length field 8; no
// component entries follow the count of 3, so the size must be found without them. After the two
// bytes of kSoi, a cut at 9 bytes leaves the height whole and the width absent.
std::string Frame(int marker, unsigned w, unsigned h) { return Segment(marker, "\x08"s + Be16(h) + Be16(w) + Bytes({3})); }
// The explicit 14 keeps the zeros inside the literal; without it the string would end after
// "JFIF".
const std::string kApp0 = Segment(0xe0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));

// Three bytes and a zero make up each 32-bit little-endian length. The outer length stays 0, so
// the expected results must not depend on it; the chunk's own length is the real one. The chunk's
// data begins at byte 20.
std::string Riff(const std::string& chunk, const std::string& data) {
    return "RIFF"s + Le24(0) + '\0' + "WEBP"s + chunk + Le24(data.size()) + '\0' + data;
}

}  // namespace

TEST(PictureType, TellsTypesAndSizesFromHandMadeHeaders) {
    // Fill bytes may repeat before a marker, so this run never reaches one. The sniffer has to
    // come to the end and report the JPEG as cut short.
    const std::string endless(64 * 1024, '\xff');
    // Adds 8 bytes a round: two markers that carry no length, then a comment segment whose length
    // of 2 covers just itself. The scan must step over both kinds correctly to stay on a marker.
    std::string markers = kSoi;
    while (markers.size() < 64 * 1024) markers += Bytes({0xff, 0x01, 0xff, 0xd0}) + Segment(0xfe, "");
    // cutShort is true where a recognised type's bytes end before its size, and false where the
    // bytes present already rule a size out, such as a first PNG chunk that is not IHDR. Types
    // like BMP and TIFF are named with size 0x0 and not cut short. In the lossless WebP case, 99 |
    // 49 << 14 is 0xc4063: its low half 0x4063 goes into the first Le16, and 49 >> 2 = 12 into the
    // second. In the lossy case the top two bits set by 0xc000 must not count towards the width of
    // 320.
    const struct {
        const char* what;
        std::string bytes;
        PictureType type;
        std::uint32_t width, height;
        bool cutShort;
    } cases[] = {
        {"nothing", "", T::Unknown, 0, 0, false},
        {"one byte", "\x89", T::Unknown, 0, 0, false},
        {"text", "hello, world", T::Unknown, 0, 0, false},
        {"PNG", Png(640, 480), T::Png, 640, 480, false},
        {"PNG of the largest sizes", Png(0xffffffff, 0xffffffff), T::Png, 0xffffffff, 0xffffffff, false},
        {"PNG: the signature only", kPng, T::Png, 0, 0, true},
        {"PNG cut inside IHDR", Png(640, 480).substr(0, 22), T::Png, 0, 0, true},
        {"PNG whose first chunk is not IHDR", kPng + Be32(13) + "IDAT"s + Be32(1) + Be32(1), T::Png, 0, 0, false},
        {"JPEG: APP0, then a baseline frame", kSoi + kApp0 + Frame(0xc0, 300, 200), T::Jpeg, 300, 200, false},
        {"JPEG: a progressive frame after tables", kSoi + Segment(0xdb, std::string(65, 'q')) +
                                                       Segment(0xc4, std::string(30, 'h')) + Frame(0xc2, 4000, 3000),
         T::Jpeg, 4000, 3000, false},
        {"JPEG: fill bytes before a marker", kSoi + Bytes({0xff, 0xff, 0xff}) + Frame(0xc1, 7, 9), T::Jpeg, 7, 9, false},
        {"JPEG of the largest sizes", kSoi + Frame(0xcf, 0xffff, 0xffff), T::Jpeg, 0xffff, 0xffff, false},
        {"JPEG: the signature only", Bytes({0xff, 0xd8, 0xff}), T::Jpeg, 0, 0, true},
        {"JPEG cut inside the frame header", (kSoi + Frame(0xc0, 3, 3)).substr(0, 9), T::Jpeg, 0, 0, true},
        {"JPEG: a segment longer than the bytes", kSoi + Bytes({0xff, 0xe1, 0xff, 0xff, 1, 2}), T::Jpeg, 0, 0, true},
        {"JPEG: a scan before any frame", kSoi + Segment(0xda, "scan") + Frame(0xc0, 3, 3), T::Jpeg, 0, 0, false},
        {"JPEG: the image ends before any frame", kSoi + Bytes({0xff, 0xd9}) + Frame(0xc0, 3, 3), T::Jpeg, 0, 0, false},
        {"JPEG: a length below 2", kSoi + Bytes({0xff, 0xe0, 0, 1}) + Frame(0xc0, 3, 3), T::Jpeg, 0, 0, false},
        {"JPEG: no marker where one must be", kSoi + kApp0 + "xx"s + Frame(0xc0, 3, 3), T::Jpeg, 0, 0, false},
        {"JPEG: 64 KiB of fill bytes", kSoi + endless, T::Jpeg, 0, 0, true},
        {"JPEG: 64 KiB of markers without a frame", markers, T::Jpeg, 0, 0, true},
        {"GIF87a", "GIF87a"s + Le16(32) + Le16(16), T::Gif, 32, 16, false},
        {"GIF89a of the largest sizes", "GIF89a"s + Le16(0xffff) + Le16(0xffff) + "\xf7", T::Gif, 0xffff, 0xffff, false},
        {"GIF cut short", "GIF89a"s + Le16(32), T::Gif, 0, 0, true},
        {"WebP, lossy", Riff("VP8 ", Bytes({0x50, 0x2a, 0x01, 0x9d, 0x01, 0x2a}) + Le16(0xc000 | 320) + Le16(240)),
         T::WebP, 320, 240, false},
        {"WebP, lossy without a key frame's start code", Riff("VP8 ", std::string(10, '\0')), T::WebP, 0, 0, false},
        {"WebP, lossy, cut short", Riff("VP8 ", Bytes({0x50, 0x2a, 0x01, 0x9d})), T::WebP, 0, 0, true},
        // 14 bits of width - 1 (99), then 14 of height - 1 (49).
        {"WebP, lossless", Riff("VP8L", "\x2f"s + Le16(99 | (49 << 14 & 0xffff)) + Le16(49 >> 2)), T::WebP, 100, 50, false},
        {"WebP, lossless of the largest sizes", Riff("VP8L", Bytes({0x2f, 0xff, 0xff, 0xff, 0x0f})), T::WebP, 16384, 16384,
         false},
        {"WebP, lossless without its signature", Riff("VP8L", std::string(5, '\0')), T::WebP, 0, 0, false},
        {"WebP, extended", Riff("VP8X", std::string(4, '\0') + Le24(1919) + Le24(1079)), T::WebP, 1920, 1080, false},
        {"WebP, extended, of the largest sizes", Riff("VP8X", std::string(4, '\0') + std::string(6, '\xff')), T::WebP,
         1u << 24, 1u << 24, false},
        {"WebP, extended, cut short", Riff("VP8X", std::string(4, '\0') + Le24(1919)), T::WebP, 0, 0, true},
        {"WebP of another first chunk", Riff("ALPH", "...."), T::WebP, 0, 0, false},
        {"WebP: the form only", "RIFF"s + Le24(0) + '\0' + "WEBP", T::WebP, 0, 0, true},
        {"RIFF of another form", "RIFF"s + Le24(0) + '\0' + "WAVEfmt ", T::Unknown, 0, 0, false},
        {"BMP", "BM"s + std::string(12, '\0') + Le16(40) + Le16(0) + std::string(8, '\0'), T::Bmp, 0, 0, false},
        {"BM without a known header", "BM"s + std::string(12, '\0') + Le16(41) + Le16(0), T::Unknown, 0, 0, false},
        {"BM alone", "BM", T::Unknown, 0, 0, false},
        {"TIFF, little-endian", std::string("II*\0\x08\0\0\0", 8), T::Tiff, 0, 0, false},
        {"TIFF, big-endian", std::string("MM\0*\0\0\0\x08", 8), T::Tiff, 0, 0, false},
        {"ICO", std::string("\0\0\1\0\1\0", 6) + std::string(16, '\0'), T::Ico, 0, 0, false},
        {"ICO of no images", std::string("\0\0\1\0\0\0", 6), T::Unknown, 0, 0, false},
        {"ICO cut short", std::string("\0\0\1\0", 4), T::Unknown, 0, 0, false},
        {"AVIF by its major brand", Be32(20) + "ftypavif"s + Be32(0) + "mif1", T::Avif, 0, 0, false},
        {"AVIF by a compatible brand", Be32(24) + "ftypmif1"s + Be32(0) + "miafavis", T::Avif, 0, 0, false},
        {"HEIF", Be32(24) + "ftypheic"s + Be32(0) + "mif1heic", T::Unknown, 0, 0, false},
        {"ftyp whose box runs past the bytes", Be32(0xffffffff) + "ftypmif1"s + Be32(0) + "mif1", T::Unknown, 0, 0, false},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", T::Svg, 0, 0, false},
        {"SVG after a declaration, a comment and a document type",
         "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- <html> -->\n<!DOCTYPE svg [ <!ENTITY e \"<x>\"> ]>\n<svg>",
         T::Svg, 0, 0, false},
        {"SVG with a prefix", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\">", T::Svg, 0, 0, false},
        {"an element that only begins with svg", "<svgx/>", T::Unknown, 0, 0, false},
        {"XHTML", "<?xml version=\"1.0\"?><html><svg/></html>", T::Unknown, 0, 0, false},
        {"a declaration that never ends", "<?xml version=\"1.0\" <svg>", T::Unknown, 0, 0, false},
        {"svg cut inside its name", "<sv", T::Unknown, 0, 0, false},
    };
    for (const auto& c : cases) {
        // A mapping of its own for the case, so that its last byte touches the guard page.
        const Guarded bytes(c.bytes);
        const PictureSniff sniff = bytes.sniff(c.bytes.size());
        // Comparing names instead of enum values makes a failure readable, and the std::string
        // makes it a comparison of text, not of pointers.
        EXPECT_EQ(PictureTypeName(sniff.type), std::string(PictureTypeName(c.type))) << c.what;
        EXPECT_EQ(sniff.width, c.width) << c.what;
        EXPECT_EQ(sniff.height, c.height) << c.what;
        EXPECT_EQ(sniff.cutShort, c.cutShort) << c.what;
        // Every shorter head of the same bytes is read within its end too.
        for (std::size_t n = 0; n < std::min<std::size_t>(c.bytes.size(), 64); ++n) {
            // A new mapping is needed for the shorter head: in the one above, the bytes after the
            // first n are readable, and an overrun would go unnoticed. The results are ignored,
            // since reading within bounds is what counts here.
            const Guarded head(c.bytes.substr(0, n));
            (void)head.sniff(n);
        }
    }
}

TEST(PictureType, NamesPromiseTheTypesOfTheirExtensions) {
    // The rows fix the rules: case does not matter, both separators end a folder name, and just
    // the last extension of the last part counts, so "a.png/b" and "a.png.bak" promise nothing. A
    // name that is no more than a dot and an extension, such as ".png", has no extension.
    const struct {
        const char* name;
        PictureType promised;
    } cases[] = {
        {"a.png", T::Png},          {"A.PNG", T::Png},        {"photo.JPG", T::Jpeg},    {"x/y.jpeg", T::Jpeg},
        {"old.jpe", T::Jpeg},       {"a.gif", T::Gif},        {"a.webp", T::WebP},       {"a.bmp", T::Bmp},
        {"scan.tif", T::Tiff},      {"win\\scan.TIFF", T::Tiff}, {"logo.svg", T::Svg},   {"logo.svgz", T::Svg},
        {"favicon.ico", T::Ico},    {"a.avif", T::Avif},      {"notes.txt", T::Unknown}, {"noextension", T::Unknown},
        {".png", T::Unknown},       {"dir/.png", T::Unknown}, {"a.png/b", T::Unknown},   {"a.", T::Unknown},
        {"", T::Unknown},           {"a.png.bak", T::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureTypeName(TypeOfExtension(c.name)), std::string(PictureTypeName(c.promised))) << c.name;

    // A disagreement takes two known types that differ. If either the extension or the bytes give
    // no known type, the answer is false, as the last three checks show.
    EXPECT_TRUE(ExtensionDisagrees("a.png", T::Jpeg));
    EXPECT_TRUE(ExtensionDisagrees("a.svg", T::Png));
    EXPECT_FALSE(ExtensionDisagrees("a.jpg", T::Jpeg));
    // "jpg" and "JPEG" promise the same type, so neither spelling nor case counts as a
    // disagreement.
    EXPECT_FALSE(ExtensionDisagrees("a.JPEG", T::Jpeg));
    EXPECT_FALSE(ExtensionDisagrees("a.png", T::Unknown)) << "bytes of no known type";
    EXPECT_FALSE(ExtensionDisagrees("a.dat", T::Jpeg)) << "an extension of no known type";
    EXPECT_FALSE(ExtensionDisagrees("a", T::Jpeg)) << "no extension";
}
