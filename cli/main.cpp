// tessera-cli: the picture transfer of tessera for scripts and batches.
#include "CliCommands.h"
#include "CliSink.h"
#include "Version.h"
#include "XmlDocument.h"

#include <CLI/CLI.hpp>
#include <string>

int main(int argc, char** argv) {
    CLI::App app{"tessera-cli: move picture files into and out of XML documents", "tessera-cli"};
    app.set_version_flag("--version", std::string("tessera ") + TESSERA_VERSION);
    app.require_subcommand(1);
    app.footer("Picture names resolve against each document's own folder.\n"
               "Exit status: 0 all went through, 1 a picture or a save failed, 2 usage error or unopenable document.\n");

    CliSink sink;
    tessera::SetStatusSink(&sink);
    int exitStatus = ExitOk;
    ExtractOptions extract;
    EmbedOptions embed;
    ListOptions list;
    SetupExtract(app, extract, sink, &exitStatus);
    SetupEmbed(app, embed, sink, &exitStatus);
    SetupList(app, list, sink, &exitStatus);

    if (!tessera::XmlStartup()) {
        sink.Error("Unable to initialize the XML component");
        return ExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? ExitOk : ExitUsage;
    }
    return exitStatus;
}
