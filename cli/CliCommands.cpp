#include "CliCommands.h"

#include "CliJobs.h"
#include "CliJson.h"
#include "CliProgress.h"
#include "CliSink.h"
#include "CliStreams.h"
#include "report/Texts.h"
#include "tessera/tessera.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

using Command = tessera::Report::Command;
using tessera::report::Front;
using tessera::report::Teller;

// Shows each event of a run as it comes, in tessera-cli's words, through the sink.
std::function<void(const tessera::Event&)> Showing(Teller& teller, CliSink& sink) {
    return [&teller, &sink](const tessera::Event& event) { sink.Show(teller.tell(event)); };
}

// A file that stands in for what the user named otherwise (standard input or output, a
// folder still to be made): events that name the file name it as the user did.
struct StandIn {
    std::string path, shown;
};

// A run of Embed or Extract shows each event as it comes, in teller's words, with the
// details of files read and written when verbose; the report keeps none of them.  The
// progress line, where there is one, follows the run on document.
void ShowEachEvent(tessera::RunOptions& run, bool dryRun, Teller& teller, CliSink& sink, const std::string& document,
                   const StandIn& standIn = {}) {
    teller.tellDetails(sink.verbose());
    run.dryRun = dryRun;
    run.event = [&teller, &sink, standIn](const tessera::Event& event) {
        if (standIn.path.empty() || event.name != standIn.path) return sink.Show(teller.tell(event));
        tessera::Event shown = event;
        shown.name = standIn.shown;
        sink.Show(teller.tell(shown));
    };
    run.keepEvents = false;
    if (CliProgress* progress = sink.progress()) {
        progress->Begin(document);
        run.progress = [progress](const tessera::Progress& done) { progress->Update(done); };
    }
}

// The run's progress line has gone once it ends.
void EndProgress(CliSink& sink) {
    if (CliProgress* progress = sink.progress()) progress->End();
}

// The progress line of the runs of one command, which the sink makes way for while it
// exists; none when quiet, or when standard error is no terminal (CliProgress).
class ProgressShown {
public:
    ProgressShown(const CommonOptions& common, CliSink& sink) : m_sink(sink) {
        if (sink.quiet()) return;
        using Mode = CliProgress::Mode;
        m_progress.emplace(!common.progressGiven ? Mode::Auto : common.progress ? Mode::Always : Mode::Never);
        // A run asked for its progress first learns how much it has to do, which takes a
        // look at every picture: not for a line that cannot show.
        if (!m_progress->mayShow()) {
            m_progress.reset();
            return;
        }
        sink.setProgress(&*m_progress);
    }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;
    ~ProgressShown() {
        if (m_progress) m_sink.setProgress(nullptr);
    }

private:
    CliSink& m_sink;
    std::optional<CliProgress> m_progress;
};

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
    tessera::OpenOptions open;  // how each document is opened
    // Where a document named "-" is read from; when none, "-" is a file's name.
    StandardInput* input = nullptr;
};

tessera::Selection SelectionOf(const SelectOptions& select) { return {select.only, select.exclude}; }

tessera::OpenOptions OpeningOf(const SelectOptions& select) {
    tessera::OpenOptions open;
    open.anyNamespace = select.anyNamespace;
    return open;
}

