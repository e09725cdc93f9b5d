/*
 * Runs the tessera-cli program on small documents in temporary folders and checks its exit status,
 * its output and the files it leaves. Most tests go through Cli, which hands back both output
 * streams as text; the tests of failing output use CliWithOutput, which forks by itself so that
 * standard output can be a full device or the end that ClosedPipe gives. Runs within a test often
 * build on each other's files, so their order matters. The expected statuses are 0 for success, 1
 * for a picture or an output that failed, and 2 for wrong usage or a document that cannot be
 * opened.
 */
#include "codec/PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"

#include "fs/UniqueFd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessera;
using test::ReadFile;
using test::TempFolder;

namespace {

using safety::CliResult;

// Runs tessera-cli with args in the folder cwd.
CliResult Cli(std::vector<std::string> args, const std::string& cwd = "/") {
    // The default folder is the root, so a test that gives no cwd names its documents by absolute
    // path. This shows that pictures are looked up beside the document and not in the working
    // folder.
    safety::CliRun run;
    run.args = std::move(args);
    run.cwd = cwd;
    return safety::RunCli(run);
}

// How a run with its standard output on a given descriptor ended.
struct Ended {
    int exitStatus = -1;  // -1 when it did not exit normally
    // Stays 0 when the program exited by itself. A run that SIGPIPE ended has SIGPIPE here and -1
    // as its exitStatus.
    int signal = 0;
    std::string err;
};

// Runs tessera-cli with args in the folder cwd, its standard output on out; its standard
// error goes to errFile.  SIGPIPE is as a shell leaves it for a program, the default,
// unless the program is to inherit it ignored.
Ended CliWithOutput(const std::vector<std::string>& args, const std::string& cwd, int out, const std::string& errFile,
                    bool pipeIgnored = false) {
    // Empties the stdio buffers before the fork, as the child gets a copy of them and unwritten
    // test output could otherwise come out twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the chdir, so a relative errFile would be taken from the test's own
        // folder. O_TRUNC matters because callers use the same file for run after run.
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The copies that dup2 makes do not carry the close-on-exec flag, so 1 and 2 stay open in
        // the program while a descriptor opened with O_CLOEXEC goes away. _exit leaves without
        // running the test process's exit handlers, and 126 is a status that no test expects.
        if (err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
        // An ignored or default signal stays so across exec, so setting it here, before the
        // program starts, decides what the program inherits.
        std::signal(SIGPIPE, pipeIgnored ? SIG_IGN : SIG_DFL);
        std::vector<std::string> all{safety::CliPath()};
        all.insert(all.end(), args.begin(), args.end());
        safety::Exec(std::move(all));
    }
    int wstatus = 0;
    // A wait cut short by a signal is taken up again; otherwise wstatus would still be 0, which
    // reads as a normal exit with status 0.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    Ended ended;
    if (WIFEXITED(wstatus)) ended.exitStatus = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) ended.signal = WTERMSIG(wstatus);
    // Read only after the program has ended, so its whole text is there. A file that cannot be
    // read counts as empty.
    ended.err = ReadFile(errFile).value_or("");
    return ended;
}

// The writing end of a pipe whose reader has gone.
UniqueFd ClosedPipe() {
    // The reading end is closed before the pipe is handed out, so the very first write fails and
    // no timing is involved. When no pipe can be made the result is an empty UniqueFd, which
    // callers must check for.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return UniqueFd();
    ::close(fds[0]);
    // The UniqueFd owns the writing end from here on, so callers pass on get() and let it close
    // the descriptor.
    return UniqueFd(fds[1]);
}

}  // namespace

TEST(Cli, EmbedListAndExtractFromAnotherFolder) {
    TempFolder dir;
    test::WriteFile(dir / "a.png", "picture a");
    test::WriteFile(dir / "doc.xml", "<doc><image name=\"a.png\"/></doc>");

    CliResult embed = Cli({"embed", dir / "doc.xml"});
    EXPECT_EQ(embed.exitStatus, 0) << embed.err;
    EXPECT_EQ(embed.out, "Embedded 1 file(s).\n");
    EXPECT_EQ(embed.err, "");

    ::unlink((dir / "a.png").c_str());
    // Listed before the extraction, which would bring the file back. The image element is measured
    // by its file, now gone, and the binary element by its content, the 9 bytes of "picture a".
    CliResult list = Cli({"list", "doc.xml"}, dir.path());
    EXPECT_EQ(list.exitStatus, 0);
    EXPECT_EQ(list.out, "image \"a.png\": missing\nbinary \"a.png\": 9 bytes\n");

    CliResult extract = Cli({"extract", dir / "doc.xml"});
    EXPECT_EQ(extract.exitStatus, 0);
    EXPECT_EQ(extract.out, "\"a.png\" extracted.\nExtracted 1 file(s).\n");
    EXPECT_EQ(ReadFile(dir / "a.png"), "picture a");
}

