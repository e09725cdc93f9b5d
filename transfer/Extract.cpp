#include "Extract.h"

#include "FormatText.h"
#include "PictureFolder.h"
#include "PictureNames.h"
#include "PictureText.h"
#include "StatusSink.h"
#include "Strings.h"
#include "XmlDocument.h"

#include <new>

namespace tessera {
namespace {

// How pictures are written out in one walk.
struct Writing {
    bool overwrite;
    AtomicFile::Flush flush;
    DecodeScratch scratch;
};

// Writes one picture element out; true when its file was written from the whole text.
bool ExtractPicture(const XmlNode& element, const std::string& name, const PictureFolder& folder, Writing& writing) {
    // A name under which something exists is left alone before anything else is asked of
    // it, wherever it leads: there is nothing to write, so nothing to refuse.
    if (!writing.overwrite && folder.exists(name)) return false;
    int parent = -1;
    std::string base;
    PictureFolder::Place place = folder.resolve(name, parent, base);
    if (place == PictureFolder::Place::Outside) {
        SetStatus(FormatText(text::PictureOutside, name.c_str()), StatusSink::Outcome::Failed);
        return false;
    }

    std::string_view content;
    std::string scratch;
    Tested(element.text(content, scratch));
    DecodedText decoded;
    if (place == PictureFolder::Place::Missing ||
        !DecodeTextToFile(parent, base, content.data(), content.size(), writing.scratch, writing.flush, decoded)) {
        SetStatus(FormatText(text::PictureNotExtracted, name.c_str()), StatusSink::Outcome::Failed);
        return false;
    }
    if (decoded.damaged) {
        ReportDamaged(name, decoded.bytes);
        return false;
    }
    SetStatus(FormatText(text::PictureExtracted, name.c_str()));
    return true;
}

}  // namespace

int ExtractPictures(XmlDocument& doc, const std::string& folder, bool overwrite, AtomicFile::Flush flush) {
    try {
        XmlNode root;
        Tested(doc.documentElement(root));
        if (!root) return 0;
        XmlNodeList pictures;
        Tested(root.selectNodes(names::BinarySelection, pictures));
        long length = 0;
        Tested(pictures.length(length));

        PictureFolder pictureFolder(folder);
        Writing writing{overwrite, flush, {}};
        int count = 0;
        for (long i = 0; i < length; ++i) {
            XmlNode node;
            pictures.item(i, node);
            if (!node.isElement()) continue;
            std::optional<std::string> name = ReadPictureName(node);
            if (name && ExtractPicture(node, *name, pictureFolder, writing)) ++count;
        }
        return count;
    } catch (const XmlError& e) {
        ShowDomError(e.code());
        return 0;
    } catch (const std::bad_alloc&) {
        ShowDomError(status::OutOfMemory);
        return 0;
    }
}

}  // namespace tessera
