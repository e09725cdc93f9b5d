// Parsing a document with libxml2 under tessera's guards, its bytes handed over as they
// come (inside the document services only).
#pragma once

#include "xml/parse/XmlDocOwner.h"
#include "xml/parse/XmlParseGuard.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlParserCtxt;

namespace tessera {

// Never NOENT, DTDLOAD, DTDATTR or XINCLUDE: each of them reads other files (the guard
// supplies default attributes instead of DTDATTR).
int BaseParseOptions();

// What one parse of a document gave: the document, or why there is none.
struct Parsed {
    XmlDocOwner doc;
    bool declared = false;  // the bytes begin with an XML declaration
    DoctypeSpan doctype;    // where the parser met the DOCTYPE declaration
    std::string error;
};

// Bytes read from a file and handed to the parser at a time.
inline constexpr std::size_t ChunkBytes = std::size_t{1} << 20;

// Where a piece of n bytes that is not the last is cut before it goes to the parser: just
// after its last '>', so that no piece ends inside character data ("]]>" or a reference
// cut in two), where libxml2 2.9's push parser misses some errors depending on where
// its pieces end; n when the piece holds no '>'.  The rest goes with the next piece.
std::size_t MarkupCut(const unsigned char* p, std::size_t n);

// Turns every CR LF, and every CR on its own, into LF before the parser sees them,
// exactly as the end-of-line handling of XML asks of the parser itself.  libxml2 takes
// each CR LF in character data through a slow road with a callback of its own, which
// for picture text is one per line and most of the time a document takes to load; and
// its chunked parser leaves a lone CR in a CDATA section as it stands.  Whatever reads
// a document's bytes as the parser was handed them folds them with this.
class LineBreakFolder {
public:
    // Folds the n bytes at p in place and gives their new count.  A CR that ends the
    // chunk is held back; the next chunk starts at p - 1 (which must be writable) to
    // give it back as LF when no LF follows it.  Pass last for the final chunk.
    std::size_t fold(unsigned char*& p, std::size_t n, bool last);

private:
    bool m_heldCr = false;
};

// Folds the whole of the n bytes at p in place as LineBreakFolder does; gives the new count.
std::size_t FoldLineBreaks(char* p, std::size_t n);

// The encoding that the XML declaration at the start of head (after a UTF-8 byte order
// mark) names, as written, and where the parser turns to it: just after the closing
// quote of the name.  Nothing when head begins with no declaration, or one naming none.
struct DeclaredName {
    std::string name;
    std::size_t end = 0;
};
std::optional<DeclaredName> DeclaredEncoding(std::string_view head);

// Whether the encoding keeps CR and LF as the single bytes 13 and 10 (everything but
// UTF-16, UCS-4 and EBCDIC), judged by the first bytes as the parser judges them.
bool LineBreaksAreBytes(const unsigned char* p, std::size_t n);

// One parse with libxml2's push parser, the size limits lifted so that pictures of any
// size load, and the guard keeping what they no longer bound in bounds.  The tree that
// the parser builds is the parser's until finish() takes it: a parse given up before
// then frees it with the parser.
class GuardedParser {
public:
    explicit GuardedParser(std::string url);
    GuardedParser(const GuardedParser&) = delete;
    GuardedParser& operator=(const GuardedParser&) = delete;
    ~GuardedParser();

    // Hands over the next n bytes at p, with last for the final ones.  The first call
    // must bring the document's first bytes (the parser tells the encoding from them).
    // Line breaks are folded in place, so p - 1 must be writable.  False once the parse
    // has stopped (a fatal error, or the guard): nothing more need be handed over.
    bool feed(unsigned char* p, std::size_t n, bool last);
    // Ends the parse as failed, for a reason outside the parser (a read that failed).
    void fail(std::string error);
    // The document, or the reason why there is none.
    Parsed finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Parses the open file from its start, a chunk at a time.
Parsed ParseFile(int fd, const std::string& url);

}  // namespace tessera
