#include "commands/Embed.h"
#include "commands/Extract.h"
#include "commands/PictureCommands.h"
#include "codec/PictureText.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlFaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessera;
using test::DocumentFixture;
using test::ReadFile;
using Strings = std::vector<std::string>;

namespace {

// The picture elements of the saved document, as "name=bytes" in document order, with
// their parents' names where they are not children of the root.
Strings SavedPictures(const std::string& path) {
    std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
    doc->load(path).ignore();
    const XmlNodeList list = Untested(doc->selectNodes("//binary | //BINARY"));
    const XmlNode root = Untested(doc->documentElement());
    Strings out;
    for (XmlNode node : list) {
        const std::optional<std::string> name = Untested(node.getAttribute("name"));
        const std::string text = Untested(node.text());
        std::string where = node.parent() == root ? "" : node.parent().name() + "/";
        out.push_back(where + name.value_or("?") + "=" + DecodeText(text));
    }
    return out;
}

}  // namespace

TEST(Embed, AppendsOnePictureForEachReadableImage) {
    DocumentFixture f(
        "<doc><image name=\"a.png\"/><deep><er><IMAGE NAME=\"b.png\"/></er></deep><image name=\"missing.png\"/>"
        "<image/><Image name=\"a.png\"/><image name=\"a.png\"/><image name=\"\" NAME=\"b.png\"/></doc>");
    test::WriteFile(f / "a.png", "AAAA");
    test::WriteFile(f / "b.png", "BB");
    test::RecordingSink sink;
    EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path());
    EXPECT_EQ(outcome.embedded, 3);
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(sink.statuses, Strings{"Embedded 3 file(s)."});
    EXPECT_EQ(sink.unreadable, (Strings{"missing.png", ""}));
    EXPECT_EQ(SavedPictures(f.path()), (Strings{"a.png=AAAA", "b.png=BB", "a.png=AAAA"}));
    // Fresh elements come last in the root, with their picture text as it was encoded.
    std::string saved = *ReadFile(f.path());
    EXPECT_NE(saved.find("<image name=\"\" NAME=\"b.png\"/><binary name=\"a.png\">" + EncodeText("AAAA") +
                         "</binary><binary name=\"b.png\">"),
              std::string::npos)
        << saved;
}

TEST(Embed, RunningTwiceChangesNothingMore) {
    DocumentFixture f("<?xml version=\"1.0\"?>\n<doc>\n  <image name=\"p.png\"/>\n</doc>\n");
    test::WriteFile(f / "p.png", std::string(1000, '\x7F'));
    test::RecordingSink sink;
    RunEmbedCommand(f.doc(), f.path());
    auto first = ReadFile(f.path());
    RunEmbedCommand(f.doc(), f.path());
    EXPECT_EQ(ReadFile(f.path()), first);
    EXPECT_EQ(sink.statuses, (Strings{"Embedded 1 file(s).", "Embedded 1 file(s)."}));
}

TEST(Embed, WritesOutMissingPicturesAndKeepsEveryPictureThatWouldBeLost) {
    DocumentFixture f("<doc><image name=\"gone.png\"/><image name=\"nofolder/x.png\"/>" + test::PictureElement("gone.png", "stored") +
                      test::PictureElement("orphan.png", "orphan") + test::PictureElement("nofolder/x.png", "kept") + "<binary>YWJj</binary>" +
                      "<sub>" + test::PictureElement("nested.png", "nested") + "</sub></doc>");
    test::RecordingSink sink;
    EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path());
    EXPECT_EQ(outcome.embedded, 1);
    EXPECT_EQ(ReadFile(f / "gone.png"), "stored");
    EXPECT_EQ(ReadFile(f / "orphan.png"), "orphan");
    EXPECT_EQ(ReadFile(f / "nested.png"), "nested");
    EXPECT_EQ(sink.statuses, (Strings{"\"gone.png\" extracted.", "\"orphan.png\" extracted.",
                                      "\"nofolder/x.png\" not extracted.", "\"nested.png\" extracted.",
                                      "Embedded 1 file(s)."}));
    // A picture that could be neither written out nor read back stays where it stood,
    // as does one without a name; the nested one went from its own parent.
    EXPECT_EQ(SavedPictures(f.path()), (Strings{"nofolder/x.png=kept", "?=abc", "gone.png=stored"}));
    EXPECT_NE(ReadFile(f.path())->find("<sub/>"), std::string::npos);
}

