// tessera-cli's --only, --exclude and --any-namespace, and the reasons that failed
// pictures name in real runs and dry runs alike.
#include "codec/PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace tessera;
using safety::CliResult;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

namespace {

// Runs tessera-cli in cwd, which has no default here: the tests name their documents relatively,
// so the folder has to be given each time.
CliResult Cli(std::vector<std::string> args, const std::string& cwd) {
    safety::CliRun run;
    run.args = std::move(args);
    run.cwd = cwd;
    return safety::RunCli(run);
}

// Counts by searching again one character after each hit, so overlapping matches count too: "aa"
// is in "aaa" twice. The number comes back as text, so the expected values below are strings such
// as "3".
std::string Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return std::to_string(n);
}

TEST(CliSelection, OnlyAndExcludeChooseThePicturesOfEveryCommand) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "photos/thumbs");
    WriteFile(dir / "a.png", "aaa");
    WriteFile(dir / "photos/b.png", "bbbb");
    WriteFile(dir / "photos/thumbs/c.png", "c");
    WriteFile(dir / "d.jpg", "dd");
    // The second name has a backslash in the document, photos\b.png, while its file is
    // photos/b.png. With the filters below, "*.png" takes three of the four names, folders
    // included, and "thumbs" then drops photos/thumbs/c.png for the folder it lies in, which
    // leaves two.
    WriteFile(dir / "doc.xml", "<doc><image name=\"a.png\"/><image name=\"photos\\b.png\"/>"
                               "<image name=\"photos/thumbs/c.png\"/><image name=\"d.jpg\"/></doc>");
    const std::vector<std::string> pngs = {"--only", "*.png", "--exclude", "thumbs"};
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        // Puts the filters before the last argument, the document, so args must not be empty.
        // {"embed", "-n", "doc.xml"} becomes embed -n --only *.png --exclude thumbs doc.xml.
        args.insert(args.end() - 1, more.begin(), more.end());
        return args;
    };

    CliResult dry = Cli(with({"embed", "-n", "doc.xml"}, pngs), dir.path());
    // Four backslashes in the literal are two in the output, as the program escapes the one in the
    // name. The / binds tighter than the +, so the full path of doc.xml is made first and then
    // joined to the text.
    EXPECT_EQ(dry.out, "would read \"a.png\": 3 bytes\nwould read \"photos\\\\b.png\": 4 bytes\n"
                       "would save the document \"" + dir / "doc.xml" + "\"\nWould embed 2 file(s).\n");
    CliResult embed = Cli(with({"embed", "doc.xml"}, pngs), dir.path());
    EXPECT_EQ(embed.exitStatus, 0) << embed.err;
    EXPECT_EQ(embed.out, "Embedded 2 file(s).\n");
    // A second embed of another selection leaves the pictures it does not take as they are.
    EXPECT_EQ(Cli({"embed", "--only", "d.jpg", "doc.xml"}, dir.path()).out, "Embedded 1 file(s).\n");
    const std::string doc = *ReadFile(dir / "doc.xml");
    // Two elements from the first embed, a.png and photos\b.png, and d.jpg from the second. The
    // excluded c.png is still named once, by its image element alone, so it got no binary element.
    EXPECT_EQ(Count(doc, "<binary "), "3") << doc;
    EXPECT_EQ(Count(doc, "name=\"photos/thumbs/c.png\""), "1") << doc;

    CliResult list = Cli({"list", "--only", "photos/*", "--exclude", "*.jpg", "doc.xml"}, dir.path());
    EXPECT_EQ(list.out, "image \"photos\\\\b.png\": 4 bytes\nimage \"photos/thumbs/c.png\": 1 bytes\n"
                        "binary \"photos\\\\b.png\": 4 bytes\n");
    CliResult json = Cli({"list", "--json", "--only", "d.*", "doc.xml"}, dir.path());
    // One hit is the image element of d.jpg and the other its binary element. The second count, of
    // names whatever they are, shows that no other picture got into the output.
    EXPECT_EQ(Count(json.out, "\"name\":\"d.jpg\""), "2") << json.out;
    EXPECT_EQ(Count(json.out, "\"name\":"), "2") << json.out;

    // The picture files go, so that what is found after the extraction can only have come from the
    // document. The folder photos must be made again, as extract fails a picture whose folder is
    // missing.
    std::filesystem::remove_all(dir / "photos");
    std::filesystem::remove(dir / "a.png");
    std::filesystem::remove(dir / "d.jpg");
    std::filesystem::create_directories(dir / "photos");
    // Repeated --exclude options add up: of the three binary elements "*.jpg" drops d.jpg and "a*"
    // drops a.png, and photos\b.png is left. If the last option replaced the first, two pictures
    // would be named.
    CliResult dryExtract = Cli({"extract", "-n", "--exclude", "*.jpg", "--exclude", "a*", "doc.xml"}, dir.path());
    EXPECT_EQ(dryExtract.out, "would write \"photos\\\\b.png\": 4 bytes\nWould extract 1 file(s).\n");
    CliResult extract = Cli({"extract", "--exclude", "*.jpg", "--exclude", "a*", "doc.xml"}, dir.path());
    EXPECT_EQ(extract.out, "\"photos\\\\b.png\" extracted.\nExtracted 1 file(s).\n");
    EXPECT_EQ(ReadFile(dir / "photos/b.png"), "bbbb");
    EXPECT_FALSE(test::Exists(dir / "a.png"));
    EXPECT_FALSE(test::Exists(dir / "d.jpg"));
}

