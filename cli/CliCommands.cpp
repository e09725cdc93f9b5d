#include "CliCommands.h"

#include "CliDryRun.h"
#include "CliJobs.h"
#include "CliJson.h"
#include "CliSink.h"
#include "fs/DocumentPath.h"
#include "commands/PictureCommands.h"
#include "commands/PictureListing.h"
#include "report/Texts.h"
#include "Strings.h"
#include "xml/XmlDocument.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

using tessera::XmlDocument;
using Command = tessera::Report::Command;

// One run of a command, whose events the sink shows in tessera-cli's words.
struct CliRun : tessera::report::TellingRun {
    CliRun(CliSink& sink, Command command)
        : TellingRun(tessera::report::Front::Cli, command, [&sink](const auto& lines) { sink.Show(lines); }) {}
};

// Shows the error of a failure of the document services.
void ShowServiceFailure(tessera::Status code, CliSink& sink) { sink.ShowError(tessera::report::ServiceFailureText(code.code())); }

// Opens one document; null after telling why it could not be.
std::unique_ptr<XmlDocument> OpenDocument(const std::string& path, CliSink& sink) {
    tessera::Result<std::unique_ptr<XmlDocument>> created = XmlDocument::Create();
    if (tessera::Failed(created.status())) {
        ShowServiceFailure(created.status(), sink);
        return nullptr;
    }
    std::unique_ptr<XmlDocument> doc = std::move(created).value();
    CliRun load(sink, Command::Extract);
    const tessera::Result<bool> loaded = tessera::RunLoadCommand(*doc, path, load.context());
    if (tessera::Failed(loaded.status())) {
        ShowServiceFailure(loaded.status(), sink);
        return nullptr;
    }
    if (!loaded.value()) {
        sink.Error(std::string(tessera::text::CannotOpen) + " " + path + ": " + doc->lastError());
        return nullptr;
    }
    return doc;
}

// What a command does with each document.
struct DocumentWork {
    // The work on an open document, with the absolute path the kernel means by its name
    // and its place among the documents.
    std::function<void(XmlDocument&, const std::string& path, std::size_t index)> run;
    // What is told of a document that cannot be opened, besides the error; may be empty.
    std::function<void(std::size_t index)> unopened;
    // What is told of a document whose worker process ended before it was handled; when
    // empty, what the worker printed of it stands instead.
    std::function<void(std::size_t index)> lost;
    bool headers = true;  // a header line names each document when there are several
};

// Opens one document and runs the work on it; gives its exit status.
int HandleDocument(const std::vector<std::string>& documents, std::size_t index, CliSink& sink,
                   const DocumentWork& work) {
    const std::string& document = documents[index];
    if (work.headers && documents.size() > 1) sink.Header(document + ":");
    const std::string path = tessera::ResolveDocumentPath(document);
    sink.resetFailed();
    std::unique_ptr<XmlDocument> doc = OpenDocument(path, sink);
    if (!doc) {
        if (work.unopened) work.unopened(index);
        return ExitUsage;
    }
    work.run(*doc, path, index);
    return sink.failed() ? ExitFailed : ExitOk;
}

// Runs work on each document, one after another or up to jobs at once; the output
// comes in the documents' order either way.  Gives the worst exit status.
int ForEachDocument(const std::vector<std::string>& documents, const CommonOptions& common, CliSink& sink,
                    const DocumentWork& work) {
    const unsigned jobs = common.jobs == 0 ? ProcessorCount() : common.jobs;
    ParallelTasks tasks;
    tasks.count = documents.size();
    tasks.run = [&](std::size_t index) { return HandleDocument(documents, index, sink, work); };
    tasks.lost = work.lost;
    if (jobs > 1 && documents.size() > 1) return RunInParallel(tasks, jobs, sink);
    int worst = ExitOk;
    for (std::size_t i = 0; i < documents.size(); ++i) worst = std::max(worst, tasks.run(i));
    return worst;
}

std::string SizeText(unsigned long long bytes) { return std::to_string(bytes) + " bytes"; }

// One line for each picture the document names or holds: an image's file with its size
// or why it is not there, a binary's decoded size and whether its text is damaged.
std::string ListLine(const tessera::PictureEntry& entry) {
    using State = tessera::PictureEntry::State;
    const bool image = entry.kind == tessera::PictureEntry::Kind::Image;
    std::string state = entry.state == State::Missing || entry.state == State::NotRegular
                            ? tessera::DescribeState(entry.state)
                            : SizeText(entry.size);
    if (entry.state == State::Damaged) state += " (damaged text)";
    return std::string(image ? "image" : "binary") + " \"" + entry.name + "\": " + state;
}

void ListDocument(XmlDocument& doc, const std::string& path, CliSink& sink) {
    try {
        for (const tessera::PictureEntry& entry : tessera::ListPictures(doc, tessera::DocumentFolder(path)))
            sink.Line(ListLine(entry));
    } catch (const tessera::XmlError& e) {
        ShowServiceFailure(e.code(), sink);
    }
}

// One document's listing as one JSON record.
void ListDocumentJson(XmlDocument& doc, const std::string& document, const std::string& path, CliSink& sink) {
    std::string object;
    try {
        object = JsonDocument(document, tessera::ListPictures(doc, tessera::DocumentFolder(path)));
    } catch (const tessera::XmlError& e) {
        ShowServiceFailure(e.code(), sink);
        object = JsonFailedDocument(document, "the document services failed");
    }
    sink.Record(object);
}

