// tessera-cli: the picture transfer of tessera for scripts and batches.
#include "CliArguments.h"
#include "CliCommands.h"
#include "CliSink.h"
#include "tessera/tessera.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Takes the limit of open files up to what the system allows the program (at most
// 65,536): an embed of many pictures then keeps each picture file open from its reading
// to the save rather than open it twice, and a batch keeps more jobs in flight.
void AllowMoreOpenFiles() {
    struct rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    const rlim_t wanted = std::min<rlim_t>(files.rlim_max, 65536);
    if (files.rlim_cur >= wanted) return;
    files.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

std::string VersionText() {
    return std::string("tessera-cli (tessera) ") + tessera::Version() +
           "\nCopyright (C) the tessera developers\nLicense: MIT <https://opensource.org/licenses/MIT>";
}
constexpr const char* kFooter =
    "Picture names resolve against each document's own folder (or the --output-dir of extract).\n"
    "Run 'tessera-cli help COMMAND' or 'tessera-cli COMMAND --help' for a command's options.\n"
    "Exit status: 0 all went through, 1 a picture or a save failed, 2 usage error or unopenable document.";

// The sub-commands, with their options as the command line sets them.
struct Commands {
    CommonOptions common;
    ExtractOptions extract;
    EmbedOptions embed;
    ListOptions list;
    CLI::App* extractCommand = nullptr;
    CLI::App* embedCommand = nullptr;
    CLI::App* listCommand = nullptr;
    CLI::App* helpCommand = nullptr;
    std::vector<std::string> helpTopic;
};

void Setup(CLI::App& app, Commands& commands) {
    app.set_version_flag("--version", VersionText());
    app.require_subcommand(0, 1);
    app.footer(kFooter);
    AddCommonOptions(app, commands.common);
    commands.extractCommand = SetupExtract(app, commands.extract, commands.common);
    commands.embedCommand = SetupEmbed(app, commands.embed, commands.common);
    commands.listCommand = SetupList(app, commands.list, commands.common);
    commands.helpCommand = app.add_subcommand("help", "Show the help of tessera-cli or of one command");
    commands.helpCommand->add_option("COMMAND", commands.helpTopic, "The command to tell about")->expected(0, 1);
    // Words and options that no command knows are gathered, so that the usage error can
    // name them.
    for (CLI::App* command : app.get_subcommands({})) command->allow_extras();
    app.allow_extras();
}

// Prints a usage error the GNU way and gives the exit status of one.
int UsageError(CliSink& sink, const std::string& what, const std::string& command = "") {
    sink.Error(what);
    std::fprintf(stderr, "Try 'tessera-cli %s--help' for more information.\n",
                 command.empty() ? "" : (command + " ").c_str());
    return ExitUsage;
}

// What SIGPIPE did when the program started.  A run that writes files keeps going when its
// reader goes away (the write then fails with EPIPE, which the end of the run reports);
// a command that only prints ends on a closed pipe as it would have without us, quietly
// by the signal where it was at its default.
struct sigaction g_pipeAtStart {};

void IgnoreClosedPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &g_pipeAtStart);
}

void EndOnClosedPipes() { ::sigaction(SIGPIPE, &g_pipeAtStart, nullptr); }

// The usage error for words that no command took, if there are any.
std::string Unexpected(const std::vector<std::string>& extras) {
    if (extras.empty()) return "";
    const std::string& first = extras.front();
    if (first.size() > 1 && first[0] == '-') return "unknown option '" + first + "'";
    return "unexpected argument '" + first + "'";
}

// The help command: what --help of the program, or of the command named, prints.
int Help(CLI::App& app, const Commands& commands, CliSink& sink) {
    const auto print = [&app, &sink](const CLI::App* of, const std::string& name) {
        errno = 0;
        std::fputs(app.get_formatter()->make_help(of, name, CLI::AppFormatMode::Normal).c_str(), stdout);
        sink.NoteStreamError();
        return ExitOk;
    };
    if (commands.helpTopic.empty()) return print(&app, "tessera-cli");
    for (CLI::App* command : app.get_subcommands({}))
        if (command->get_name() == commands.helpTopic.front()) return print(command, "tessera-cli " + command->get_name());
    return UsageError(sink, "unknown command '" + commands.helpTopic.front() + "'");
}

