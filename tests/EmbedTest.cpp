#include "commands/Embed.h"
#include "commands/Extract.h"
#include "commands/PictureCommands.h"
#include "codec/PictureText.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlFaults.h"

#include <gtest/gtest.h>
#include <cerrno>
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
    test::EventLog log;
    EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path(), log.run());
    EXPECT_EQ(outcome.embedded, 3);
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(log.brief(), (Strings{"embedded a.png", "embedded b.png", "not embedded missing.png", "embedded a.png",
                                    "not embedded ", "saved", "done 3"}));
    EXPECT_EQ(log.events[0].bytes, 4u);
    EXPECT_EQ(log.events[2].reason, Event::Reason::Unreadable);
    EXPECT_EQ(log.events[2].error, ENOENT);
    EXPECT_EQ(log.events[5].name, f.path());
    EXPECT_EQ(log.events[5].bytes, ReadFile(f.path())->size());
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
    test::EventLog log;
    RunEmbedCommand(f.doc(), f.path(), log.run());
    auto first = ReadFile(f.path());
    RunEmbedCommand(f.doc(), f.path(), log.run());
    EXPECT_EQ(ReadFile(f.path()), first);
    EXPECT_EQ(log.brief(), (Strings{"embedded p.png", "saved", "done 1", "not extracted p.png: exists", "embedded p.png",
                                    "dropped p.png", "saved", "done 1"}));
}

TEST(Embed, WritesOutMissingPicturesAndKeepsEveryPictureThatWouldBeLost) {
    DocumentFixture f("<doc><image name=\"gone.png\"/><image name=\"nofolder/x.png\"/>" + test::PictureElement("gone.png", "stored") +
                      test::PictureElement("orphan.png", "orphan") + test::PictureElement("nofolder/x.png", "kept") + "<binary>YWJj</binary>" +
                      "<sub>" + test::PictureElement("nested.png", "nested") + "</sub></doc>");
    test::EventLog log;
    EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path(), log.run());
    EXPECT_EQ(outcome.embedded, 1);
    EXPECT_EQ(ReadFile(f / "gone.png"), "stored");
    EXPECT_EQ(ReadFile(f / "orphan.png"), "orphan");
    EXPECT_EQ(ReadFile(f / "nested.png"), "nested");
    EXPECT_EQ(log.brief(), (Strings{"extracted gone.png", "extracted orphan.png",
                                    "not extracted nofolder/x.png: folder missing", "extracted nested.png",
                                    "embedded gone.png", "not embedded nofolder/x.png", "dropped gone.png",
                                    "dropped orphan.png", "kept old nofolder/x.png", "dropped nested.png", "saved",
                                    "done 1"}));
    // A picture that could be neither written out nor read back stays where it stood,
    // as does one without a name; the nested one went from its own parent.
    EXPECT_EQ(SavedPictures(f.path()), (Strings{"nofolder/x.png=kept", "?=abc", "gone.png=stored"}));
    EXPECT_NE(ReadFile(f.path())->find("<sub/>"), std::string::npos);
}

TEST(Embed, ADocumentWithoutImagesKeepsItsPictures) {
    DocumentFixture f("<doc>" + test::PictureElement("p.png", "p") + "</doc>");
    test::EventLog log;
    EXPECT_EQ(RunEmbedCommand(f.doc(), f.path(), log.run()).embedded, 0);
    EXPECT_EQ(SavedPictures(f.path()), Strings{"p.png=p"});
    EXPECT_EQ(ReadFile(f / "p.png"), "p");
    EXPECT_EQ(log.brief(), (Strings{"extracted p.png", "nothing to embed", "saved", "done 0"}));
}

TEST(Embed, AbsoluteNamesAreReadAsTheyStand) {
    test::TempFolder elsewhere;
    test::WriteFile(elsewhere / "abs.png", "absolute");
    DocumentFixture f("<doc><image name=\"" + (elsewhere / "abs.png") + "\"/></doc>");
    test::EventLog log;
    EXPECT_EQ(RunEmbedCommand(f.doc(), f.path(), log.run()).embedded, 1);
    EXPECT_EQ(SavedPictures(f.path()), Strings{(elsewhere / "abs.png") + "=absolute"});
}

