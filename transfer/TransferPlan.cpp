/*
 * Plans an extraction first, then an embedding that is told which pictures the extraction is to
 * write, so the two planning calls cannot change places.
 */
#include "TransferPlan.h"

#include "PictureCommands.h"

namespace tessera {

EmbedPlan PlanEmbedCommand(XmlDocument& doc, const std::string& path) {
    const std::string folder = DocumentFolder(path);
    EmbedPlan plan;
    plan.extracted = PlanExtract(doc, folder, false, false);
    std::vector<WrittenPicture> written;
    // Steps with any other action are left out, so the list may be empty.
    for (const ExtractStep& step : plan.extracted)
        if (step.action == ExtractStep::Action::Write) written.push_back({step.name, step.bytes});
    plan.embedding = PlanEmbedPictures(doc, folder, written);
    return plan;
}

}  // namespace tessera