TEST(Embed, ADocumentWithoutImagesKeepsItsPictures) {
    DocumentFixture f("<doc>" + test::PictureElement("p.png", "p") + "</doc>");
    test::RecordingSink sink;
    EXPECT_EQ(RunEmbedCommand(f.doc(), f.path()).embedded, 0);
    EXPECT_EQ(SavedPictures(f.path()), Strings{"p.png=p"});
    EXPECT_EQ(ReadFile(f / "p.png"), "p");
    EXPECT_EQ(sink.statuses.back(), "Embedded 0 file(s).");
}

TEST(Embed, AbsoluteNamesAreReadAsTheyStand) {
    test::TempFolder elsewhere;
    test::WriteFile(elsewhere / "abs.png", "absolute");
    DocumentFixture f("<doc><image name=\"" + (elsewhere / "abs.png") + "\"/></doc>");
    test::RecordingSink sink;
    EXPECT_EQ(RunEmbedCommand(f.doc(), f.path()).embedded, 1);
    EXPECT_EQ(SavedPictures(f.path()), Strings{(elsewhere / "abs.png") + "=absolute"});
}

TEST(Embed, ARootPictureElementIsAnErrorThatChangesNothing) {
    const std::string content = "<binary name=\"r.png\"><image name=\"r.png\"/></binary>";
    DocumentFixture f(content);
    test::WriteFile(f / "r.png", "r");
    test::RecordingSink sink;
    EXPECT_FALSE(RunEmbedCommand(f.doc(), f.path()).saved);
    EXPECT_EQ(sink.errors, Strings{"Unable to create XML processing object, error 0X80070057"});
    EXPECT_EQ(ReadFile(f.path()), content);
}

TEST(Embed, AFailingServiceLeavesTheDocumentAsItWas) {
    const XmlCall calls[] = {XmlCall::SelectNodes, XmlCall::Length, XmlCall::DocumentElement,
                             XmlCall::GetAttribute, XmlCall::CreateNode, XmlCall::RemoveChild,
                             XmlCall::AppendChild};
    const std::string content = "<doc><image name=\"a.png\"/><image name=\"b.png\"/>" + test::PictureElement("a.png", "old a") +
                                "<x>" + test::PictureElement("b.png", "old b") + "</x>" + test::PictureElement("c.png", "old c") + "</doc>";
    for (XmlCall call : calls) {
        for (int nth = 1; nth <= 3; ++nth) {
            DocumentFixture f(content);
            test::WriteFile(f / "a.png", "new a");
            test::WriteFile(f / "b.png", "new b");
            const std::string before = f.InMemory();
            test::RecordingSink sink;
            // Skip the calls that the command's extraction step makes first.
            ExtractPictures(f.doc(), f.folder.path(), false);
            xmlfaults::FailNth(call, nth, status::Fail);
            bool failed = true;
            try {
                EmbedPictures(f.doc(), f.folder.path());
                failed = false;
            } catch (const XmlError& e) {
                EXPECT_EQ(e.code(), status::Fail);
            }
            xmlfaults::Clear();
            if (nth == 1) {
                EXPECT_TRUE(failed) << static_cast<int>(call);  // every kind is called at least once
            }
            if (failed) {
                EXPECT_EQ(f.InMemory(), before) << static_cast<int>(call) << " " << nth;
            }
            EXPECT_EQ(ReadFile(f.path()), content);
        }
    }
    // Through the command: one error box, no count, the file untouched.
    DocumentFixture f(content);
    test::WriteFile(f / "a.png", "new a");
    test::RecordingSink sink;
    xmlfaults::FailNth(XmlCall::AppendChild, 2, status::OutOfMemory);
    EXPECT_FALSE(RunEmbedCommand(f.doc(), f.path()).saved);
    xmlfaults::Clear();
    EXPECT_EQ(sink.errors, Strings{"Unable to create XML processing object, error 0X8007000E"});
    EXPECT_EQ(sink.statuses, (Strings{"\"b.png\" extracted.", "\"c.png\" extracted.", "XML file not saved."}));
    EXPECT_EQ(ReadFile(f.path()), content);
}

