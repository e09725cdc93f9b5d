#include "CliCommands.h"

#include "CliSink.h"
#include "DocumentPath.h"
#include "Extract.h"
#include "FormatText.h"
#include "PictureCommands.h"
#include "PictureListing.h"
#include "Strings.h"
#include "XmlDocument.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

using tessera::XmlDocument;

// Opens one document; null after telling why it could not be.
std::unique_ptr<XmlDocument> OpenDocument(const std::string& path, CliSink& sink) {
    std::unique_ptr<XmlDocument> doc;
    if (tessera::Status s = XmlDocument::Create(doc); tessera::Failed(s)) {
        tessera::ShowDomError(s);
        return nullptr;
    }
    bool loaded = false;
    if (tessera::Status s = doc->load(path, loaded); tessera::Failed(s)) {
        tessera::ShowDomError(s);
        return nullptr;
    }
    if (!loaded) {
        sink.Error(std::string(tessera::text::CannotOpen) + " " + path + ": " + doc->lastError());
        return nullptr;
    }
    return doc;
}

// Runs work on each document in turn, with the absolute path the kernel means by it; a
// header line names each document when there are several.  Gives the worst exit status.
int ForEachDocument(const std::vector<std::string>& documents, CliSink& sink,
                    const std::function<void(XmlDocument&, const std::string&)>& work) {
    int worst = ExitOk;
    for (const std::string& document : documents) {
        if (documents.size() > 1) sink.Line(document + ":");
        const std::string path = tessera::ResolveDocumentPath(document);
        sink.resetFailed();
        std::unique_ptr<XmlDocument> doc = OpenDocument(path, sink);
        if (!doc) {
            worst = ExitUsage;
            continue;
        }
        work(*doc, path);
        if (sink.failed()) worst = std::max(worst, ExitFailed);
    }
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
        tessera::ShowDomError(e.code());
    }
}

CLI::Option* AddDocuments(CLI::App& command, std::vector<std::string>& documents) {
    return command.add_option("DOCUMENT", documents, "XML documents, handled one after another")->required();
}

}  // namespace

void SetupExtract(CLI::App& app, ExtractOptions& options, CliSink& sink, int* exitStatus) {
    CLI::App* command = app.add_subcommand("extract", "Write every picture stored in the documents out as files");
    command->add_flag("--keep-existing", options.keepExisting, "Leave files that exist already as they are");
    AddDocuments(*command, options.documents);
    command->callback([&options, &sink, exitStatus] { *exitStatus = RunExtract(options, sink); });
}

void SetupEmbed(CLI::App& app, EmbedOptions& options, CliSink& sink, int* exitStatus) {
    CLI::App* command = app.add_subcommand("embed", "Store every picture that the documents name inside them, and save them");
    AddDocuments(*command, options.documents);
    command->callback([&options, &sink, exitStatus] { *exitStatus = RunEmbed(options, sink); });
}

void SetupList(CLI::App& app, ListOptions& options, CliSink& sink, int* exitStatus) {
    CLI::App* command = app.add_subcommand("list", "Show the pictures that the documents name and hold, changing nothing");
    AddDocuments(*command, options.documents);
    command->callback([&options, &sink, exitStatus] { *exitStatus = RunList(options, sink); });
}

int RunExtract(const ExtractOptions& options, CliSink& sink) {
    return ForEachDocument(options.documents, sink, [&](XmlDocument& doc, const std::string& path) {
        const std::string folder = tessera::DocumentFolder(path);
        if (!options.keepExisting) {
            tessera::RunExtractCommand(doc, folder);
            return;
        }
        int count = tessera::ExtractPictures(doc, folder, false);
        tessera::SetStatus(tessera::FormatText(tessera::text::ExtractedCount, count));
    });
}

int RunEmbed(const EmbedOptions& options, CliSink& sink) {
    return ForEachDocument(options.documents, sink,
                           [](XmlDocument& doc, const std::string& path) { tessera::RunEmbedCommand(doc, path); });
}

int RunList(const ListOptions& options, CliSink& sink) {
    return ForEachDocument(options.documents, sink,
                           [&sink](XmlDocument& doc, const std::string& path) { ListDocument(doc, path, sink); });
}