TEST(Cli, KeepExistingLeavesFilesAlone) {
    TempFolder dir;
    test::WriteFile(dir / "doc.xml", "<doc><binary name=\"a.png\">" + EncodeText("new") + "</binary></doc>");
    test::WriteFile(dir / "a.png", "old");
    // The element holds "new" and the file "old". A picture that is kept back is no failure: the
    // count is 0 and so is the exit status.
    CliResult r = Cli({"extract", "--keep-existing", dir / "doc.xml"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "Extracted 0 file(s).\n");
    EXPECT_EQ(ReadFile(dir / "a.png"), "old");
}

TEST(Cli, EachDocumentResolvesAgainstItsOwnFolder) {
    TempFolder one, two;
    test::WriteFile(one / "doc.xml", "<doc><binary name=\"p.png\">" + EncodeText("one") + "</binary></doc>");
    test::WriteFile(two / "doc.xml", "<doc><binary name=\"p.png\">" + EncodeText("two") + "</binary></doc>");
    // The missing document stands in the middle to show that the run goes on after it. Both others
    // hold a picture of the same name, so a wrong folder would show in the contents.
    CliResult r = Cli({"extract", one / "doc.xml", two / "missing.xml", two / "doc.xml"});
    EXPECT_EQ(r.exitStatus, 2);  // one document could not be opened; the others went through
    // With several documents a header line with the path comes before the output of each. The
    // missing one gets its header too, with nothing under it, as its error goes to standard error.
    EXPECT_EQ(r.out, (one / "doc.xml") + ":\n\"p.png\" extracted.\nExtracted 1 file(s).\n" + (two / "missing.xml") +
                         ":\n" + (two / "doc.xml") + ":\n\"p.png\" extracted.\nExtracted 1 file(s).\n");
    EXPECT_EQ(r.err, "tessera-cli: Cann't open XML file. " + (two / "missing.xml") + ": No such file or directory\n");
    EXPECT_EQ(ReadFile(one / "p.png"), "one");
    EXPECT_EQ(ReadFile(two / "p.png"), "two");
}

TEST(Cli, FailuresShowInTheExitStatus) {
    TempFolder dir;
    // Both elements fail, each in its own way: the image's file does not exist, and the binary's
    // name leads out of the folder. Embed meets both, since it also writes out the pictures that
    // the document holds, while extract meets only the second.
    test::WriteFile(dir / "doc.xml", "<doc><image name=\"gone.png\"/><binary name=\"../up.png\">YWJj</binary></doc>");
    test::WriteFile(dir / "bad.xml", "<doc>");
    // The texts in err need only be a part of what the program writes, so the entry for bad.xml
    // can leave out the parser's own words. The file x.xml is never made: those runs must fail on
    // their arguments, and the message shows that they did.
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        std::string out, err;
    } cases[] = {
        {{"embed", dir / "doc.xml"}, 1,
         "\"../up.png\" not extracted: outside the document's folder.\nEmbedded 0 file(s).\n",
         "tessera-cli: warning: \"gone.png\" not embedded: it is missing.\n"},
        {{"extract", dir / "doc.xml"}, 1,
         "\"../up.png\" not extracted: outside the document's folder.\nExtracted 0 file(s).\n", ""},
        {{"list", dir / "bad.xml"}, 2, "", "tessera-cli: Cann't open XML file. " + (dir / "bad.xml")},
        {{"--version"}, 0,
         "tessera-cli (tessera) 1.0.0.1\nCopyright (C) the tessera developers\n"
         "License: MIT <https://opensource.org/licenses/MIT>\n",
         ""},
        {{}, 2, "", "tessera-cli: no command given\nTry 'tessera-cli --help' for more information.\n"},
        {{"frob", "x.xml"}, 2, "", "tessera-cli: unknown command 'frob'\n"},
        {{"help", "frob"}, 2, "", "tessera-cli: unknown command 'frob'\n"},
        {{"embed"}, 2, "", "tessera-cli: embed: DOCUMENT is required\nTry 'tessera-cli embed --help'"},
        {{"extract", "--bogus", "x.xml"}, 2, "", "tessera-cli: extract: unknown option '--bogus'\n"},
        {{"list", "--jobs", "-1", "x.xml"}, 2, "", "tessera-cli: list: --jobs: Value -1 not in range"},
        {{"-q", "extract", "-v", "x.xml"}, 2, "", "tessera-cli: --quiet and --verbose exclude each other\n"},
    };
    for (const auto& c : cases) {
        CliResult r = Cli(c.args);
        // One entry has no arguments, and args[0] of an empty vector must not be read.
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exitStatus, c.exitStatus) << what << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
        // An empty text is found in any string, so the check above passes whatever was written;
        // silence needs this check of its own.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << what;
        }
    }
    // The name would have led into the parent of the temporary folder, so that is where a wrongly
    // written file would stand.
    EXPECT_FALSE(test::Exists(dir / "../up.png"));
    CliResult help = Cli({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("extract"), std::string::npos);
    CliResult helpCommand = Cli({"help", "extract"});
    EXPECT_EQ(helpCommand.exitStatus, 0);
    EXPECT_EQ(helpCommand.out, Cli({"extract", "--help"}).out);
}

