// The contents view: its rows for the pictures a document names and stores, listed and
// previewed on the view's own thread, previews made only when shown, sorting, saving,
// opening and extracting chosen pictures, opening the folder, and how the main dialog
// opens it and keeps it up to date.
#include "AppReports.h"
#include "AppTestShell.h"
#include "ContentsDlg.h"
#include "ContentsModel.h"
#include "PictureDlg.h"
#include "Resource.h"
#include "TestSupport.h"
#include "Thumbnail.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>

using tessera::test::DocumentFixture;
using tessera::test::PictureElement;
using tessera::test::TempFolder;
using tessera::test::TestShell;
using tessera::test::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// Encodes in memory, so no file is needed. A format that can't be written fails the test through
// EXPECT but doesn't stop it: the caller goes on with whatever bytes were produced.
std::string Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

// The fill is one opaque colour because the preview test reads single pixels back and compares
// them with darkCyan. Only PNG suits such a comparison; JPEG is lossy and may shift the colour.
std::string Picture(const char* format, int width = 64, int height = 32) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return Encoded(image, format);
}

const std::string kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
    "<circle cx=\"20\" cy=\"20\" r=\"18\" fill=\"orange\"/></svg>";

// A BMP whose header claims 40000 x 40000 pixels of 32 bits and holds none of them.
std::string HugeBmpHeader() {
    // The 14 bytes of file header and 40 of picture header make 54, where the pixels are said to
    // begin; the 16 bytes after them bring the whole to 70, the size the first test expects in the
    // row. Decoding the claim in full would take 40000 x 40000 x 4 bytes, about 6.4 GB.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, while BMP fields are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw bytes are needed here: streaming the text with << would put a length before it and a
    // null after it.
    out.writeRawData("BM", 2);
    out << quint32(54 + 16) << quint32(0) << quint32(54);
    out << quint32(40) << qint32(40000) << qint32(40000) << quint16(1) << quint16(32) << quint32(0)
        << quint32(0) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    out << quint32(0) << quint32(0) << quint32(0) << quint32(0);
    return bytes.toStdString();
}

// The fixture's document as the window holds it: opened through the library.
tessera::Document Opened(const DocumentFixture& f) {
    // The result is returned by value, and views and models are handed a pointer to it. Keep it in
    // a variable declared before them, so that it is destroyed after them.
    tessera::Opened opened = tessera::Document::Open(f.path());
    // Throws because ASSERT can't be used in a function that returns a value, and no test can go
    // on without its document.
    if (!opened) throw std::runtime_error(opened.error.message);
    return std::move(opened.document());
}

// A size as the view shows it, in the locale's digits.
std::string Size(std::size_t bytes) { return QLocale().toString(qulonglong(bytes)).toStdString(); }

// Lets the view's thread finish what it was asked, and its outcomes come in.
void Settle(const CContentsModel& model) {
    // qWaitFor runs the event loop while it waits, which lets results posted by the other thread
    // be delivered. Call it after each step that gives the thread work. On a timeout ASSERT leaves
    // only this function; the failure is recorded and the calling test carries on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.Busy(); }, 60'000)) << "the view's thread never finished";
}

// One row as the view shows it up to its size, and whether its preview is a decoded
// picture.
std::string Row(const CContentsModel& model, int row) {
    // Joins the columns from the first through SizeColumn, leaving the format column to a test of
    // its own. An empty cell keeps its separators, so a missing file reads "gone.png | image |
    // missing |  | placeholder", with two spaces. This doesn't ask for the preview, so a row not
    // yet shown reports a placeholder.
    std::string shown;
    for (int c = 0; c <= CContentsModel::SizeColumn; ++c)
        shown += (c ? " | " : "") + model.index(row, c).data().toString().toStdString();
    return shown + (model.HasPicture(row) ? " | picture" : " | placeholder");
}

Strings Rows(CContentsModel& model) {
    Strings rows;
    // The listing must be complete before the loop below, or rowCount() would still be 0 and no
    // preview would be asked for.
    Settle(model);
    // Asking for the preview is what a view does for the rows it shows.
    for (int r = 0; r < model.rowCount(); ++r) model.index(r, CContentsModel::NameColumn).data(Qt::DecorationRole);
    // The requests above only start the decoding; without this second wait the rows could still
    // read "placeholder".
    Settle(model);
    for (int r = 0; r < model.rowCount(); ++r) rows.push_back(Row(model, r));
    return rows;
}

// Reads through the proxy, so the names come in the order the table shows and not in the model's
// own.
Strings SortedNames(const QSortFilterProxyModel& sorted) {
    Strings names;
    for (int r = 0; r < sorted.rowCount(); ++r)
        names.push_back(sorted.index(r, CContentsModel::NameColumn).data().toString().toStdString());
    return names;
}

