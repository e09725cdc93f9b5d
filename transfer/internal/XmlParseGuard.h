// What libxml2's own checks leave out once its size limits are lifted for large pictures,
// watched from the parser's callbacks (inside the document services only).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct _xmlParserCtxt;

namespace tessera {

// Watches one parse: entity expansion, default attribute values and nesting each have a
// bound, and the first that goes past its bound stops the parse, with the reason.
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

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace tessera
