// How tessera-cli shows a text that may hold any byte (a picture's name, a document's
// path): on one line, and unable to act on a terminal.  The Python module gives the same
// lines, so both take them from here.
#pragma once

#include <string>
#include <string_view>

namespace tessera::report {

// text with every control character escaped, so that it stays on one line and cannot act
// on a terminal: "\\" for a backslash, "\n", "\t" and "\r", and "\x" with two hex digits
// for any other byte below 0x20, for 0x7f and for each byte of a UTF-8 C1 control.
std::string EscapeControls(std::string_view text);

}  // namespace tessera::report