// Opens one document and runs the work on it; gives its exit status.  The old copies
// beside it are told whether it opens or not, before why it does not.  A document read
// from standard input is told by its name, "-", wherever the path it was opened by would
// stand.
int HandleDocument(const std::vector<std::string>& documents, std::size_t index, CliSink& sink,
                   const DocumentWork& work) {
    const std::string& document = documents[index];
    if (work.headers && documents.size() > 1) sink.Header(document + ":");
    sink.resetFailed();
    std::string path = document;
    if (work.input && IsStandardStream(document)) {
        if (const int err = work.input->Read()) {
            sink.Error(std::string("cannot read the standard input: ") + std::strerror(err));
            tessera::Error error;
            error.error = err;
            error.path = document;
            if (work.unopened) work.unopened(index, error);
            return ExitUsage;
        }
        path = work.input->path();
    }
    Teller opening(Front::Cli);
    tessera::Opened opened = tessera::Document::Open(path, work.open, Showing(opening, sink));
    if (!opened) {
        std::string message = opened.error.message;
        if (const std::size_t at = message.find(opened.error.path); path != document && at != std::string::npos)
            message.replace(at, opened.error.path.size(), document);
        sink.Error(message);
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
    // Standard input is read here, once, so that the worker processes find it read.
    if (work.input && std::any_of(documents.begin(), documents.end(), IsStandardStream)) work.input->Read();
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
std::optional<std::vector<tessera::Picture>> Pictures(const tessera::Document& doc, const tessera::Selection& selection,
                                                      CliSink& sink, tessera::Error& error) {
    std::vector<tessera::Picture> pictures = doc.pictures(selection, error);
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

void ListDocument(const tessera::Document& doc, const tessera::Selection& selection, CliSink& sink) {
    tessera::Error error;
    if (const auto pictures = Pictures(doc, selection, sink, error)) {
        for (const tessera::Picture& picture : *pictures) {
            sink.Line(ListLine(picture));
            CheckPicture(picture, sink);
        }
    }
}

// One document's listing as one JSON record.
void ListDocumentJson(const tessera::Document& doc, const std::string& document, const tessera::Selection& selection,
                      CliSink& sink) {
    tessera::Error error;
    const auto pictures = Pictures(doc, selection, sink, error);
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
    command.add_flag("--progress,!--no-progress", common.progress,
                     "Show the progress line on a terminal from the start, or never (default: after a second)")
        ->each([&common](const std::string&) { common.progressGiven = true; });
}

void AddSelectOptions(CLI::App& command, SelectOptions& select) {
    command.add_option("--only", select.only,
                       "Take only the pictures whose names match GLOB (repeatable; * stops at /; a GLOB without / "
                       "matches any folder or file name)")
        ->type_name("GLOB")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    command.add_option("--exclude", select.exclude, "Pass over the pictures whose names match GLOB (repeatable)")
        ->type_name("GLOB")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    command.add_flag("--any-namespace", select.anyNamespace,
                     "Also take image and binary elements in a namespace, by their local names");
}

CLI::App* SetupExtract(CLI::App& app, ExtractOptions& options, CommonOptions& common) {
    CLI::App* command = app.add_subcommand("extract", "Write every picture stored in the documents out as files");
    command->add_flag("--keep-existing", options.keepExisting, "Leave files that exist already as they are");
    // Whether DIR must exist depends on --parents, which may come after it: CheckExtract.
    command->add_option("-o,--output-dir", options.outputDir,
                        "Write the pictures beneath DIR instead of each document's folder")
        ->type_name("DIR");
    command->add_flag("-p,--parents", options.parents, "Make missing folders beneath the target folder, DIR too");
    command->add_flag("-n,--dry-run", options.dryRun, "Tell what would be written or replaced; change nothing");
    AddSelectOptions(*command, options.select);
    AddCommonOptions(*command, common);
    AddDocuments(*command, options.documents);
    return command;
}

CLI::App* SetupEmbed(CLI::App& app, EmbedOptions& options, CommonOptions& common) {
    CLI::App* command = app.add_subcommand("embed", "Store every picture that the documents name inside them, and save them");
    command->add_flag("-n,--dry-run", options.dryRun,
                      "Tell what would be read, written, dropped and saved; change nothing");
    AddSelectOptions(*command, options.select);
    command->add_option("--output", options.output,
                        "Save the document to FILE ('-': standard output), leaving it as it is")
        ->type_name("FILE");
    AddCommonOptions(*command, common);
    AddDocuments(*command, options.documents);
    return command;
}

CLI::App* SetupList(CLI::App& app, ListOptions& options, CommonOptions& common) {
    CLI::App* command = app.add_subcommand("list", "Show the pictures that the documents name and hold, changing nothing");
    command->add_flag("--json", options.json, "Print one JSON document for all the documents");
    AddSelectOptions(*command, options.select);
    AddCommonOptions(*command, common);
    AddDocuments(*command, options.documents);
    return command;
}

std::string CheckExtract(const ExtractOptions& options) {
    const auto& documents = options.documents;
    if (options.outputDir.empty() && std::any_of(documents.begin(), documents.end(), IsStandardStream))
        return "a document from standard input ('-') needs --output-dir";
    struct stat st;
    if (options.outputDir.empty()) return "";
    if (::stat(options.outputDir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? "" : "--output-dir: Directory is actually a file: " + options.outputDir;
    return options.parents ? "" : "--output-dir: Directory does not exist: " + options.outputDir;
}

std::string CheckEmbed(const EmbedOptions& options) {
    const auto& documents = options.documents;
    if (std::any_of(documents.begin(), documents.end(), IsStandardStream))
        return "a document from standard input ('-') cannot be embedded: name its file";
    if (!options.output.empty() && documents.size() > 1) return "--output takes a single document";
    return "";
}

int RunExtract(const ExtractOptions& options, const CommonOptions& common, CliSink& sink) {
    const ProgressShown shown(common, sink);
    StandardInput input;
    // --parents makes the folder itself too.  A dry run, which makes nothing, plans
    // against an empty folder of its own: what a missing folder holds.
    std::string folder = options.outputDir;
    std::optional<ScratchFolder> missing;
    std::error_code error;
    if (options.parents && !folder.empty() && !std::filesystem::exists(folder, error)) {
        if (options.dryRun) {
            missing.emplace();
            if (missing->path().empty()) error.assign(missing->error(), std::generic_category());
            folder = missing->path();
        } else {
            std::filesystem::create_directories(folder, error);
        }
        if (error) {
            sink.Error("cannot make the folder \"" + options.outputDir + "\": " + std::strerror(error.value()));
            return ExitFailed;
        }
    }
    DocumentWork work;
    work.input = &input;
    work.run = [&](tessera::Document& doc, std::size_t index) {
        Teller teller(Front::Cli, Command::Extract, options.dryRun);
        tessera::ExtractOptions run;
        ShowEachEvent(run, options.dryRun, teller, sink, options.documents[index]);
        if (missing) {
            tessera::Event made;
            made.kind = tessera::Event::Kind::FolderMade;
            made.name = options.outputDir;
            sink.Show(teller.tell(made));
        }
        run.outputDir = folder;
        run.parents = options.parents;
        run.keepExisting = options.keepExisting;
        run.selection = SelectionOf(options.select);
        doc.extract(run);
        EndProgress(sink);
    };
    work.open = OpeningOf(options.select);
    return ForEachDocument(options.documents, common, sink, work);
}

int RunEmbed(const EmbedOptions& options, const CommonOptions& common, CliSink& sink) {
    // Standard output carries the document, so the status texts go with the warnings.
    const bool toOutput = IsStandardStream(options.output);
    if (toOutput) sink.StatusToError();
    const ProgressShown shown(common, sink);
    DocumentWork work;
    work.run = [&](tessera::Document& doc, std::size_t index) {
        Teller teller(Front::Cli, Command::Embed, options.dryRun);
        tessera::EmbedOptions run;
        run.saveTo = options.output;
        run.selection = SelectionOf(options.select);
        // The document for standard output is saved as any other, into a folder of our own,
        // and copied out once it is whole.
        std::optional<ScratchFolder> scratch;
        StandIn standIn;
        if (toOutput && !options.dryRun) {
            scratch.emplace();
            if (scratch->path().empty()) {
                sink.ShowError(std::string("cannot make a folder for the document: ") + std::strerror(scratch->error()));
                return;
            }
            run.saveTo = scratch->path() + "/document.xml";
            standIn = {run.saveTo, options.output};
        }
        ShowEachEvent(run, options.dryRun, teller, sink, options.documents[index], standIn);
        const tessera::Report report = doc.embed(run);
        EndProgress(sink);
        if (!scratch || !report.saved) return;
        if (const int err = CopyToStandardOutput(run.saveTo))
            sink.ShowError(std::string("cannot write the output: ") + std::strerror(err));
    };
    work.open = OpeningOf(options.select);
    return ForEachDocument(options.documents, common, sink, work);
}

int RunList(const ListOptions& options, const CommonOptions& common, CliSink& sink) {
    StandardInput input;
    DocumentWork work;
    work.input = &input;
    const std::vector<std::string>& documents = options.documents;
    const tessera::Selection selection = SelectionOf(options.select);
    work.open = OpeningOf(options.select);
    if (!options.json) {
        work.run = [&](tessera::Document& doc, std::size_t) { ListDocument(doc, selection, sink); };
        return ForEachDocument(documents, common, sink, work);
    }
    work.headers = false;
    work.run = [&](tessera::Document& doc, std::size_t index) {
        ListDocumentJson(doc, documents[index], selection, sink);
    };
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