// Runs the command that the command line chose, once it is known to be whole.
int RunChosen(CLI::App& app, Commands& commands, CliSink& sink) {
    CLI::App* chosen = nullptr;
    for (CLI::App* command : app.get_subcommands({}))
        if (command->parsed()) chosen = command;
    if (!chosen) {
        if (!app.remaining().empty() && app.remaining().front()[0] != '-')
            return UsageError(sink, "unknown command '" + app.remaining().front() + "'");
        if (!app.remaining().empty()) return UsageError(sink, Unexpected(app.remaining()));
        return UsageError(sink, "no command given");
    }
    std::vector<std::string> extras = app.remaining();
    // CLI11 keeps the "--" that ended the options among the words it did not take.
    for (const std::string& extra : chosen->remaining())
        if (extra != "--") extras.push_back(extra);
    const std::string name = chosen->get_name();
    if (!extras.empty()) return UsageError(sink, name + ": " + Unexpected(extras), name);
    if (chosen == commands.helpCommand || chosen == commands.listCommand) EndOnClosedPipes();
    if (chosen == commands.helpCommand) return Help(app, commands, sink);
    if (commands.common.quiet && commands.common.verbose)
        return UsageError(sink, "--quiet and --verbose exclude each other", name);
    const std::string wrong = chosen == commands.extractCommand ? CheckExtract(commands.extract)
                              : chosen == commands.embedCommand ? CheckEmbed(commands.embed)
                                                                : "";
    if (!wrong.empty()) return UsageError(sink, name + ": " + wrong, name);
    sink.setVerbosity(commands.common.quiet     ? CliSink::Verbosity::Quiet
                      : commands.common.verbose ? CliSink::Verbosity::Verbose
                                                : CliSink::Verbosity::Normal);
    if (chosen == commands.extractCommand) return RunExtract(commands.extract, commands.common, sink);
    if (chosen == commands.embedCommand) return RunEmbed(commands.embed, commands.common, sink);
    return RunList(commands.list, commands.common, sink);
}

// Output that did not reach its reader is a failure of the run, told on standard error.
int CheckedExit(CliSink& sink, int exitStatus) {
    const int error = sink.FinishOutput();
    if (error == 0) return exitStatus;
    sink.Error(std::string("cannot write the output: ") + std::strerror(error));
    return std::max(exitStatus, ExitFailed);
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreClosedPipes();
    AllowMoreOpenFiles();
    CLI::App app{"tessera-cli: move picture files into and out of XML documents", "tessera-cli"};
    Commands commands;
    Setup(app, commands);

    CliSink sink;
    if (!tessera::Available()) {
        sink.Error("Unable to initialize the XML component");
        return ExitUsage;
    }
    int exitStatus = ExitOk;
    const ExpandedArguments expanded = ExpandLongOptions(app, argc, argv);
    if (!expanded.error.empty()) {
        const std::string& in = expanded.command;
        return CheckedExit(sink, UsageError(sink, (in.empty() ? "" : in + ": ") + expanded.error, in));
    }
    std::vector<char*> args;
    for (const std::string& arg : expanded.args) args.push_back(const_cast<char*>(arg.c_str()));
    try {
        app.parse(static_cast<int>(args.size()), args.data());
        exitStatus = RunChosen(app, commands, sink);
    } catch (const CLI::CallForHelp& e) {
        EndOnClosedPipes();
        errno = 0;
        exitStatus = app.exit(e);
        sink.NoteStreamError();
    } catch (const CLI::CallForVersion& e) {
        EndOnClosedPipes();
        errno = 0;
        exitStatus = app.exit(e);
        sink.NoteStreamError();
    } catch (const CLI::ParseError& e) {
        // The message quotes the arguments, which may hold any byte; Error escapes it.
        CLI::App* in = nullptr;
        for (CLI::App* command : app.get_subcommands({}))
            if (command->parsed()) in = command;
        exitStatus = UsageError(sink, (in ? in->get_name() + ": " : "") + e.what(), in ? in->get_name() : "");
    }
    return CheckedExit(sink, exitStatus);
}
