#include "xml/XmlDoctype.h"

#include <libxml/encoding.h>
#include <libxml/hash.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "xml/lifted/OutsideText.h"
#include "xml/parse/XmlParse.h"

namespace tessera {
namespace {

struct HandlerClose {
    void operator()(xmlCharEncodingHandlerPtr handler) const noexcept { xmlCharEncCloseFunc(handler); }
};
using Handler = std::unique_ptr<xmlCharEncodingHandler, HandlerClose>;
struct BufferFree {
    void operator()(xmlBufferPtr buffer) const noexcept { xmlBufferFree(buffer); }
};
using Buffer = std::unique_ptr<xmlBuffer, BufferFree>;

// The file is read this much at a time, until the DOCTYPE declaration is in hand.
constexpr std::size_t ReadBytes = std::size_t{64} << 10;

bool NamesUtf8(const char* encoding) {
    return !encoding || strcasecmp(encoding, "UTF-8") == 0 || strcasecmp(encoding, "UTF8") == 0;
}

// How the parser read a document's text into UTF-8: the first asIs bytes as they stand,
// the rest through handler (none for UTF-8).  libxml2 tells UTF-16 and UCS-4 from the
// first bytes and reads the whole document so, reads EBCDIC in the code page that the
// declaration names, and any other document as UTF-8 up to the encoding's name in its
// declaration and in that encoding after it.
struct Decoding {
    Handler handler;
    std::size_t asIs = 0;
    bool known = true;
};
Decoding ChooseDecoding(std::string_view first, const char* declared) {
    Decoding d;
    const auto* bytes = reinterpret_cast<const unsigned char*>(first.data());
    const xmlCharEncoding detected =
        xmlDetectCharEncoding(bytes, static_cast<int>(std::min<std::size_t>(first.size(), 4)));
    switch (detected) {
        case XML_CHAR_ENCODING_UTF16LE:
        case XML_CHAR_ENCODING_UTF16BE:
        case XML_CHAR_ENCODING_UCS4LE:
        case XML_CHAR_ENCODING_UCS4BE:
        case XML_CHAR_ENCODING_UCS4_2143:
        case XML_CHAR_ENCODING_UCS4_3412:
            d.handler.reset(xmlGetCharEncodingHandler(detected));
            break;
        case XML_CHAR_ENCODING_EBCDIC:
            if (declared) d.handler.reset(xmlFindCharEncodingHandler(declared));
            break;
        default: {
            if (NamesUtf8(declared)) return d;
            d.handler.reset(xmlFindCharEncodingHandler(declared));
            const std::optional<DeclaredName> name = DeclaredEncoding(first);
            d.asIs = name ? name->end : std::string_view::npos;
            break;
        }
    }
    d.known = d.handler && d.asIs != std::string_view::npos;
    return d;
}

// Hands piece to the handler after what it could not take yet, and adds what it gives
// to text; what stays is a character that the next piece completes.  False once the
// bytes cannot be read in the encoding: text then ends where they begin.
bool Decode(xmlCharEncodingHandlerPtr handler, xmlBufferPtr in, xmlBufferPtr out, std::string_view piece,
            std::string& text) {
    if (xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(piece.data()), static_cast<int>(piece.size())) != 0)
        return false;
    for (int left = xmlBufferLength(in); left > 0; left = xmlBufferLength(in)) {
        const int converted = xmlCharEncInFunc(handler, out, in);
        text.append(reinterpret_cast<const char*>(xmlBufferContent(out)),
                    static_cast<std::size_t>(xmlBufferLength(out)));
        xmlBufferEmpty(out);
        if (converted == -2) return false;
        if (xmlBufferLength(in) == left) break;
    }
    return true;
}

// Reads the file from its start as the parser read it, in UTF-8, until there are at least
// need bytes or the file ends: where the bytes are characters, their line breaks folded
// as the parser was handed them.  Nothing when it cannot be read so.
std::optional<std::string> ReadText(int fd, const char* declared, std::size_t need) {
    std::string text;
    // One byte of room before the bytes read, where the folder gives back a CR it held.
    std::unique_ptr<unsigned char[]> memory(new (std::nothrow) unsigned char[ReadBytes + 1]);
    Buffer in(xmlBufferCreate()), out(xmlBufferCreate());
    if (!memory || !in || !out) return std::nullopt;
    Decoding decoding;
    LineBreakFolder folder;
    bool fold = true, last = false;
    for (std::uint64_t offset = 0; text.size() < need && !last;) {
        unsigned char* bytes = memory.get() + 1;
        const ssize_t n = ::pread(fd, bytes, ReadBytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        last = n == 0;
        if (offset == 0) fold = LineBreaksAreBytes(bytes, static_cast<std::size_t>(n));
        const std::size_t size = fold ? folder.fold(bytes, static_cast<std::size_t>(n), last) : static_cast<std::size_t>(n);
        std::string_view piece(reinterpret_cast<const char*>(bytes), size);
        if (offset == 0) {
            decoding = ChooseDecoding(piece, declared);
            if (!decoding.known || decoding.asIs > piece.size()) return std::nullopt;
            text.append(piece.substr(0, decoding.asIs));
            piece.remove_prefix(decoding.asIs);
        }
        offset += static_cast<std::uint64_t>(n);
        if (!decoding.handler)
            text.append(piece);
        else if (!Decode(decoding.handler.get(), in.get(), out.get(), piece, text))
            break;
    }
    return text;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the DOCTYPE declaration stands in a document's text: its name at begin, the '['
// of its internal subset (or its closing '>') at open, its end just after the '>'.
struct Found {
    std::size_t begin = 0, open = 0, end = 0;
};

// Goes through the text of a declaration of the internal subset or of the DOCTYPE's own
// head, from at: literals are skipped whole, as they may hold any markup character.
// Gives where one of stops stands outside a literal; npos when the text ends first.
std::size_t SkipToOutsideLiterals(std::string_view text, std::size_t at, std::string_view stops) {
    while (at < text.size()) {
        const char c = text[at];
        if (stops.find(c) != std::string_view::npos) return at;
        if (c == '"' || c == '\'') {
            at = text.find(c, at + 1);
            if (at == std::string_view::npos) return at;
        }
        ++at;
    }
    return std::string_view::npos;
}

// Where the comment or processing instruction at at ends; at when there is none there,
// npos when it does not end.
std::size_t SkipCommentOrInstruction(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    std::string_view closing;
    std::size_t from = at;
    if (rest.substr(0, 4) == "<!--")
        closing = "-->", from += 4;
    else if (rest.substr(0, 2) == "<?")
        closing = "?>", from += 2;
    else
        return at;
    const std::size_t close = text.find(closing, from);
    return close == std::string_view::npos ? close : close + closing.size();
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

// Where the internal subset from at (just after its '[') ends, with its DOCTYPE
// declaration: just after "]" S? ">".  Comments and processing instructions are skipped
// whole, and so are the literals of declarations; npos when it does not end.
std::size_t SubsetEnd(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        if (const std::size_t next = SkipCommentOrInstruction(text, at); next != at) {
            at = next;
            if (at == std::string_view::npos) return at;
        } else if (text[at] == ']') {
            at = SkipSpace(text, at + 1);
            return at < text.size() && text[at] == '>' ? at + 1 : std::string_view::npos;
        } else if (text.substr(at, 2) == "<!") {
            at = SkipToOutsideLiterals(text, at + 2, ">");
            if (at == std::string_view::npos) return at;
            ++at;
        } else {
            ++at;  // white space, or a parameter-entity reference
        }
    }
    return std::string_view::npos;
}

// Finds the DOCTYPE declaration in a document's text: after a byte order mark, the XML
// declaration, and white space, comments and processing instructions.
std::optional<Found> FindDoctype(std::string_view text) {
    std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (text.substr(at, 5) == "<?xml" && at + 5 < text.size() && IsSpace(text[at + 5])) {
        at = text.find("?>", at);
        if (at == std::string_view::npos) return std::nullopt;
        at += 2;
    }
    for (std::size_t next = at;; at = next) {
        at = SkipSpace(text, at);
        next = SkipCommentOrInstruction(text, at);
        if (next == std::string_view::npos) return std::nullopt;
        if (next == at) break;
    }
    if (text.substr(at, 9) != "<!DOCTYPE") return std::nullopt;
    Found found;
    found.begin = SkipSpace(text, at + 9);
    found.open = SkipToOutsideLiterals(text, found.begin, "[>");
    if (found.open == std::string_view::npos) return std::nullopt;
    found.end = text[found.open] == '>' ? found.open + 1 : SubsetEnd(text, found.open + 1);
    if (found.end == std::string_view::npos) return std::nullopt;
    return found;
}

}  // namespace

std::string ReadDoctype(const SourceFile& file, xmlDocPtr doc, const DoctypeSpan& span) {
    xmlDtdPtr dtd = doc ? xmlGetIntSubset(doc) : nullptr;
    if (!dtd || !dtd->name || !span.seen) return {};
    // The parser's text and the one read here begin alike but for a byte order mark.
    const std::optional<std::string> text =
        ReadText(file.fd(), reinterpret_cast<const char*>(doc->encoding), span.end + 8);
    if (!text || file.unwritten() != 0) return {};
    const std::optional<Found> found = FindDoctype(*text);
    // The internal subset found is as long as the one the parser read, and the
    // declaration names the root that the parser took from it.
    if (!found || found->end - found->open != span.end - span.open) return {};
    const std::string_view written = std::string_view(*text).substr(found->begin, found->end - 1 - found->begin);
    const std::string_view name(reinterpret_cast<const char*>(dtd->name));
    const char after = written.size() > name.size() ? written[name.size()] : ' ';
    if (written.substr(0, name.size()) != name || !(IsSpace(after) || after == '[') ||
        written.find('\0') != std::string_view::npos)
        return {};
    // The parser reads every line break as LF, wherever it was handed CRs: so does the
    // document saved with the text.
    std::string kept(written);
    kept.resize(FoldLineBreaks(kept.data(), kept.size()));
    return kept;
}

struct DoctypeWriting::Kept {
    const xmlChar* name;
    const xmlChar* externalId;
    const xmlChar* systemId;
    void* notations;
    void* elements;
    void* attributes;
    void* entities;
    void* pentities;
};

DoctypeWriting::DoctypeWriting(xmlDocPtr doc, const std::string& text)
    : m_dtd(doc ? xmlGetIntSubset(doc) : nullptr), m_text(text) {
    if (!m_dtd) return;
    m_xhtml = xmlIsXHTML(m_dtd->SystemID, m_dtd->ExternalID) == 1;
    m_kept = std::make_unique<Kept>(Kept{m_dtd->name, m_dtd->ExternalID, m_dtd->SystemID, m_dtd->notations,
                                         m_dtd->elements, m_dtd->attributes, m_dtd->entities, m_dtd->pentities});
    if (!m_text.empty())
        writeAsText();
    else if (m_dtd->notations)
        orderNotations();
}

// libxml2 writes a DOCTYPE whose node has no identifiers and no tables as "<!DOCTYPE ",
// the node's name and ">", and nothing of its children.
void DoctypeWriting::writeAsText() {
    m_dtd->name = reinterpret_cast<const xmlChar*>(m_text.c_str());
    m_dtd->ExternalID = m_dtd->SystemID = nullptr;
    m_dtd->notations = m_dtd->elements = m_dtd->attributes = m_dtd->entities = m_dtd->pentities = nullptr;
}

// libxml2 writes the notations from their table first, then the subset's other
// declarations in their order as children of the node: here the table is an empty one
// and the notations come first among the children, as a text written as it stands.
void DoctypeWriting::orderNotations() {
    std::vector<xmlNotationPtr> notations;
    xmlHashScan(
        static_cast<xmlHashTablePtr>(m_dtd->notations),
        [](void* payload, void* all, const xmlChar*) {
            static_cast<std::vector<xmlNotationPtr>*>(all)->push_back(static_cast<xmlNotationPtr>(payload));
        },
        &notations);
    std::sort(notations.begin(), notations.end(),
              [](xmlNotationPtr a, xmlNotationPtr b) { return xmlStrcmp(a->name, b->name) < 0; });
    Buffer written(xmlBufferCreate());
    if (!written) return;
    for (xmlNotationPtr notation : notations) xmlDumpNotationDecl(written.get(), notation);
    xmlHashTablePtr none = xmlHashCreate(1);
    xmlNodePtr node = none ? xmlNewDocText(m_dtd->doc, xmlBufferContent(written.get())) : nullptr;
    if (!node) return xmlHashFree(none, nullptr);
    node->name = xmlStringTextNoenc;
    node->parent = reinterpret_cast<xmlNodePtr>(m_dtd);
    node->next = m_dtd->children;
    (m_dtd->children ? m_dtd->children->prev : m_dtd->last) = node;
    m_dtd->children = node;
    m_dtd->notations = m_noNotations = none;
    m_notations = node;
}

DoctypeWriting::~DoctypeWriting() {
    if (!m_kept) return;
    if (m_notations) {
        m_dtd->children = m_notations->next;
        (m_dtd->children ? m_dtd->children->prev : m_dtd->last) = nullptr;
        m_notations->next = m_notations->parent = nullptr;
        xmlFreeNode(m_notations);
        xmlHashFree(static_cast<xmlHashTablePtr>(m_noNotations), nullptr);
    }
    const Kept& k = *m_kept;
    m_dtd->name = k.name;
    m_dtd->ExternalID = k.externalId;
    m_dtd->SystemID = k.systemId;
    m_dtd->notations = k.notations;
    m_dtd->elements = k.elements;
    m_dtd->attributes = k.attributes;
    m_dtd->entities = k.entities;
    m_dtd->pentities = k.pentities;
}

int DoctypeWriting::saveOptions() const { return m_xhtml && !m_text.empty() ? XML_SAVE_XHTML | XML_SAVE_NO_XHTML : 0; }

}  // namespace tessera
