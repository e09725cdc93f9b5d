// The reports of --dry-run: what extract or embed would read, write, replace or drop,
// told from the plan that the real run's own decisions give, with nothing changed.
#pragma once

#include <string>

class CliSink;
namespace tessera {
class XmlDocument;
}

// Tells what extracting doc's pictures into folder would do, then "Would extract %d
// file(s).".  Steps that would fail are reported as failed.
void ReportExtractPlan(tessera::XmlDocument& doc, const std::string& folder, bool overwrite, bool makeFolders,
                       CliSink& sink);
// Tells what the Embed command on doc, loaded from path, would do, then "Would embed %d
// file(s).".
void ReportEmbedPlan(tessera::XmlDocument& doc, const std::string& path, CliSink& sink);
