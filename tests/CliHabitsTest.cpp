// tessera-cli's command line the GNU way: long options by their prefixes, "--" and "-",
// embed --output, extract -p making its folder, and the progress line on a terminal.
#include "codec/PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessera;
using test::ReadFile;
using test::TempFolder;

namespace {

using safety::CliResult;

CliResult Cli(std::vector<std::string> args, const std::string& cwd, std::optional<std::string> input = {}) {
    safety::CliRun run;
    run.args = std::move(args);
    run.cwd = cwd;
    run.input = std::move(input);
    return safety::RunCli(run);
}

const std::string kDocument = "<doc><image name=\"a.png\"/>" + test::PictureElement("a.png", "stored") +
                              test::PictureElement("sub/b.png", "deeper") + "</doc>";

}  // namespace

// Each case runs in a fresh folder holding doc.xml, a.png and -odd.xml (a copy of doc.xml).
TEST(CliHabits, OptionsAndDocumentNamesTheGnuWay) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> input;
        int exitStatus;
        std::string out, err;  // err: what it starts with
        std::vector<std::string> folder = {};  // the folder's names afterwards; empty: not looked at
    } cases[] = {
        {"-- ends the options", {"list", "--", "-odd.xml"}, {}, 0,
         "image \"a.png\": 7 bytes\nbinary \"a.png\": 6 bytes\nbinary \"sub/b.png\": 6 bytes\n", ""},
        {"without --, -odd.xml is an option", {"list", "-odd.xml", "doc.xml"}, {}, 2, "",
         "tessera-cli: list: unknown option '-odd.xml'\n"},
        {"- is standard input, a document of no folder", {"list", "-"}, kDocument, 0,
         "image \"a.png\": missing\nbinary \"a.png\": 6 bytes\nbinary \"sub/b.png\": 6 bytes\n", ""},
        {"- among others, by its name", {"list", "--json", "-", "none.xml"}, kDocument, 2,
         "{\"version\":1,\"documents\":[\n{\"document\":\"-\",\"pictures\":[{\"kind\":\"image\",\"name\":\"a.png\","
         "\"size\":null,\"state\":\"missing\",\"type\":\"unknown\"},{\"kind\":\"binary\",\"name\":\"a.png\",\"size\":6,"
         "\"state\":\"present\",\"type\":\"unknown\"},{\"kind\":\"binary\",\"name\":\"sub/b.png\",\"size\":6,"
         "\"state\":\"present\",\"type\":\"unknown\"}]}\n,{\"document\":\"none.xml\",\"error\":\"ENOENT\","
         "\"reason\":\"No such file or directory\"}\n]}\n",
         "tessera-cli: Cann't open XML file. "},
        {"- that is no XML is told by its name", {"list", "-"}, "<doc", 2, "", "tessera-cli: Cann't open XML file. -: "},
        {"extract of - into a folder", {"extract", "-o", "out", "-p", "-"}, kDocument, 0,
         "\"a.png\" extracted.\n\"sub/b.png\" extracted.\nExtracted 2 file(s).\n", "",
         {"-odd.xml", "a.png", "doc.xml", "out"}},
        {"extract of - needs a folder", {"extract", "-"}, kDocument, 2, "",
         "tessera-cli: extract: a document from standard input ('-') needs --output-dir\n"},
        {"embed of - cannot be", {"embed", "-"}, kDocument, 2, "",
         "tessera-cli: embed: a document from standard input ('-') cannot be embedded: name its file\n"},
        {"a prefix of a long option", {"list", "--verb", "--", "-odd.xml"}, {}, 0,
         "image \"a.png\": 7 bytes\nbinary \"a.png\": 6 bytes\nbinary \"sub/b.png\": 6 bytes\n", ""},
        {"prefixes before and after the command, with a value after =",
         {"--qui", "extract", "--output-d=out", "--par", "doc.xml"}, {}, 0, "", "",
         {"-odd.xml", "a.png", "doc.xml", "out"}},
        {"an ambiguous prefix", {"extract", "--p", "doc.xml"}, {}, 2, "",
         "tessera-cli: extract: option '--p' is ambiguous; possibilities: '--parents' '--progress'\n"
         "Try 'tessera-cli extract --help' for more information.\n"},
        {"a prefix that fits nothing", {"list", "--x", "doc.xml"}, {}, 2, "", "tessera-cli: list: unknown option '--x'\n"},
        {"the value of an option is no option", {"extract", "-o", "--par", "doc.xml"}, {}, 2, "",
         "tessera-cli: extract: --output-dir: Directory does not exist: --par\n"},
        {"-p makes the folder itself", {"extract", "-o", "made/here", "-p", "doc.xml"}, {}, 0,
         "\"a.png\" extracted.\n\"sub/b.png\" extracted.\nExtracted 2 file(s).\n", "",
         {"-odd.xml", "a.png", "doc.xml", "made"}},
        {"a dry run tells it and makes nothing", {"extract", "-n", "-o", "made/here", "-p", "doc.xml"}, {}, 0,
         "would make folder \"made/here\"\nwould write \"a.png\": 6 bytes\nwould make folder \"sub\"\n"
         "would write \"sub/b.png\": 6 bytes\nWould extract 2 file(s).\n",
         "", {"-odd.xml", "a.png", "doc.xml"}},
        {"without -p the folder must exist", {"extract", "-o", "made", "doc.xml"}, {}, 2, "",
         "tessera-cli: extract: --output-dir: Directory does not exist: made\n"},
        {"--output takes one document", {"embed", "--output", "new.xml", "doc.xml", "doc.xml"}, {}, 2, "",
         "tessera-cli: embed: --output takes a single document\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        test::WriteFile(dir / "doc.xml", kDocument);
        test::WriteFile(dir / "-odd.xml", kDocument);
        test::WriteFile(dir / "a.png", "on disk");
        CliResult r = Cli(c.args, dir.path(), c.input);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
        if (!c.folder.empty()) {
            EXPECT_EQ(test::ListFolder(dir.path()), c.folder);
        }
    }
}

