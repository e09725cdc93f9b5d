#include "api/Runs.h"

#include "commands/Extract.h"
#include "commands/PictureCommands.h"
#include "commands/RunContext.h"
#include "fs/DocumentPath.h"
#include "report/Texts.h"
#include "xml/XmlDocument.h"

#include <cerrno>
#include <functional>
#include <new>

namespace tessera {
namespace {

// Runs body with a run that tells the caller each event as it comes and keeps it in the
// report, then sums the report up as tessera-cli would.
Report Collect(Report::Command command, const RunOptions& options, const std::function<void(RunContext&)>& body) {
    Report report;
    report.command = command;
    report.dryRun = options.dryRun;
    RunContext run(
        [&](const Event& event) {
            if (report::Fails(event)) report.exitStatus = 1;
            if (event.kind == Event::Kind::Done) report.count = event.count;
            if (event.kind == Event::Kind::Saved && !options.dryRun) report.saved = true;
            if (options.keepEvents) report.events.push_back(event);
            if (options.event) options.event(event);
        },
        options.progress, options.cancel);
    try {
        body(run);
    } catch (const XmlError& e) {
        run.tell(ServiceFailedEvent(e.code()));
    }
    report.cancelled = run.stopped();
    return report;
}

// The events that extraction's steps would give, as the run tells them, each picture
// written after the folders made for it and marked when it would replace a file; gives
// the count.
int TellSteps(const std::vector<ExtractStep>& steps, RunContext& run) {
    int count = 0;
    for (const ExtractStep& step : steps) {
        using Action = ExtractStep::Action;
        if (step.action == Action::Write || step.action == Action::Replace) {
            for (const std::string& folder : step.folders) run.tell(NamedEvent(Event::Kind::FolderMade, folder));
            Event event = NamedEvent(step.damaged ? Event::Kind::PictureDamaged : Event::Kind::PictureExtracted,
                                     step.name, step.bytes);
            event.replaced = step.action == Action::Replace;
            run.tell(event);
            count += !step.damaged;
            continue;
        }
        Event event = NamedEvent(Event::Kind::PictureNotExtracted, step.name);
        event.reason = step.action == Action::Leave          ? Event::Reason::Exists
                       : step.action == Action::Outside      ? Event::Reason::Outside
                       : step.action == Action::FolderAtName ? Event::Reason::Unwritable
                                                             : Event::Reason::FolderMissing;
        // The run's write fails as it does on a folder.
        if (step.action == Action::FolderAtName) event.error = EISDIR;
        run.tell(event);
    }
    return count;
}

// A dry run of Extract: the plan's steps as events, and Done.
void PlanExtractRun(XmlDocument& doc, const std::string& folder, const ExtractOptions& options,
                    const PictureChoice& choice, RunContext& run) {
    const std::vector<ExtractStep> steps = PlanExtract(doc, folder, !options.keepExisting, options.parents, choice);
    const PlannedWork work = WorkOf(steps);
    run.expect(work.bytes, work.pictures);
    run.tell(DoneEvent(TellSteps(steps, run)));
    run.finish();
}

// A dry run of Embed: the steps of its first step, each picture that it would read or
// not (or that there is nothing to embed), each old picture that would go or stay, the
// save and Done; nothing is saved.
void PlanEmbedRun(XmlDocument& doc, const std::string& path, const PictureChoice& choice, const std::string& savedTo,
                  RunContext& run) {
    const EmbedPlan plan = PlanEmbedCommand(doc, path, choice);
    const PlannedWork work = WorkOf(plan);
    run.expect(work.bytes, work.pictures);
    TellSteps(plan.extracted, run);
    if (!plan.embedding.any) run.tell(NamedEvent(Event::Kind::NothingToEmbed, ""));
    for (const EmbedDecisions::Image& image : plan.embedding.images) {
        Event event = NamedEvent(image.readable ? Event::Kind::PictureEmbedded : Event::Kind::PictureNotEmbedded,
                                   image.name, image.bytes);
        if (!image.readable) {
            event.reason = Event::Reason::Unreadable;
            event.error = image.error;
        }
        run.tell(event);
    }
    for (const EmbedDecisions::Old& old : plan.embedding.olds) {
        const Event::Kind kind = old.goes      ? Event::Kind::OldPictureDropped
                                 : old.damaged ? Event::Kind::DamagedPictureKept
                                               : Event::Kind::OldPictureKept;
        run.tell(NamedEvent(kind, old.name));
    }
    run.tell(NamedEvent(Event::Kind::Saved, savedTo));
    run.tell(DoneEvent(plan.embedding.embedded));
    run.finish();
}

}  // namespace

Report RunExtract(Document::Impl& impl, const ExtractOptions& options) {
    const std::string folder = options.outputDir.empty() ? DocumentFolder(impl.path) : options.outputDir;
    const PictureChoice choice{options.selection, impl.anyNamespace};
    return Collect(Report::Command::Extract, options, [&](RunContext& run) {
        if (options.dryRun) PlanExtractRun(*impl.doc, folder, options, choice, run);
        else RunExtractCommand(*impl.doc, folder, run, !options.keepExisting, options.parents, choice);
    });
}

Report RunEmbed(Document::Impl& impl, const EmbedOptions& options) {
    const PictureChoice choice{options.selection, impl.anyNamespace};
    return Collect(Report::Command::Embed, options, [&](RunContext& run) {
        if (options.dryRun)
            PlanEmbedRun(*impl.doc, impl.path, choice, options.saveTo.empty() ? impl.path : options.saveTo, run);
        else
            RunEmbedCommand(*impl.doc, impl.path, run, choice, options.saveTo);
    });
}

Report Document::extract(const ExtractOptions& options) { return RunExtract(*m_impl, options); }

Report Document::embed(const EmbedOptions& options) { return RunEmbed(*m_impl, options); }

Texts Describe(const Report& report) { return report::Describe(report.command, report.events); }

}  // namespace tessera
