#include "Embed.h"

#include "PictureFolder.h"
#include "PictureNames.h"
#include "PictureText.h"
#include "StatusSink.h"
#include "XmlDocument.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace tessera {
namespace {

// The edits that one embedding makes to the tree, undone unless committed, so that a
// failure part way leaves the document as it was.
class PictureEdit {
public:
    explicit PictureEdit(XmlNode root) : m_root(root) {}
    PictureEdit(const PictureEdit&) = delete;
    PictureEdit& operator=(const PictureEdit&) = delete;
    ~PictureEdit() {
        if (!m_committed) undo();
    }

    // Takes an old picture element out of its parent.
    void remove(XmlNode node) {
        XmlNode parent = node.parent(), next = node.nextSibling();
        Tested(parent.removeChild(node));
        m_removed.push_back({node, parent, next});
    }
    // Appends a fresh picture element to the root.
    void append(XmlNodeOwner& node) {
        Tested(m_root.appendChild(XmlNode(node.get())));
        m_appended.push_back(XmlNode(node.release()));
    }
    // Keeps the edits: the old elements taken out are freed.
    void commit() {
        m_committed = true;
        for (const Removed& r : m_removed) XmlNodeOwner{r.node.raw()};
    }

private:
    struct Removed {
        XmlNode node, parent, next;
    };
    void undo() noexcept {
        for (auto it = m_appended.rbegin(); it != m_appended.rend(); ++it) XmlNodeOwner{it->raw()};
        for (auto it = m_removed.rbegin(); it != m_removed.rend(); ++it) it->parent.insertBefore(it->node, it->next);
    }

    XmlNode m_root;
    std::vector<Removed> m_removed;
    std::vector<XmlNode> m_appended;
    bool m_committed = false;
};

// Whether the folder holds the picture as a file of its own: a regular file at its name,
// not a folder, a link, a FIFO or anything else that would not give its bytes back.
bool HoldsPicture(const PictureFolder& folder, const std::string& name) {
    int parent = -1;
    std::string base;
    if (folder.resolve(name, parent, base) != PictureFolder::Place::Inside || base.empty()) return false;
    struct stat st;
    return ::fstatat(parent, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

struct FreshPicture {
    XmlNodeOwner element;
    std::string name;
};

// Makes the binary element for one picture file; false when the file cannot be read.
bool EmbedPicture(XmlDocument& doc, const PictureFolder& folder, const std::string& name, XmlNodeOwner& out) {
    TextBuffer text;
    if (!EncodeFileToText(folder.fd(), name, text)) {
        ReportUnreadable(name);
        return false;
    }
    XmlNodeOwner element;
    Tested(doc.createNode(names::NewElement, element));
    XmlNode node(element.get());
    node.setText(std::move(text));
    node.setAttribute(names::NewName, name);
    out = std::move(element);
    return true;
}

}  // namespace

int EmbedPictures(XmlDocument& doc, const std::string& folder) {
    XmlNodeList images;
    Tested(doc.selectNodes(names::ImageSelection, images));
    long imageCount = 0;
    Tested(images.length(imageCount));
    if (imageCount <= 0) return 0;

    XmlNode root;
    Tested(doc.documentElement(root));
    if (!root || IsPictureElement(root)) throw XmlError(status::InvalidArg);
    XmlNodeList olds;
    Tested(doc.selectNodes(names::BinarySelection, olds));
    long oldCount = 0;
    Tested(olds.length(oldCount));

    // Every picture is read before the tree changes, so a failure changes nothing.
    PictureFolder pictures(folder);
    std::vector<FreshPicture> fresh;
    std::set<std::string> freshNames;
    for (long i = 0; i < imageCount; ++i) {
        XmlNode node;
        images.item(i, node);
        if (!node.isElement()) continue;
        std::optional<std::string> name = ReadPictureName(node);
        if (!name) continue;
        XmlNodeOwner element;
        if (!EmbedPicture(doc, pictures, *name, element)) continue;
        freshNames.insert(*name);
        fresh.push_back({std::move(element), std::move(*name)});
    }

    // A picture goes only where it is not lost: replaced, or on disk as a file; and one
    // that holds a picture that stays, stays with it.
    std::vector<XmlNode> going;
    std::set<XmlNode> staying;
    for (long i = 0; i < oldCount; ++i) {
        XmlNode node;
        olds.item(i, node);
        if (!node.isElement()) continue;
        std::optional<std::string> name = ReadPictureName(node);
        if (name && (freshNames.count(*name) || HoldsPicture(pictures, *name)))
            going.push_back(node);
        else
            for (XmlNode up = node.parent(); up; up = up.parent()) staying.insert(up);
    }
    PictureEdit edit(root);
    for (XmlNode node : going)
        if (!staying.count(node)) edit.remove(node);
    for (FreshPicture& picture : fresh) edit.append(picture.element);
    edit.commit();
    return static_cast<int>(fresh.size());
}

}  // namespace tessera
