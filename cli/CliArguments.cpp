#include "CliArguments.h"

#include <CLI/CLI.hpp>

namespace {

// The options of one command that have names on the command line.
std::vector<const CLI::Option*> Named(const CLI::App& command) {
    std::vector<const CLI::Option*> named;
    for (const CLI::Option* option : command.get_options())
        if (option->nonpositional()) named.push_back(option);
    return named;
}

bool TakesValue(const CLI::Option* option) { return option->get_items_expected_min() > 0; }

// The option of command that `--name` means, in full, or why there is none; nullptr with
// no error when no name starts so (CLI11 then tells it is unknown).
const CLI::Option* LongOption(const CLI::App& command, const std::string& name, const std::string& written,
                              std::string& full, std::string& error) {
    std::vector<std::pair<const CLI::Option*, std::string>> fits;
    for (const CLI::Option* option : Named(command)) {
        for (const std::string& lname : option->get_lnames()) {
            if (lname == name) {
                full = lname;
                return option;
            }
            if (lname.compare(0, name.size(), name) == 0) fits.emplace_back(option, lname);
        }
    }
    if (fits.size() == 1) {
        full = fits.front().second;
        return fits.front().first;
    }
    if (fits.size() > 1) {
        error = "option '" + written + "' is ambiguous; possibilities:";
        for (const auto& fit : fits) error += " '--" + fit.second + "'";
    }
    return nullptr;
}

// Whether the short options in `-xyz` end with one that takes the next argument as its
// value (a value written on, as in -j4, takes none).
bool ShortTakesNext(const CLI::App& command, const std::string& arg) {
    for (std::size_t at = 1; at < arg.size(); ++at) {
        for (const CLI::Option* option : Named(command)) {
            for (const std::string& sname : option->get_snames()) {
                if (sname.size() != 1 || sname[0] != arg[at]) continue;
                if (TakesValue(option)) return at + 1 == arg.size();
            }
        }
    }
    return false;
}

const CLI::App* Subcommand(const CLI::App& app, const std::string& word) {
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (command->get_name() == word) return command;
    return nullptr;
}

}  // namespace

ExpandedArguments ExpandLongOptions(const CLI::App& app, int argc, char** argv) {
    ExpandedArguments expanded;
    const CLI::App* command = &app;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        expanded.args.push_back(arg);
        if (i == 0) continue;
        if (arg == "--") {
            expanded.args.insert(expanded.args.end(), argv + i + 1, argv + argc);
            break;
        }
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            std::string full;
            const CLI::Option* option = LongOption(*command, name, arg, full, expanded.error);
            if (!expanded.error.empty()) return expanded;
            if (!option) continue;
            expanded.args.back() = "--" + full + (equals == std::string::npos ? "" : arg.substr(equals));
            if (equals == std::string::npos && TakesValue(option) && i + 1 < argc) expanded.args.push_back(argv[++i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            if (ShortTakesNext(*command, arg) && i + 1 < argc) expanded.args.push_back(argv[++i]);
        } else if (command == &app) {
            if (const CLI::App* sub = Subcommand(app, arg)) {
                command = sub;
                expanded.command = arg;
            }
        }
    }
    return expanded;
}
