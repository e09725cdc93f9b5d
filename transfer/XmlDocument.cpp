#include "XmlDocument.h"

#include "AtomicFile.h"
#include "BufferedWriter.h"
#include "FileSystem.h"
#include "UniqueFd.h"
#include "XmlFaults.h"
#include "XmlSelect.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tessera {
namespace {

void IgnoreMessage(void*, const char*, ...) {}
void IgnoreStructured(void*, xmlErrorPtr) {}

// No document may make the parser read another file or reach the network.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

struct ParserFree {
    void operator()(xmlParserCtxtPtr ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};

// The version that start-up judges in place of the library's own; empty for none.
std::string& ForcedRuntimeVersion() {
    static std::string version;
    return version;
}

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
    xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
    xmlSetStructuredErrorFunc(nullptr, IgnoreStructured);
    xmlSetExternalEntityLoader(RefuseExternalEntity);
    // The library came up when it makes a parser, and only with the loader that keeps
    // every other file out in place may documents be read at all.
    std::unique_ptr<xmlParserCtxt, ParserFree> probe(xmlNewParserCtxt());
    return probe && xmlGetExternalEntityLoader() == RefuseExternalEntity;
}

// What a document may add to itself beyond its own bytes: the text that its entity
// references expand to, each counted every time it stands, and the default attribute
// values that its internal subset hands to elements.  With the size limits lifted (for
// large pictures) libxml2 bounds neither, and it expands an entity in full the first
// time an attribute value refers to it; a small document could otherwise take
// gigabytes.  The bound is the parser's own for one text.
constexpr std::size_t MaxEntityExpansion = 10'000'000;

// What entity references expand to, measured on the entities' declared texts with their
// own references expanded in turn.  Markup counts as text, so the measure is never less
// than what the parser's expansion or a reading of the tree gives.  An entity met again
// while it is being measured (a loop), or nested more than 64 deep, counts as too much.
class EntityExpansion {
public:
    static constexpr std::size_t TooMuch = MaxEntityExpansion + 1;

    // What one reference to entity expands to, at most TooMuch; 0 for entities that are
    // never expanded (predefined, external, parameter).
    std::size_t size(xmlDocPtr doc, xmlEntityPtr entity, int depth = 0) {
        if (entity->etype != XML_INTERNAL_GENERAL_ENTITY || !entity->content) return 0;
        if (auto it = m_sizes.find(entity); it != m_sizes.end()) return it->second;
        m_sizes[entity] = TooMuch;
        const auto* content = reinterpret_cast<const char*>(entity->content);
        std::size_t n = depth >= 64 ? TooMuch : text(doc, std::string_view(content), depth + 1);
        m_sizes[entity] = n;
        return n;
    }
    // What a text with references (an entity's or an attribute value's) expands to, at
    // most TooMuch.  Character references count as they are written.
    std::size_t text(xmlDocPtr doc, std::string_view rest, int depth = 0) {
        std::size_t n = 0;
        while (!rest.empty() && n < TooMuch) {
            std::size_t amp = rest.find('&');
            std::size_t semi = amp == std::string_view::npos ? amp : rest.find(';', amp);
            if (semi == std::string_view::npos) return std::min(n + rest.size(), TooMuch);
            const std::string name(rest.substr(amp + 1, semi - amp - 1));
            xmlEntityPtr entity =
                name[0] == '#' ? nullptr : xmlGetDocEntity(doc, reinterpret_cast<const xmlChar*>(name.c_str()));
            n += amp + (entity ? size(doc, entity, depth) : semi + 1 - amp);
            rest.remove_prefix(semi + 1);
        }
        return std::min(n, TooMuch);
    }

private:
    std::unordered_map<xmlEntityPtr, std::size_t> m_sizes;
};

// What the parser's own checks leave out, watched from its callbacks: entity expansion
// and default attribute values (above), and nesting, which libxml2 2.9 bounds no more
// with the limits lifted, while its XPath silently finds nothing in trees some thousands
// deep: deeper documents are refused, at the depth that later versions of the library
// allow.  The first that goes past its bound stops the parse, with the reason.
struct ParseGuard {
    EntityExpansion expansion;
    std::size_t entityBytes = 0;   // what the entity references met so far expand to
    std::size_t defaultBytes = 0;  // what the default attribute values handed out so far hold
    const xmlChar* declaring = nullptr;  // the internal entity declared last, until it is looked up
    std::string refusal;
};
constexpr int MaxDepth = 2048;

void Refuse(xmlParserCtxtPtr ctxt, std::string why) {
    static_cast<ParseGuard*>(ctxt->_private)->refusal = std::move(why);
    xmlStopParser(ctxt);
}

void GuardEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                     const xmlChar* systemId, xmlChar* content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (type == XML_INTERNAL_GENERAL_ENTITY) static_cast<ParseGuard*>(ctxt->_private)->declaring = name;
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

// Every general entity reference is looked up here before the parser does anything with
// it, so what it expands to is counted before any of it is expanded.
xmlEntityPtr GuardGetEntity(void* ctx, const xmlChar* name) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* guard = static_cast<ParseGuard*>(ctxt->_private);
    xmlEntityPtr entity = xmlSAX2GetEntity(ctx, name);
    // The parser looks each internal entity up once right after its declaration, to keep
    // its text as written: no reference.  References met while the parser expands an
    // entity (depth above 0) are part of what the reference to that entity counted.
    const xmlChar* declared = std::exchange(guard->declaring, nullptr);
    if (!entity || ctxt->depth > 0 || (declared && xmlStrEqual(declared, name))) return entity;
    guard->entityBytes += guard->expansion.size(ctxt->myDoc, entity);
    if (guard->entityBytes <= MaxEntityExpansion) return entity;
    Refuse(ctxt, "entity references expand to more than " + std::to_string(MaxEntityExpansion) + " bytes");
    return nullptr;
}

void GuardStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                       int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                       const xmlChar** attributes) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* guard = static_cast<ParseGuard*>(ctxt->_private);
    if (ctxt->nameNr >= MaxDepth) return Refuse(ctxt, "elements nested deeper than " + std::to_string(MaxDepth));
    // The parser hands over the defaults that the internal subset declares for the
    // element last.  Kept as attributes, they are supplied as XML asks of every processor,
    // without XML_PARSE_DTDATTR, which would also have the parser look for the external
    // subset; each counts with its references expanded.
    for (int i = attributeCount - defaultedCount; i < attributeCount; ++i) {
        const xmlChar* value = attributes[5 * i + 3];
        const auto length = static_cast<std::size_t>(attributes[5 * i + 4] - value);
        guard->defaultBytes +=
            guard->expansion.text(ctxt->myDoc, std::string_view(reinterpret_cast<const char*>(value), length));
    }
    if (guard->defaultBytes > MaxEntityExpansion)
        return Refuse(ctxt, "default attribute values add more than " + std::to_string(MaxEntityExpansion) + " bytes");
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, namespaceCount, namespaces, attributeCount, 0, attributes);
}

// Never NOENT, DTDLOAD, DTDATTR or XINCLUDE: each of them reads other files (the guard
// supplies default attributes instead of DTDATTR).
constexpr int BaseParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

// Bytes read and handed to the parser at a time: the whole file is never in memory
// besides its tree.
constexpr std::size_t ChunkBytes = std::size_t{1} << 20;

// Reads up to n bytes, fewer only at the end of the file.  Gives the count, or -1.
ssize_t ReadChunk(int fd, unsigned char* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buffer + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool BeginsWithDeclaration(const unsigned char* p, std::size_t n);

// Whether the encoding keeps CR and LF as the single bytes 13 and 10 (everything but
// UTF-16, UCS-4 and EBCDIC), judged by the first bytes as the parser judges them.
bool LineBreaksAreBytes(const unsigned char* p, std::size_t n) {
    if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) return false;
    if (n >= 4 && p[0] == 0x4C && p[1] == 0x6F && p[2] == 0xA7 && p[3] == 0x94) return false;
    for (std::size_t i = 0; i < n && i < 4; ++i)
        if (p[i] == 0) return false;
    return true;
}

// Turns every CR LF, and every CR on its own, into LF before the parser sees them,
// exactly as the end-of-line handling of XML asks of the parser itself.  libxml2 takes
// each CR LF in character data through a slow road with a callback of its own, which
// for picture text is one per line and most of the time a document takes to load; and
// its chunked parser leaves a lone CR in a CDATA section as it stands.
class LineBreakFolder {
public:
    // Folds the n bytes at p in place and gives their new count.  A CR that ends the
    // chunk is held back; the next chunk starts at p - 1 (which must be writable) to
    // give it back as LF when no LF follows it.  Pass last for the final chunk.
    std::size_t fold(unsigned char*& p, std::size_t n, bool last) {
        if (m_heldCr) {
            m_heldCr = false;
            if (n == 0 || p[0] != '\n') *--p = '\n', ++n;
        }
        unsigned char* out = p;
        const unsigned char* in = p;
        const unsigned char* end = p + n;
        while (in < end) {
            const auto* cr = static_cast<const unsigned char*>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
            const unsigned char* stop = cr ? cr : end;
            if (out != in) std::memmove(out, in, static_cast<std::size_t>(stop - in));
            out += stop - in;
            if (!cr) break;
            if (cr + 1 == end && !last) {
                m_heldCr = true;
            } else if (cr + 1 == end || cr[1] != '\n') {
                *out++ = '\n';
            }
            in = cr + 1;
        }
        return static_cast<std::size_t>(out - p);
    }

private:
    bool m_heldCr = false;
};

