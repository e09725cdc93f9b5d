#include "PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace tessera;
using test::ReadFile;
using test::TempFolder;

namespace {

using Result = safety::CliResult;

// Runs tessera-cli with args in the folder cwd.
Result Cli(std::vector<std::string> args, const std::string& cwd = "/") {
    safety::CliRun run;
    run.args = std::move(args);
    run.cwd = cwd;
    return safety::RunCli(run);
}

}  // namespace

TEST(Cli, EmbedListAndExtractFromAnotherFolder) {
    TempFolder dir;
    test::WriteFile(dir / "a.png", "picture a");
    test::WriteFile(dir / "doc.xml", "<doc><image name=\"a.png\"/></doc>");

    Result embed = Cli({"embed", dir / "doc.xml"});
    EXPECT_EQ(embed.exitStatus, 0) << embed.err;
    EXPECT_EQ(embed.out, "Embedded 1 file(s).\n");
    EXPECT_EQ(embed.err, "");

    ::unlink((dir / "a.png").c_str());
    Result list = Cli({"list", "doc.xml"}, dir.path());
    EXPECT_EQ(list.exitStatus, 0);
    EXPECT_EQ(list.out, "image \"a.png\": missing\nbinary \"a.png\": 9 bytes\n");

    Result extract = Cli({"extract", dir / "doc.xml"});
    EXPECT_EQ(extract.exitStatus, 0);
    EXPECT_EQ(extract.out, "\"a.png\" extracted.\nExtracted 1 file(s).\n");
    EXPECT_EQ(ReadFile(dir / "a.png"), "picture a");
}

TEST(Cli, KeepExistingLeavesFilesAlone) {
    TempFolder dir;
    test::WriteFile(dir / "doc.xml", "<doc><binary name=\"a.png\">" + EncodeText("new") + "</binary></doc>");
    test::WriteFile(dir / "a.png", "old");
    Result r = Cli({"extract", "--keep-existing", dir / "doc.xml"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "Extracted 0 file(s).\n");
    EXPECT_EQ(ReadFile(dir / "a.png"), "old");
}

TEST(Cli, EachDocumentResolvesAgainstItsOwnFolder) {
    TempFolder one, two;
    test::WriteFile(one / "doc.xml", "<doc><binary name=\"p.png\">" + EncodeText("one") + "</binary></doc>");
    test::WriteFile(two / "doc.xml", "<doc><binary name=\"p.png\">" + EncodeText("two") + "</binary></doc>");
    Result r = Cli({"extract", one / "doc.xml", two / "missing.xml", two / "doc.xml"});
    EXPECT_EQ(r.exitStatus, 2);  // one document could not be opened; the others went through
    EXPECT_EQ(r.out, (one / "doc.xml") + ":\n\"p.png\" extracted.\nExtracted 1 file(s).\n" + (two / "missing.xml") +
                         ":\n" + (two / "doc.xml") + ":\n\"p.png\" extracted.\nExtracted 1 file(s).\n");
    EXPECT_EQ(r.err, "tessera-cli: Cann't open XML file. " + (two / "missing.xml") + ": No such file or directory\n");
    EXPECT_EQ(ReadFile(one / "p.png"), "one");
    EXPECT_EQ(ReadFile(two / "p.png"), "two");
}

TEST(Cli, FailuresShowInTheExitStatus) {
    TempFolder dir;
    test::WriteFile(dir / "doc.xml", "<doc><image name=\"gone.png\"/><binary name=\"../up.png\">YWJj</binary></doc>");
    test::WriteFile(dir / "bad.xml", "<doc>");
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        std::string out, err;
    } cases[] = {
        {{"embed", dir / "doc.xml"}, 1,
         "\"../up.png\" not extracted: outside the document's folder.\nEmbedded 0 file(s).\n",
         "tessera-cli: warning: \"gone.png\" cannot be read; not embedded.\n"},
        {{"extract", dir / "doc.xml"}, 1,
         "\"../up.png\" not extracted: outside the document's folder.\nExtracted 0 file(s).\n", ""},
        {{"list", dir / "bad.xml"}, 2, "", "tessera-cli: Cann't open XML file. " + (dir / "bad.xml")},
        {{"--version"}, 0, "tessera 1.0.0.1\n", ""},
        {{}, 2, "", "A subcommand is required"},
        {{"embed"}, 2, "", "DOCUMENT is required"},
        {{"extract", "--bogus", "x.xml"}, 2, "", "--bogus"},
    };
    for (const auto& c : cases) {
        Result r = Cli(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exitStatus, c.exitStatus) << what << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << what;
        }
    }
    EXPECT_FALSE(test::Exists(dir / "../up.png"));
    Result help = Cli({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("extract"), std::string::npos);
}
