#include "Extract.h"

#include "FormatText.h"
#include "PictureFolder.h"
#include "PictureNames.h"
#include "PictureText.h"
#include "StatusSink.h"
#include "Strings.h"
#include "XmlDocument.h"

namespace tessera {
namespace {

// Writes one picture element out; true when its file was written.
bool ExtractPicture(const XmlNode& element, const std::string& name, const PictureFolder& folder, bool overwrite,
                    DecodeScratch& decodeScratch) {
    int parent = -1;
    std::string base;
    PictureFolder::Place place = folder.resolve(name, parent, base);
    if (place == PictureFolder::Place::Outside) {
        SetStatus(FormatText(text::PictureOutside, name.c_str()), StatusSink::Outcome::Failed);
        return false;
    }
    if (!overwrite && folder.exists(name)) return false;

    std::string_view content;
    std::string scratch;
    Tested(element.text(content, scratch));
    if (place == PictureFolder::Place::Missing || !DecodeTextToFile(parent, base, content.data(), content.size(), decodeScratch)) {
        SetStatus(FormatText(text::PictureNotExtracted, name.c_str()), StatusSink::Outcome::Failed);
        return false;
    }
    SetStatus(FormatText(text::PictureExtracted, name.c_str()));
    return true;
}

}  // namespace

int ExtractPictures(XmlDocument& doc, const std::string& folder, bool overwrite) {
    try {
        XmlNode root;
        Tested(doc.documentElement(root));
        if (!root) return 0;
        XmlNodeList pictures;
        Tested(root.selectNodes(names::BinarySelection, pictures));
        long length = 0;
        Tested(pictures.length(length));

        PictureFolder pictureFolder(folder);
        DecodeScratch scratch;
        int count = 0;
        for (long i = 0; i < length; ++i) {
            XmlNode node;
            pictures.item(i, node);
            if (!node.isElement()) continue;
            std::optional<std::string> name = ReadPictureName(node);
            if (name && ExtractPicture(node, *name, pictureFolder, overwrite, scratch)) ++count;
        }
        return count;
    } catch (const XmlError& e) {
        ShowDomError(e.code());
        return 0;
    }
}

}  // namespace tessera