// Documents whose picture elements are in a namespace: a default one and a prefixed one,
// each with a small picture (the plain road) and a large one (its text lifted out).
TEST(CliSelection, NamespacedPictureElementsAreToldOfOrTakenByLocalName) {
    // The head opens a body element that the tail does not close; the document text built in the
    // loop closes it between the image and the binary element.
    const struct {
        const char* label;
        std::string head, tail, prefix, uri;
    } kinds[] = {
        {"default namespace", "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><body>",
         "</FictionBook>", "", "http://www.gribuser.ru/xml/fictionbook/2.0"},
        {"prefixed", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"><body>", "</s:svg>", "s:",
         "http://www.w3.org/2000/svg"},
    };
    for (const auto& kind : kinds) {
        for (std::size_t size : {std::size_t{5}, std::size_t{6000}}) {
            SCOPED_TRACE(std::string(kind.label) + ", picture of " + std::to_string(size) + " bytes");
            TempFolder dir;
            // The picture in the document and the one in the file have the same size, so only
            // their bytes can tell which of them a command wrote.
            const std::string old = test::PictureOf(7, size), fresh = test::PictureOf(8, size);
            WriteFile(dir / "a.png", fresh);
            const std::string p = kind.prefix;
            WriteFile(dir / "doc.xml", kind.head + "<" + p + "image name=\"a.png\"/></body><" + p +
                                           "binary name=\"old.png\">" + EncodeText(old) + "</" + p + "binary>" +
                                           kind.tail);
            // The 2 are the image and the binary element. The warning does not change the exit
            // status, which stays 0 in the runs without the option.
            const std::string warning = "tessera-cli: warning: \"doc.xml\" has 2 picture elements in the namespace \"" +
                                        kind.uri + "\"; they are not handled (see --any-namespace)\n";
            // The embed here is a dry run, so doc.xml is still as written when the runs with
            // --any-namespace start.
            const struct {
                std::vector<std::string> args;
                std::string out;
            } without[] = {
                {{"list", "doc.xml"}, ""},
                {{"extract", "doc.xml"}, "Extracted 0 file(s).\n"},
                {{"embed", "-n", "doc.xml"}, "would embed nothing: no image element names a picture\n"
                                             "would save the document \"" + dir / "doc.xml" + "\"\n"
                                             "Would embed 0 file(s).\n"},
            };
            for (const auto& c : without) {
                CliResult r = Cli(c.args, dir.path());
                EXPECT_EQ(r.exitStatus, 0) << c.args[0];
                EXPECT_EQ(r.out, c.out) << c.args[0];
                EXPECT_EQ(r.err, warning) << c.args[0];
            }

            const std::string sizes = std::to_string(size) + " bytes";
            CliResult list = Cli({"list", "--any-namespace", "doc.xml"}, dir.path());
            EXPECT_EQ(list.out, "image \"a.png\": " + sizes + "\nbinary \"old.png\": " + sizes + "\n");
            EXPECT_EQ(list.err, "");
            // This has to come before the embed below: it writes old.png, and embed then takes the
            // old element out without a line about it.
            CliResult extract = Cli({"extract", "--any-namespace", "doc.xml"}, dir.path());
            EXPECT_EQ(extract.out, "\"old.png\" extracted.\nExtracted 1 file(s).\n");
            EXPECT_EQ(extract.err, "");
            EXPECT_EQ(ReadFile(dir / "old.png"), old);

            CliResult embed = Cli({"embed", "--any-namespace", "doc.xml"}, dir.path());
            EXPECT_EQ(embed.out, "Embedded 1 file(s).\n");
            EXPECT_EQ(embed.err, "");
            // The fresh element is in the image element's namespace, as a reader of it
            // expects; the old one went, as its file holds it.
            const std::string saved = *ReadFile(dir / "doc.xml");
            // The prefix must be kept: "<s:binary" in the prefixed document, plain "<binary" under
            // the default namespace. There an element of no namespace would need xmlns="" to be
            // written, so the next check finds one that lost its namespace.
            EXPECT_NE(saved.find("<" + p + "binary name=\"a.png\">"), std::string::npos) << saved;
            EXPECT_EQ(saved.find("xmlns=\"\""), std::string::npos) << saved;
            EXPECT_EQ(saved.find("old.png"), std::string::npos) << saved;
            // With the file gone, the bytes compared below must come from the element that embed
            // made.
            std::filesystem::remove(dir / "a.png");
            EXPECT_EQ(Cli({"extract", "--any-namespace", "doc.xml"}, dir.path()).out,
                      "\"a.png\" extracted.\nExtracted 1 file(s).\n");
            EXPECT_EQ(ReadFile(dir / "a.png"), fresh);
        }
    }
}

