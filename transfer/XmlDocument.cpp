#include "XmlDocument.h"

#include "AtomicFile.h"
#include "FileSystem.h"
#include "UniqueFd.h"
#include "XmlFaults.h"
#include "XmlSelect.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessera {
namespace {

// Documents are parsed from memory, and libxml2 takes the size as an int.
constexpr std::uint64_t MaxDocumentBytes = INT_MAX;

void IgnoreMessage(void*, const char*, ...) {}
void IgnoreStructured(void*, xmlErrorPtr) {}

// No document may make the parser read another file or reach the network.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

bool StartupOnce() {
    LIBXML_TEST_VERSION
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
    xmlSetStructuredErrorFunc(nullptr, IgnoreStructured);
    xmlSetExternalEntityLoader(RefuseExternalEntity);
    return true;
}

struct ParserFree {
    void operator()(xmlParserCtxtPtr ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};

// Set while a document is parsed with the size limits lifted (for large pictures).
// libxml2 then also stops guarding against entity amplification, so the first entity
// declaration stops that parse; the document is parsed again with the limits in force.
struct HugeParse {
    bool entityDeclared = false;
};

void GuardEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                     const xmlChar* systemId, xmlChar* content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (auto* huge = static_cast<HugeParse*>(ctxt->_private)) {
        huge->entityDeclared = true;
        xmlStopParser(ctxt);
        return;
    }
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

// Never NOENT, DTDLOAD, DTDATTR or XINCLUDE: each of them reads other files.
constexpr int BaseParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

xmlDocPtr ParseMemory(const unsigned char* bytes, int size, const std::string& url, bool huge,
                      bool& entityDeclared, std::string& error) {
    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        error = "out of memory";
        return nullptr;
    }
    HugeParse guard;
    ctxt->_private = huge ? &guard : nullptr;
    ctxt->sax->entityDecl = GuardEntityDecl;
    int options = BaseParseOptions | (huge ? XML_PARSE_HUGE : 0);
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(bytes), size, url.c_str(),
                                      nullptr, options);
    entityDeclared = guard.entityDeclared;
    if (doc && (!ctxt->wellFormed || entityDeclared)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    if (!doc && !entityDeclared) {
        const xmlError* e = xmlCtxtGetLastError(ctxt.get());
        error = e && e->message ? e->message : "not a well-formed XML document";
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        if (e && e->line > 0) error += " (line " + std::to_string(e->line) + ")";
    }
    return doc;
}

// Whether the bytes begin with an XML declaration (after a byte order mark).
bool BeginsWithDeclaration(const unsigned char* p, std::size_t n) {
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, n -= 3;
    return n >= 6 && std::memcmp(p, "<?xml", 5) == 0 && (p[5] == ' ' || p[5] == '\t' || p[5] == '\r' || p[5] == '\n');
}

struct SaveTarget {
    int fd;
    int error = 0;
};

int WriteToFd(void* context, const char* buffer, int len) {
    auto* target = static_cast<SaveTarget*>(context);
    if (int err = WriteAll(target->fd, buffer, static_cast<std::size_t>(len))) {
        target->error = err;
        return -1;
    }
    return len;
}

// The file that saving to path writes: a link is followed to the file it names, so the
// link itself stays a link.
std::string ResolveSaveTarget(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;  // a new file
    std::string resolved(real);
    std::free(real);
    return resolved;
}

}  // namespace

bool XmlStartup() {
    static const bool started = StartupOnce();
    return started;
}

Status XmlDocument::Create(std::unique_ptr<XmlDocument>& out) {
    if (Status s = xmlfaults::Hit(XmlCall::Create); Failed(s)) return s;
    if (!XmlStartup()) return status::Fail;
    std::unique_ptr<XmlDocument> doc(new XmlDocument());
    doc->m_doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!doc->m_doc) return status::OutOfMemory;
    out = std::move(doc);
    return status::Ok;
}

XmlDocument::~XmlDocument() { xmlFreeDoc(m_doc); }

