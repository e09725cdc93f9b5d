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

// Puts kind, name, state and size of an entry on one line, so that a whole listing, order
// included, compares in one EXPECT_EQ. A kind other than Image reads as "binary".
std::string Describe(const PictureEntry& e) {
    return std::string(e.kind == PictureEntry::Kind::Image ? "image " : "binary ") + e.name + " " +
           DescribeState(e.state) + " " + std::to_string(e.size);
}

}  // namespace

TEST(PictureListing, ListsImagesWithTheirFilesThenBinariesWithTheirSizes) {
    // Eight elements, of which the listing expects six: the image and the binary without a name
    // give no entry. Upper-case tags and a nested image are listed like the others.
    DocumentFixture f("<doc><image name=\"here.png\"/><x><IMAGE NAME=\"pics\\there.png\"/></x><image name=\"gone.png\"/>"
                      "<image name=\"dir\"/><image/><binary name=\"a.png\">" + EncodeText("abcd") +
                      "</binary><BINARY NAME=\"bad.png\">YWJj////ZGVm</BINARY><binary>" + EncodeText("x") + "</binary></doc>");
    test::WriteFile(f / "here.png", "12345");
    ::mkdir((f / "pics").c_str(), 0777);
    // The document writes this name with a backslash while the file lies in a real subfolder, so
    // it is present only if the separator is translated for the lookup.
    test::WriteFile(f / "pics/there.png", "1");
    ::mkdir((f / "dir").c_str(), 0777);
    const std::string before = f.InMemory();

    std::vector<PictureEntry> entries = ListPictures(f.doc(), f.folder.path());
    Strings shown;
    for (const PictureEntry& e : entries) shown.push_back(Describe(e));
    // The size of bad.png is 3 because "YWJj" decodes to "abc" and the "/" after it stops the
    // decoding. A folder is told apart from a missing file, and both have size 0.
    EXPECT_EQ(shown, (Strings{"image here.png present 5", "image pics\\there.png present 1", "image gone.png missing 0",
                              "image dir not a regular file 0", "binary a.png present 4", "binary bad.png damaged text 3"}));
    EXPECT_EQ(f.InMemory(), before);

    std::string bytes;
    // The number is the largest size accepted, itself included: five bytes pass at 5 and fail at
    // 4. The indexes follow the order of the listing checked above.
    EXPECT_TRUE(PictureBytes(f.doc(), f.folder.path(), entries[0], 5, bytes));
    EXPECT_EQ(bytes, "12345");
    EXPECT_FALSE(PictureBytes(f.doc(), f.folder.path(), entries[0], 4, bytes)) << "over the bound";
    EXPECT_FALSE(PictureBytes(f.doc(), f.folder.path(), entries[2], 100, bytes)) << "missing file";
    EXPECT_FALSE(PictureBytes(f.doc(), f.folder.path(), entries[3], 100, bytes)) << "a folder";
    EXPECT_TRUE(PictureBytes(f.doc(), f.folder.path(), entries[4], 100, bytes));
    EXPECT_EQ(bytes, "abcd");
    EXPECT_FALSE(PictureBytes(f.doc(), f.folder.path(), entries[4], 3, bytes)) << "over the bound";
    // Damaged text is not refused here: the call succeeds and gives the bytes decoded before the
    // stop.
    EXPECT_TRUE(PictureBytes(f.doc(), f.folder.path(), entries[5], 100, bytes));
    EXPECT_EQ(bytes, "abc");
}

// Each picture's type and size come from its first bytes: a file's as read, a text's as
// decoded, a JPEG's frame header found behind metadata up to 64 KiB in, and not further.
TEST(PictureListing, TellsEachPicturesTypeAndSizeFromItsFirstBytes) {
    // The braced list keeps a zero high byte, as in be16(11), which a C string literal would end
    // at.
    const auto be16 = [](unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
    // The height comes before the width in a frame header, so 480 then 640 is reported as 640x480.
    const std::string frame = "\xff\xc0" + be16(11) + "\x08" + be16(480) + be16(640) + "\x01\x01\x11\x00";
    // An APP1 segment of n bytes in all.
    const auto app1 = [&](std::size_t n) { return "\xff\xe1" + be16(n - 2) + std::string(n - 4, 'x'); };
    const std::string soi = "\xff\xd8";
    // The frame starts at byte 2 + 20000 = 20002 in the near picture, and at 2 + 2 * 65535 =
    // 131072 in the far one, well past 64 KiB.
    const std::string nearJpeg = soi + app1(20000) + frame, farJpeg = soi + app1(65535) + app1(65535) + frame;
    const std::string gif = "GIF89a" + std::string("\x20\x00\x10\x00", 4);
    DocumentFixture f("<doc><image name=\"near.jpg\"/><image name=\"far.jpg\"/><image name=\"a.gif\"/>"
                      "<image name=\"gone.png\"/>" + test::PictureElement("near.jpg", nearJpeg) +
                      test::PictureElement("far.jpg", farJpeg) + test::PictureElement("a.gif", gif) +
                      test::PictureElement("text", "plain words") + "</doc>");
    test::WriteFile(f / "near.jpg", nearJpeg);
    test::WriteFile(f / "far.jpg", farJpeg);
    test::WriteFile(f / "a.gif", gif);

    Strings shown;
    for (const PictureEntry& e : ListPictures(f.doc(), f.folder.path()))
        shown.push_back(e.name + " " + PictureTypeName(e.sniff.type) + " " + std::to_string(e.sniff.width) + "x" +
                        std::to_string(e.sniff.height));
    // The far picture is still a JPEG by its signature; just its size stays 0x0. The same three
    // lines are expected for the files and again for the embedded texts.
    const Strings each = {"near.jpg JPEG 640x480", "far.jpg JPEG 0x0", "a.gif GIF 32x16"};
    Strings expected = each;
    expected.push_back("gone.png unknown 0x0");
    expected.insert(expected.end(), each.begin(), each.end());
    expected.push_back("text unknown 0x0");
    EXPECT_EQ(shown, expected);
}
