#include "commands/PictureListing.h"

#include "fs/FileSystem.h"
#include "fs/PictureFolder.h"
#include "commands/PictureNames.h"
#include "codec/PictureText.h"
#include "xml/XmlDocument.h"

#include <sys/stat.h>

namespace tessera {
namespace {

PictureEntry ImageEntry(const PictureFolder& folder, std::string name, long index) {
    PictureEntry entry{PictureEntry::Kind::Image, std::move(name), 0, PictureEntry::State::Missing, index};
    struct stat st;
    if (::fstatat(folder.fd(), PicturePath(entry.name).c_str(), &st, 0) != 0) return entry;
    entry.state = S_ISREG(st.st_mode) ? PictureEntry::State::Present : PictureEntry::State::NotRegular;
    if (entry.state == PictureEntry::State::Present) entry.size = static_cast<std::uint64_t>(st.st_size);
    return entry;
}

PictureEntry BinaryEntry(const XmlNode& element, std::string name, long index) {
    std::string_view text;
    std::string scratch;
    Tested(element.text(text, scratch));
    PictureEntry::State state = IsDamagedPictureText(text) ? PictureEntry::State::Damaged : PictureEntry::State::Present;
    return {PictureEntry::Kind::Binary, std::move(name), DecodedSize(text), state, index};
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