TEST(ContentsModel, ShowsEachPictureWithItsStateSizeAndPreview) {
    const std::string png = Picture("PNG"), jpeg = Picture("JPEG");
    struct Case {
        const char* what;
        std::string document;
        std::vector<std::pair<std::string, std::string>> files;
        Strings rows;
        // Counts attempts, not successes: bytes that turn out to be no picture still cost one,
        // while a missing file and damaged text are never tried. Hence 2 for the two non-pictures
        // and 0 for the damaged text.
        int decodes;
    };
    // Rows for images come before those for stored pictures. The size is that of the decoded
    // bytes: "<html>not a picture</html>" gives 26 and "just some words" 15, while damaged text
    // counts only the 3 bytes ahead of the damage.
    const Case cases[] = {
        {"pictures stored as PNG, JPEG and SVG",
         "<doc>" + PictureElement("a.png", png) + PictureElement("b.jpg", jpeg) + PictureElement("c.svg", kSvg) + "</doc>",
         {},
         {"a.png | binary | present | " + Size(png.size()) + " | picture",
          "b.jpg | binary | present | " + Size(jpeg.size()) + " | picture",
          "c.svg | binary | present | " + Size(kSvg.size()) + " | picture"},
         3},
        {"an image's file there, and one missing",
         "<doc><image name=\"here.png\"/><image name=\"gone.png\"/></doc>",
         {{"here.png", png}},
         {"here.png | image | present | " + Size(png.size()) + " | picture",
          "gone.png | image | missing |  | placeholder"},
         1},
        {"damaged picture text",
         "<doc><binary name=\"bad.png\">YWJj////ZGVm</binary></doc>",
         {},
         {"bad.png | binary | damaged text | 3 | placeholder"},
         0},
        {"data that is no picture, and a file that is no picture",
         "<doc><image name=\"notes.png\"/>" + PictureElement("text.png", "just some words") + "</doc>",
         {{"notes.png", "<html>not a picture</html>"}},
         {"notes.png | image | present | 26 | placeholder", "text.png | binary | present | 15 | placeholder"},
         2},
        {"a header that claims more pixels than may be decoded",
         "<doc>" + PictureElement("huge.bmp", HugeBmpHeader()) + "</doc>",
         {},
         {"huge.bmp | binary | present | 70 | placeholder"},
         1},
    };
    for (const Case& c : cases) {
        DocumentFixture f(c.document);
        // The files have to stand in the folder before SetDocument, because the listing decides
        // between present and missing by looking there.
        for (const auto& [name, bytes] : c.files) WriteFile(f / name, bytes);
        const tessera::Document doc = Opened(f);
        CContentsModel model(nullptr);
        model.SetDocument(&doc);
        Settle(model);
        // Checked before Rows() asks for any decoration: listing alone must not decode.
        EXPECT_EQ(model.Decodes(), 0) << c.what;
        EXPECT_EQ(Rows(model), c.rows) << c.what;
        EXPECT_EQ(model.Decodes(), c.decodes) << c.what;
        // A second pass asks for the same previews again. The count must stay the same for
        // failures too, so a picture that can't be decoded isn't retried each time its row is
        // painted.
        Rows(model);
        EXPECT_EQ(model.Decodes(), c.decodes) << c.what << ": previews are made once";
    }
}