// embed --output saves the embedded document to another file, or to standard output with
// the status texts on standard error, and leaves the document's own file as it was; its
// pictures still come from the document's folder.
TEST(CliHabits, EmbedOutputLeavesTheDocumentAsItWas) {
    TempFolder dir, elsewhere;
    const std::string content = "<doc><image name=\"a.png\"/></doc>";
    test::WriteFile(dir / "doc.xml", content);
    test::WriteFile(dir / "a.png", "picture");
    CliResult toFile = Cli({"embed", "--output", elsewhere / "new.xml", dir / "doc.xml"}, elsewhere.path());
    EXPECT_EQ(toFile.exitStatus, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "Embedded 1 file(s).\n");
    const std::string saved = ReadFile(elsewhere / "new.xml").value_or("");
    EXPECT_NE(saved.find(EncodeText("picture")), std::string::npos) << saved;
    EXPECT_EQ(ReadFile(dir / "doc.xml"), content);

    CliResult toOutput = Cli({"embed", "-v", "--output", "-", "doc.xml"}, dir.path());
    EXPECT_EQ(toOutput.exitStatus, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, saved) << "the same document, on standard output";
    EXPECT_EQ(toOutput.err, "read \"a.png\": 7 bytes\nEmbedded 1 file(s).\nsaved \"-\": " +
                                std::to_string(saved.size()) + " bytes\n");
    EXPECT_EQ(ReadFile(dir / "doc.xml"), content);
    EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"a.png", "doc.xml"}));

    CliResult dry = Cli({"embed", "-n", "--output", "-", "doc.xml"}, dir.path());
    EXPECT_EQ(dry.out, "");
    EXPECT_EQ(dry.err, "would read \"a.png\": 7 bytes\nwould save the document \"-\"\nWould embed 1 file(s).\n");
}

namespace {

// What a run on a terminal showed: standard output and error as the terminal got them
// (or standard error alone in a pipe, when asked).
struct OnTerminal {
    std::string screen, err;
    int exitStatus = -1;
};

OnTerminal RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd, unsigned short columns,
                         bool errToPipe, const char* dueAfterMs) {
    OnTerminal seen;
    int errPipe[2] = {-1, -1};
    if (errToPipe && ::pipe2(errPipe, O_CLOEXEC) != 0) return seen;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = columns;
    int master = -1;
    std::fflush(nullptr);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (errToPipe) ::dup2(errPipe[1], 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (dueAfterMs) ::setenv("TESSERA_CLI_PROGRESS_AFTER_MS", dueAfterMs, 1);
        else ::unsetenv("TESSERA_CLI_PROGRESS_AFTER_MS");
        std::vector<std::string> all{safety::CliPath()};
        all.insert(all.end(), args.begin(), args.end());
        safety::Exec(std::move(all));
    }
    if (errToPipe) ::close(errPipe[1]);
    char buffer[4096];
    // The terminal ends (EIO) once the program and all it started have closed it.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        seen.screen.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    if (errToPipe) {
        for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) seen.err.append(buffer, n);
        ::close(errPipe[0]);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) seen.exitStatus = WEXITSTATUS(wstatus);
    return seen;
}

