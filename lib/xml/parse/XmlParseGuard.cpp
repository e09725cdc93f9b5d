#include "xml/parse/XmlParseGuard.h"

#include <algorithm>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tessera {
namespace {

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

// Where the DOCTYPE declaration opened, until the parser meets it.
constexpr std::uint64_t NoPosition = UINT64_MAX;
}  // namespace

struct ParseGuard::State {
    EntityExpansion expansion;
    std::size_t entityBytes = 0;   // what the entity references met so far expand to
    std::size_t defaultBytes = 0;  // what the default attribute values handed out so far hold
    const xmlChar* declaring = nullptr;  // the internal entity declared last, until it is looked up
    DoctypeSpan doctype{false, NoPosition, 0};
    std::string refusal;
};

namespace {

constexpr int MaxDepth = 2048;

void Refuse(xmlParserCtxtPtr ctxt, std::string why) {
    static_cast<ParseGuard::State*>(ctxt->_private)->refusal = std::move(why);
    xmlStopParser(ctxt);
}

void GuardEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                     const xmlChar* systemId, xmlChar* content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (type == XML_INTERNAL_GENERAL_ENTITY) static_cast<ParseGuard::State*>(ctxt->_private)->declaring = name;
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

// Every general entity reference is looked up here before the parser does anything with
// it, so what it expands to is counted before any of it is expanded.
xmlEntityPtr GuardGetEntity(void* ctx, const xmlChar* name) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* guard = static_cast<ParseGuard::State*>(ctxt->_private);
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
    auto* guard = static_cast<ParseGuard::State*>(ctxt->_private);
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

// Where the parser stands in the document's own text (not in a parameter entity's),
// counting what it has let go of already; nothing inside an entity.
std::optional<std::uint64_t> Position(xmlParserCtxtPtr ctxt) {
    if (ctxt->inputNr != 1 || !ctxt->input || !ctxt->input->cur || !ctxt->input->base) return std::nullopt;
    return ctxt->input->consumed + static_cast<std::uint64_t>(ctxt->input->cur - ctxt->input->base);
}

// The parser calls this once it has read the DOCTYPE's name and external identifier,
// standing at the '[' of the internal subset or at the closing '>'.
void GuardInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    DoctypeSpan& span = static_cast<ParseGuard::State*>(ctxt->_private)->doctype;
    span = DoctypeSpan{false, Position(ctxt).value_or(NoPosition), 0};
    xmlSAX2InternalSubset(ctx, name, externalId, systemId);
}

// ... and this right after the DOCTYPE's closing '>'.
void GuardExternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    DoctypeSpan& span = static_cast<ParseGuard::State*>(ctxt->_private)->doctype;
    const std::optional<std::uint64_t> at = Position(ctxt);
    span.seen = at && span.open != NoPosition && *at > span.open;
    span.end = at.value_or(0);
    xmlSAX2ExternalSubset(ctx, name, externalId, systemId);
}

}  // namespace

ParseGuard::ParseGuard() : m_state(std::make_unique<State>()) {}
ParseGuard::~ParseGuard() = default;

void ParseGuard::install(_xmlParserCtxt* ctxt) {
    ctxt->_private = m_state.get();
    ctxt->sax->entityDecl = GuardEntityDecl;
    ctxt->sax->getEntity = GuardGetEntity;
    ctxt->sax->startElementNs = GuardStartElement;
    ctxt->sax->internalSubset = GuardInternalSubset;
    ctxt->sax->externalSubset = GuardExternalSubset;
}

const std::string& ParseGuard::refusal() const { return m_state->refusal; }
const DoctypeSpan& ParseGuard::doctype() const { return m_state->doctype; }

}  // namespace tessera
