// The sub-commands of tessera-cli.  Each has its options and a run step; documents are
// handled one after another, each one's names against its own folder.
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

struct ExtractOptions {
    std::vector<std::string> documents;
    bool keepExisting = false;
};
struct EmbedOptions {
    std::vector<std::string> documents;
};
struct ListOptions {
    std::vector<std::string> documents;
};

// Adds each sub-command to app; the callback of the chosen one leaves its exit status
// in *exitStatus.
void SetupExtract(CLI::App& app, ExtractOptions& options, CliSink& sink, int* exitStatus);
void SetupEmbed(CLI::App& app, EmbedOptions& options, CliSink& sink, int* exitStatus);
void SetupList(CLI::App& app, ListOptions& options, CliSink& sink, int* exitStatus);

int RunExtract(const ExtractOptions& options, CliSink& sink);
int RunEmbed(const EmbedOptions& options, CliSink& sink);
int RunList(const ListOptions& options, CliSink& sink);
