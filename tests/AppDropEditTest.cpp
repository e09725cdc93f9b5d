// The path field's drops: which dropped names it keeps, how shortcuts resolve and which
// kinds it accepts.
#include "DropEdit.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tessera::test::TempFolder;
using tessera::test::WriteFile;

namespace {

QList<QUrl> LocalUrls(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    return urls;
}

// Drags the URLs onto the field and drops them there; gives how many change notifications it raised.
int Drop(CDropEdit& edit, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QSignalSpy changes(&edit, &QLineEdit::textChanged);
    // As in a real drag: the drop goes to the widget that took the drag when it entered.
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &enter);
    QDropEvent drop(QPointF(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &drop);
    return static_cast<int>(changes.count());
}

std::string DesktopLink(const std::string& url, const std::string& type = "Link") {
    return "[Desktop Entry]\nVersion=1.0\nType=" + type + "\nName=doc\nURL=" + url + "\nIcon=text-xml\n";
}

class DropEditTest : public testing::Test {
protected:
    DropEditTest() : edit(nullptr) {
        WriteFile(folder / "doc.xml", "<doc/>");
        fs::create_directory(folder / "sub");
    }
    TempFolder folder;
    CDropEdit edit;
};

TEST_F(DropEditTest, StartsInFileMode) { EXPECT_FALSE(CDropEdit(nullptr).m_bAcceptFolders); }

// What a drop of one name leaves in the field; "" means the drop changed nothing.
TEST_F(DropEditTest, AcceptsRegularFilesAndResolvedShortcutsOnly) {
    const std::string doc = folder / "doc.xml";
    fs::create_symlink(doc, folder / "link.xml");
    fs::create_symlink(folder / "link.xml", folder / "chain.xml");
    fs::create_symlink(folder / "sub", folder / "dirlink");
    fs::create_symlink(folder / "gone.xml", folder / "dangling.xml");
    WriteFile(folder / "doc.desktop", DesktopLink(QUrl::fromLocalFile(QString::fromStdString(doc)).toString().toStdString()));
    WriteFile(folder / "dir.desktop", DesktopLink("file://" + (folder / "sub")));
    WriteFile(folder / "web.desktop", DesktopLink("https://example.invalid/doc.xml"));
    WriteFile(folder / "app.desktop", DesktopLink("file://" + doc, "Application"));
    WriteFile(folder / "linklike.txt", DesktopLink("file://" + doc));
    WriteFile(folder / "odd name #1 %20 ü.xml", "<doc/>");
    // "into/.." is "far" to the kernel, and "far.xml" is only there.
    fs::create_directories(folder / "far/inner");
    WriteFile(folder / "far/far.xml", "<doc/>");
    fs::create_directory_symlink(folder / "far/inner", folder / "into");
    WriteFile(folder / "far.desktop", DesktopLink("file://" + (folder / "into/../far.xml")));
    struct Case {
        std::string dropped, expected;
    };
    const Case cases[] = {
        {doc, doc},
        {folder / "sub", ""},                                     // a folder, while files are accepted
        {folder / "missing.xml", ""},                             // nothing of that name
        {folder / "link.xml", doc},                               // a link gives its target
        {folder / "chain.xml", doc},                              // ... its final target
        {folder / "dirlink", ""},                                 // a link to a folder
        {folder / "dangling.xml", ""},                            // a link to nothing
        {folder / "doc.desktop", doc},                            // a desktop link to a file
        {folder / "dir.desktop", ""},                             // ... to a folder
        {folder / "web.desktop", folder / "web.desktop"},         // ... with no file path: itself
        {folder / "app.desktop", folder / "app.desktop"},         // no link: itself
        {folder / "linklike.txt", folder / "linklike.txt"},       // not a desktop entry file
        {folder / "odd name #1 %20 ü.xml", folder / "odd name #1 %20 ü.xml"},
        {folder / "into/../far.xml", folder / "into/../far.xml"},  // ".." is left to the kernel
        {folder / "far.desktop", folder / "into/../far.xml"},      // ... also in a desktop link
    };
    for (const Case& c : cases) {
        CDropEdit field(nullptr);
        const int changes = Drop(field, LocalUrls({c.dropped}));
        EXPECT_EQ(field.text().toStdString(), c.expected) << c.dropped;
        EXPECT_EQ(changes, c.expected.empty() ? 0 : 1) << c.dropped;
    }
}

TEST_F(DropEditTest, InFolderModeAcceptsFoldersOnly) {
    edit.m_bAcceptFolders = true;
    EXPECT_EQ(Drop(edit, LocalUrls({folder / "doc.xml"})), 0);
    EXPECT_EQ(Drop(edit, LocalUrls({folder / "sub"})), 1);
    EXPECT_EQ(edit.text().toStdString(), folder / "sub");
}

TEST_F(DropEditTest, KeepsTheFirstLocalName) {
    WriteFile(folder / "second.xml", "<doc/>");
    QList<QUrl> urls{QUrl(QStringLiteral("https://example.invalid/x.xml"))};
    urls << LocalUrls({folder / "doc.xml", folder / "second.xml"});
    EXPECT_EQ(Drop(edit, urls), 1);
    EXPECT_EQ(edit.text().toStdString(), folder / "doc.xml");
    // The first name decides, even when it is not accepted and a later one would be.
    CDropEdit other(nullptr);
    EXPECT_EQ(Drop(other, LocalUrls({folder / "sub", folder / "doc.xml"})), 0);
    EXPECT_TRUE(other.text().isEmpty());
}

TEST_F(DropEditTest, TheSameNameAgainStillNotifies) {
    EXPECT_EQ(Drop(edit, LocalUrls({folder / "doc.xml"})), 1);
    EXPECT_EQ(Drop(edit, LocalUrls({folder / "doc.xml"})), 1);
}

TEST_F(DropEditTest, TakesNamesLongerThanAnyFixedBuffer) {
    std::string deep = folder.path();
    for (int i = 0; i < 12; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const std::string file = deep + "/doc.xml";
    WriteFile(file, "<doc/>");
    ASSERT_GT(file.size(), 700u);
    EXPECT_EQ(Drop(edit, LocalUrls({file})), 1);
    EXPECT_EQ(edit.text().toStdString(), file);
}

TEST_F(DropEditTest, OffersToTakeWhatTheDropWouldTakeOnly) {
    struct Case {
        QList<QUrl> urls;
        bool accepted;
    };
    const Case cases[] = {
        {LocalUrls({folder / "doc.xml"}), true},
        {{QUrl(QStringLiteral("https://example.invalid/doc.xml"))}, false},
        {{}, false},
        {LocalUrls({folder / "sub"}), false},                    // a folder: no copy cursor
        {LocalUrls({folder / "missing.xml"}), false},            // nothing to take
        {LocalUrls({folder / "sub", folder / "doc.xml"}), false},  // the first name decides
    };
    for (const Case& c : cases) {
        QMimeData mime;
        if (!c.urls.isEmpty()) mime.setUrls(c.urls);
        mime.setText(QStringLiteral("some text"));
        QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(&edit, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.urls.size();
    }
}

TEST(ResolveShortcut, UndoesDesktopEntryEscapesAndPercentEncoding) {
    TempFolder folder;
    WriteFile(folder / "a b.xml", "<doc/>");
    WriteFile(folder / "esc.desktop", "# comment\n[Other Group]\nURL=file:///nowhere\n[Desktop Entry]\nType=Link\n"
                                      "URL = file://" + folder.path() + "/a%20b.xml\r\n");
    EXPECT_EQ(CDropEdit::ResolveShortcut(folder / "esc.desktop"), folder / "a b.xml");
    WriteFile(folder / "none.desktop", "[Desktop Entry]\nType=Link\n");
    EXPECT_EQ(CDropEdit::ResolveShortcut(folder / "none.desktop"), "");
    EXPECT_EQ(CDropEdit::ResolveShortcut(folder / "a b.xml"), "");
    EXPECT_EQ(CDropEdit::ResolveShortcut(folder / "missing.desktop"), "");
}

}  // namespace
