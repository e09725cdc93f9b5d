#include "commands/Embed.h"

#include "fs/FileSystem.h"
#include "fs/PictureFolder.h"
#include "commands/PictureNames.h"
#include "codec/PictureText.h"
#include "commands/RunContext.h"
#include "commands/TransferPlan.h"
#include "fs/UniqueFd.h"
#include "xml/XmlDocument.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <map>
#include <new>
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

    // Makes room for every edit first, so that none is left unrecorded for want of memory.
    void reserve(std::size_t removals, std::size_t appends) {
        m_removed.reserve(removals);
        m_appended.reserve(appends);
    }
    // Takes an old picture element out of its parent.
    void remove(XmlNode node) {
        XmlNode parent = node.parent(), next = node.nextSibling();
        XmlNodeOwner removed = Tested(parent.removeChild(node));
        m_removed.push_back({std::move(removed), parent, next});
    }
    // Appends a fresh picture element to the root; the edit keeps its owner, so that
    // dropping it takes the element back out.
    void append(XmlNodeOwner node) {
        Tested(m_root.appendChild(node));
        m_appended.push_back(std::move(node));
    }
    // Keeps the edits: the old elements taken out are freed.
    void commit() {
        m_committed = true;
        for (XmlNodeOwner& appended : m_appended) appended.release();
        m_appended.clear();
        m_removed.clear();
    }

private:
    struct Removed {
        XmlNodeOwner node;
        XmlNode parent, next;
    };
    void undo() noexcept {
        while (!m_appended.empty()) m_appended.pop_back();
        // An element that cannot go back is freed with its record.
        for (auto it = m_removed.rbegin(); it != m_removed.rend(); ++it)
            it->parent.insertBefore(std::move(it->node), it->next).ignore();
    }

    XmlNode m_root;
    std::vector<Removed> m_removed;
    std::vector<XmlNodeOwner> m_appended;  // each held in the tree until the edits are kept
    bool m_committed = false;
};

// Whether a failure to read a picture file is the file's own (it is missing, refused, no
// regular file, too big, or its folder is gone), which leaves that one picture out.  Any
// other (memory, descriptors or the device running out) says nothing about the file and
// ends the embedding with the document as it was.
bool IsFileOwnFailure(int err) {
    switch (err) {
    case ENOENT: case ENOTDIR: case EACCES: case EPERM: case ELOOP: case EISDIR: case ENAMETOOLONG:
    case EINVAL:  // no regular file
    case EFBIG:   // MaxPictureBytes or more
    case ENXIO: case ENODEV: case EOVERFLOW:
    case EBADF:  // the document's folder could not be opened: no name in it can be read
        return true;
    default:
        return false;
    }
}

// Gives false for a failure of the file's own; raises XmlError for any other.
bool FileFailed(int err) {
    if (!IsFileOwnFailure(err)) throw XmlError(StatusFromErrno(err));
    return false;
}