Status XmlDocument::load(const std::string& path, bool& loaded) {
    loaded = false;
    if (Status s = xmlfaults::Hit(XmlCall::Load); Failed(s)) return s;
    xmlFreeDoc(m_doc);
    m_doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    m_declared = true;
    m_lastError.clear();
    if (!m_doc) return status::OutOfMemory;

    ByteBuffer bytes;
    if (int err = ReadRegularFile(AT_FDCWD, path, bytes, MaxDocumentBytes + 1)) {
        m_lastError = err == EINVAL ? "not a regular file" : std::strerror(err);
        return status::False;
    }
    if (parse(bytes.data.get(), bytes.size, path) != 0) return status::False;
    loaded = true;
    return status::Ok;
}

int XmlDocument::parse(const unsigned char* bytes, std::size_t size, const std::string& url) {
    // The limits are lifted first so that pictures of any size load; a document that
    // declares entities is parsed again with them in force.
    bool entityDeclared = false;
    std::string error;
    xmlDocPtr doc = ParseMemory(bytes, static_cast<int>(size), url, true, entityDeclared, error);
    if (!doc && entityDeclared) doc = ParseMemory(bytes, static_cast<int>(size), url, false, entityDeclared, error);
    if (!doc) {
        m_lastError = error;
        return -1;
    }
    xmlFreeDoc(m_doc);
    m_doc = doc;
    m_declared = BeginsWithDeclaration(bytes, size) || doc->encoding;
    return 0;
}

Status XmlDocument::save(const std::string& path) {
    if (Status s = xmlfaults::Hit(XmlCall::Save); Failed(s)) return s;
    m_lastError.clear();
    auto [folder, name] = SplitPath(ResolveSaveTarget(path));
    auto fail = [this](int err) {
        m_lastError = std::strerror(err);
        return StatusFromErrno(err);
    };
    if (name.empty()) return fail(EISDIR);
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail(errno);

    int err = AtomicFile::Replace(dir.get(), name, [this](int fd) {
        SaveTarget target{fd};
        int options = m_declared ? 0 : XML_SAVE_NO_DECL;
        const char* encoding = m_doc->encoding ? reinterpret_cast<const char*>(m_doc->encoding) : nullptr;
        xmlSaveCtxtPtr ctxt = xmlSaveToIO(WriteToFd, nullptr, &target, encoding, options);
        if (!ctxt) return ENOMEM;
        long written = xmlSaveDoc(ctxt, m_doc);
        int closed = xmlSaveClose(ctxt);
        if (target.error) return target.error;
        return written < 0 || closed < 0 ? EIO : 0;
    });
    if (err) return fail(err);
    return status::Ok;
}

Status XmlDocument::documentElement(XmlNode& root) const {
    root = XmlNode();
    if (Status s = xmlfaults::Hit(XmlCall::DocumentElement); Failed(s)) return s;
    xmlNodePtr element = xmlDocGetRootElement(m_doc);
    if (!element) return status::False;
    root = XmlNode(element);
    return status::Ok;
}

Status XmlDocument::selectNodes(std::string_view expression, XmlNodeList& out) const {
    if (Status s = xmlfaults::Hit(XmlCall::SelectNodes); Failed(s)) return s;
    return SelectInto(m_doc, reinterpret_cast<xmlNodePtr>(m_doc), expression, out);
}

Status XmlDocument::selectSingleNode(std::string_view expression, XmlNode& out) const {
    out = XmlNode();
    if (Status s = xmlfaults::Hit(XmlCall::SelectSingleNode); Failed(s)) return s;
    return SelectFirst(m_doc, reinterpret_cast<xmlNodePtr>(m_doc), expression, out);
}

Status XmlDocument::createNode(std::string_view name, XmlNodeOwner& out) {
    out.reset();
    if (Status s = xmlfaults::Hit(XmlCall::CreateNode); Failed(s)) return s;
    std::string n(name);
    if (xmlValidateName(reinterpret_cast<const xmlChar*>(n.c_str()), 0) != 0) return status::InvalidArg;
    xmlNodePtr node = xmlNewDocNode(m_doc, nullptr, reinterpret_cast<const xmlChar*>(n.c_str()), nullptr);
    if (!node) return status::OutOfMemory;
    out.reset(node);
    return status::Ok;
}

Status XmlDocument::appendChild(XmlNode child) {
    if (Status s = xmlfaults::Hit(XmlCall::AppendChild); Failed(s)) return s;
    if (!child.isElement() || child.raw()->parent || xmlDocGetRootElement(m_doc)) return status::InvalidArg;
    xmlDocSetRootElement(m_doc, child.raw());
    return status::Ok;
}

}  // namespace tessera