// Runs a dry-run report, telling a failure of the document services as the run would.
void Planned(const std::function<void()>& report, CliSink& sink) {
    try {
        report();
    } catch (const tessera::XmlError& e) {
        ShowServiceFailure(e.code(), sink);
    }
}

// The folder that a document's pictures go to.
std::string TargetFolder(const ExtractOptions& options, const std::string& path) {
    return options.outputDir.empty() ? tessera::DocumentFolder(path) : options.outputDir;
}

CLI::Option* AddDocuments(CLI::App& command, std::vector<std::string>& documents) {
    return command.add_option("DOCUMENT", documents, "XML documents, handled in the order given")->required();
}

}  // namespace

void AddCommonOptions(CLI::App& command, CommonOptions& common) {
    constexpr unsigned kMaxJobs = 1024;
    // -q with -v is refused once the whole command line is known: either may come before
    // or after the command's name.
    command.add_flag("-q,--quiet", common.quiet, "Show only errors and what failed");
    command.add_flag("-v,--verbose", common.verbose, "Also show each file read or written, with its size");
    command.add_option("-j,--jobs", common.jobs, "Handle N documents at once (0: one per processor; default 1)")
        ->type_name("N")
        ->check(CLI::Validator(CLI::Range(0u, kMaxJobs)).description(""));
}

CLI::App* SetupExtract(CLI::App& app, ExtractOptions& options, CommonOptions& common) {
    CLI::App* command = app.add_subcommand("extract", "Write every picture stored in the documents out as files");
    command->add_flag("--keep-existing", options.keepExisting, "Leave files that exist already as they are");
    command->add_option("-o,--output-dir", options.outputDir,
                        "Write the pictures beneath DIR instead of each document's folder")
        ->type_name("DIR")
        ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
    command->add_flag("-p,--parents", options.parents, "Make missing folders beneath the target folder");
    command->add_flag("-n,--dry-run", options.dryRun, "Tell what would be written or replaced; change nothing");
    AddCommonOptions(*command, common);
    AddDocuments(*command, options.documents);
    return command;
}

CLI::App* SetupEmbed(CLI::App& app, EmbedOptions& options, CommonOptions& common) {
    CLI::App* command = app.add_subcommand("embed", "Store every picture that the documents name inside them, and save them");
    command->add_flag("-n,--dry-run", options.dryRun,
                      "Tell what would be read, written, dropped and saved; change nothing");
    AddCommonOptions(*command, common);
    AddDocuments(*command, options.documents);
    return command;
}

CLI::App* SetupList(CLI::App& app, ListOptions& options, CommonOptions& common) {
    CLI::App* command = app.add_subcommand("list", "Show the pictures that the documents name and hold, changing nothing");
    command->add_flag("--json", options.json, "Print one JSON document for all the documents");
    AddCommonOptions(*command, common);
    AddDocuments(*command, options.documents);
    return command;
}

int RunExtract(const ExtractOptions& options, const CommonOptions& common, CliSink& sink) {
    DocumentWork work;
    work.run = [&](XmlDocument& doc, const std::string& path, std::size_t) {
        const std::string folder = TargetFolder(options, path);
        if (options.dryRun) {
            Planned([&] { ReportExtractPlan(doc, folder, !options.keepExisting, options.parents, sink); }, sink);
            return;
        }
        CliRun run(sink, Command::Extract);
        tessera::RunExtractCommand(doc, folder, run.context(), !options.keepExisting, options.parents);
    };
    return ForEachDocument(options.documents, common, sink, work);
}

int RunEmbed(const EmbedOptions& options, const CommonOptions& common, CliSink& sink) {
    DocumentWork work;
    work.run = [&](XmlDocument& doc, const std::string& path, std::size_t) {
        if (options.dryRun) {
            Planned([&] { ReportEmbedPlan(doc, path, sink); }, sink);
            return;
        }
        CliRun run(sink, Command::Embed);
        tessera::RunEmbedCommand(doc, path, run.context());
    };
    return ForEachDocument(options.documents, common, sink, work);
}

int RunList(const ListOptions& options, const CommonOptions& common, CliSink& sink) {
    DocumentWork work;
    const std::vector<std::string>& documents = options.documents;
    if (!options.json) {
        work.run = [&sink](XmlDocument& doc, const std::string& path, std::size_t) { ListDocument(doc, path, sink); };
        return ForEachDocument(documents, common, sink, work);
    }
    work.headers = false;
    work.run = [&](XmlDocument& doc, const std::string& path, std::size_t index) {
        ListDocumentJson(doc, documents[index], path, sink);
    };
    work.unopened = [&](std::size_t index) { sink.Record(JsonFailedDocument(documents[index], "cannot be opened")); };
    // Every document gets its record, so that the output stays whole JSON.
    work.lost = [&](std::size_t index) {
        sink.Record(JsonFailedDocument(documents[index], "not listed: its worker process ended"));
    };
    sink.RawLine("{\"documents\":[");
    sink.BeginRecords();
    const int status = ForEachDocument(documents, common, sink, work);
    sink.EndRecords();
    sink.RawLine("]}");
    return status;
}
