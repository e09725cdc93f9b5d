// What libxml2's own checks leave out once its size limits are lifted for large pictures,
// watched from the parser's callbacks (inside the document services only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct _xmlParserCtxt;

namespace tessera {

// Where the parser met the DOCTYPE declaration, in bytes of the text it parsed (as UTF-8,
// line breaks as it was handed them): open at the '[' of the internal subset (or at the
// closing '>' when there is none), end just after the closing '>'.
struct DoctypeSpan {
    bool seen = false;  // both were met, in the document's own text
    std::uint64_t open = 0, end = 0;
};

// Watches one parse: entity expansion, default attribute values and nesting each have a
// bound, and the first that goes past its bound stops the parse, with the reason.  It
// also notes where the DOCTYPE declaration stands, which saving the document relies on.
class ParseGuard {
public:
    ParseGuard();
    ParseGuard(const ParseGuard&) = delete;
    ParseGuard& operator=(const ParseGuard&) = delete;
    ~ParseGuard();

    // Puts the guard between the parser and its tree builder; it must outlive the parse.
    void install(_xmlParserCtxt* ctxt);
    // Why the guard stopped the parse; empty when it did not.
    const std::string& refusal() const;
    // Where the parser met the DOCTYPE declaration; seen false when it met none.
    const DoctypeSpan& doctype() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace tessera