// The format column tells what each picture's first bytes show, whatever its name says,
// with the size in pixels where the header gives it.
TEST(ContentsModel, ShowsWhatEachPictureHoldsAndItsSizeInPixels) {
    // Name and content disagree on purpose in b.png, which holds a JPEG and must be reported as
    // one. The huge BMP is expected to show its format without a size, and plain words give an
    // empty cell.
    DocumentFixture f("<doc><image name=\"a.png\"/>" + PictureElement("b.png", Picture("JPEG", 30, 20)) +
                      PictureElement("c.svg", kSvg) + PictureElement("huge.bmp", HugeBmpHeader()) +
                      PictureElement("text.png", "just some words") + "</doc>");
    WriteFile(f / "a.png", Picture("PNG", 64, 32));
    const tessera::Document doc = Opened(f);
    CContentsModel model(nullptr);
    model.SetDocument(&doc);
    Settle(model);
    Strings types;
    for (int r = 0; r < model.rowCount(); ++r)
        types.push_back(model.index(r, CContentsModel::TypeColumn).data().toString().toStdString());
    EXPECT_EQ(types, (Strings{"PNG 64\u00D732", "JPEG 30\u00D720", "SVG", "BMP", ""}));
    EXPECT_EQ(model.headerData(CContentsModel::TypeColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "Format");
}

TEST(ContentsModel, APreviewIsCentredInItsBoxAndAPlaceholderIsAnIcon) {
    DocumentFixture f("<doc>" + PictureElement("wide.png", Picture("PNG", 200, 100)) +
                      "<binary name=\"bad.png\">YWJj////ZGVm</binary></doc>");
    const tessera::Document doc = Opened(f);
    CContentsModel model(nullptr);
    model.SetDocument(&doc);
    Settle(model);
    // The first request both starts the decoding and answers at once with an empty pixmap of the
    // final size, so the row keeps its height when the picture arrives. The same index must be
    // asked again after Settle to get the picture.
    const QVariant pending = model.index(0, CContentsModel::NameColumn).data(Qt::DecorationRole);
    ASSERT_EQ(pending.typeId(), QMetaType::QPixmap);
    EXPECT_EQ(pending.value<QPixmap>().size(), QSize(48, 48)) << "an empty box until the preview comes";
    Settle(model);
    const QVariant preview = model.index(0, CContentsModel::NameColumn).data(Qt::DecorationRole);
    ASSERT_EQ(preview.typeId(), QMetaType::QPixmap);
    const QImage boxed = preview.value<QPixmap>().toImage();
    ASSERT_EQ(boxed.size(), QSize(48, 48));
    // A 200 x 100 picture shrinks to 48 x 24 and, centred, covers rows 12 to 35 of the box. Row 24
    // therefore lies inside it, and row 5 in the transparent band above.
    EXPECT_EQ(boxed.pixelColor(24, 24), QColor(Qt::darkCyan)) << "the picture, 48 x 24, in the middle";
    EXPECT_EQ(boxed.pixelColor(24, 5).alpha(), 0) << "nothing above it";
    const QVariant placeholder = model.index(1, CContentsModel::NameColumn).data(Qt::DecorationRole);
    // The type tells the two apart: a preview, pending or done, is a QPixmap, while a row that
    // can't have one gives a QIcon. Damaged text gets its icon without a decoding attempt.
    ASSERT_EQ(placeholder.typeId(), QMetaType::QIcon);
    EXPECT_FALSE(placeholder.value<QIcon>().isNull());
    EXPECT_FALSE(model.index(0, CContentsModel::SizeColumn).data(Qt::DecorationRole).isValid());
}

TEST(Thumbnail, FitsTheBoxKeepingItsProportionsAndNeverGrows) {
    // One factor applies to both sides, set by the tighter one: 100 x 400 is scaled by 48/400 to
    // 12 x 48. A 10 x 10 picture already fits and stays as it is. For 4000 x 1 the height would
    // come to about 0.01, so it is held at 1 pixel to avoid an empty image.
    const std::pair<QSize, QSize> cases[] = {
        {{200, 100}, {48, 24}}, {{100, 400}, {12, 48}}, {{10, 10}, {10, 10}}, {{4000, 1}, {48, 1}}};
    for (auto [size, expected] : cases) {
        const QImage image = DecodeThumbnail(QByteArray::fromStdString(Picture("PNG", size.width(), size.height())),
                                             QSize(48, 48));
        EXPECT_EQ(image.size(), expected) << size.width() << "x" << size.height();
    }
    // Twenty bytes are enough to be recognised as the start of a JPEG but hold no pixels. Cut and
    // empty data alike must give a null image, which callers can test for.
    EXPECT_TRUE(DecodeThumbnail(QByteArray::fromStdString(Picture("JPEG").substr(0, 20)), QSize(48, 48)).isNull());
    EXPECT_TRUE(DecodeThumbnail(QByteArray(), QSize(48, 48)).isNull());
}

TEST(Thumbnail, APictureThatUnpacksBeyondTheLimitIsRefused) {
    // 2500 x 2500 pixels of one colour: a few KiB of PNG, 24 MiB once decoded.
    const QByteArray png = QByteArray::fromStdString(Picture("PNG", 2500, 2500));
    // Shows that the encoded data is far below the limit, so the refusal that follows can only
    // come from the decoded size: 2500 x 2500 x 4 bytes is 25,000,000, about 24 MiB against a
    // limit of 16.
    ASSERT_LT(png.size(), 256 * 1024);
    EXPECT_TRUE(DecodeThumbnail(png, QSize(48, 48), 16).isNull());
    EXPECT_EQ(DecodeThumbnail(png, QSize(48, 48)).size(), QSize(48, 48)) << "within the usual limit";
}

// The same small element is repeated, so the cost lies in the number of rows. The table must ask
// for decorations only for the rows it paints; asking for all of them would push the count to
// 10000.
TEST(ContentsView, ListsTenThousandPicturesAndDecodesOnlyTheRowsShown) {
    const std::string element = PictureElement("p.png", Picture("PNG", 8, 8));
    std::string document = "<doc>";
    for (int i = 0; i < 10000; ++i) document += element;
    DocumentFixture f(document + "</doc>");
    const tessera::Document doc = Opened(f);
    CContentsDlg dlg(nullptr);
    dlg.SetDocument(&doc);
    Settle(dlg.Model());
    EXPECT_EQ(dlg.Model().rowCount(), 10000);
    EXPECT_EQ(dlg.Model().Decodes(), 0) << "nothing is decoded before it is shown";
    dlg.show();
    // grab() renders the dialog at once, and painting is what asks for the previews. The test
    // needn't wait for the window system to expose the window.
    dlg.grab();
    Settle(dlg.Model());
    EXPECT_GT(dlg.Model().Decodes(), 0);
    EXPECT_LT(dlg.Model().Decodes(), 50) << "only the rows in sight";
    const int shown = dlg.Model().Decodes();
    dlg.View().sortByColumn(CContentsModel::SizeColumn, Qt::DescendingOrder);
    dlg.View().sortByColumn(CContentsModel::NameColumn, Qt::AscendingOrder);
    EXPECT_EQ(dlg.Model().Decodes(), shown) << "sorting decodes nothing";
}

// The sizes are 3, 10 and 1 bytes, chosen so that numeric and text order differ: as text "10"
// would come before "3" and put A.png ahead of b.png. The missing a2.png has no size and sorts
// below even the smallest one.
TEST(ContentsView, SortsByNameAndBySizeFromTheDocumentsOrder) {
    DocumentFixture f("<doc><image name=\"a2.png\"/>" + PictureElement("b.png", "123") + PictureElement("A.png", "1234567890") +
                      PictureElement("c.png", "1") + "</doc>");
    const tessera::Document doc = Opened(f);
    CContentsDlg dlg(nullptr);
    dlg.SetDocument(&doc);
    Settle(dlg.Model());
    EXPECT_EQ(SortedNames(dlg.Sorted()), (Strings{"a2.png", "b.png", "A.png", "c.png"})) << "the document's order";
    dlg.View().sortByColumn(CContentsModel::NameColumn, Qt::AscendingOrder);
    EXPECT_EQ(SortedNames(dlg.Sorted()), (Strings{"A.png", "a2.png", "b.png", "c.png"}));
    dlg.View().sortByColumn(CContentsModel::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(SortedNames(dlg.Sorted()), (Strings{"a2.png", "c.png", "b.png", "A.png"})) << "no file sorts first";
    dlg.View().sortByColumn(CContentsModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(SortedNames(dlg.Sorted()), (Strings{"A.png", "b.png", "c.png", "a2.png"}));
}

TEST(ContentsView, OpenFolderHandsTheDocumentsFolderToTheDesktop) {
    TestShell shell;
    DocumentFixture f("<doc/>");
    const tessera::Document doc = Opened(f);
    CContentsDlg dlg(nullptr);
    EXPECT_FALSE(dlg.OpenFolderButton().isEnabled()) << "no document, no folder";
    // Calls the handler directly, since a disabled button would swallow the click. The handler
    // itself must cope with having no document and hand nothing to the desktop.
    dlg.OnOpenFolder();
    EXPECT_TRUE(shell.opened.empty());
    dlg.SetDocument(&doc);
    ASSERT_TRUE(dlg.OpenFolderButton().isEnabled());
    dlg.OpenFolderButton().click();
    EXPECT_EQ(shell.opened, Strings{f.folder.path()});
}

// Commands of the main dialog may change the process's working directory, which all tests in the
// program share. The destructor's body runs before the members are destroyed, so the process has
// left the temporary folder by the time that folder is removed.
class ContentsFromTheDialog : public testing::Test {
protected:
    ContentsFromTheDialog() : m_cwd(std::filesystem::current_path()) {}
    ~ContentsFromTheDialog() override { std::filesystem::current_path(m_cwd); }

    // Declared first so that it is in place before the dialog is built and is still there while
    // the dialog is destroyed.
    TestShell shell;
    TempFolder folder;
    CPictureDlg dlg{nullptr};

private:
    std::filesystem::path m_cwd;
};

TEST_F(ContentsFromTheDialog, TheWindowMenuListsContentsBeforeTheAboutEntry) {
    dlg.InitDialog();
    const QList<QAction*> actions = dlg.GetSystemMenu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&Contents..."));
    EXPECT_EQ(actions[1]->data().toInt(), IDM_CONTENTS);
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    EXPECT_EQ(actions[2]->data().toInt(), IDM_DETAILS);
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->data().toInt(), IDM_ABOUTBOX);

    // Stands in for the user's choice: the menu is passed to this function, and the action it
    // returns is taken as the one picked. Index 1 is the Contents entry checked above.
    shell.onMenu = [](QMenu& menu) { return menu.actions()[1]; };
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&dlg, &click);
    ASSERT_NE(dlg.Contents(), nullptr);
    EXPECT_TRUE(dlg.Contents()->isVisible());
    // A modal dialog would have left its caption in this list.
    EXPECT_TRUE(shell.modalCaptions.empty()) << "the view leaves the main window usable";
}

TEST_F(ContentsFromTheDialog, CtrlIOpensTheView) {
    dlg.InitDialog();
    dlg.show();
    dlg.activateWindow();
    // Qt delivers a shortcut only within the active window, so the key press would be lost if it
    // were sent sooner.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // The view doesn't exist until it is first asked for; callers of Contents() must expect null
    // before that.
    EXPECT_EQ(dlg.Contents(), nullptr);
    QTest::keyClick(&dlg, Qt::Key_I, Qt::ControlModifier);
    ASSERT_NE(dlg.Contents(), nullptr);
    EXPECT_TRUE(dlg.Contents()->isVisible());
}

// The document names p.png and q.png as images and also stores p.png. Only q.png is in the folder
// at first, so extracting must turn the p.png image from missing to present, and embedding must
// add q.png as a fourth row.
TEST_F(ContentsFromTheDialog, FollowsTheDocumentThroughExtractEmbedAndAFailedOpen) {
    const std::string png = Picture("PNG"), size = Size(png.size());
    WriteFile(folder / "doc.xml", "<doc><image name=\"p.png\"/><image name=\"q.png\"/>" + PictureElement("p.png", png) + "</doc>");
    WriteFile(folder / "q.png", png);
    WriteFile(folder / "bad.xml", "<doc>");
    dlg.InitDialog();
    ASSERT_TRUE(dlg.OpenDocument(folder / "doc.xml"));
    dlg.OnContents();
    // The reference is used to the end of the test, across close(): the dialog keeps one view and
    // shows it again instead of making a new one.
    CContentsDlg& view = *dlg.Contents();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("doc.xml - Contents"));
    EXPECT_EQ(Rows(view.Model()), (Strings{"p.png | image | missing |  | placeholder", "q.png | image | present | " + size + " | picture",
                                           "p.png | binary | present | " + size + " | picture"}));
    dlg.OnExtract();
    EXPECT_EQ(Rows(view.Model())[0], "p.png | image | present | " + size + " | picture");
    dlg.OnEmbed();
    EXPECT_EQ(Rows(view.Model()).size(), 4u) << "both pictures stored";
    EXPECT_EQ(Rows(view.Model())[3], "q.png | binary | present | " + size + " | picture");

    view.close();
    // The failed open leaves the dialog with no document at all, not with the previous one. The
    // view is closed at this point, so it must drop the old rows when OnContents shows it again.
    EXPECT_FALSE(dlg.OpenDocument(folder / "bad.xml"));
    dlg.OnContents();
    EXPECT_EQ(view.Model().rowCount(), 0) << "a closed view catches up when shown again";
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Contents"));
    EXPECT_FALSE(view.OpenFolderButton().isEnabled());
}

