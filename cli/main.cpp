// tessera-cli: the picture transfer of tessera for scripts and batches.
#include "CliCommands.h"
#include "CliSink.h"
#include "Version.h"
#include "XmlDocument.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

namespace {

// Output that did not reach its reader is a failure of the run, told on standard error.
int CheckedExit(CliSink& sink, int exitStatus) {
    const int error = sink.FinishOutput();
    if (error == 0) return exitStatus;
    sink.Error(std::string("cannot write the output: ") + std::strerror(error));
    return std::max(exitStatus, ExitFailed);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away must not end the run before its saves: the write then fails
    // with EPIPE, which the end of the run reports.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{"tessera-cli: move picture files into and out of XML documents", "tessera-cli"};
    app.set_version_flag("--version", std::string("tessera ") + TESSERA_VERSION);
    app.require_subcommand(1);
    // A usage error quotes the arguments, which may hold any byte.
    app.failure_message([](const CLI::App* command, const CLI::Error& e) {
        const std::string what = e.what();
        return EscapeControls(what) + CLI::FailureMessage::simple(command, e).substr(what.size());
    });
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
        exitStatus = app.exit(e) == 0 ? ExitOk : ExitUsage;
    }
    return CheckedExit(sink, exitStatus);
}