const std::string kErase = "\r\x1b[K";
// A document whose name is longer than the progress line has room for.
const std::string kLong = "a-folder-of-a-rather-long-name/and-one-more/document.xml";

}  // namespace

// The progress line shows on a terminal only, with --progress or once a run is due (the
// test build makes every run due at once), never with --no-progress or -q; it makes way
// for every line printed meanwhile, fits the terminal's width and is gone at the end.
TEST(CliHabits, TheProgressLineShowsOnATerminalOnly) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* dueAfterMs;  // nullptr: a second, as without the test build's seam
        bool errToPipe;
        bool shows;
    } cases[] = {
        {"--progress", {"--progress", "embed", kLong}, nullptr, false, true},
        {"a run that is due", {"embed", kLong}, "0", false, true},
        {"after the command's name, --prog", {"embed", "--prog", kLong}, nullptr, false, true},
        {"--no-progress", {"embed", "--no-progress", kLong}, "0", false, false},
        {"the last of both", {"--no-progress", "embed", "--progress", kLong}, nullptr, false, true},
        {"-q", {"-q", "--progress", "embed", kLong}, "0", false, false},
        {"standard error in a pipe", {"--progress", "embed", kLong}, "0", true, false},
        {"list", {"--progress", "list", kLong}, "0", false, false},
    };
    constexpr unsigned short kColumns = 60;
    const std::string folder = "a-folder-of-a-rather-long-name/and-one-more";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        // One picture that cannot be read, among others: its warning comes while the line shows.
        std::string doc = "<doc>";
        for (const char* name : {"p1.png", "gone.png", "p2.png", "p3.png"}) doc += std::string("<image name=\"") + name + "\"/>";
        std::filesystem::create_directories(dir / folder);
        test::WriteFile(dir / kLong, doc + "</doc>");
        for (const char* name : {"p1.png", "p2.png", "p3.png"}) test::WriteFile(dir / (folder + "/" + name), std::string(3000, 'x'));
        const OnTerminal seen = RunOnTerminal(c.args, dir.path(), kColumns, c.errToPipe, c.dueAfterMs);
        const bool list = std::find(c.args.begin(), c.args.end(), "list") != c.args.end();
        EXPECT_EQ(seen.exitStatus, list ? 0 : 1) << seen.screen;
        const std::string all = seen.screen + seen.err;
        EXPECT_NE(all.find(list ? "image \"gone.png\": missing" : "\"gone.png\" not embedded: it is missing."),
                  std::string::npos)
            << all;
        if (!c.shows) {
            EXPECT_EQ(all.find("\x1b["), std::string::npos) << all;
            EXPECT_EQ(all.find(" pictures, "), std::string::npos) << all;
            continue;
        }
        // Each drawing of the line follows an erase, fits the width, and tells how far the run is.
        std::size_t drawn = 0;
        for (std::size_t at = 0; (at = all.find(kErase, at)) != std::string::npos; at += kErase.size()) {
            const std::size_t end = std::min(all.find('\r', at + kErase.size()), all.find('\n', at + kErase.size()));
            const std::string line = all.substr(at + kErase.size(), end - at - kErase.size());
            if (line.find(" pictures, ") == std::string::npos) continue;
            ++drawn;
            std::size_t columns = 0;
            for (unsigned char b : line) columns += (b & 0xc0) != 0x80;
            EXPECT_LT(columns, kColumns) << line;
            EXPECT_EQ(line.rfind("\xe2\x80\xa6", 0), 0u) << "the name's beginning gives way: " << line;
            EXPECT_NE(line.find(" of 3 pictures, "), std::string::npos) << line;
        }
        EXPECT_GT(drawn, 0u) << all;
        EXPECT_NE(all.find("3 of 3 pictures"), std::string::npos) << "drawn at the end: " << all;
        // Every line the run printed starts on a line of its own: after a newline or an erase.
        for (const std::string text : {"tessera-cli: warning:", "Embedded 3 file(s)."}) {
            const std::size_t at = all.find(text);
            ASSERT_NE(at, std::string::npos) << all;
            EXPECT_TRUE(at == 0 || all[at - 1] == '\n' ||
                        (at >= kErase.size() && all.compare(at - kErase.size(), kErase.size(), kErase) == 0))
                << text << " follows the progress line: " << all;
        }
        EXPECT_EQ(all.compare(all.size() - kErase.size(), kErase.size(), kErase), 0) << "not cleared at the end: " << all;
    }
}
