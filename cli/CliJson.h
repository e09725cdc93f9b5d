// The listing as JSON, for scripts: one JSON document for the whole run.
#pragma once

#include "tessera/tessera.h"

#include <string>
#include <string_view>
#include <vector>

// text as a JSON string, quotes included: '"' and '\' escaped, control characters
// (C1 controls too) as \n, \t, \r, \b, \f or \u00XX, other UTF-8 kept as it is, and
// each byte that is not part of valid UTF-8 as U+FFFD, so that the output is valid JSON
// on one line whatever the name holds.
std::string JsonString(std::string_view text);

// The version of the listing's JSON, its "version" member: it grows when a member
// changes its meaning or goes; new members may come without it.
inline constexpr int kJsonVersion = 1;

// A picture's state as a token: "present", "missing", "not_regular" or "damaged".
const char* StateToken(tessera::Picture::State state);

// One document's listing as a JSON object on one line: the document as given (and, when
// its path is not valid UTF-8, "document_bytes": the path's bytes, escaped), then
// "pictures": each with "kind" ("image"/"binary"), "name", "size" (bytes; null for an
// image whose file is not there or not regular), "state" (StateToken), "type"
// (tessera::TypeName) and, where the picture's header tells them, "width" and "height".
std::string JsonDocument(const std::string& document, const std::vector<tessera::Picture>& pictures);
// The object for a document that could not be listed: its document members as in
// JsonDocument, "error" (a token: an errno name such as "ENOENT", "not_regular",
// "not_xml", "service_failed", "worker_ended") and "reason" (why, in words).
std::string JsonFailedDocument(const std::string& document, const std::string& error, const std::string& reason);
// The object for a document that could not be opened for why error tells: "error" the
// errno name where an errno is behind it, "service_failed" where the document services
// failed, "not_regular" where no regular file stands at the path, "not_xml" otherwise
// (the parser refused it); "reason" the system's or the parser's words.
std::string JsonUnopenedDocument(const std::string& document, const tessera::Error& error);
