// Showing what a document names and holds, changing nothing.
#include "commands/PictureListing.h"
#include "codec/PictureText.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tessera;
using test::DocumentFixture;
using Strings = std::vector<std::string>;

namespace {

std::string Describe(const PictureEntry& e) {
    return std::string(e.kind == PictureEntry::Kind::Image ? "image " : "binary ") + e.name + " " +
           DescribeState(e.state) + " " + std::to_string(e.size);
}

}  // namespace

TEST(PictureListing, ListsImagesWithTheirFilesThenBinariesWithTheirSizes) {
    DocumentFixture f("<doc><image name=\"here.png\"/><x><IMAGE NAME=\"pics\\there.png\"/></x><image name=\"gone.png\"/>"
                      "<image name=\"dir\"/><image/><binary name=\"a.png\">" + EncodeText("abcd") +
                      "</binary><BINARY NAME=\"bad.png\">YWJj////ZGVm</BINARY><binary>" + EncodeText("x") + "</binary></doc>");
    test::WriteFile(f / "here.png", "12345");
    ::mkdir((f / "pics").c_str(), 0777);
    test::WriteFile(f / "pics/there.png", "1");
    ::mkdir((f / "dir").c_str(), 0777);
    const std::string before = f.InMemory();

    std::vector<PictureEntry> entries = ListPictures(f.doc(), f.folder.path());
    Strings shown;
    for (const PictureEntry& e : entries) shown.push_back(Describe(e));
    EXPECT_EQ(shown, (Strings{"image here.png present 5", "image pics\\there.png present 1", "image gone.png missing 0",
                              "image dir not a regular file 0", "binary a.png present 4", "binary bad.png damaged text 3"}));
    EXPECT_EQ(f.InMemory(), before);

    std::string bytes;
    EXPECT_TRUE(PictureBytes(f.doc(), f.folder.path(), entries[0], 5, bytes));
    EXPECT_EQ(bytes, "12345");
    EXPECT_FALSE(PictureBytes(f.doc(), f.folder.path(), entries[0], 4, bytes)) << "over the bound";
    EXPECT_FALSE(PictureBytes(f.doc(), f.folder.path(), entries[2], 100, bytes)) << "missing file";
    EXPECT_FALSE(PictureBytes(f.doc(), f.folder.path(), entries[3], 100, bytes)) << "a folder";
    EXPECT_TRUE(PictureBytes(f.doc(), f.folder.path(), entries[4], 100, bytes));
    EXPECT_EQ(bytes, "abcd");
    EXPECT_FALSE(PictureBytes(f.doc(), f.folder.path(), entries[4], 3, bytes)) << "over the bound";
    EXPECT_TRUE(PictureBytes(f.doc(), f.folder.path(), entries[5], 100, bytes));
    EXPECT_EQ(bytes, "abc");
}