// Whether the folder holds the picture as a file of its own that gives all its bytes
// back: a regular file at its name (not a folder, a link, a FIFO or anything else), read
// to its end through buffer.  Raises XmlError for a failure that is not the file's own.
bool ReadsBackInFull(const PictureFolder& folder, const std::string& name, std::vector<unsigned char>& buffer) {
    int parent = -1;
    std::string base;
    if (folder.resolve(name, parent, base) != PictureFolder::Place::Inside || base.empty()) return false;
    UniqueFd fd(::openat(parent, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return FileFailed(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return FileFailed(errno);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) >= MaxPictureBytes) return false;
    if (buffer.empty()) buffer.resize(std::size_t{1} << 16);
    int err = ReadToEnd(fd.get(), buffer.data(), buffer.size());
    return err == 0 || FileFailed(err);
}

struct FreshPicture {
    XmlNodeOwner element;  // empty in a dry run
    std::string name;
};

// The file a picture name leads to, as the kernel reads it from the document's folder:
// the folder that holds it, by identity, and its last component.
struct FilePlace {
    dev_t device;
    ino_t inode;
    std::string base;
    auto operator<=>(const FilePlace&) const = default;
};

// Where name leads from the folder dir, so that every spelling of one file ("./a.png",
// "pics\a.png", "pics//a.png", a way through a link) meets the others; nothing when its
// folder cannot be opened or it ends in a folder.
std::optional<FilePlace> PlaceOf(int dir, const std::string& name) {
    const PathParts parts = SplitPath(PicturePath(name));
    if (parts.name.empty() || parts.name == "." || parts.name == "..") return std::nullopt;
    UniqueFd folder(::openat(dir, parts.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!folder || ::fstat(folder.get(), &st) != 0) return std::nullopt;
    return FilePlace{st.st_dev, st.st_ino, parts.name};
}

// How one embedding reads.  A dry run builds no element and reports nothing but its
// plan, and counts the pictures that the Embed command's first step would have written
// (written, by name) as files that hold them whole: a name that leads to the same file
// finds it, as the run would find the file there.
struct Reading {
    Reading(const PictureFolder& pictures, std::string path, RunContext& run, const std::vector<WrittenPicture>* written,
            EmbedDecisions* plan, const PictureChoice& choice, XmlNode root)
        : folder(pictures), folderPath(std::move(path)), run(run), plan(plan), choice(choice), root(root) {
        if (!written) return;
        // The first picture written to a file is the one there: the later ones are left.
        for (const WrittenPicture& picture : *written)
            if (std::optional<FilePlace> place = PlaceOf(folder.fd(), picture.name))
                writtenPlaces.emplace(std::move(*place), picture.bytes);
    }

    const PictureFolder& folder;
    std::string folderPath;                            // where it was opened from
    RunContext& run;                                   // where a run's events go (a dry run tells none)
    EmbedDecisions* plan = nullptr;                    // a dry run's
    const PictureChoice& choice;                       // the pictures taken
    XmlNode root;                                      // where fresh elements go
    std::map<FilePlace, std::uint64_t> writtenPlaces;  // a dry run's

    // The bytes of a picture that the dry run's first step would have written.
    std::optional<std::uint64_t> writtenBytes(const std::string& name) const {
        if (writtenPlaces.empty()) return std::nullopt;
        std::optional<FilePlace> place = PlaceOf(folder.fd(), name);
        auto it = place ? writtenPlaces.find(*place) : writtenPlaces.end();
        return it == writtenPlaces.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    }
};

// Opens one picture file and checks that it can be embedded (a regular file, not too
// big); false when it cannot.  Its bytes are read and encoded when the document is
// saved, so that no more than one picture is in memory at a time.  A plan notes the
// answer where a run reports it.  Raises XmlError when memory or the system fails,
// rather than call the file unreadable.
bool OpenPicture(const Reading& reading, const std::string& name, UniqueFd& file, struct stat& seen) {
    using Kind = Event::Kind;
    if (std::optional<std::uint64_t> bytes = reading.writtenBytes(name)) {
        reading.plan->images.push_back({name, true, *bytes});
        return true;
    }
    std::uint64_t bytes = 0;
    if (int err = OpenRegularFile(reading.folder.fd(), PicturePath(name), file, bytes, MaxPictureBytes, &seen)) {
        FileFailed(err);
        if (reading.plan) {
            reading.plan->images.push_back({name, false, 0, err});
        } else {
            Event event = NamedEvent(Kind::PictureNotEmbedded, name);
            event.reason = Event::Reason::Unreadable;
            event.error = err;
            reading.run.tell(event);
        }
        return false;
    }
    if (reading.plan) reading.plan->images.push_back({name, true, bytes});
    else reading.run.tell(NamedEvent(Kind::PictureEmbedded, name, bytes));
    return true;
}

// Makes the binary element for one picture file (none for a plan); false when the file
// cannot be embedded.
bool EmbedPicture(XmlDocument& doc, const Reading& reading, const XmlNode& image, const std::string& name,
                  XmlNodeOwner& out) {
    UniqueFd file;
    struct stat seen;
    if (!OpenPicture(reading, name, file, seen)) return false;
    if (reading.plan) return true;
    XmlNodeOwner element = Tested(doc.createNode(names::NewElement));
    XmlNode node = element.node();
    // A reader of the image element's namespace looks for its pictures in that namespace.
    if (const std::string uri = image.namespaceUri(); !uri.empty()) Tested(node.setNamespace(uri, reading.root));
    // The path that finds the file again from anywhere, for a picture not held open.
    const std::string path = PicturePath(name);
    const bool absolute = !path.empty() && path.front() == '/';
    // An element that did not take its text or name would replace a picture by nothing.
    Tested(node.setPictureText(std::move(file), absolute ? path : reading.folderPath + "/" + path, &seen));
    Tested(node.setAttribute(names::NewName, name));
    out = std::move(element);
    return true;
}

// Reads every picture that the image elements name, in their order, until the run is
// cancelled.
void ReadFreshPictures(XmlDocument& doc, const XmlNodeList& images, long imageCount, const Reading& reading,
                       std::vector<FreshPicture>& fresh) {
    ForEachNamedPicture(images, imageCount, reading.choice, [&](const XmlNode& image, std::string name, long) {
        if (!reading.plan && reading.run.cancelled()) return;
        XmlNodeOwner element;
        if (EmbedPicture(doc, reading, image, name, element)) fresh.push_back({std::move(element), std::move(name)});
    });
}

// The outermost picture element that holds node, or node itself.
XmlNode OutermostPicture(XmlNode node, bool anyNamespace) {
    XmlNode top = node;
    for (XmlNode up = node.parent(); up; up = up.parent())
        if (IsPictureElement(up, anyNamespace)) top = up;
    return top;
}

// Whether the element's picture text stops decoding before its end: known from the
// document's reading for a text held outside the tree, so that a second Embed does not
// read every old text once more for it.
bool TextIsDamaged(const XmlNode& node, std::string& scratch) {
    PictureTextScan scan;
    Tested(node.scanPictureText(scan, scratch));
    return scan.damaged;
}

// Whether an old picture element may go: it is replaced or its file gives it back, and
// its text decodes to its end (a damaged text is kept, as no file holds all of it).  A
// run tells the damaged one that stays, and notes it in damagedKept.
bool MayGo(const XmlNode& node, const std::optional<std::string>& name, const std::set<std::string>& freshNames,
           const Reading& reading, std::vector<unsigned char>& buffer, std::string& scratch,
           std::set<XmlNode>& damagedKept) {
    if (!name || !(freshNames.count(*name) || reading.writtenBytes(*name) ||
                   ReadsBackInFull(reading.folder, *name, buffer)))
        return false;
    if (!TextIsDamaged(node, scratch)) return true;
    if (!reading.plan) {
        reading.run.tell(NamedEvent(Event::Kind::DamagedPictureKept, *name));
        damagedKept.insert(node);
    }
    return false;
}

// The old picture elements to take out.  A picture goes only where it is not lost, and a
// picture that stays is kept whole: pictures nested in one another stay or go together,
// so only the outermost of each nest is taken out.  The damaged ones that a run told of
// as kept go into damagedKept.
std::vector<XmlNode> GoingPictures(const XmlNodeList& olds, long oldCount, const std::set<std::string>& freshNames,
                                   const Reading& reading, std::set<XmlNode>& damagedKept,
                                   std::vector<std::pair<XmlNode, std::string>>& named) {
    std::vector<unsigned char> buffer;
    std::string scratch;  // one picture text at a time
    std::vector<XmlNode> tops;
    std::set<XmlNode> kept;
    for (long i = 0; i < oldCount; ++i) {
        const XmlNode node = Untested(olds.item(i));
        if (!node.isElement()) continue;
        XmlNode top = OutermostPicture(node, reading.choice.anyNamespace);
        std::optional<std::string> name = ReadPictureName(node);
        // A picture that the choice does not take stays as it is, and so does its nest.
        if (name && !reading.choice.takes(*name)) {
            kept.insert(top);
            continue;
        }
        if (!MayGo(node, name, freshNames, reading, buffer, scratch, damagedKept))
            kept.insert(top);
        else if (top == node)
            tops.push_back(node);
        if (name) named.emplace_back(node, std::move(*name));
    }
    std::vector<XmlNode> going;
    for (XmlNode top : tops)
        if (!kept.count(top)) going.push_back(top);
    return going;
}

// For the plan: each old picture element with a name, and whether it goes with its
// outermost picture element.
void PlanOlds(const XmlNodeList& olds, long oldCount, const std::vector<XmlNode>& going, const PictureChoice& choice,
              EmbedDecisions& plan) {
    const std::set<XmlNode> tops(going.begin(), going.end());
    std::string scratch;
    ForEachNamedPicture(olds, oldCount, choice, [&](const XmlNode& node, std::string name, long) {
        plan.olds.push_back({std::move(name), tops.count(OutermostPicture(node, choice.anyNamespace)) > 0,
                             TextIsDamaged(node, scratch)});
    });
}

// Embeds, or with a plan in reading only decides: the one road of both.
// Whether the choice takes any image element's name.
bool TakesAnyImage(const XmlNodeList& images, long imageCount, const PictureChoice& choice) {
    bool any = false;
    ForEachNamedPicture(images, imageCount, choice, [&](const XmlNode&, const std::string&, long) { any = true; });
    return any;
}

int EmbedAll(XmlDocument& doc, const std::string& folder, RunContext& run, const std::vector<WrittenPicture>* written,
             EmbedDecisions* plan, const std::function<bool()>* keep, const PictureChoice& choice) {
    // The selections are made and the root checked before any picture is read, so that a
    // document that cannot take pictures reports nothing of its files.
    XmlNodeList images = Tested(doc.selectNodes(PictureSelection(PictureKind::Image, choice.anyNamespace)));
    const long imageCount = Tested(images.length());
    // A selection that takes no image element leaves every picture as it is.
    if (imageCount <= 0 || (choice.narrows() && !TakesAnyImage(images, imageCount, choice))) {
        if (!plan) run.tell(NamedEvent(Event::Kind::NothingToEmbed, ""));
        if (keep) (*keep)();  // nothing to undo: the document is saved as it stands
        return 0;
    }

    const XmlNode root = Tested(doc.documentElement());
    if (!root || IsPictureElement(root, choice.anyNamespace)) throw XmlError(status::InvalidArg);
    XmlNodeList olds = Tested(doc.selectNodes(PictureSelection(PictureKind::Binary, choice.anyNamespace)));
    const long oldCount = Tested(olds.length());

    // Every picture is read before the tree changes, so a failure changes nothing.
    PictureFolder pictures(folder);
    const Reading reading{pictures, folder, run, written, plan, choice, root};
    std::vector<FreshPicture> fresh;
    ReadFreshPictures(doc, images, imageCount, reading, fresh);
    if (!plan && run.stopped()) return 0;  // cancelled: nothing was changed
    std::set<std::string> freshNames;
    for (const FreshPicture& picture : fresh) freshNames.insert(picture.name);
    std::set<XmlNode> damagedKept;
    std::vector<std::pair<XmlNode, std::string>> named;  // each old picture element with a name
    std::vector<XmlNode> going = GoingPictures(olds, oldCount, freshNames, reading, damagedKept, named);
    if (plan) {
        plan->any = true;
        plan->embedded = static_cast<int>(fresh.size());
        PlanOlds(olds, oldCount, going, choice, *plan);
        return plan->embedded;
    }
    // Each old picture element with a name and whether it goes, to be told once the edits
    // are kept; a damaged one that stays was told of already.
    std::vector<std::pair<std::string, bool>> fates;
    const std::set<XmlNode> tops(going.begin(), going.end());
    for (auto& [node, name] : named)
        if (!damagedKept.count(node))
            fates.emplace_back(std::move(name), tops.count(OutermostPicture(node, choice.anyNamespace)) > 0);

    // The selections go before any node that they hold is freed: freeing one reads them.
    images = XmlNodeList();
    olds = XmlNodeList();
    PictureEdit edit(root);
    edit.reserve(going.size(), fresh.size());
    for (XmlNode node : going) edit.remove(node);
    for (FreshPicture& picture : fresh) edit.append(std::move(picture.element));
    if (keep && !(*keep)()) return static_cast<int>(fresh.size());  // undone on the way out
    edit.commit();
    for (auto& [name, goes] : fates)
        run.tell(NamedEvent(goes ? Event::Kind::OldPictureDropped : Event::Kind::OldPictureKept, std::move(name)));
    return static_cast<int>(fresh.size());
}

}  // namespace

int EmbedPictures(XmlDocument& doc, const std::string& folder, RunContext& run) {
    return EmbedPictures(doc, folder, run, [] { return true; });
}

int EmbedPictures(XmlDocument& doc, const std::string& folder, RunContext& run, const std::function<bool()>& keep,
                  const PictureChoice& choice) {
    try {
        return EmbedAll(doc, folder, run, nullptr, nullptr, &keep, choice);
    } catch (const std::bad_alloc&) {
        // The edits made so far were undone on the way out.
        throw XmlError(status::OutOfMemory);
    }
}

EmbedDecisions PlanEmbedPictures(XmlDocument& doc, const std::string& folder,
                                 const std::vector<WrittenPicture>& written, const PictureChoice& choice) {
    EmbedDecisions plan;
    RunContext quiet;
    try {
        EmbedAll(doc, folder, quiet, &written, &plan, nullptr, choice);
    } catch (const std::bad_alloc&) {
        throw XmlError(status::OutOfMemory);
    }
    return plan;
}

}  // namespace tessera
