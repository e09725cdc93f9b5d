// STAND-IN, to be replaced whole: Extract and Embed runs that do nothing yet, and
// Describe with no words, so that the library links and its packages can be built and
// installed.  The runs over the commands, with their events, progress and cancel, and
// tessera's words for a report, take the place of this file.
#include "api/DocumentImpl.h"

namespace tessera {

Report Document::extract(const ExtractOptions& options) {
    (void)options;
    Report report;
    report.command = Report::Command::Extract;
    return report;
}

Report Document::embed(const EmbedOptions& options) {
    (void)options;
    Report report;
    report.command = Report::Command::Embed;
    return report;
}

Texts Describe(const Report& report) {
    (void)report;
    return {};
}

}  // namespace tessera
