#include "xml/XmlDocument.h"

#include "fs/FileSystem.h"
#include "fs/UniqueFd.h"
#include "xml/DocumentState.h"
#include "xml/XmlDoctype.h"
#include "xml/XmlFaultPlan.h"
#include "xml/XmlFaults.h"
#include "xml/XmlNode.h"
#include "xml/lifted/OutsideText.h"
#include "xml/lifted/XmlLifting.h"
#include "xml/parse/XmlParse.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tessera {
namespace {

struct ParserFree {
    void operator()(xmlParserCtxtPtr ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};

void IgnoreMessage(void*, const char*, ...) {}
void IgnoreStructured(void*, xmlErrorPtr) {}

// No document may make the parser read another file or reach the network.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// The version that start-up judges in place of the library's own, which only tests set
// (xml/XmlFaults.h), maybe while documents are made on other threads.
class ForcedVersion {
public:
    static ForcedVersion& Get() {
        static ForcedVersion forced;
        return forced;
    }
    void set(std::string_view version) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_version = version;
        m_set.store(!m_version.empty(), std::memory_order_release);
    }
    // The version set; nothing when none is (the programs' case, without a lock).
    std::optional<std::string> get() {
        if (!m_set.load(std::memory_order_acquire)) return std::nullopt;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_version.empty() ? std::nullopt : std::optional<std::string>(m_version);
    }

private:
    std::mutex m_mutex;
    std::string m_version;
    std::atomic<bool> m_set{false};
};

// libxml2's own check of the library found at run time (LIBXML_TEST_VERSION), without its
// abort: a release of the same major version as the one tessera was built against, and
// no older minor release of it.  version is written as the library writes it ("20914").
bool RuntimeVersionAccepted(std::string_view version) {
    int found = 0;
    const char* end = version.data() + version.size();
    auto [stop, err] = std::from_chars(version.data(), end, found);
    if (err != std::errc() || stop != end) return false;
    return found / 10000 == LIBXML_VERSION / 10000 && found / 100 >= LIBXML_VERSION / 100;
}

bool StartupOnce() {
    xmlInitParser();
    // The handlers are the calling thread's; other threads take theirs from the defaults.
    xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
    xmlSetStructuredErrorFunc(nullptr, IgnoreStructured);
    xmlThrDefSetGenericErrorFunc(nullptr, IgnoreMessage);
    xmlThrDefSetStructuredErrorFunc(nullptr, IgnoreStructured);
    xmlSetExternalEntityLoader(RefuseExternalEntity);
    // The library came up when it makes a parser, and only with the loader that keeps
    // every other file out in place may documents be read at all.
    const bool made = std::unique_ptr<xmlParserCtxt, ParserFree>(xmlNewParserCtxt()) != nullptr;
    return made && xmlGetExternalEntityLoader() == RefuseExternalEntity;
}

XmlDocOwner EmptyDocument() { return XmlDocOwner(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"))); }

}  // namespace

std::size_t OutsideTextCount(const XmlDocument& doc) { return doc.m_outside ? doc.m_outside->size() : 0; }

DocumentState& StateOf(XmlDocument& doc) { return *doc.m_state; }

const DocumentState* StateOf(const _xmlDoc* doc) {
    return doc && doc->_private ? static_cast<const DocumentState*>(static_cast<const TreeState*>(doc->_private))
                                : nullptr;
}

bool XmlStartup() {
    const std::optional<std::string> forced = ForcedVersion::Get().get();
    const char* own = xmlParserVersion;
    if (!RuntimeVersionAccepted(forced ? std::string_view(*forced) : std::string_view(own ? own : ""))) return false;
    // Once for the process, whichever thread comes first; the others wait for it.
    static const bool started = StartupOnce();
    return started;
}

void SetXmlRuntimeVersionForTest(std::string_view version) { ForcedVersion::Get().set(version); }

XmlDocument::XmlDocument() : m_state(std::make_unique<DocumentState>()) {}
XmlDocument::~XmlDocument() = default;

void XmlDocument::adopt(XmlDocOwner doc, std::unique_ptr<OutsideTexts> texts) {
    m_doc = std::move(doc);
    m_outside = std::move(texts);
    m_state->outside = m_outside.get();
    m_doc->_private = static_cast<TreeState*>(m_state.get());
}

Result<std::unique_ptr<XmlDocument>> XmlDocument::Create(const ReadOptions& options) {
    if (Status s = HitFault(nullptr, XmlCall::Create); Failed(s)) return s;
    if (!XmlStartup()) return status::Fail;
    std::unique_ptr<XmlDocument> doc(new XmlDocument());
    doc->m_state->options = options;
    XmlDocOwner empty = EmptyDocument();
    if (!empty) return status::OutOfMemory;
    doc->adopt(std::move(empty), std::make_unique<OutsideTexts>(true));
    return {status::Ok, std::move(doc)};
}

Result<bool> XmlDocument::load(const std::string& path, const ReadOptions& options) {
    m_state->options = options;
    return load(path);
}

Result<bool> XmlDocument::load(const std::string& path) {
    if (Status s = HitFault(m_state->faults.get(), XmlCall::Load); Failed(s)) return s;
    const ReadOptions& options = m_state->options;
    XmlDocOwner empty = EmptyDocument();
    if (!empty) return status::OutOfMemory;
    adopt(std::move(empty), std::make_unique<OutsideTexts>(true));
    m_declared = true;
    m_doctype.clear();
    m_lastError.clear();
    m_file = m_folder = FileIdentity{};

    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        m_lastError = std::strerror(errno);
        return status::False;
    }
    if (!S_ISREG(st.st_mode)) {
        m_lastError = "not a regular file";
        return status::False;
    }
    // The lifted texts are read from this very file later: it stays open with them.
    const std::shared_ptr<const SourceFile> file = SourceFile::Adopt(std::move(fd), options.watchWrites);
    if (!file) {
        m_lastError = std::strerror(errno);
        return status::False;
    }
    auto texts = std::make_unique<OutsideTexts>(true);
    std::optional<Parsed> parsed;
    if (options.road == ReadRoad::Lifted) parsed = ParseLifted(path, file, *texts, options.liftThreshold);
    if (!parsed) {
        parsed = ParseFile(file->fd(), path);
        texts.reset();
    }
    if (!parsed->doc) {
        m_lastError = parsed->error;
        return status::False;
    }
    const char* encoding = reinterpret_cast<const char*>(parsed->doc->encoding);
    // Tokens may stand for texts only where the saved form keeps them as they are: with
    // nothing lifted, the encoding that the parser found decides.
    if (!texts || texts->size() == 0) texts = std::make_unique<OutsideTexts>(KeepsAsciiAsItIs(encoding));
    m_declared = parsed->declared || encoding;
    m_doctype = ReadDoctype(*file, parsed->doc.get(), parsed->doctype);
    adopt(std::move(parsed->doc), std::move(texts));
    noteFile(path, st);
    return {status::Ok, true};
}

XmlDocument::FileIdentity XmlDocument::IdentityOf(const struct stat& st) {
    return {true, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

void XmlDocument::noteFile(const std::string& path, const struct stat& file) {
    struct stat folder;
    m_file = IdentityOf(file);
    m_folder = ::stat(SplitPath(path).folder.c_str(), &folder) == 0 ? IdentityOf(folder) : FileIdentity{};
}

Status XmlDocument::standsAt(const std::string& path) {
    m_lastError.clear();
    struct stat folder, file;
    if (!m_file.known) {
        m_lastError = "the document was not opened from a file";
        return status::False;
    }
    if (::stat(SplitPath(path).folder.c_str(), &folder) != 0) {
        m_lastError = "its folder is no longer there";
        return status::False;
    }
    if (IdentityOf(folder) != m_folder) {
        m_lastError = "another folder stands at its folder's name now, not the one it was opened in";
        return status::False;
    }
    // The file that a save would write: a link to the document still leads to it.
    const std::optional<std::string> real = FollowLinks(path);
    if (!real || ::lstat(real->c_str(), &file) != 0) {
        m_lastError = "the document is no longer there";
        return status::False;
    }
    if (!S_ISREG(file.st_mode) || IdentityOf(file) != m_file) {
        m_lastError = "another file stands at its name now, not the one that was opened";
        return status::False;
    }
    return status::Ok;
}

Result<XmlNode> XmlDocument::documentElement() const {
    if (Status s = HitFault(m_state->faults.get(), XmlCall::DocumentElement); Failed(s)) return s;
    xmlNodePtr element = xmlDocGetRootElement(m_doc.get());
    if (!element) return status::False;
    return {status::Ok, XmlAccess::Node(element)};
}

Result<XmlNodeList> XmlDocument::selectNodes(std::string_view expression) const {
    if (Status s = HitFault(m_state->faults.get(), XmlCall::SelectNodes); Failed(s)) return s;
    return SelectInto(m_doc.get(), reinterpret_cast<xmlNodePtr>(m_doc.get()), expression);
}

Result<XmlNode> XmlDocument::selectSingleNode(std::string_view expression) const {
    if (Status s = HitFault(m_state->faults.get(), XmlCall::SelectSingleNode); Failed(s)) return s;
    return SelectFirst(m_doc.get(), reinterpret_cast<xmlNodePtr>(m_doc.get()), expression);
}

Result<XmlNodeOwner> XmlDocument::createNode(std::string_view name) {
    if (Status s = HitFault(m_state->faults.get(), XmlCall::CreateNode); Failed(s)) return s;
    return NewElement(m_doc.get(), name);
}

Status XmlDocument::appendChild(const XmlNodeOwner& child) {
    if (Status s = HitFault(m_state->faults.get(), XmlCall::AppendChild); Failed(s)) return s;
    xmlNodePtr node = XmlAccess::Raw(child);
    if (!node || node->type != XML_ELEMENT_NODE || node->parent || xmlDocGetRootElement(m_doc.get()))
        return status::InvalidArg;
    xmlDocSetRootElement(m_doc.get(), node);
    return status::Ok;
}

}  // namespace tessera