TEST(Embed, ARootPictureElementIsAnErrorThatChangesNothing) {
    const std::string content = "<binary name=\"r.png\"><image name=\"r.png\"/></binary>";
    DocumentFixture f(content);
    test::WriteFile(f / "r.png", "r");
    test::EventLog log;
    EXPECT_FALSE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved);
    EXPECT_EQ(log.brief({Event::Kind::ServiceFailed, Event::Kind::NotSaved}),
              (Strings{"service failed 0x80070057", "not saved (service failed)"}));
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
            test::EventLog log;
            // Skip the calls that the command's extraction step makes first.
            ExtractPictures(f.doc(), f.folder.path(), log.run(), false);
            xmlfaults::FailNth(call, nth, status::Fail);
            bool failed = true;
            try {
                EmbedPictures(f.doc(), f.folder.path(), log.run());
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
    test::EventLog log;
    xmlfaults::FailNth(XmlCall::AppendChild, 2, status::OutOfMemory);
    EXPECT_FALSE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved);
    xmlfaults::Clear();
    EXPECT_EQ(log.brief(), (Strings{"not extracted a.png: exists", "extracted b.png", "extracted c.png", "embedded a.png",
                                    "embedded b.png", "service failed 0x8007000E", "not saved (service failed)"}));
    EXPECT_EQ(ReadFile(f.path()), content);
}

TEST(Embed, AFailedSaveIsReportedAndTheFileStaysAsItWas) {
    const std::string content = "<doc><image name=\"a.png\"/></doc>";
    DocumentFixture f(content);
    test::WriteFile(f / "a.png", "a");
    ::chmod(f.path().c_str(), 0444);
    test::EventLog log;
    int result = test::RunUnprivileged([&] {
        EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path(), log.run());
        bool reported = log.brief() == Strings{"embedded a.png", "not saved (write failed): Permission denied"} &&
                        log.events.back().name == f.path();
        return !outcome.saved && outcome.embedded == 1 && reported ? 0 : 1;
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
    test::EventLog log;
    EXPECT_TRUE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved);
    EXPECT_EQ(log.brief(), (Strings{"embedded a.png", "saved", "done 1"}));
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
    test::EventLog log;
    ASSERT_TRUE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved);
    EXPECT_EQ(SavedPictures(f.path()),
              (Strings{"nofolder/out.png=outer", "binary/in.png=inner", "binary/file.png=filed", "in.png=fresh in"}));
}

TEST(Embed, ADamagedPictureIsReportedAndNeverDropped) {
    // Standard base64 ('/' for 63) decodes only up to its first '/': "abc" of "abc\xFF\xFF\xFFdef".
    const std::string damaged = "YWJj////ZGVm";
    DocumentFixture f("<doc><image name=\"p.png\"/><binary name=\"p.png\">" + damaged + "</binary><binary name=\"orphan.png\">" +
                      damaged + "</binary><binary name=\"padded.png\">YQ== \n</binary></doc>");
    test::EventLog log;
    EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path(), log.run());
    EXPECT_EQ(outcome.embedded, 1);
    EXPECT_EQ(log.brief(), (Strings{"damaged p.png 3", "damaged orphan.png 3", "extracted padded.png", "embedded p.png",
                                    "kept p.png", "kept orphan.png", "dropped padded.png", "saved", "done 1"}));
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
    test::EventLog again;
    RunEmbedCommand(f.doc(), f.path(), again.run());
    EXPECT_EQ(again.brief({Event::Kind::PictureDamaged, Event::Kind::DamagedPictureKept}),
              (Strings{"kept p.png", "kept orphan.png"}));
    EXPECT_EQ(ReadFile(f.path()), saved);
}