TEST(ContentsModel, ListsOnItsOwnThreadAndTheRowsComeLater) {
    DocumentFixture f("<doc>" + PictureElement("a.png", Picture("PNG")) + "<image name=\"b.png\"/></doc>");
    const tessera::Document doc = Opened(f);
    CContentsModel model(nullptr);
    int listed = 0;
    QObject::connect(&model, &CContentsModel::Listed, [&] { ++listed; });
    model.SetDocument(&doc);
    // This holds however fast the thread is, because finished rows are taken in by the event loop
    // and nothing has run it since SetDocument.
    EXPECT_EQ(model.rowCount(), 0) << "SetDocument returns before the listing is made";
    EXPECT_TRUE(model.Busy());
    Settle(model);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(listed, 1);
    // The two calls follow each other with no wait between them, so the first listing may be under
    // way or even finished when the second call cancels it. Its rows must be dropped on arrival;
    // otherwise they would show for a document the model has already let go.
    model.SetDocument(&doc);
    model.SetDocument(nullptr);
    Settle(model);
    EXPECT_EQ(model.rowCount(), 0) << "a listing asked before the last SetDocument never shows";
}

// A palette picture of one colour, as PNG writes it: 1 bit or 8 bits a pixel.
std::string PalettePng(QImage::Format format, int side) {
    QImage image(side, side, format);
    // The picture uses entry 0 alone. The second colour makes a mix-up of palette entries visible,
    // since blue would appear where orange is expected.
    image.setColorTable({qRgb(255, 165, 0), qRgb(0, 0, 255)});
    // For a palette format the argument is an index into the table, not a colour.
    image.fill(0);
    return Encoded(image, "PNG");
}

