// libtessera's documents as its users see them: what Open gives for a document and for
// one that cannot be opened, the old copies it tells of, the pictures a document lists,
// and the picture text codec.
#include "TestSupport.h"

#include "tessera/tessera.h"
#include "xml/XmlDocument.h"
#include "xml/XmlFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tessera {
namespace {

using test::TempFolder;
using test::WriteFile;

std::vector<std::string> OldCopiesTold(const std::string& path, bool* opened = nullptr) {
    std::vector<std::string> told;
    Opened result = Document::Open(path, [&](const Event& event) {
        EXPECT_EQ(event.kind, Event::Kind::OldCopyLeft);
        told.push_back(event.name);
    });
    if (opened) *opened = static_cast<bool>(result);
    return told;
}

TEST(DocumentApi, OpensAndListsEveryPictureWithItsSizeAndState) {
    TempFolder folder;
    WriteFile(folder / "a.png", "12345");
    ASSERT_EQ(::mkdir((folder / "dir.png").c_str(), 0755), 0);
    WriteFile(folder / "doc.xml",
              "<doc><image name=\"a.png\"/><image name=\"gone.png\"/><image name=\"dir.png\"/>" +
                  test::PictureElement("b.png", "abc") + "<binary name=\"c.png\">YWJj!!!!</binary></doc>");
    Opened opened = Document::Open(folder / "doc.xml");
    ASSERT_TRUE(opened) << opened.error.message;
    EXPECT_EQ(opened.error.message, "");
    EXPECT_EQ(opened.document().path(), folder / "doc.xml");

    struct Expected {
        Picture::Kind kind;
        std::string name;
        std::optional<std::uint64_t> size;
        Picture::State state;
    };
    const std::vector<Expected> expected = {
        {Picture::Kind::Image, "a.png", 5, Picture::State::Present},
        {Picture::Kind::Image, "gone.png", std::nullopt, Picture::State::Missing},
        {Picture::Kind::Image, "dir.png", std::nullopt, Picture::State::NotRegular},
        {Picture::Kind::Binary, "b.png", 3, Picture::State::Present},
        {Picture::Kind::Binary, "c.png", 3, Picture::State::Damaged},
    };
    // A moved document is the same document.
    Document document = std::move(opened.document());
    const std::vector<Picture> pictures = document.pictures();
    ASSERT_EQ(pictures.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(pictures[i].kind, expected[i].kind);
        EXPECT_EQ(pictures[i].name, expected[i].name);
        EXPECT_EQ(pictures[i].size, expected[i].size);
        EXPECT_EQ(pictures[i].state, expected[i].state);
    }
    // Each listed picture's bytes, as far as they go and no further than asked.
    const std::vector<std::optional<std::string>> bytes = {"12345", std::nullopt, std::nullopt, "abc", "abc"};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(document.pictureBytes(pictures[i], 5), bytes[i]) << expected[i].name;
    EXPECT_EQ(document.pictureBytes(pictures[0], 4), std::nullopt) << "a file longer than asked";
}

// The path as the kernel means it, from the working directory at Open: the document is
// saved and its pictures resolve there, wherever the program goes later.
TEST(DocumentApi, KeepsTheAbsolutePathOfARelativeOne) {
    TempFolder folder;
    WriteFile(folder / "doc.xml", "<doc/>");
    char* before = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    Opened opened = Document::Open("doc.xml");
    ASSERT_EQ(::chdir(before), 0);
    std::free(before);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.document().path(), folder / "doc.xml");
}

// Why a document cannot be opened, in the words tessera-cli prints.
TEST(DocumentApi, TellsWhyADocumentCannotBeOpened) {
    TempFolder folder;
    WriteFile(folder / "broken.xml", "<doc>");
    ASSERT_EQ(::mkdir((folder / "folder.xml").c_str(), 0755), 0);
    struct Case {
        std::string name;
        int error;
        std::string reason;  // what follows the path in the message; empty: the parser's words
    };
    const std::vector<Case> cases = {
        {"missing.xml", ENOENT, "No such file or directory"},
        {"folder.xml", 0, "not a regular file"},
        {"broken.xml", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened = Document::Open(folder / c.name);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error.error, c.error);
        EXPECT_EQ(opened.error.status, 0);
        EXPECT_EQ(opened.error.path, folder / c.name);
        const std::string start = "Cann't open XML file. " + (folder / c.name) + ": ";
        ASSERT_EQ(opened.error.message.substr(0, start.size()), start);
        if (c.reason.empty()) EXPECT_GT(opened.error.message.size(), start.size());
        else EXPECT_EQ(opened.error.message.substr(start.size()), c.reason);
        EXPECT_EQ(opened.error.detail, opened.error.message.substr(start.size())) << "the reason alone";
    }
}