TEST(Cli, DocumentPathsResolveAsTheKernelResolvesThem) {
    TempFolder dir;
    // The expected error below holds the path with its links resolved, and the temporary folder
    // may itself be reached through a link.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directories(root + "/real/inner");
    std::filesystem::create_directory(root + "/other");
    // To the kernel, "other/lnk/.." is "real", the parent of the link's target.
    std::filesystem::create_directory_symlink(root + "/real/inner", root + "/other/lnk");
    // Both folders hold a document and a picture of the same names. Shortening "lnk/../d.xml" as
    // text would give other/d.xml, while the kernel follows the link and arrives at real/d.xml;
    // the contents tell which document and which picture were used.
    test::WriteFile(root + "/real/d.xml", "<doc><image name=\"a.png\"/></doc>");
    test::WriteFile(root + "/real/a.png", "kernel's");
    test::WriteFile(root + "/other/d.xml", "<doc/>");
    test::WriteFile(root + "/other/a.png", "text's");

    CliResult embed = Cli({"embed", "lnk/../d.xml"}, root + "/other");
    EXPECT_EQ(embed.exitStatus, 0) << embed.err;
    EXPECT_EQ(embed.out, "Embedded 1 file(s).\n");
    const std::string saved = ReadFile(root + "/real/d.xml").value_or("");
    EXPECT_NE(saved.find(EncodeText("kernel's")), std::string::npos) << saved;
    EXPECT_EQ(ReadFile(root + "/other/d.xml"), "<doc/>");

    // The file does not exist, yet the message names it under real, so the folder part is resolved
    // even when the document itself cannot be opened.
    CliResult missing = Cli({"list", "lnk/../none.xml"}, root + "/other");
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_EQ(missing.err, "tessera-cli: Cann't open XML file. " + root + "/real/none.xml: No such file or directory\n");
}

// Status lines, warnings, errors, header lines and list lines hold one line each, whatever
// bytes a name holds.
TEST(Cli, ControlCharactersInNamesAreEscaped) {
    TempFolder dir;
    const std::string doc = "x\ny\\z.xml";
    // The first name holds a line break followed by a false status line, which would stand on a
    // line of its own if it were printed as it is. &#155; is the control character U+009B, two
    // bytes in UTF-8, hence \xc2\x9b in the expected text.
    test::WriteFile(dir / doc, "<doc><image name=\"gone&#10;Embedded 9 file(s).png\"/>"
                               "<binary name=\"p&#9;q&#13;&#127;&#155;.png\">YWJj</binary></doc>");
    // In the raw strings a backslash is a plain character, so these are the escapes as the program
    // prints them.
    const std::string picture = R"("p\tq\r\x7f\xc2\x9b.png")";
    const std::string gone = R"("gone\nEmbedded 9 file(s).png")";
    const std::string missing = std::filesystem::canonical(dir.path()).string() + R"(/no\nsuch.xml)";
    // The runs share one folder and go in this order: extract writes the picture, and embed then
    // prints no line about it. Extract succeeds although the image's file is missing, as it needs
    // only the binary element.
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        std::string out, err;
    } cases[] = {
        {{"list", doc, "no\nsuch.xml"}, 2,
         R"(x\ny\\z.xml:)" "\nimage " + gone + ": missing\nbinary " + picture + ": 3 bytes\n" R"(no\nsuch.xml:)" "\n",
         "tessera-cli: Cann't open XML file. " + missing + ": No such file or directory\n"},
        {{"extract", doc}, 0, picture + " extracted.\nExtracted 1 file(s).\n", ""},
        {{"embed", doc}, 1, "Embedded 0 file(s).\n", "tessera-cli: warning: " + gone + " not embedded: it is missing.\n"},
    };
    for (const auto& c : cases) {
        CliResult r = Cli(c.args, dir.path());
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    EXPECT_EQ(ReadFile(dir / "p\tq\r\x7f\xc2\x9b.png"), "abc") << "the name itself is used unchanged";
}