TEST(Thumbnail, APalettePictureKeepsItsColours) {
    const QColor orange(255, 165, 0);
    struct Case {
        QImage::Format format;
        int side;
    };
    // Side 16 fits the box unscaled, and 96 halves exactly. A row of 1001 one-bit pixels ends one
    // bit into its last byte (125 x 8 + 1), which checks the handling of incomplete bytes.
    for (const Case c : {Case{QImage::Format_Mono, 16}, Case{QImage::Format_Mono, 96}, Case{QImage::Format_Mono, 1001},
                         Case{QImage::Format_Indexed8, 16}, Case{QImage::Format_Indexed8, 96}}) {
        const QByteArray png = QByteArray::fromStdString(PalettePng(c.format, c.side));
        // If the decoder gave a full-colour image here, the checks below would pass without
        // touching the palette path.
        ASSERT_EQ(QImage::fromData(png).format(), c.format) << "the fixture is a palette PNG";
        const QImage image = DecodeThumbnail(png, QSize(48, 48));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(std::min(c.side, 48), std::min(c.side, 48)));
        // Samples a corner, the middle and the right edge, since errors in row length or scaling
        // tend to show at the end of a row.
        for (QPoint at : {QPoint(0, 0), QPoint(image.width() / 2, image.height() / 2), QPoint(image.width() - 1, 1)})
            EXPECT_EQ(image.pixelColor(at), orange) << c.format << " " << c.side << " at " << at.x() << "," << at.y();
    }
}

