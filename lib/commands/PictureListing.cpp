#include "commands/PictureListing.h"

#include "fs/FileSystem.h"
#include "fs/PictureFolder.h"
#include "commands/PictureNames.h"
#include "codec/PictureText.h"
#include "xml/XmlDocument.h"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace tessera {
namespace {

// Sniffs a picture of size bytes from its first ones, which read(n, buffer) puts in
// buffer (giving how many there were): kSniffHead of them, and up to kSniffMost where
// those cut a header short.
template <typename Read>
PictureSniff SniffHead(std::uint64_t size, Read read) {
    std::vector<unsigned char> buffer;
    PictureSniff sniff;
    for (std::size_t want : {kSniffHead, kSniffMost}) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, want));
        if (!buffer.empty() && n <= buffer.size()) break;
        buffer.resize(n);
        buffer.resize(read(n, buffer.data()));
        sniff = SniffPicture(buffer.data(), buffer.size());
        if (!sniff.cutShort) break;
    }
    return sniff;
}

// An image's file as far as its first bytes; nothing when it cannot be read.
PictureSniff SniffFile(const PictureFolder& folder, const std::string& name) {
    UniqueFd fd;
    std::uint64_t size = 0;
    if (OpenRegularFile(folder.fd(), PicturePath(name), fd, size, UINT64_MAX) != 0) return {};
    return SniffHead(size, [&](std::size_t n, unsigned char* out) -> std::size_t {
        return ReadAllAt(fd.get(), out, n, 0) == 0 ? n : 0;
    });
}

// The code units of picture text that n decoded bytes take on clean lines of 72 symbols.
std::size_t TextLengthOf(std::size_t n) {
    const std::size_t symbols = (n + 2) / 3 * 4;
    return symbols + symbols / 72 * 2 + 4;
}

// A picture text of decodedSize bytes as far as its first decoded bytes: no more of the
// text is decoded than those bytes take (TextLengthOf).
PictureSniff SniffText(std::string_view text, std::uint64_t decodedSize) {
    return SniffHead(decodedSize, [&](std::size_t n, unsigned char* out) -> std::size_t {
        const std::size_t length = std::min(text.size(), TextLengthOf(n));
        std::vector<unsigned char> decoded(DecodedCapacity(length));
        const std::size_t written = std::min(n, DecodeBytes(text.data(), length, decoded.data()));
        std::copy_n(decoded.begin(), written, out);
        return written;
    });
}

PictureEntry ImageEntry(const PictureFolder& folder, std::string name, long index) {
    PictureEntry entry{PictureEntry::Kind::Image, std::move(name), 0, PictureEntry::State::Missing, index};
    struct stat st;
    if (::fstatat(folder.fd(), PicturePath(entry.name).c_str(), &st, 0) != 0) return entry;
    entry.state = S_ISREG(st.st_mode) ? PictureEntry::State::Present : PictureEntry::State::NotRegular;
    if (entry.state != PictureEntry::State::Present) return entry;
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.sniff = SniffFile(folder, entry.name);
    return entry;
}

PictureEntry BinaryEntry(const XmlNode& element, std::string name, long index) {
    std::string_view text;
    std::string scratch;
    // A large text's size and damage were learned as the document was read: only its
    // first lines are read again, for its type.
    std::size_t bytes = 0;
    bool damaged = false;
    if (element.decodedAtAGlance(bytes, damaged, TextLengthOf(kSniffMost), scratch, text)) {
        PictureEntry entry{PictureEntry::Kind::Binary, std::move(name), bytes,
                           damaged ? PictureEntry::State::Damaged : PictureEntry::State::Present, index};
        entry.sniff = SniffText(text, entry.size);
        return entry;
    }
    Tested(element.text(text, scratch));
    const PictureTextScan scan = ScanPictureText(text);
    PictureEntry::State state = scan.damaged ? PictureEntry::State::Damaged : PictureEntry::State::Present;
    PictureEntry entry{PictureEntry::Kind::Binary, std::move(name), scan.bytes, state, index};
    entry.sniff = SniffText(text, entry.size);
    return entry;
}

}  // namespace

std::vector<PictureEntry> ListPictures(const XmlDocument& doc, const std::string& folder,
                                       const PictureChoice& choice) {
    PictureFolder pictures(folder);
    std::vector<PictureEntry> entries;
    for (PictureEntry::Kind kind : {PictureEntry::Kind::Image, PictureEntry::Kind::Binary}) {
        ForEachPicture(doc, kind, choice, [&](const XmlNode& node, std::string name, long i) {
            entries.push_back(kind == PictureEntry::Kind::Image ? ImageEntry(pictures, std::move(name), i)
                                                                : BinaryEntry(node, std::move(name), i));
        });
    }
    return entries;
}

bool PictureBytes(const XmlDocument& doc, const std::string& folder, const PictureEntry& entry,
                  std::uint64_t maxBytes, std::string& out, bool anyNamespace) {
    if (entry.kind == PictureEntry::Kind::Image) {
        PictureFolder pictures(folder);
        ByteBuffer bytes;
        if (maxBytes == UINT64_MAX) --maxBytes;
        if (ReadRegularFile(pictures.fd(), PicturePath(entry.name), bytes, maxBytes + 1) != 0) return false;
        out.assign(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
        return true;
    }
    const XmlNodeList list = Tested(doc.selectNodes(PictureSelection(PictureKind::Binary, anyNamespace)));
    const XmlNode node = Untested(list.item(entry.index));
    if (!node.isElement()) return false;
    std::string_view text;
    std::string scratch;
    Tested(node.text(text, scratch));
    if (DecodedSize(text) > maxBytes) return false;
    out = DecodeText(text);
    return true;
}

const char* DescribeState(PictureEntry::State state) {
    switch (state) {
    case PictureEntry::State::Present: return "present";
    case PictureEntry::State::Missing: return "missing";
    case PictureEntry::State::NotRegular: return "not a regular file";
    case PictureEntry::State::Damaged: return "damaged text";
    }
    return "?";
}

}  // namespace tessera