// Each picture that a run cannot write or read says why, as its dry run does.
TEST(CliSelection, FailedPicturesNameTheirReasonsAsTheDryRunDoes) {
    // The same name can fail for different reasons: the folder "sub" blocks the file that extract
    // would write, and for embed it is no regular file. In "a.png/x.png" a file stands where a
    // folder should be, which is told as a missing picture.
    const struct {
        const char* command;
        const char* element;  // the document's one picture element
        const char* name;
        const char* reason;
    } cases[] = {
        {"extract", "binary", "no/x.png", "its folder is missing"},
        {"extract", "binary", "sub", "a folder stands at its name"},
        {"extract", "binary", "../x.png", "outside the document's folder"},
        {"embed", "image", "gone.png", "it is missing"},
        {"embed", "image", "sub", "it is not a regular file"},
        {"embed", "image", "fifo", "it is not a regular file"},
        {"embed", "image", "a.png/x.png", "it is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.name);
        TempFolder dir;
        std::filesystem::create_directories(dir / "sub");
        WriteFile(dir / "a.png", "aaa");
        // Nothing ever writes to this fifo, so a plain blocking open for reading would hang the
        // run instead of failing the picture.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        WriteFile(dir / "doc.xml", std::string("<doc><") + c.element + " name=\"" + c.name + "\">YWJj</" + c.element +
                                       "></doc>");
        const std::string quoted = std::string("\"") + c.name + "\"";
        const bool embed = std::string(c.command) == "embed";
        CliResult dry = Cli({c.command, "-n", "doc.xml"}, dir.path());
        // A dry run tells failures on standard output for both commands, for example: would not
        // extract "sub": a folder stands at its name. Its exit status is already the 1 of the real
        // run.
        EXPECT_NE(dry.out.find(std::string(embed ? "would not embed " : "would not extract ") + quoted + ": " +
                               c.reason + "\n"),
                  std::string::npos)
            << dry.out;
        EXPECT_EQ(dry.exitStatus, 1);
        CliResult real = Cli({c.command, "doc.xml"}, dir.path());
        // In a real run the two commands differ. Embed warns on standard error, which must hold
        // that line and nothing else; extract tells it on standard output, where more text may
        // follow, so only the start is compared.
        const std::string line = quoted + (embed ? " not embedded: " : " not extracted: ") + c.reason + ".\n";
        EXPECT_EQ(embed ? real.err : real.out.substr(0, line.size()),
                  embed ? "tessera-cli: warning: " + line : line);
        EXPECT_EQ(real.exitStatus, 1);
    }
}

}  // namespace