// Selects the rows of the document's order in the view, whatever its sorting.
void Select(CContentsDlg& dlg, std::initializer_list<int> rows) {
    // The calls below add to the selection, so rows left from an earlier call would otherwise
    // remain chosen. Each row number is mapped through the proxy because the selection model holds
    // proxy indexes, not the model's own.
    dlg.View().clearSelection();
    for (int row : rows)
        dlg.View().selectionModel()->select(dlg.Sorted().mapFromSource(dlg.Model().index(row, 0)),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

std::string Mode(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "none";
    char text[8];
    // The mask drops the file type and keeps the permission and special bits: 0100600 becomes
    // "0600". Four digits and the final null fit in the eight bytes.
    std::snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
    return text;
}

class ContentsCommands : public testing::Test {
protected:
    // A missing image, a stored picture under a name with folders, and a stored text that
    // is no picture; images are listed first.
    ContentsCommands()
        : png(Picture("PNG", 30, 20)),
          f("<doc>" + PictureElement("pics\\photo.png", png) + "<image name=\"gone.png\"/>" +
            PictureElement("notes.txt", "words") + "</doc>"),
          doc(Opened(f)) {
        dlg.SetDocument(&doc);
        Settle(dlg.Model());
    }

    // The order matters: png is used to build f, f is opened as doc, and dlg points to doc.
    // Members are built in this order and destroyed in reverse, so the dialog goes before its
    // document. In the rows, gone.png is 0, photo.png is 1 and notes.txt is 2.
    TestShell shell;
    const std::string png;
    DocumentFixture f;
    const tessera::Document doc;
    CContentsDlg dlg{nullptr};
};

TEST_F(ContentsCommands, SavePictureAsProposesItsOwnNameAndWritesItsBytes) {
    EXPECT_FALSE(dlg.SaveAsButton().isEnabled()) << "nothing selected";
    Select(dlg, {0});
    EXPECT_FALSE(dlg.SaveAsButton().isEnabled()) << "a missing picture has no bytes";
    Select(dlg, {1, 2});
    EXPECT_FALSE(dlg.SaveAsButton().isEnabled()) << "one picture at a time";
    Select(dlg, {1});
    ASSERT_TRUE(dlg.SaveAsButton().isEnabled());

    // No file is chosen yet, which the test shell treats as a cancelled dialog. The proposed path
    // is still recorded: the backslash in "pics\photo.png" counts as a folder separator, so only
    // the last part is offered, in the document's folder.
    dlg.SaveAsButton().click();  // cancelled
    EXPECT_EQ(shell.fileDialogTitle, "Save Picture As");
    EXPECT_EQ(shell.saveDialogPath, f.folder / "photo.png");
    Settle(dlg.Model());
    // Checked after Settle, because writing happens on the view's thread and a stray write could
    // otherwise come later unnoticed.
    EXPECT_FALSE(std::filesystem::exists(f.folder / "photo.png"));

    TempFolder elsewhere;
    WriteFile(elsewhere / "copy.png", "an older file");  // the dialog asked whether to replace it
    shell.chosenFile = elsewhere / "copy.png";
    dlg.SaveAsButton().click();
    Settle(dlg.Model());
    EXPECT_EQ(tessera::test::ReadFile(elsewhere / "copy.png"), png) << "the decoded bytes, byte for byte";
    EXPECT_TRUE(shell.errors.empty());

    shell.chosenFile = elsewhere / "no such folder/copy.png";
    dlg.SaveAsButton().click();
    Settle(dlg.Model());
    ASSERT_EQ(shell.errors.size(), 1u);
    // Only the beginning is compared; the reason after the colon comes from the system and may
    // differ.
    EXPECT_TRUE(shell.errors[0].starts_with("Unable to write \"" + *shell.chosenFile + "\": ")) << shell.errors[0];
}

TEST_F(ContentsCommands, OpenHandsAPrivateCopyToTheDesktop) {
    Select(dlg, {1});
    dlg.OpenButton().click();
    Settle(dlg.Model());
    ASSERT_EQ(shell.opened.size(), 1u);
    const std::filesystem::path copy = shell.opened[0];
    EXPECT_EQ(copy.filename(), "photo.png");
    EXPECT_EQ(tessera::test::ReadFile(copy), png);
    EXPECT_EQ(Mode(copy), "0600");
    EXPECT_EQ(Mode(copy.parent_path()), "0700");
    // Each copy lies in a folder of its own below the view's private folder. That lets it keep the
    // name photo.png even when the same picture is opened twice, without overwriting a file
    // another program may be reading.
    EXPECT_EQ(copy.parent_path().parent_path(), std::filesystem::path(dlg.PrivateFolder()));
    EXPECT_EQ(Mode(dlg.PrivateFolder()), "0700");

    dlg.OpenButton().click();
    Settle(dlg.Model());
    ASSERT_EQ(shell.opened.size(), 2u);
    EXPECT_NE(shell.opened[1], shell.opened[0]) << "each copy is a file of its own";

    const std::string folder = dlg.PrivateFolder();
    {
        // Creating and destroying a second view runs whatever set-up and clean-up a view does,
        // which must not reach a folder still in use by the first.
        CContentsDlg other(nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(folder)) << "another view leaves this one's copies";
}

TEST_F(ContentsCommands, TheRowsMenuHoldsTheCommandsAsTheButtonsAllowThem) {
    Select(dlg, {1});
    std::vector<std::pair<std::string, bool>> entries;
    // Notes the entries while the menu exists, then picks the first. The save dialog that follows
    // takes chosenFile, so this also shows that the menu entry leads to the same command as the
    // button.
    shell.onMenu = [&](QMenu& menu) {
        for (QAction* a : menu.actions()) entries.emplace_back(a->text().toStdString(), a->isEnabled());
        return menu.actions()[0];
    };
    shell.chosenFile = f.folder / "saved.png";
    dlg.ShowRowMenu(QPoint(0, 0));
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{
                           {"&Save picture as...", true}, {"Op&en", true}, {"E&xtract selected", true}}));
    Settle(dlg.Model());
    EXPECT_EQ(tessera::test::ReadFile(f.folder / "saved.png"), png);
}

// The main window's status line, as the view's commands reach it.
struct StatusRecorder : StatusTarget {
    StatusRecorder() { g_statusDialog = this; }
    ~StatusRecorder() { g_statusDialog = nullptr; }
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;
    void SetStatusText(const std::string& text) override { lines.push_back(text); }
    Strings lines;
};

TEST(ContentsExtractSelected, FollowsExtractsRules) {
    const std::string png = Picture("PNG", 12, 12);
    struct Case {
        const char* what;
        std::string name;  // of the one picture selected
        std::function<void(const std::filesystem::path&)> before;  // what stands in the folder
        Strings status;
        std::string written;  // where the picture is to be found afterwards; empty for nowhere
    };
    // Each run expects one line for the picture and then the total, which also appears when
    // nothing was written. A backslash in a name separates folders as a slash does, so "sub\a.png"
    // ends up in sub/a.png. A folder that is missing is reported, not created.
    const Case cases[] = {
        {"a new file", "a.png", {}, {"\"a.png\" extracted.", "Extracted 1 file(s)."}, "a.png"},
        {"a file of the name is replaced", "a.png", [](const std::filesystem::path& d) { WriteFile(d / "a.png", "old"); },
         {"\"a.png\" extracted.", "Extracted 1 file(s)."}, "a.png"},
        {"a name in a folder there", "sub\\a.png",
         [](const std::filesystem::path& d) { std::filesystem::create_directory(d / "sub"); },
         {"\"sub\\a.png\" extracted.", "Extracted 1 file(s)."}, "sub/a.png"},
        {"a folder that is missing", "none/a.png", {}, {"\"none/a.png\" not extracted: its folder is missing.", "Extracted 0 file(s)."}, ""},
        {"a name leading outside", "../escape.png", {},
         {"\"../escape.png\" not extracted: outside the document's folder.", "Extracted 0 file(s)."}, ""},
        {"an absolute name", "/tmp/tessera-escape.png", {},
         {"\"/tmp/tessera-escape.png\" not extracted: outside the document's folder.", "Extracted 0 file(s)."}, ""},
        {"a link leading outside", "link.png",
         [](const std::filesystem::path& d) { std::filesystem::create_symlink("../escape.png", d / "link.png"); },
         {"\"link.png\" not extracted: outside the document's folder.", "Extracted 0 file(s)."}, ""},
    };
    for (const Case& c : cases) {
        TestShell shell;
        StatusRecorder status;
        TempFolder outer;  // the document's folder is inside, so that ".." stays in the test's room
        const std::filesystem::path folder = outer / "album";
        std::filesystem::create_directory(folder);
        WriteFile(folder / "doc.xml", "<doc>" + PictureElement(c.name, png) + PictureElement("other.png", png) + "</doc>");
        // An empty std::function throws when called, so cases that need nothing in the folder are
        // skipped here.
        if (c.before) c.before(folder);
        tessera::Opened opened = tessera::Document::Open((folder / "doc.xml").string());
        ASSERT_TRUE(opened) << c.what;
        CContentsDlg dlg(nullptr);
        dlg.SetDocument(&opened.document());
        Settle(dlg.Model());
        Select(dlg, {0});
        ASSERT_TRUE(dlg.ExtractSelectedButton().isEnabled()) << c.what;
        dlg.ExtractSelectedButton().click();
        Settle(dlg.Model());
        EXPECT_EQ(status.lines, c.status) << c.what;
        EXPECT_TRUE(shell.errors.empty()) << c.what;
        // Both stored pictures hold the same bytes, so only the absence of this second file shows
        // that the selection was respected.
        EXPECT_FALSE(std::filesystem::exists(folder / "other.png")) << c.what << ": only what was selected";
        // The link in the last case points to this path, where nothing stands. Writing through the
        // link would create the file here, as would following the "../" name.
        EXPECT_FALSE(std::filesystem::exists(outer / "escape.png")) << c.what;
        if (!c.written.empty()) {
            EXPECT_EQ(tessera::test::ReadFile(folder / c.written), png) << c.what;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/tessera-escape.png"));
}

TEST(ContentsExtractSelected, WritesEveryChosenStoredPictureAndPassesOverImages) {
    TestShell shell;
    StatusRecorder status;
    const std::string a = Picture("PNG", 5, 5), b = Picture("PNG", 6, 6);
    // The entities in the second name are resolved by the XML parser into an ampersand and a tab.
    // Both are valid in a file name and must reach the disk and the status line unchanged.
    DocumentFixture f("<doc><image name=\"a.png\"/>" + PictureElement("a.png", a) + PictureElement("b&amp;c&#9;.png", b) +
                      "<binary name=\"bad.png\">YWJj////ZGVm</binary>" + PictureElement("left.png", a) + "</doc>");
    const tessera::Document doc = Opened(f);
    CContentsDlg dlg(nullptr);
    dlg.SetDocument(&doc);
    Settle(dlg.Model());
    ASSERT_EQ(dlg.Model().rowCount(), 5);
    EXPECT_EQ(Row(dlg.Model(), 0), "a.png | image | missing |  | placeholder");
    Select(dlg, {0});
    EXPECT_FALSE(dlg.ExtractSelectedButton().isEnabled()) << "an image alone has nothing to extract";
    // Row 0 is an image and has no stored bytes. Within a mixed selection it is passed over
    // without a status line, and row 4 is left unselected to prove that it isn't written.
    Select(dlg, {0, 1, 2, 3});
    dlg.ExtractSelectedButton().click();
    Settle(dlg.Model());
    // The damaged picture counts among the 3 files: the bytes ahead of the damage are written, and
    // its own message says so in place of "extracted".
    EXPECT_EQ(status.lines, (Strings{"\"a.png\" extracted.", "\"b&c\t.png\" extracted.",
                                     "\"bad.png\" holds damaged picture text; only its first 3 bytes were written.",
                                     "Extracted 3 file(s)."}));
    EXPECT_EQ(tessera::test::ReadFile(f / "a.png"), a);
    EXPECT_EQ(tessera::test::ReadFile(f / "b&c\t.png"), b);
    EXPECT_EQ(tessera::test::ReadFile(f / "bad.png"), "abc");
    EXPECT_FALSE(std::filesystem::exists(f / "left.png"));
    // Extracting the stored a.png creates the file that the image in row 0 names, so the new
    // listing finds it present. The preview is still a placeholder because nothing has asked for
    // this row's decoration.
    EXPECT_EQ(Row(dlg.Model(), 0), "a.png | image | present | " + Size(a.size()) + " | placeholder")
        << "the list follows what was written";
}

}  // namespace