// What one parse of a file gave.
struct Parsed {
    xmlDocPtr doc = nullptr;
    bool declared = false;  // the file begins with an XML declaration
    std::string error;
};

std::string ParserError(xmlParserCtxtPtr ctxt) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string error = e && e->message ? e->message : "not a well-formed XML document";
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    // libxml2 gives a parser error's column in int2.
    if (e && e->line > 0)
        error += " (line " + std::to_string(e->line) + (e->int2 > 0 ? ", column " + std::to_string(e->int2) : "") + ")";
    return error;
}

// Parses the open file from its start, a chunk at a time, with the size limits lifted so
// that pictures of any size load; the guard keeps what they no longer bound in bounds.
Parsed ParseFile(int fd, const std::string& url) {
    Parsed result;
    // One byte of room before the chunk, for a CR held back by the folder.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[ChunkBytes + 1]);
    unsigned char* const chunk = buffer ? buffer.get() + 1 : nullptr;
    ssize_t n = chunk && ::lseek(fd, 0, SEEK_SET) == 0 ? ReadChunk(fd, chunk, ChunkBytes) : -1;
    if (n < 0) {
        result.error = std::strerror(chunk ? errno : ENOMEM);
        return result;
    }
    result.declared = BeginsWithDeclaration(chunk, static_cast<std::size_t>(n));
    const bool foldLineBreaks = LineBreaksAreBytes(chunk, static_cast<std::size_t>(n));
    LineBreakFolder folder;
    // The parser tells the encoding from the first bytes, which it must have when it is made.
    int first = n < 4 ? static_cast<int>(n) : 4;
    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(
        xmlCreatePushParserCtxt(nullptr, nullptr, reinterpret_cast<const char*>(chunk), first, url.c_str()));
    if (!ctxt) {
        result.error = "out of memory";
        return result;
    }
    xmlCtxtUseOptions(ctxt.get(), BaseParseOptions | XML_PARSE_HUGE);
    ParseGuard guard;
    ctxt->_private = &guard;
    ctxt->sax->entityDecl = GuardEntityDecl;
    ctxt->sax->getEntity = GuardGetEntity;
    ctxt->sax->startElementNs = GuardStartElement;

    unsigned char* data = chunk + first;
    std::size_t size = static_cast<std::size_t>(n - first);
    bool end = static_cast<std::size_t>(n) < ChunkBytes;
    // libxml2 2.9's push parser stops at bytes that the document's encoding cannot read
    // without marking the document as not well formed: what came before them would pass
    // for the whole document.  Only its result tells.
    bool halted = false;
    for (;;) {
        if (foldLineBreaks) size = folder.fold(data, size, end);
        if (xmlParseChunk(ctxt.get(), reinterpret_cast<const char*>(data), static_cast<int>(size), end) != 0)
            halted = true;
        if (end || ctxt->disableSAX) break;  // done, or a fatal error or the guard stopped it
        n = ReadChunk(fd, chunk, ChunkBytes);
        if (n < 0) {
            result.error = std::strerror(errno);
            break;
        }
        data = chunk;
        size = static_cast<std::size_t>(n);
        end = size < ChunkBytes;
    }
    result.doc = std::exchange(ctxt->myDoc, nullptr);
    if (!guard.refusal.empty()) result.error = std::move(guard.refusal);
    if (halted && ctxt->wellFormed && result.error.empty()) result.error = "bytes that its encoding cannot read";
    if (result.doc && !xmlDocGetRootElement(result.doc) && result.error.empty()) result.error = "no root element";
    if (result.doc && (!ctxt->wellFormed || !result.error.empty())) {
        xmlFreeDoc(result.doc);
        result.doc = nullptr;
    }
    if (!result.doc && result.error.empty()) result.error = ParserError(ctxt.get());
    return result;
}