// A full disk or a reader that went away fails the run, but only once its work is done.
TEST(Cli, OutputThatCannotBeWrittenFailsTheRunAfterItsWork) {
    TempFolder dir;
    const struct {
        std::string what;
        int error;
    } cases[] = {{"a full disk", ENOSPC}, {"a closed pipe", EPIPE}};
    for (const auto& c : cases) {
        // Written anew in each round, as embed changes the document, and both pictures are removed
        // so that extract has to write them again. No image element names b.png, which is what the
        // last check builds on.
        test::WriteFile(dir / "doc.xml", "<doc><image name=\"a.png\"/>" + test::PictureElement("a.png", "one") +
                                             test::PictureElement("b.png", "two") + "</doc>");
        ::unlink((dir / "a.png").c_str());
        ::unlink((dir / "b.png").c_str());
        const std::string expectedErr = "tessera-cli: cannot write the output: " + std::string(std::strerror(c.error)) + "\n";
        for (const char* command : {"extract", "embed"}) {
            // Writes to /dev/full fail with ENOSPC. Each run gets a descriptor of its own, and
            // ClosedPipe may give an empty one, hence the check that follows.
            UniqueFd out = c.error == ENOSPC ? UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)) : ClosedPipe();
            ASSERT_TRUE(out);
            Ended r = CliWithOutput({command, "doc.xml"}, dir.path(), out.get(), dir / "err.txt");
            // SIGPIPE has its default action here, so on the closed pipe a command that did
            // nothing about it would be ended in the middle of its work. These two must outlive it
            // and report the failure at the end.
            EXPECT_EQ(r.signal, 0) << command << " to " << c.what;
            EXPECT_EQ(r.exitStatus, 1) << command << " to " << c.what;
            EXPECT_EQ(r.err, expectedErr) << command << " to " << c.what;
        }
        EXPECT_EQ(ReadFile(dir / "b.png"), "two") << "extract went on after its first line failed, to " << c.what;
        // The document as written names b.png, so its absence shows that embed took the element
        // out and saved, although no line of its output got through.
        const std::string saved = ReadFile(dir / "doc.xml").value_or("");
        EXPECT_EQ(saved.find("b.png"), std::string::npos) << "embed saved, to " << c.what << ": " << saved;
    }
}

// A command that only prints ends where its reader went away, by SIGPIPE and without a
// word, as the shell's own tools do (141 in the shell); where SIGPIPE came ignored, it
// tells that the output could not be written, as they do then.
TEST(Cli, ReadOnlyCommandsEndOnAClosedPipeAsTheShellsToolsDo) {
    TempFolder dir;
    test::WriteFile(dir / "doc.xml", "<doc><image name=\"a.png\"/>" + test::PictureElement("a.png", "one") + "</doc>");
    const std::vector<std::string> cases[] = {
        {"list", "doc.xml"}, {"list", "--json", "doc.xml"}, {"-j", "2", "list", "doc.xml", "doc.xml"},
        {"--help"},          {"help", "list"},              {"--version"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + " " + args.back());
        // Each command runs twice: with the default action the first failed write ends it, and
        // with SIGPIPE ignored the write fails with EPIPE instead, which the program has to notice
        // by itself.
        for (bool ignored : {false, true}) {
            UniqueFd out = ClosedPipe();
            ASSERT_TRUE(out);
            Ended r = CliWithOutput(args, dir.path(), out.get(), dir / "err.txt", ignored);
            EXPECT_EQ(r.signal, ignored ? 0 : SIGPIPE);
            // The -1 means that there was no normal exit, which goes with the signal checked
            // above. In the ignored case the status is 1, the same as for extract and embed.
            EXPECT_EQ(r.exitStatus, ignored ? 1 : -1);
            EXPECT_EQ(r.err, ignored ? "tessera-cli: cannot write the output: Broken pipe\n" : "");
        }
    }
}