// A cancel, before the run, between two pictures or by the save, leaves the document as
// it was on disk and in memory and tells NotSaved; pictures written out before it stay.
TEST(Embed, ACancelLeavesTheDocumentAsItWas) {
    const std::string content = "<doc><image name=\"a.png\"/><image name=\"b.png\"/>" +
                                test::PictureElement("gone.png", "stored") + test::PictureElement("a.png", "old a") +
                                "</doc>";
    const struct {
        const char* what;
        int after;  // the events told before the cancel; -1 for one before the run
        Strings told;
    } cases[] = {
        {"before the run", -1, {"not saved (cancelled)"}},
        // The pictures written out are told once they are on the disk, after the last.
        {"as the pictures written out are told", 1,
         {"extracted gone.png", "not extracted a.png: exists", "not saved (cancelled)"}},
        {"after the first picture read", 3,
         {"extracted gone.png", "not extracted a.png: exists", "embedded a.png", "not saved (cancelled)"}},
        {"by the save", 4,
         {"extracted gone.png", "not extracted a.png: exists", "embedded a.png", "embedded b.png",
          "not saved (cancelled)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentFixture f(content);
        test::WriteFile(f / "a.png", "new a");
        test::WriteFile(f / "b.png", "new b");
        const std::string before = f.InMemory();
        std::atomic<bool> cancel{c.after < 0};
        Strings told;
        RunContext run(
            [&](const Event& event) {
                told.push_back(test::Brief(event));
                if (static_cast<int>(told.size()) == c.after) cancel = true;
            },
            {}, &cancel);
        EmbedOutcome outcome = RunEmbedCommand(f.doc(), f.path(), run);
        EXPECT_FALSE(outcome.saved);
        EXPECT_TRUE(run.stopped());
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(ReadFile(f.path()), content);
        EXPECT_EQ(f.InMemory(), before);
        EXPECT_EQ(ReadFile(f / "gone.png"), c.after < 0 ? std::nullopt : std::optional<std::string>("stored"));
    }
}

// The save hears after each picture's text whether to go on: a no there leaves the
// document as it was on disk and in memory, and the texts of runs kept from the file are
// not asked about.
TEST(Embed, TheSaveAsksAfterEachPictureWhetherToGoOn) {
    const std::string content = "<doc><image name=\"a.png\"/><image name=\"b.png\"/></doc>";
    for (const int goOn : {0, 2}) {
        SCOPED_TRACE(goOn);
        DocumentFixture f(content);
        test::WriteFile(f / "a.png", "new a");
        test::WriteFile(f / "b.png", "new b");
        const std::string before = f.InMemory();
        int asked = 0;
        Status saved = status::Ok;
        RunContext run;
        EmbedPictures(f.doc(), f.folder.path(), run, [&] {
            return !Failed(saved = f.doc().saveOver(f.path(), [&] { return ++asked <= goOn; }));
        });
        EXPECT_EQ(asked, goOn == 0 ? 1 : 2);
        if (goOn == 0) {
            EXPECT_TRUE(Failed(saved));
            EXPECT_EQ(ReadFile(f.path()), content);
            EXPECT_EQ(f.InMemory(), before);
        } else {
            EXPECT_FALSE(Failed(saved));
            EXPECT_NE(ReadFile(f.path()).value_or("").find(EncodeText("new b")), std::string::npos);
        }
    }
}

// Progress counts the pictures written out and read against what the plan finds, never
// goes back, and ends at the totals.
TEST(Embed, ProgressGrowsToTheTotalsOfThePlan) {
    DocumentFixture f("<doc><image name=\"a.png\"/><image name=\"gone.png\"/><image name=\"missing.png\"/>" +
                      test::PictureElement("gone.png", "stored") + "</doc>");
    test::WriteFile(f / "a.png", std::string(5000, 'a'));
    std::vector<Progress> told;
    test::EventLog log([&](const Progress& progress) { told.push_back(progress); });
    ASSERT_TRUE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved);
    test::ExpectProgressGrowsTo(told, 5012, 3);  // gone.png written out and read back, a.png read
}
