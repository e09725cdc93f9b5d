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

// One document's listing as a JSON object on one line: the document as given (and, when
// its path is not valid UTF-8, "document_bytes": the path's bytes, escaped), then
// "pictures": each with "kind" ("image"/"binary"), "name", "size" (bytes; null for an
// image whose file is not there or not regular) and "state" (report::StateText).
std::string JsonDocument(const std::string& document, const std::vector<tessera::Picture>& pictures);
// The object for a document that could not be listed, with why; its document members as
// in JsonDocument.
std::string JsonFailedDocument(const std::string& document, const std::string& error);
