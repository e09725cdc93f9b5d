// The runs of a public Document over the commands: Extract and Embed, their dry runs, and
// the Report that collects what they told.  Shared by the library's own sources and tests.
#pragma once

#include "api/DocumentImpl.h"
#include "tessera/tessera.h"

namespace tessera {

// What Document::extract and Document::embed do with the document that impl holds.
Report RunExtract(Document::Impl& impl, const ExtractOptions& options);
Report RunEmbed(Document::Impl& impl, const EmbedOptions& options);

}  // namespace tessera
