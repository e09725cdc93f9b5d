// The sub-commands of tessera-cli.  Each has its options and a run step; documents are
// handled one after another (or several at once in worker processes), each one's names
// against its own folder, and their output comes in the order they were given.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}
class CliSink;

// Exit statuses.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;  // a picture was not extracted or embedded, or a save failed
inline constexpr int ExitUsage = 2;   // a usage error, or a document that could not be opened

// The options that every sub-command takes.
struct CommonOptions {
    bool quiet = false;    // only errors, and failed pictures, are shown
    bool verbose = false;  // a line for each file read or written, with its size
    unsigned jobs = 1;     // documents handled at once; 0 for one per processor
    // The progress line on a terminal: --progress or --no-progress, the last one given;
    // without either, it shows once a run has gone on for about a second.
    bool progress = false;
    bool progressGiven = false;
};
// Which pictures a command takes (--only, --exclude), and whether picture elements in a
// namespace count (--any-namespace).
struct SelectOptions {
    std::vector<std::string> only;
    std::vector<std::string> exclude;
    bool anyNamespace = false;
};
struct ExtractOptions {
    std::vector<std::string> documents;
    bool keepExisting = false;
    std::string outputDir;  // where the pictures go; empty for each document's folder
    bool parents = false;   // make missing folders beneath the target folder, and the folder itself
    bool dryRun = false;
    SelectOptions select;
};
struct EmbedOptions {
    std::vector<std::string> documents;
    bool dryRun = false;
    SelectOptions select;
    std::string output;  // where the one document is saved ("-": standard output); empty for over itself
};
struct ListOptions {
    std::vector<std::string> documents;
    bool json = false;
    SelectOptions select;
};

// Adds each sub-command with its options to app, and gives it.
CLI::App* SetupExtract(CLI::App& app, ExtractOptions& options, CommonOptions& common);
CLI::App* SetupEmbed(CLI::App& app, EmbedOptions& options, CommonOptions& common);
CLI::App* SetupList(CLI::App& app, ListOptions& options, CommonOptions& common);
// Adds -q, -v and --jobs to command.
void AddCommonOptions(CLI::App& command, CommonOptions& common);
// Adds --only, --exclude and --any-namespace to command.
void AddSelectOptions(CLI::App& command, SelectOptions& select);

// Why the options of a sub-command do not go together, as a usage error; empty when they do.
std::string CheckExtract(const ExtractOptions& options);
std::string CheckEmbed(const EmbedOptions& options);

// Each run gives the worst exit status of its documents.  A document named "-" is read
// from standard input (list, extract).
int RunExtract(const ExtractOptions& options, const CommonOptions& common, CliSink& sink);
int RunEmbed(const EmbedOptions& options, const CommonOptions& common, CliSink& sink);
int RunList(const ListOptions& options, const CommonOptions& common, CliSink& sink);
