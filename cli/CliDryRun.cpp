/*
 * Puts a plan into words: the steps from PlanExtract or PlanEmbedCommand become status lines on
 * the sink, in plan order, with a total as the last line. What the plan says cannot be done in
 * full goes out as Outcome::Failed, the rest as Done. Extraction steps take the same path for both
 * commands, through ReportStep; only the embed report goes on to the images, the old binaries and
 * the save.
 */
#include "CliDryRun.h"

#include "CliSink.h"
#include "commands/PictureCommands.h"
#include "commands/Extract.h"

#include <vector>

namespace {

using tessera::ExtractStep;
using Outcome = CliSink::Outcome;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string Bytes(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Tells one extraction step; a step that leaves something alone is told only when
// asked.  Gives whether it would write a whole file.
bool ReportStep(const ExtractStep& step, bool tellLeft, CliSink& sink) {
    const std::string name = Quoted(step.name);
    switch (step.action) {
    case ExtractStep::Action::Leave:
        if (tellLeft) sink.SetStatus("would leave " + name + ": it exists", Outcome::Done);
        return false;
    case ExtractStep::Action::Outside:
        sink.SetStatus("would not extract " + name + ": outside the document's folder", Outcome::Failed);
        return false;
    case ExtractStep::Action::NotWritten:
        sink.SetStatus("would not extract " + name + ": its folder is missing", Outcome::Failed);
        return false;
    // Both go on below, since they differ only in the verb.
    case ExtractStep::Action::Write:
    case ExtractStep::Action::Replace: break;
    }
    // Folders are told before the file that needs them, and do not add to the count of files.
    for (const std::string& folder : step.folders) sink.SetStatus("would make folder " + Quoted(folder), Outcome::Done);
    const char* verb = step.action == ExtractStep::Action::Write ? "would write " : "would replace ";
    // Damaged text still yields some bytes, so the size is told, but the step is a failure and
    // gives false to stay out of the total.
    if (step.damaged) {
        sink.SetStatus(verb + name + ": " + Bytes(step.bytes) + " (damaged text: only these)", Outcome::Failed);
        return false;
    }
    sink.SetStatus(verb + name + ": " + Bytes(step.bytes), Outcome::Done);
    return true;
}

void ReportEmbedding(const tessera::EmbedDecisions& embedding, CliSink& sink) {
    // This does not end the report: old binaries may still be dropped or kept.
    if (!embedding.any) sink.SetStatus("would embed nothing: no image element names a picture", Outcome::Done);
    for (const auto& image : embedding.images) {
        if (image.readable) sink.SetStatus("would read " + Quoted(image.name) + ": " + Bytes(image.bytes), Outcome::Done);
        else sink.SetStatus("would not embed " + Quoted(image.name) + ": it cannot be read", Outcome::Failed);
    }
    // goes is tested first, so a binary that goes is told as dropped even if damaged is set too.
    // Of those kept, only a damaged one is a failure.
    for (const auto& old : embedding.olds) {
        if (old.goes) sink.SetStatus("would drop the old binary " + Quoted(old.name), Outcome::Done);
        else if (old.damaged) sink.SetStatus("would keep the binary " + Quoted(old.name) + ": damaged text", Outcome::Failed);
        else sink.SetStatus("would keep the binary " + Quoted(old.name), Outcome::Done);
    }
}

}  // namespace

void ReportExtractPlan(tessera::XmlDocument& doc, const std::string& folder, bool overwrite, bool makeFolders,
                       CliSink& sink) {
    int count = 0;
    // A plan of one whole write, one replacement, one damaged write and one file left alone gives
    // a count of 2.
    for (const ExtractStep& step : tessera::PlanExtract(doc, folder, overwrite, makeFolders))
        if (ReportStep(step, true, sink)) ++count;
    sink.SetStatus("Would extract " + std::to_string(count) + " file(s).", Outcome::Done);
}

void ReportEmbedPlan(tessera::XmlDocument& doc, const std::string& path, CliSink& sink) {
    const tessera::EmbedPlan plan = tessera::PlanEmbedCommand(doc, path);
    // The result is ignored because the total below counts embedded pictures, not extracted files;
    // false keeps files left alone out of the report.
    for (const ExtractStep& step : plan.extracted) ReportStep(step, false, sink);
    ReportEmbedding(plan.embedding, sink);
    // Told whatever the plan holds, even when no picture would be embedded.
    sink.SetStatus("would save the document " + Quoted(path), Outcome::Done);
    sink.SetStatus("Would embed " + std::to_string(plan.embedding.embedded) + " file(s).", Outcome::Done);
}
