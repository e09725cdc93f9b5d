#include "CliCommands.h"

#include "CliJobs.h"
#include "CliJson.h"
#include "CliSink.h"
#include "report/Texts.h"
#include "tessera/tessera.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

using Command = tessera::Report::Command;
using tessera::report::Front;
using tessera::report::Teller;

// Shows each event of a run as it comes, in tessera-cli's words, through the sink.
std::function<void(const tessera::Event&)> Showing(Teller& teller, CliSink& sink) {
    return [&teller, &sink](const tessera::Event& event) { sink.Show(teller.tell(event)); };
}

// A run of Embed or Extract shows each event as it comes, in teller's words, with the
// details of files read and written when verbose; the report keeps none of them.
void ShowEachEvent(tessera::RunOptions& run, bool dryRun, Teller& teller, CliSink& sink) {
    teller.tellDetails(sink.verbose());
    run.dryRun = dryRun;
    run.event = Showing(teller, sink);
    run.keepEvents = false;
}

// What a command does with each document.
struct DocumentWork {
    // The work on an open document (its path() is the absolute path the kernel means by
    // its name), with its place among the documents.
    std::function<void(tessera::Document&, std::size_t index)> run;
    // What is told of a document that cannot be opened, besides the error; may be empty.
    std::function<void(std::size_t index, const tessera::Error& error)> unopened;
    // What is told of a document whose worker process ended before it was handled; when
    // empty, what the worker printed of it stands instead.
    std::function<void(std::size_t index)> lost;
    bool headers = true;  // a header line names each document when there are several
};

// Opens one document and runs the work on it; gives its exit status.  The old copies
// beside it are told whether it opens or not, before why it does not.
int HandleDocument(const std::vector<std::string>& documents, std::size_t index, CliSink& sink,
                   const DocumentWork& work) {
    const std::string& document = documents[index];
    if (work.headers && documents.size() > 1) sink.Header(document + ":");
    sink.resetFailed();
    Teller opening(Front::Cli);
    tessera::Opened opened = tessera::Document::Open(document, Showing(opening, sink));
    if (!opened) {
        sink.Error(opened.error.message);
        if (work.unopened) work.unopened(index, opened.error);
        return ExitUsage;
    }
    work.run(opened.document(), index);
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

// The type of a picture and its size in pixels where they are known: ", PNG 640x480".
std::string TypeSuffix(const tessera::Picture& picture) {
    if (picture.type == tessera::Picture::Type::Unknown) return {};
    std::string suffix = std::string(", ") + tessera::report::TypeText(picture.type);
    if (picture.width && picture.height)
        suffix += " " + std::to_string(picture.width) + "x" + std::to_string(picture.height);
    return suffix;
}

// One line for each picture the document names or holds: an image's file with its size
// or why it is not there, a binary's decoded size and whether its text is damaged, and
// the type and pixel size that the picture's first bytes show.
std::string ListLine(const tessera::Picture& picture) {
    using State = tessera::Picture::State;
    const bool image = picture.kind == tessera::Picture::Kind::Image;
    std::string state = picture.state == State::Missing || picture.state == State::NotRegular
                            ? tessera::report::StateText(picture.state)
                            : SizeText(picture.size.value_or(0)) + TypeSuffix(picture);
    if (picture.state == State::Damaged) state += " (damaged text)";
    return std::string(image ? "image" : "binary") + " \"" + picture.name + "\": " + state;
}

// The document's pictures, or none after telling why when the document services fail
// part way (error tells it).
std::optional<std::vector<tessera::Picture>> Pictures(const tessera::Document& doc, CliSink& sink,
                                                      tessera::Error& error) {
    std::vector<tessera::Picture> pictures = doc.pictures(error);
    if (error.status == 0) return pictures;
    sink.ShowError(error.message);
    return std::nullopt;
}

// What the listing tells of a picture besides its line: a warning where its name promises
// another type than it holds; a damaged text fails the run.
void CheckPicture(const tessera::Picture& picture, CliSink& sink) {
    if (picture.state == tessera::Picture::State::Damaged) sink.markFailed();
    if (std::string warning = tessera::report::TypeWarning(picture); !warning.empty())
        sink.Show({{tessera::report::Line::Kind::Warning, std::move(warning), false}});
}

void ListDocument(const tessera::Document& doc, CliSink& sink) {
    tessera::Error error;
    if (const auto pictures = Pictures(doc, sink, error)) {
        for (const tessera::Picture& picture : *pictures) {
            sink.Line(ListLine(picture));
            CheckPicture(picture, sink);
        }
    }
}

// One document's listing as one JSON record.
void ListDocumentJson(const tessera::Document& doc, const std::string& document, CliSink& sink) {
    tessera::Error error;
    const auto pictures = Pictures(doc, sink, error);
    if (pictures)
        for (const tessera::Picture& picture : *pictures) CheckPicture(picture, sink);
    sink.Record(pictures ? JsonDocument(document, *pictures)
                         : JsonFailedDocument(document, "service_failed", error.message));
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
    work.run = [&](tessera::Document& doc, std::size_t) {
        Teller teller(Front::Cli, Command::Extract, options.dryRun);
        tessera::ExtractOptions run;
        ShowEachEvent(run, options.dryRun, teller, sink);
        run.outputDir = options.outputDir;
        run.parents = options.parents;
        run.keepExisting = options.keepExisting;
        doc.extract(run);
    };
    return ForEachDocument(options.documents, common, sink, work);
}

int RunEmbed(const EmbedOptions& options, const CommonOptions& common, CliSink& sink) {
    DocumentWork work;
    work.run = [&](tessera::Document& doc, std::size_t) {
        Teller teller(Front::Cli, Command::Embed, options.dryRun);
        tessera::EmbedOptions run;
        ShowEachEvent(run, options.dryRun, teller, sink);
        doc.embed(run);
    };
    return ForEachDocument(options.documents, common, sink, work);
}

int RunList(const ListOptions& options, const CommonOptions& common, CliSink& sink) {
    DocumentWork work;
    const std::vector<std::string>& documents = options.documents;
    if (!options.json) {
        work.run = [&sink](tessera::Document& doc, std::size_t) { ListDocument(doc, sink); };
        return ForEachDocument(documents, common, sink, work);
    }
    work.headers = false;
    work.run = [&](tessera::Document& doc, std::size_t index) { ListDocumentJson(doc, documents[index], sink); };
    work.unopened = [&](std::size_t index, const tessera::Error& error) {
        sink.Record(JsonUnopenedDocument(documents[index], error));
    };
    // Every document gets its record, so that the output stays whole JSON.
    work.lost = [&](std::size_t index) {
        sink.Record(JsonFailedDocument(documents[index], "worker_ended", "not listed: its worker process ended"));
    };
    sink.RawLine("{\"version\":" + std::to_string(kJsonVersion) + ",\"documents\":[");
    sink.BeginRecords();
    const int status = ForEachDocument(documents, common, sink, work);
    sink.EndRecords();
    sink.RawLine("]}");
    return status;
}
