#include "xml/parse/XmlParse.h"

#include <cerrno>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unistd.h>
#include <utility>

namespace tessera {
namespace {

// The parser leaves the tree that it builds to its caller, and frees only itself: a
// tree that finish() did not take goes with the parser.
struct ParserFree {
    void operator()(xmlParserCtxtPtr ctxt) const noexcept {
        if (ctxt->myDoc) xmlFreeDoc(std::exchange(ctxt->myDoc, nullptr));
        xmlFreeParserCtxt(ctxt);
    }
};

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

// Whether the bytes begin with an XML declaration (after a byte order mark).
bool BeginsWithDeclaration(const unsigned char* p, std::size_t n) {
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, n -= 3;
    return n >= 6 && std::memcmp(p, "<?xml", 5) == 0 && (p[5] == ' ' || p[5] == '\t' || p[5] == '\r' || p[5] == '\n');
}

std::string ParserError(xmlParserCtxtPtr ctxt) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string error = e && e->message ? e->message : "not a well-formed XML document";
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    // libxml2 gives a parser error's column in int2.
    if (e && e->line > 0)
        error += " (line " + std::to_string(e->line) + (e->int2 > 0 ? ", column " + std::to_string(e->int2) : "") + ")";
    return error;
}

}  // namespace

int BaseParseOptions() { return XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR; }


std::size_t MarkupCut(const unsigned char* p, std::size_t n) {
    const auto* gt = static_cast<const unsigned char*>(::memrchr(p, '>', n));
    return gt ? static_cast<std::size_t>(gt - p) + 1 : n;
}

std::size_t LineBreakFolder::fold(unsigned char*& p, std::size_t n, bool last) {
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

std::size_t FoldLineBreaks(char* p, std::size_t n) {
    auto* bytes = reinterpret_cast<unsigned char*>(p);
    return LineBreakFolder().fold(bytes, n, true);
}

std::optional<DeclaredName> DeclaredEncoding(std::string_view head) {
    const std::size_t start = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (head.substr(start, 5) != "<?xml") return std::nullopt;
    const std::size_t close = head.find("?>");
    const std::size_t at = head.substr(0, close).find("encoding");
    const std::size_t quote = at == std::string_view::npos ? at : head.find_first_of("\"'", at);
    if (quote == std::string_view::npos || quote > close) return std::nullopt;
    const std::size_t end = head.find(head[quote], quote + 1);
    if (end == std::string_view::npos || end > close) return std::nullopt;
    return DeclaredName{std::string(head.substr(quote + 1, end - quote - 1)), end + 1};
}

bool LineBreaksAreBytes(const unsigned char* p, std::size_t n) {
    if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) return false;
    if (n >= 4 && p[0] == 0x4C && p[1] == 0x6F && p[2] == 0xA7 && p[3] == 0x94) return false;
    for (std::size_t i = 0; i < n && i < 4; ++i)
        if (p[i] == 0) return false;
    return true;
}

struct GuardedParser::State {
    std::string url;
    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt;
    ParseGuard guard;
    LineBreakFolder folder;
    bool foldLineBreaks = true;
    bool declared = false;
    // libxml2 2.9's push parser stops at bytes that the document's encoding cannot read
    // without marking the document as not well formed: what came before them would pass
    // for the whole document.  Only its result tells.
    bool halted = false;
    std::string error;
};

GuardedParser::GuardedParser(std::string url) : m_state(std::make_unique<State>()) { m_state->url = std::move(url); }
GuardedParser::~GuardedParser() = default;

bool GuardedParser::feed(unsigned char* p, std::size_t n, bool last) {
    State& s = *m_state;
    if (!s.error.empty()) return false;
    if (!s.ctxt) {
        s.declared = BeginsWithDeclaration(p, n);
        s.foldLineBreaks = LineBreaksAreBytes(p, n);
        // The parser tells the encoding from the first bytes, which it must have when it is made.
        const int first = n < 4 ? static_cast<int>(n) : 4;
        s.ctxt.reset(xmlCreatePushParserCtxt(nullptr, nullptr, reinterpret_cast<const char*>(p), first, s.url.c_str()));
        if (!s.ctxt) {
            s.error = "out of memory";
            return false;
        }
        xmlCtxtUseOptions(s.ctxt.get(), BaseParseOptions() | XML_PARSE_HUGE);
        s.guard.install(s.ctxt.get());
        p += first;
        n -= static_cast<std::size_t>(first);
    }
    if (s.foldLineBreaks) n = s.folder.fold(p, n, last);
    if (xmlParseChunk(s.ctxt.get(), reinterpret_cast<const char*>(p), static_cast<int>(n), last) != 0) s.halted = true;
    return !s.ctxt->disableSAX;
}

void GuardedParser::fail(std::string error) {
    if (m_state->error.empty()) m_state->error = std::move(error);
}

Parsed GuardedParser::finish() {
    State& s = *m_state;
    Parsed result;
    result.declared = s.declared;
    result.doctype = s.guard.doctype();
    result.error = std::move(s.error);
    if (!s.ctxt) {
        if (result.error.empty()) result.error = "out of memory";
        return result;
    }
    xmlParserCtxtPtr ctxt = s.ctxt.get();
    result.doc.reset(std::exchange(ctxt->myDoc, nullptr));
    if (!s.guard.refusal().empty() && result.error.empty()) result.error = s.guard.refusal();
    if (s.halted && ctxt->wellFormed && result.error.empty()) result.error = "bytes that its encoding cannot read";
    if (result.doc && !xmlDocGetRootElement(result.doc.get()) && result.error.empty()) result.error = "no root element";
    if (!ctxt->wellFormed || !result.error.empty()) result.doc.reset();
    if (!result.doc && result.error.empty()) result.error = ParserError(ctxt);
    return result;
}

Parsed ParseFile(int fd, const std::string& url) {
    GuardedParser parser(url);
    // One byte of room before the chunk, for a CR held back by the folder.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[ChunkBytes + 1]);
    unsigned char* const chunk = buffer ? buffer.get() + 1 : nullptr;
    ssize_t n = chunk && ::lseek(fd, 0, SEEK_SET) == 0 ? ReadChunk(fd, chunk, ChunkBytes) : -1;
    if (n < 0) {
        Parsed failed;
        failed.error = std::strerror(chunk ? errno : ENOMEM);
        return failed;
    }
    // Where bytes are characters, pieces end after markup (MarkupCut), as the lifted
    // road's do: both hand the parser the same pieces of the same bytes.
    const bool cut = LineBreaksAreBytes(chunk, static_cast<std::size_t>(n));
    for (std::size_t held = static_cast<std::size_t>(n);;) {
        const bool end = held < ChunkBytes;
        const std::size_t piece = end || !cut ? held : MarkupCut(chunk, held);
        if (!parser.feed(chunk, piece, end) || end) break;
        std::memmove(chunk, chunk + piece, held - piece);
        held -= piece;
        n = ReadChunk(fd, chunk + held, ChunkBytes - held);
        if (n < 0) {
            parser.fail(std::strerror(errno));
            break;
        }
        held += static_cast<std::size_t>(n);
    }
    return parser.finish();
}

}  // namespace tessera