// A copy of the old content that a cut-short save left may be all that is left of the
// document as it was: it is told whether the document opens or not.
// Every name a save gives its copy is looked for, not only the first.
TEST(DocumentApi, TellsOfOldCopiesBesideTheDocumentEitherWay) {
    TempFolder folder;
    const std::string copy = ".doc.xml.tessera-old-1.tmp", later = ".doc.xml.tessera-old-16.tmp";
    WriteFile(folder / copy, "<doc/>");
    WriteFile(folder / later, "<doc/>");
    WriteFile(folder / ".other.xml.tessera-old-1.tmp", "<doc/>");  // another document's
    for (const std::string content : {"<doc>", "<doc/>"}) {
        SCOPED_TRACE(content);
        WriteFile(folder / "doc.xml", content);
        bool opened = false;
        EXPECT_EQ(OldCopiesTold(folder / "doc.xml", &opened), (std::vector<std::string>{folder / copy, folder / later}));
        EXPECT_EQ(opened, content == "<doc/>");
    }
    // Without a callback there is no one to tell, and the document opens all the same.
    EXPECT_TRUE(Document::Open(folder / "doc.xml"));
}

// A listing that the document services cut short gives no list, and says why when asked;
// without the XML component nothing opens, as Available tells first.
TEST(DocumentApi, TellsWhyNoListOrNoDocumentCanBeHad) {
    TempFolder folder;
    WriteFile(folder / "doc.xml", "<doc><image name=\"a.png\"/></doc>");
    Opened opened = Document::Open(folder / "doc.xml");
    ASSERT_TRUE(opened);
    Error error;
    EXPECT_EQ(opened.document().pictures(error).size(), 1u);
    EXPECT_EQ(error.status, 0);
    EXPECT_EQ(error.message, "");
    xmlfaults::FailNth(XmlCall::SelectNodes, 1, status::OutOfMemory);
    EXPECT_TRUE(opened.document().pictures(error).empty());
    xmlfaults::Clear();
    EXPECT_EQ(error.status, status::OutOfMemory.code());
    EXPECT_EQ(error.path, folder / "doc.xml");
    EXPECT_EQ(error.message, "Unable to create XML processing object, error 0X8007000E");

    EXPECT_TRUE(Available());
    SetXmlRuntimeVersionForTest("1");
    const bool available = Available();
    const Opened unopened = Document::Open(folder / "doc.xml");
    SetXmlRuntimeVersionForTest("");
    EXPECT_FALSE(available);
    ASSERT_FALSE(unopened);
    EXPECT_EQ(unopened.error.message, "Unable to initialize the XML component");
    EXPECT_TRUE(Available());
}

TEST(DocumentApi, PictureTextCodec) {
    const std::string bytes = std::string("\0\xff picture", 10) + std::string(200, 'x');
    const std::string text = EncodePictureText(bytes);
    EXPECT_EQ(text.find('/'), std::string::npos);
    EXPECT_EQ(text.substr(0, 74).find("\r\n"), 72u);  // lines of 72 symbols, ended by CR LF

    struct Case {
        std::string text;
        std::string bytes;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {text, bytes, false},
        {"YWJj", "abc", false},
        {"YW\r\n Jj\t", "abc", false},  // white space is skipped
        {"YWI=", "ab", false},          // a pad that ends the text
        {"YWI=\r\n", "ab", false},      // followed by white space only
        {"YWJj!YWJj", "abc", true},     // stops at a non-symbol before the end
        {"YWI=YWJj", "ab", true},       // a pad that more text follows
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 16));
        bool damaged = !c.damaged;
        EXPECT_EQ(DecodePictureText(c.text, &damaged), c.bytes);
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(DecodePictureText(c.text), c.bytes);
    }
}

}  // namespace
}  // namespace tessera