TEST(Embed, AFailedSaveIsReportedAndTheFileStaysAsItWas) {
    const std::string content = "<doc><image name=\"a.png\"/></doc>";
    DocumentFixture f(content);
    test::WriteFile(f / "a.png", "a");
    ::chmod(f.path().c_str(), 0444);
    test::RecordingSink sink;
    int result = test::RunUnprivileged([&] {
        EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path());
        bool reported = sink.errors == Strings{"Unable to save \"" + f.path() + "\": Permission denied"};
        return !outcome.saved && outcome.embedded == 1 && reported && sink.statuses == Strings{"XML file not saved."}
                   ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(f.path()), content);
    EXPECT_EQ(test::ListFolder(f.folder.path()), (Strings{"a.png", "doc.xml"}));
}

// The rights stop a user, not root: root saves a read-only document like any other, and
// the saved document keeps its rights.
TEST(Embed, RootSavesAReadOnlyDocumentWhichKeepsItsRights) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    DocumentFixture f("<doc><image name=\"a.png\"/></doc>");
    test::WriteFile(f / "a.png", "a");
    ::chmod(f.path().c_str(), 0444);
    test::RecordingSink sink;
    EXPECT_TRUE(RunEmbedCommand(f.doc(), f.path()).saved);
    EXPECT_EQ(sink.errors, Strings{});
    EXPECT_NE(ReadFile(f.path())->find("<binary name=\"a.png\">"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(f.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST(Embed, APictureThatStaysKeepsEveryPictureInside) {
    // The outer picture cannot be written out (its folder is missing) and has no file, so
    // it stays; the pictures inside it would go on their own (one is replaced, one has a
    // file), but taking them out would change the bytes of the one that stays.
    DocumentFixture f("<doc><image name=\"in.png\"/><binary name=\"nofolder/out.png\">" + EncodeText("outer") +
                      test::PictureElement("in.png", "inner") + test::PictureElement("file.png", "filed") + "</binary></doc>");
    test::WriteFile(f / "in.png", "fresh in");
    test::WriteFile(f / "file.png", "filed");
    test::RecordingSink sink;
    ASSERT_TRUE(RunEmbedCommand(f.doc(), f.path()).saved);
    EXPECT_EQ(SavedPictures(f.path()),
              (Strings{"nofolder/out.png=outer", "binary/in.png=inner", "binary/file.png=filed", "in.png=fresh in"}));
}

TEST(Embed, ADamagedPictureIsReportedAndNeverDropped) {
    // Standard base64 ('/' for 63) decodes only up to its first '/': "abc" of "abc\xFF\xFF\xFFdef".
    const std::string damaged = "YWJj////ZGVm";
    DocumentFixture f("<doc><image name=\"p.png\"/><binary name=\"p.png\">" + damaged + "</binary><binary name=\"orphan.png\">" +
                      damaged + "</binary><binary name=\"padded.png\">YQ== \n</binary></doc>");
    test::RecordingSink sink;
    EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path());
    EXPECT_EQ(outcome.embedded, 1);
    EXPECT_EQ(sink.damaged, (Strings{"p.png: 3", "orphan.png: 3", "p.png: kept", "orphan.png: kept"}));
    EXPECT_EQ(sink.statuses, (Strings{"\"padded.png\" extracted.", "Embedded 1 file(s)."}));
    EXPECT_EQ(ReadFile(f / "p.png"), "abc");
    // Both damaged elements stay as they were, beside the fresh picture of what p.png
    // now holds; the clean one went, as its file holds it.
    const std::string saved = *ReadFile(f.path());
    EXPECT_NE(saved.find("<binary name=\"p.png\">" + damaged + "</binary><binary name=\"orphan.png\">" + damaged +
                         "</binary><binary name=\"p.png\">" + EncodeText("abc") + "</binary>"),
              std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("padded.png"), std::string::npos) << saved;

    // Once their files exist, the damaged elements are still kept, and still reported.
    sink.damaged.clear();
    RunEmbedCommand(f.doc(), f.path());
    EXPECT_EQ(sink.damaged, (Strings{"p.png: kept", "orphan.png: kept"}));
    EXPECT_EQ(ReadFile(f.path()), saved);
}
