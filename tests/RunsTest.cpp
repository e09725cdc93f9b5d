// The runs of a public Document: the Report that Extract and Embed give, their dry runs,
// the events told as they come, a cancelled run and an Embed saved to another file.
#include "api/Runs.h"

#include "codec/PictureText.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tessera;
using test::DocumentFixture;
using test::ReadFile;
using Strings = std::vector<std::string>;

namespace {

Document::Impl OpenImpl(const DocumentFixture& f) { return {test::LoadDocument(f.path()), f.path()}; }

Strings Briefs(const std::vector<Event>& events) {
    Strings out;
    for (const Event& event : events) out.push_back(test::Brief(event, true));
    return out;
}

}  // namespace

// A report holds every event, as the event callback heard them, and sums them up as
// tessera-cli does: the count, whether the document was saved, and the exit status; a
// dry run gives the events of the run it stands for, its save included, and changes
// nothing.  A report that keeps no events sums them up all the same.
TEST(Runs, AReportSumsUpItsRunAsTesseraCliDoes) {
    const std::string content = "<doc><image name=\"a.png\"/><image name=\"gone.png\"/>" +
                                test::PictureElement("gone.png", "stored") + test::PictureElement("../out.png", "no") +
                                "</doc>";
    const struct {
        Report::Command command;
        Strings events;
        int count, exitStatus;
        bool saved;
    } cases[] = {
        {Report::Command::Extract,
         {"extracted gone.png 6", "not extracted ../out.png: outside", "done 1"}, 1, 1, false},
        {Report::Command::Embed,
         {"extracted gone.png 6", "not extracted ../out.png: outside", "embedded a.png 5", "embedded gone.png 6",
          "dropped gone.png", "kept old ../out.png", "saved", "done 2"},
         2, 1, true},
    };
    for (const auto& c : cases) {
        for (auto [dry, keep] : {std::pair{true, true}, {false, true}, {false, false}}) {
            SCOPED_TRACE(std::string(c.command == Report::Command::Embed ? "embed" : "extract") + (dry ? ", dry" : "") +
                         (keep ? "" : ", events not kept"));
            DocumentFixture f(content);
            test::WriteFile(f / "a.png", "fresh");
            Document::Impl impl = OpenImpl(f);
            std::vector<Event> heard;
            const auto hear = [&](const Event& event) { heard.push_back(event); };
            Report report;
            if (c.command == Report::Command::Embed) {
                EmbedOptions options;
                options.dryRun = dry;
                options.event = hear;
                options.keepEvents = keep;
                report = RunEmbed(impl, options);
            } else {
                ExtractOptions options;
                options.dryRun = dry;
                options.event = hear;
                options.keepEvents = keep;
                report = RunExtract(impl, options);
            }
            EXPECT_EQ(Briefs(report.events), keep ? c.events : Strings{});
            EXPECT_EQ(Briefs(heard), c.events);
            EXPECT_EQ(report.command, c.command);
            EXPECT_EQ(report.count, c.count);
            EXPECT_EQ(report.exitStatus, c.exitStatus);
            EXPECT_FALSE(report.ok());
            EXPECT_EQ(report.saved, c.saved && !dry);
            EXPECT_EQ(report.dryRun, dry);
            EXPECT_FALSE(report.cancelled);
            EXPECT_EQ(ReadFile(f.path()) == content, dry || c.command == Report::Command::Extract);
            EXPECT_EQ(test::Exists(f / "gone.png"), !dry);
        }
    }
}

// A dry run of Extract tells the folders that it would make before their picture, and
// which pictures would replace a file, as the run then makes and replaces them.
TEST(Runs, ADryRunTellsTheFoldersItWouldMakeAndTheFilesItWouldReplace) {
    DocumentFixture f("<doc>" + test::PictureElement("sub/deep/a.png", "a") + test::PictureElement("sub/b.png", "b") +
                      test::PictureElement("c.png", "c") + "</doc>");
    test::WriteFile(f / "c.png", "old");
    const Strings events = {"made folder sub",         "made folder sub/deep", "extracted sub/deep/a.png 1",
                            "extracted sub/b.png 1", "extracted c.png 1",    "done 3"};
    for (bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry" : "real");
        Document::Impl impl = OpenImpl(f);
        ExtractOptions options;
        options.dryRun = dry;
        options.parents = true;
        const Report report = RunExtract(impl, options);
        EXPECT_EQ(Briefs(report.events), events);
        Strings replaced;
        for (const Event& event : report.events)
            if (event.replaced) replaced.push_back(event.name);
        EXPECT_EQ(replaced, dry ? Strings{"c.png"} : Strings{});
        EXPECT_EQ(ReadFile(f / "c.png"), dry ? "old" : "c");
    }
}

// A cancelled Embed is told as not saved, in the words of a save that failed.
TEST(Runs, ACancelledEmbedIsReportedAsNotSaved) {
    const std::string content = "<doc><image name=\"a.png\"/></doc>";
    DocumentFixture f(content);
    test::WriteFile(f / "a.png", "fresh");
    Document::Impl impl = OpenImpl(f);
    const std::atomic<bool> cancel{true};
    EmbedOptions options;
    options.cancel = &cancel;
    const Report report = RunEmbed(impl, options);
    EXPECT_TRUE(report.cancelled);
    EXPECT_FALSE(report.saved);
    EXPECT_EQ(report.exitStatus, 1);
    EXPECT_EQ(Briefs(report.events), Strings{"not saved (cancelled)"});
    EXPECT_EQ(Describe(report).messages, Strings{"XML file not saved."});
    EXPECT_EQ(Describe(report).errors, Strings{});
    EXPECT_EQ(ReadFile(f.path()), content);
}

// Embed saved to another file leaves the document's own file as it was, takes its
// pictures from the document's folder, writes out there the pictures missing on disk,
// and tells the save under the other file's name, in a dry run too.
TEST(Runs, AnEmbedSavedElsewhereLeavesTheDocumentAsItWas) {
    const std::string content = "<doc><image name=\"a.png\"/><image name=\"b.png\"/>" +
                                test::PictureElement("b.png", "stored") + "</doc>";
    DocumentFixture f(content);
    test::WriteFile(f / "a.png", "fresh");
    test::TempFolder elsewhere;
    const std::string target = elsewhere / "out.xml";
    for (bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry" : "real");
        Document::Impl impl = OpenImpl(f);
        EmbedOptions options;
        options.dryRun = dry;
        options.saveTo = target;
        const Report report = RunEmbed(impl, options);
        EXPECT_EQ(report.exitStatus, 0);
        EXPECT_EQ(Briefs(report.events).back(), "done 2");
        bool told = false;
        for (const Event& event : report.events)
            if (event.kind == Event::Kind::Saved) told = event.name == target;
        EXPECT_TRUE(told);
        EXPECT_EQ(ReadFile(f.path()), content);
        EXPECT_EQ(ReadFile(f / "b.png"), dry ? std::nullopt : std::optional<std::string>("stored"));
    }
    const std::string saved = ReadFile(target).value_or("");
    EXPECT_NE(saved.find(EncodeText("fresh")), std::string::npos) << saved;
    EXPECT_NE(saved.find(EncodeText("stored")), std::string::npos) << saved;
}