// Whether the bytes begin with an XML declaration (after a byte order mark).
bool BeginsWithDeclaration(const unsigned char* p, std::size_t n) {
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, n -= 3;
    return n >= 6 && std::memcmp(p, "<?xml", 5) == 0 && (p[5] == ' ' || p[5] == '\t' || p[5] == '\r' || p[5] == '\n');
}

// libxml2 hands its output over in pieces of about 4 KB; they are gathered into large
// writes.
int WriteToFile(void* context, const char* buffer, int len) {
    auto* out = static_cast<BufferedWriter*>(context);
    return out->write(buffer, static_cast<std::size_t>(len)) == 0 ? len : -1;
}

// Whether a document saved in this encoding opens again.  A stateful encoding (UTF-7,
// HZ) writes even the XML declaration in its own code, which no parser then reads: such
// a document is not saved rather than saved unreadable over the user's copy.
bool WritesBackReadably(const char* encoding) {
    static const char probe[] = "<p a=\"&#233;\">&#233;</p>";
    xmlDocPtr doc = xmlReadMemory(probe, sizeof probe - 1, nullptr, nullptr, BaseParseOptions);
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr ctxt = doc && buffer ? xmlSaveToBuffer(buffer, encoding, 0) : nullptr;
    bool written = ctxt && xmlSaveDoc(ctxt, doc) >= 0;
    if (ctxt && xmlSaveClose(ctxt) < 0) written = false;
    xmlFreeDoc(doc);
    xmlDocPtr back = written ? xmlReadMemory(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                             xmlBufferLength(buffer), nullptr, nullptr, BaseParseOptions)
                             : nullptr;
    xmlBufferFree(buffer);
    xmlNodePtr root = back ? xmlDocGetRootElement(back) : nullptr;
    xmlChar* text = root ? xmlNodeGetContent(root) : nullptr;
    xmlChar* attribute = root ? xmlGetProp(root, reinterpret_cast<const xmlChar*>("a")) : nullptr;
    bool same = text && attribute && std::strcmp(reinterpret_cast<const char*>(text), "\xC3\xA9") == 0 &&
                std::strcmp(reinterpret_cast<const char*>(attribute), "\xC3\xA9") == 0;
    xmlFree(text);
    xmlFree(attribute);
    xmlFreeDoc(back);
    return same;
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
    const std::string& forced = ForcedRuntimeVersion();
    const char* own = xmlParserVersion;
    if (!RuntimeVersionAccepted(forced.empty() ? std::string_view(own ? own : "") : std::string_view(forced)))
        return false;
    static const bool started = StartupOnce();
    return started;
}

void SetXmlRuntimeVersionForTest(std::string_view version) { ForcedRuntimeVersion() = version; }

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
    Parsed parsed = ParseFile(fd.get(), path);
    if (!parsed.doc) {
        m_lastError = parsed.error;
        return status::False;
    }
    xmlFreeDoc(m_doc);
    m_doc = parsed.doc;
    m_declared = parsed.declared || m_doc->encoding;
    loaded = true;
    return status::Ok;
}

Status XmlDocument::save(const std::string& path) {
    if (Status s = xmlfaults::Hit(XmlCall::Save); Failed(s)) return s;
    m_lastError.clear();
    if (m_doc->encoding && !WritesBackReadably(reinterpret_cast<const char*>(m_doc->encoding))) {
        m_lastError = "the encoding " + std::string(reinterpret_cast<const char*>(m_doc->encoding)) +
                      " cannot be written back readably";
        return status::Fail;
    }
    auto [folder, name] = SplitPath(ResolveSaveTarget(path));
    auto fail = [this](int err) {
        m_lastError = std::strerror(err);
        return StatusFromErrno(err);
    };
    if (name.empty()) return fail(EISDIR);
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail(errno);

    int err = AtomicFile::ReplaceDocument(dir.get(), name, AtomicFile::Flush::Yes, [this](int fd) {
        BufferedWriter out(fd);
        int options = m_declared ? 0 : XML_SAVE_NO_DECL;
        const char* encoding = m_doc->encoding ? reinterpret_cast<const char*>(m_doc->encoding) : nullptr;
        xmlSaveCtxtPtr ctxt = xmlSaveToIO(WriteToFile, nullptr, &out, encoding, options);
        if (!ctxt) return ENOMEM;
        long written = xmlSaveDoc(ctxt, m_doc);
        int closed = xmlSaveClose(ctxt);
        if (int err = out.finish()) return err;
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
