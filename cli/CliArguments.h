// The command line the GNU way, before CLI11 parses it: a long option may be given by any
// prefix that names it alone (--verb for --verbose), as getopt_long takes it.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

// The arguments with each long option written out in full, or why they cannot be.
struct ExpandedArguments {
    std::vector<std::string> args;  // argv, argv[0] included, with the long options in full
    std::string error;              // e.g. "option '--o' is ambiguous; possibilities: '--only' '--output-dir'"
    std::string command;            // the sub-command whose options were looked at; empty for the program's
};

// Writes out each long option that the program (before the sub-command's name) or the
// sub-command named (after it) knows by a prefix of its name alone; a name given in full
// stays as it is, and so do names that none starts with (CLI11 tells of those).  The
// value of an option that takes one is passed over, and so is everything after "--".
// Where a prefix fits several names, error names them, in the order they were set up.
ExpandedArguments ExpandLongOptions(const CLI::App& app, int argc, char** argv);
