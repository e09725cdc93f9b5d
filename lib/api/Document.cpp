// The public documents of libtessera over the document services: opening, the listing
// of pictures and the picture text codec.
#include "api/DocumentImpl.h"

#include "codec/PictureText.h"
#include "commands/PictureListing.h"
#include "fs/DocumentPath.h"
#include "fs/DocumentWrite.h"
#include "report/Texts.h"
#include "Strings.h"
#include "Version.h"
#include "xml/XmlDocument.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tessera {
namespace {

// Tells of every copy of the document's old content that a cut-short save left beside
// it.  The copy may be all that is left of the document as it was, so it is told whether
// the document opens or not.
void TellOldCopies(const std::string& path, const std::function<void(const Event&)>& event) {
    if (!event) return;
    for (const std::string& copy : OldCopiesBeside(path)) {
        Event told;
        told.kind = Event::Kind::OldCopyLeft;
        told.name = copy;
        event(told);
    }
}

// Loads the document at path (absolute, as ResolveDocumentPath gives it) into a fresh
// document of the services; on failure fills error as tessera-cli words it.
std::unique_ptr<XmlDocument> Load(const std::string& path, Error& error) {
    error.path = path;
    if (!XmlStartup()) {
        error.status = status::Fail.code();
        error.message = "Unable to initialize the XML component";
        return nullptr;
    }
    Result<std::unique_ptr<XmlDocument>> created = XmlDocument::Create();
    if (Failed(created.status())) {
        error.status = created.status().code();
        error.message = report::ServiceFailureText(created.status().code());
        return nullptr;
    }
    std::unique_ptr<XmlDocument> doc = std::move(created).value();
    const Result<bool> loaded = doc->load(path);
    const int err = errno;
    if (Failed(loaded.status())) {
        error.status = loaded.status().code();
        error.message = report::ServiceFailureText(loaded.status().code());
        return nullptr;
    }
    if (!loaded.value()) {
        // The load gives its reason in words only; where they are the system's words for
        // errno, that errno is the one behind it (a parse error has words of its own).
        if (err != 0 && doc->lastError() == std::strerror(err)) error.error = err;
        error.detail = doc->lastError();
        error.message = std::string(text::CannotOpen) + " " + path + ": " + error.detail;
        return nullptr;
    }
    return doc;
}

Picture PublicPicture(PictureEntry&& entry) {
    Picture picture;
    picture.kind = entry.kind == PictureEntry::Kind::Image ? Picture::Kind::Image : Picture::Kind::Binary;
    picture.name = std::move(entry.name);
    switch (entry.state) {
    case PictureEntry::State::Present: picture.state = Picture::State::Present; break;
    case PictureEntry::State::Missing: picture.state = Picture::State::Missing; break;
    case PictureEntry::State::NotRegular: picture.state = Picture::State::NotRegular; break;
    case PictureEntry::State::Damaged: picture.state = Picture::State::Damaged; break;
    }
    // An image's file that is not there, or is no regular file, has no size to tell.
    const bool sized = picture.kind == Picture::Kind::Binary || picture.state == Picture::State::Present;
    if (sized) picture.size = entry.size;
    picture.position = entry.index;
    picture.type = entry.sniff.type;
    picture.width = entry.sniff.width;
    picture.height = entry.sniff.height;
    return picture;
}

}  // namespace

const char* Version() { return TESSERA_VERSION; }

bool Available() { return XmlStartup(); }

Document::Document(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Opened Document::Open(const std::string& path, const std::function<void(const Event&)>& event) {
    return Open(path, OpenOptions{}, event);
}

namespace {

// Tells of each namespace whose image and binary elements the document passes over.  A
// failure of the document services here tells nothing: the commands meet it themselves.
void TellNamespaced(const XmlDocument& doc, const std::string& path, const std::function<void(const Event&)>& event) {
    std::vector<std::pair<std::string, int>> found;
    try {
        found = NamespacedPictureElements(doc);
    } catch (const XmlError&) {
        return;
    }
    for (auto& [uri, count] : found) {
        Event told;
        told.kind = Event::Kind::NamespacedPictures;
        told.name = path;
        told.message = std::move(uri);
        told.count = count;
        event(told);
    }
}

}  // namespace

Opened Document::Open(const std::string& path, const OpenOptions& options,
                      const std::function<void(const Event&)>& event) {
    // As tessera-cli does: the folder part as the kernel resolves it, so that the document
    // is saved, and its pictures resolve, where it was opened whatever the working
    // directory is later.
    const std::string resolved = ResolveDocumentPath(path);
    Opened opened;
    std::unique_ptr<XmlDocument> doc = Load(resolved, opened.error);
    TellOldCopies(resolved, event);
    if (!doc) return opened;
    opened.error = Error{};
    if (event && !options.anyNamespace) TellNamespaced(*doc, path, event);
    opened.value.emplace(Document(std::make_unique<Impl>(Impl{std::move(doc), resolved, options.anyNamespace})));
    return opened;
}

const std::string& Document::path() const { return m_impl->path; }

std::vector<Picture> Document::pictures() const {
    Error error;
    return pictures(error);
}

std::vector<Picture> Document::pictures(Error& error) const { return pictures(Selection{}, error); }

std::vector<Picture> Document::pictures(const Selection& selection, Error& error) const {
    std::vector<PictureEntry> entries;
    try {
        entries = ListPictures(*m_impl->doc, DocumentFolder(m_impl->path), PictureChoice{selection, m_impl->anyNamespace});
    } catch (const XmlError& e) {
        // The document services failed part way: no list rather than part of one.
        error.path = m_impl->path;
        error.status = e.code().code();
        error.message = report::ServiceFailureText(e.code().code());
        return {};
    }
    std::vector<Picture> pictures;
    pictures.reserve(entries.size());
    for (PictureEntry& entry : entries) pictures.push_back(PublicPicture(std::move(entry)));
    return pictures;
}

std::optional<std::string> Document::pictureBytes(const Picture& picture, std::uint64_t maxBytes) const {
    PictureEntry entry{picture.kind == Picture::Kind::Image ? PictureKind::Image : PictureKind::Binary, picture.name};
    entry.index = picture.position;
    std::string bytes;
    try {
        if (!PictureBytes(*m_impl->doc, DocumentFolder(m_impl->path), entry, maxBytes, bytes, m_impl->anyNamespace))
            return std::nullopt;
    } catch (const XmlError&) {
        return std::nullopt;
    }
    return bytes;
}

bool Selects(const Selection& selection, std::string_view name) { return SelectsName(selection, name); }

std::string EncodePictureText(std::string_view bytes) { return EncodeText(bytes); }

std::string DecodePictureText(std::string_view text, bool* damaged) {
    std::string bytes(DecodedCapacity(text.size()), '\0');
    const DecodeWalk walk =
        DecodeBytesWalk(text.data(), text.size(), reinterpret_cast<unsigned char*>(bytes.data()));
    bytes.resize(walk.written);
    if (damaged) *damaged = StopsEarly(text, walk.stop);
    return bytes;
}

}  // namespace tessera
