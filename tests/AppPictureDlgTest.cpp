// The main dialog: its start state, opening documents by Load and by drops, the commands,
// the status line and the data exchange.
#include "AppReports.h"
#include "AppTestShell.h"
#include "DropEdit.h"
#include "PictureDlg.h"
#include "Resource.h"
#include "StatusLine.h"
#include "TestSupport.h"
#include "xml/XmlFaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tessera::XmlCall;
using tessera::test::ReadFile;
using tessera::test::TempFolder;
using tessera::test::TestShell;
using tessera::test::WriteFile;
namespace status = tessera::status;

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    // Qt drops an event filter by itself when the filter object dies, so the counter may go before
    // the widget it watches.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    // Giving false lets the event go on to the widget, which therefore still paints; the counter
    // only looks on.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Each test gets its own shell double, temporary folder and dialog, but the working directory and
// the XML fault plan belong to the whole process. The destructor puts those back, so that no test
// starts from what another one left.
class PictureDlgTest : public testing::Test {
protected:
    // The directory is noted here because opening a document moves the process into that
    // document's folder. YWJj is Base64 for "abc", which is what Extract must write to pic.bin;
    // the <doc> in bad.xml is never closed, so it cannot be parsed.
    PictureDlgTest() : m_cwd(fs::current_path()) {
        WriteFile(folder / "doc.xml", "<doc><binary name=\"pic.bin\">YWJj</binary></doc>");
        WriteFile(folder / "bad.xml", "<doc>");
    }
    // This body runs before the members are destroyed, so the process has left the temporary
    // folder by the time the folder object goes.
    ~PictureDlgTest() override {
        tessera::xmlfaults::Clear();
        fs::current_path(m_cwd);
    }

    // Makes the dialog (of type Dlg) and initialises it as its modal run would.
    template <typename Dlg = CPictureDlg>
    void Start() {
        // The dialog is neither shown nor run modally here. Tests that need focus, key shortcuts
        // or painting must show it themselves.
        dlg = std::make_unique<Dlg>(nullptr);
        dlg->InitDialog();
    }
    // The shell double answers the file dialog with chosenFile, so it has to be set before OnLoad
    // asks; nullopt plays the user who cancels.
    void Load(const std::optional<std::string>& file) {
        shell.chosenFile = file;
        dlg->OnLoad();
    }
    // Sends both events straight to the path field and sends the drop whatever the field answered
    // to the drag. sendEvent returns only when the event is handled, so the mime data may live on
    // the stack. DragAndDropOn is the stricter variant that honours a refusal.
    void DropOnPath(const std::string& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        QWidget* path = dlg->GetDlgItem(IDC_PATH);
        QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(path, &enter);
        QDropEvent drop(QPointF(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(path, &drop);
    }
    std::string PathField() const { return qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_PATH))->text().toStdString(); }
    CStatusLine* Status() const { return qobject_cast<CStatusLine*>(dlg->GetDlgItem(IDC_STATUS)); }
    // Reads the full text and not the label's own text(), which may be elided or have symbols in
    // place of control characters.
    std::string StatusLine() const { return Status()->FullText().toStdString(); }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dlg->GetDlgItem(id)); }
    // Embed and Extract are expected to be enabled or disabled together, so the state of one
    // stands for both once they have been compared.
    bool CommandsEnabled() const {
        EXPECT_EQ(Button(IDC_EMBED)->isEnabled(), Button(IDC_EXTRACT)->isEnabled());
        return Button(IDC_EMBED)->isEnabled();
    }
    // Qt matches shortcuts and draws focus for the active window, so showing alone is not enough.
    // A failed ASSERT here ends this helper only; the calling test goes on.
    void ShowActive() {
        dlg->show();
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }
    static std::string Here() { return fs::current_path().string(); }

    // Members are destroyed in reverse order, so the dialog goes first, while the shell and the
    // folder still exist. Keep dlg below them.
    TestShell shell;
    TempFolder folder;
    std::unique_ptr<CPictureDlg> dlg;

private:
    fs::path m_cwd;
};

TEST_F(PictureDlgTest, StartsEmptyWithTheCommandsDisabledAndLoadFocused) {
    Start();
    EXPECT_TRUE(dlg->HasDocument());
    EXPECT_EQ(PathField(), "");
    EXPECT_EQ(StatusLine(), "") << "the template's text is gone";
    EXPECT_FALSE(CommandsEnabled());
    // focusWidget() gives the dialog's own focus child even while the window is hidden, so this
    // check needs no active window.
    EXPECT_EQ(dlg->focusWidget(), dlg->GetDlgItem(IDC_LOAD));
    EXPECT_EQ(g_statusDialog, dlg.get());
    EXPECT_TRUE(shell.errors.empty());
}

// InitDialog registers the dialog as the status target, not its constructor, and its destruction
// ends the registration. Until InitDialog has run, the label holds the template's "started.", and
// an early status is dropped, not kept for later.
TEST_F(PictureDlgTest, StatusBeforeInitialisationGoesNowhere) {
    dlg = std::make_unique<CPictureDlg>(nullptr);
    EXPECT_EQ(g_statusDialog, nullptr);
    ShowStatus("too early");
    EXPECT_EQ(StatusLine(), "started.");
    dlg->InitDialog();
    ShowStatus("now");
    EXPECT_EQ(StatusLine(), "now");
    dlg.reset();
    EXPECT_EQ(g_statusDialog, nullptr) << "the registration ends with the dialog";
    ShowStatus("after");  // must not touch the dialog that is gone
}

TEST_F(PictureDlgTest, LoadOpensTheChosenDocument) {
    Start();
    Load(folder / "doc.xml");
    EXPECT_EQ(shell.fileDialogTitle, "Load XML Document");
    EXPECT_EQ(shell.filters, (std::vector<std::string>{"xml files (*.xml)", "All files (*.*)"}));
    EXPECT_EQ(PathField(), folder / "doc.xml");
    EXPECT_EQ(dlg->Path(), folder / "doc.xml");
    EXPECT_EQ(StatusLine(), "XML file opened.");
    EXPECT_TRUE(CommandsEnabled());
    // Opening a document moves the working directory to its folder. The folder is made canonical
    // because the system reports the current directory with its links resolved.
    EXPECT_EQ(Here(), fs::canonical(folder.path()).string());
    EXPECT_TRUE(shell.errors.empty());
    // Only a file that does not open as XML is handed on to its application.
    EXPECT_TRUE(shell.opened.empty());
}

// Cancels once with no document and once with one open, since an open document has a path, a
// status and enabled commands to lose.
TEST_F(PictureDlgTest, CancellingLoadChangesNothing) {
    Start();
    const std::string before = Here();
    Load(std::nullopt);
    EXPECT_EQ(PathField(), "");
    EXPECT_EQ(StatusLine(), "");
    EXPECT_FALSE(CommandsEnabled());
    EXPECT_EQ(Here(), before);

    Load(folder / "doc.xml");
    ShowStatus("busy");
    // Moves away from the document's folder, so that a cancelled Load that went back there would
    // show in the last check of Here().
    fs::current_path("/");
    Load(std::nullopt);
    EXPECT_EQ(PathField(), folder / "doc.xml");
    EXPECT_EQ(StatusLine(), "busy");
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_EQ(Here(), "/");
    EXPECT_EQ(shell.fileDialogs, 3);
}

// The bad file lies in a second folder, so the working directory tells which of the two loads
// moved it.
TEST_F(PictureDlgTest, AFileThatIsNoXmlClosesTheDocumentAndGoesToItsApplication) {
    TempFolder other;
    WriteFile(other / "bad.xml", "<doc>");
    Start();
    Load(folder / "doc.xml");
    Load(other / "bad.xml");
    EXPECT_EQ(StatusLine(), "Cann't open XML file.");
    EXPECT_EQ(PathField(), "");
    EXPECT_EQ(dlg->Path(), "");
    EXPECT_FALSE(CommandsEnabled());
    EXPECT_EQ(Here(), fs::canonical(folder.path()).string()) << "the earlier document's folder stays";
    EXPECT_EQ(shell.opened, std::vector<std::string>{other / "bad.xml"});
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(PictureDlgTest, AFailingLoadShowsItsCodeAndClosesTheDocument) {
    Start();
    Load(folder / "doc.xml");
    ShowStatus("before");
    // Documents are opened on the run's thread, whose plan the gate arms.
    dlg->SetRunGate([](const std::atomic<bool>&) { tessera::xmlfaults::FailNth(XmlCall::Load, 1, status::Fail); });
    // The same file opened a moment ago, so only the planned failure can stop it now. Unlike a
    // file with bad XML, this failure goes to an error box, leaves the status line alone and does
    // not hand the file to another application.
    Load(folder / "doc.xml");
    EXPECT_EQ(shell.errors, std::vector<std::string>{"Unable to create XML processing object, error 0X80004005"});
    EXPECT_EQ(PathField(), "");
    EXPECT_FALSE(CommandsEnabled());
    EXPECT_EQ(StatusLine(), "before");
    EXPECT_TRUE(shell.opened.empty()) << "the file itself was never read";
}

TEST_F(PictureDlgTest, WithoutADocumentObjectLoadAndDropsOnlyReportIt) {
    // Armed before Start because the document object is created while the dialog is made and
    // initialised; the 1 picks the first such call.
    tessera::xmlfaults::FailNth(XmlCall::Create, 1, status::OutOfMemory);
    Start();
    const std::string message = "Unable to create XML processing object, error 0X8007000E";
    EXPECT_FALSE(dlg->HasDocument());
    EXPECT_EQ(shell.errors, std::vector<std::string>{message});
    const std::string before = Here();

    Load(folder / "doc.xml");
    EXPECT_EQ(shell.errors.size(), 2u);
    EXPECT_EQ(shell.errors.back(), message);
    DropOnPath(folder / "doc.xml");
    // One box at the start, one for Load and one for the drop make three: each attempt reports the
    // failure anew.
    EXPECT_EQ(shell.errors.size(), 3u);
    EXPECT_EQ(shell.errors.back(), message);

    EXPECT_EQ(PathField(), "");
    EXPECT_EQ(StatusLine(), "");
    EXPECT_FALSE(CommandsEnabled());
    EXPECT_EQ(Here(), before);
    EXPECT_TRUE(shell.opened.empty());
}

TEST_F(PictureDlgTest, ADroppedDocumentOpens) {
    Start();
    DropOnPath(folder / "doc.xml");
    EXPECT_EQ(PathField(), folder / "doc.xml");
    EXPECT_EQ(StatusLine(), "XML file opened.");
    EXPECT_TRUE(CommandsEnabled());
    // Dropped again after a change on disk, it is read again.
    WriteFile(folder / "doc.xml", "<doc>");
    // The path is the same as the one already open, so an unchanged path must not be taken as a
    // reason to skip reading. The file now holds an unclosed element and goes the way of any file
    // that is no XML.
    DropOnPath(folder / "doc.xml");
    EXPECT_EQ(StatusLine(), "Cann't open XML file.");
    EXPECT_EQ(shell.opened, std::vector<std::string>{folder / "doc.xml"});
}

TEST_F(PictureDlgTest, AStatusUpdateKeepsThePathAndOpensNothing) {
    Start();
    Load(folder / "doc.xml");
    // Were the push to open the path again, the missing file would close the document.
    fs::remove(folder / "doc.xml");
    dlg->SetStatusText("working");
    EXPECT_EQ(StatusLine(), "working");
    EXPECT_EQ(PathField(), folder / "doc.xml");
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_TRUE(shell.opened.empty());
}

TEST_F(PictureDlgTest, ExtractWritesThePicturesIntoTheDocumentsFolder) {
    Start();
    Load(folder / "doc.xml");
    // With the working directory at the root, pic.bin can reach the folder only if the command
    // goes by the document's own location.
    fs::current_path("/");
    Button(IDC_EXTRACT)->click();
    EXPECT_EQ(ReadFile(folder / "pic.bin"), "abc");
    EXPECT_EQ(StatusLine(), "Extracted 1 file(s).");
}

TEST_F(PictureDlgTest, EmbedStoresThePicturesInTheDocumentsFile) {
    // Embed turns an image element that names a file into a binary element holding the file's
    // bytes as Base64: "abc" becomes YWJj, the reverse of what Extract does with doc.xml.
    WriteFile(folder / "embed.xml", "<doc><image name=\"pic.bin\"/></doc>");
    WriteFile(folder / "pic.bin", "abc");
    Start();
    Load(folder / "embed.xml");
    Button(IDC_EMBED)->click();
    EXPECT_EQ(StatusLine(), "Embedded 1 file(s).");
    const std::string saved = ReadFile(folder / "embed.xml").value_or("");
    EXPECT_NE(saved.find("<binary name=\"pic.bin\">"), std::string::npos) << saved;
    EXPECT_NE(saved.find("YWJj"), std::string::npos) << saved;
    EXPECT_EQ(PathField(), folder / "embed.xml");
    EXPECT_TRUE(CommandsEnabled());
}

TEST_F(PictureDlgTest, ADocumentStaysTheFileTheKernelNamedWhenItWasOpened) {
    // The root is canonical, so the paths compared below differ only by the links this test makes.
    const std::string root = fs::canonical(folder.path()).string();
    fs::create_directories(root + "/real/inner");
    fs::create_directories(root + "/then/inner");
    fs::create_directory(root + "/other");
    // To the kernel, "other/lnk/.." is "real", the parent of the link's target.
    fs::create_directory_symlink(root + "/real/inner", root + "/other/lnk");
    WriteFile(root + "/real/embed.xml", "<doc><image name=\"pic.bin\"/></doc>");
    WriteFile(root + "/real/pic.bin", "abc");
    Start();
    // Shortening the text alone would turn other/lnk/../embed.xml into other/embed.xml, which does
    // not exist. Following the link first leads to real/inner, and its parent holds
    // real/embed.xml.
    DropOnPath(root + "/other/lnk/../embed.xml");
    EXPECT_EQ(dlg->Path(), root + "/real/embed.xml");
    EXPECT_EQ(PathField(), root + "/real/embed.xml");
    EXPECT_EQ(Here(), root + "/real");
    // The link now leads elsewhere; the open document's file and folder stay where they were.
    fs::remove(root + "/other/lnk");
    fs::create_directory_symlink(root + "/then/inner", root + "/other/lnk");
    // Resolving the dropped path again would now lead to then/embed.xml. The path fixed at opening
    // still names real/embed.xml, so the save lands there and nothing appears under then.
    Button(IDC_EMBED)->click();
    EXPECT_EQ(StatusLine(), "Embedded 1 file(s).");
    EXPECT_NE(ReadFile(root + "/real/embed.xml").value_or("").find("YWJj"), std::string::npos);
    EXPECT_FALSE(tessera::test::Exists(root + "/then/embed.xml"));
}

TEST_F(PictureDlgTest, EnterOnAButtonPressesItAndElsewhereEndsTheDialog) {
    Start();
    dlg->show();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    // Return on a focused button must act as a press of that button and must not reach the
    // dialog's default handling, which would close the window.
    QTest::keyClick(dlg->GetDlgItem(IDC_LOAD), Qt::Key_Return);
    EXPECT_EQ(shell.fileDialogs, 1);
    EXPECT_TRUE(dlg->isVisible());
    dlg->GetDlgItem(IDC_PATH)->setFocus();
    QTest::keyClick(dlg->GetDlgItem(IDC_PATH), Qt::Key_Return);
    EXPECT_TRUE(dlg->isHidden());
    // Return in the path field ends the dialog as Accepted, whereas Escape and Ctrl+Q end it as
    // Rejected.
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(PictureDlgTest, EscapeEndsTheDialog) {
    Start();
    dlg->show();
    QTest::keyClick(dlg->GetDlgItem(IDC_LOAD), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isHidden());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

TEST_F(PictureDlgTest, CtrlOLoadsAndCtrlQClosesTheWindowAsItsMenusCloseDoes) {
    Start();
    ShowActive();
    // One shortcut is sent to the dialog and the other to a button inside it; both have to work
    // wherever the focus is.
    QTest::keyClick(dlg.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(shell.fileDialogs, 1);
    EXPECT_EQ(shell.fileDialogTitle, "Load XML Document");
    EXPECT_EQ(dlg->GetSystemMenu()->actions().front()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QTest::keyClick(dlg->GetDlgItem(IDC_LOAD), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(dlg->isHidden());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

// Alt and the underlined letter press a button as a click does.
TEST_F(PictureDlgTest, AltAndAButtonsLetterPressesIt) {
    WriteFile(folder / "embed.xml", "<doc><image name=\"pic.bin\"/></doc>");
    WriteFile(folder / "pic.bin", "abc");
    Start();
    ShowActive();
    // Set directly and not through the Load helper, because here the key press itself has to start
    // the command.
    shell.chosenFile = folder / "embed.xml";
    QTest::keyClick(dlg.get(), Qt::Key_L, Qt::AltModifier);
    // Qt answers a mnemonic with a short animated click, so the command runs a little after the
    // key event and has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.fileDialogs == 1; }));
    ASSERT_EQ(StatusLine(), "XML file opened.");
    QTest::keyClick(dlg.get(), Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return StatusLine() == "Embedded 1 file(s)."; })) << StatusLine();
    // With the picture deleted, the "abc" found at the end can only have come from the data Embed
    // stored in the document.
    fs::remove(folder / "pic.bin");
    QTest::keyClick(dlg.get(), Qt::Key_X, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return StatusLine() == "Extracted 1 file(s)."; })) << StatusLine();
    EXPECT_EQ(ReadFile(folder / "pic.bin"), "abc");
}

TEST_F(PictureDlgTest, LoadStartsAtHomeThenInTheLastDocumentsFolderNeverInTheWorkingDirectory) {
    TempFolder startedIn, other;
    // Set before Start, so a dialog that fell back on the working directory would offer startedIn
    // and not the home folder.
    fs::current_path(startedIn.path());
    Start();
    Load(std::nullopt);
    EXPECT_EQ(shell.fileDialogFolder, QDir::homePath().toStdString());
    EXPECT_NE(shell.fileDialogFolder, Here());
    Load(folder / "doc.xml");
    // Load has just moved the process into the document's folder. Leaving it again shows that the
    // next file dialog uses the remembered folder, not the current one.
    fs::current_path(other.path());
    Load(std::nullopt);
    EXPECT_EQ(fs::path(shell.fileDialogFolder), fs::canonical(folder.path()));
    // A file that does not open is no document: the last one's folder stays.
    WriteFile(other / "bad.xml", "<doc>");
    // This closes the open document and empties the path field, so the starting folder has to be
    // remembered apart from the path.
    Load(other / "bad.xml");
    Load(std::nullopt);
    EXPECT_EQ(fs::path(shell.fileDialogFolder), fs::canonical(folder.path()));
}

// The focused button or field is ringed in the highlight colour along its edges; the
// others are not.
TEST_F(PictureDlgTest, TheFocusedControlIsRingedInTheHighlightColour) {
    Start();
    ShowActive();
    for (int focused : {IDC_LOAD, IDC_PATH}) {
        // Each control takes the focus in turn and both are looked at each time, so a ring that
        // stays behind after the focus has moved is caught too.
        dlg->GetDlgItem(focused)->setFocus(Qt::TabFocusReason);
        for (int id : {IDC_LOAD, IDC_PATH}) {
            QWidget* w = dlg->GetDlgItem(id);
            const QImage shot = w->grab().toImage();
            // The active colour group is the one that applies, since ShowActive has made the
            // window active.
            const QColor highlight = w->palette().color(QPalette::Active, QPalette::Highlight);
            // The points lie at the middle of each side. Columns 0 and 1 and rows 0 and 1 are both
            // sampled, so a ring one pixel thick on the left or top fails.
            const QPoint edges[] = {{0, shot.height() / 2}, {1, shot.height() / 2}, {shot.width() / 2, 0},
                                    {shot.width() / 2, 1}, {shot.width() - 2, shot.height() / 2},
                                    {shot.width() / 2, shot.height() - 1}};
            for (QPoint at : edges)
                EXPECT_EQ(shot.pixelColor(at) == highlight, id == focused)
                    << "control " << id << " at " << at.x() << "," << at.y() << " with " << focused << " focused";
        }
    }
}

TEST_F(PictureDlgTest, ALongStatusIsElidedInTheMiddleWithTheWholeTextAsTooltip) {
    Start();
    // The text has 328 characters: a quote, 300 times x and 27 at the end. That is too wide for
    // the label, and the <b> tags show whether markup is taken literally.
    const std::string text = "\"" + std::string(300, 'x') + "/<b>end</b>.png\" extracted.";
    dlg->SetStatusText(text);
    const QString shown = Status()->text();
    EXPECT_LT(shown.size(), static_cast<qsizetype>(text.size()));
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Both the beginning and the end survive, so the cut lies in the middle and the file's
    // extension stays readable.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\"xxx")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("</b>.png\" extracted.")));
    EXPECT_LE(Status()->fontMetrics().horizontalAdvance(shown), Status()->contentsRect().width());
    EXPECT_EQ(Status()->textFormat(), Qt::PlainText);
    QTextDocument tooltip;
    // The tooltip is read back as HTML. Had the text not been escaped, <b> and </b> would be taken
    // as tags and be lost from the plain text.
    tooltip.setHtml(Status()->toolTip());
    EXPECT_EQ(tooltip.toPlainText().toStdString(), text);

    dlg->SetStatusText("short");
    EXPECT_EQ(Status()->text(), QStringLiteral("short"));
    dlg->SetStatusText("");
    EXPECT_TRUE(Status()->toolTip().isEmpty());
}

TEST_F(PictureDlgTest, ControlCharactersInAStatusShowAsSymbolsOnOneLine) {
    Start();
    const std::string text = "\"a\nb\tc\x1b[0m\x7f\u2028d\u0085.png\" extracted.";
    dlg->SetStatusText(text);
    EXPECT_EQ(StatusLine(), text) << "the text itself stays as the command set it";
    // A code below 0x20 becomes U+2400 plus the code, so newline 0x0A gives U+240A and escape 0x1B
    // gives U+241B. Delete has its own symbol, U+2421, and the two Unicode line breaks, U+2028 and
    // U+0085, share U+2424.
    const QString shown = QString::fromUtf8("\"a\u240Ab\u2409c\u241B[0m\u2421\u2424d\u2424.png\" extracted.");
    EXPECT_EQ(Status()->text(), shown);
    QTextDocument tooltip;
    tooltip.setHtml(Status()->toolTip());
    EXPECT_EQ(tooltip.toPlainText(), shown);
}

TEST_F(PictureDlgTest, AStatusTextIsPaintedAtOnce) {
    Start();
    dlg->show();
    // Qt sends no paint events to a window that is not on screen, so the count would stay at 0
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    PaintCounter counter(Status());
    // No event loop runs between this call and the check, so a repaint that was merely queued
    // would not be counted.
    dlg->SetStatusText("\"pic.bin\" extracted.");
    EXPECT_GE(counter.paints, 1) << "painted before control returns to the event loop";
}

// A main dialog that notes the cursor shape whenever a status is shown.
class CursorDlg : public CPictureDlg {
public:
    using CPictureDlg::CPictureDlg;
    // Notes the shape before passing the text on, so the label still changes as usual.
    // overrideCursor() is null when no override is set, which is recorded as the arrow.
    void SetStatusText(const std::string& text) override {
        const QCursor* cursor = QApplication::overrideCursor();
        shapes.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
        CPictureDlg::SetStatusText(text);
    }
    std::vector<Qt::CursorShape> shapes;
};

// The window stays usable while a command runs: the cursor says it is busy, not that it
// must wait.
TEST_F(PictureDlgTest, CommandsRunUnderTheBusyCursor) {
    WriteFile(folder / "embed.xml", "<doc><image name=\"pic.bin\"/></doc>");
    WriteFile(folder / "pic.bin", "abc");
    Start<CursorDlg>();
    // The cast holds because Start<CursorDlg> has just made this object, although the fixture
    // keeps it as a CPictureDlg.
    auto& cursors = static_cast<CursorDlg&>(*dlg);
    for (const auto& [document, command] : {std::pair{"doc.xml", IDC_EXTRACT}, std::pair{"embed.xml", IDC_EMBED}}) {
        Load(folder / document);
        // Load shows a status of its own; clearing here leaves only the shapes noted during the
        // command.
        cursors.shapes.clear();
        Button(command)->click();
        // Without a recorded status the loop below would check nothing and pass.
        ASSERT_FALSE(cursors.shapes.empty()) << document;
        for (Qt::CursorShape shape : cursors.shapes) EXPECT_EQ(shape, Qt::BusyCursor) << document;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back after " << document;
    }
    // An error box in the middle of a command shows the ordinary cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Queued beforehand because ErrorBox blocks until the box is closed. The timer fires inside
    // the box's own event loop, checks the cursor there and then ends the box.
    QTimer::singleShot(0, [] {
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(QMessageBox::Ok);
    });
    // Uses the real shell and not the fixture's double, since a real message box has to appear.
    CShell().ErrorBox("while busy");
    // The box has to put the earlier override back, not remove it, or a command would go on under
    // the ordinary cursor.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
}

TEST_F(PictureDlgTest, ThePathFieldShowsTheWholePathAsItsTooltip) {
    std::string deep = folder.path();
    // Six nested folders of 40 letters, aaa to fff, add 6 times 41 = 246 characters to the path,
    // far more than a short field can show.
    for (int i = 0; i < 6; ++i) deep += "/" + std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    WriteFile(deep + "/doc.xml", "<doc/>");
    Start();
    Load(deep + "/doc.xml");
    QWidget* field = dlg->GetDlgItem(IDC_PATH);
    QTextDocument tooltip;
    tooltip.setHtml(field->toolTip());
    EXPECT_EQ(tooltip.toPlainText().toStdString(), deep + "/doc.xml");
    Load(folder / "bad.xml");
    EXPECT_TRUE(field->toolTip().isEmpty()) << "no document, no path";
}

TEST_F(PictureDlgTest, AFailedLoadTellsWhyInTheStatusTooltip) {
    WriteFile(folder / "broken.xml", "<doc>\n  <image name=\"a.png\">\n</doc>");
    Start();
    Load(folder / "broken.xml");
    EXPECT_EQ(StatusLine(), "Cann't open XML file.") << "the status text stays the known one";
    QTextDocument tooltip;
    tooltip.setHtml(Status()->toolTip());
    const std::string why = tooltip.toPlainText().toStdString();
    // rfind with start position 0 can match only at the front, so this tests that the reason
    // begins with the file's path.
    EXPECT_EQ(why.rfind(folder / "broken.xml" + ": ", 0), 0u) << why;
    EXPECT_NE(why.find("mismatch"), std::string::npos) << "libxml2's message: " << why;
    EXPECT_NE(why.find("(line 3, column 7)"), std::string::npos) << why;
    Load(folder / "doc.xml");
    tooltip.setHtml(Status()->toolTip());
    EXPECT_EQ(tooltip.toPlainText(), QStringLiteral("XML file opened.")) << "a new status, its own tooltip";
}

// A save in place that was cut short leaves the old document in a copy beside it; the
// window names the copy in an error box whenever it opens the document, and opens it.
TEST_F(PictureDlgTest, LoadNamesTheOldCopyThatACutShortSaveLeftBesideTheDocument) {
    // The copy is hidden and carries the document's full name between the leading dot and the
    // suffix, which is how it is told apart from the copy of other.xml.
    const std::string copy = ".doc.xml.tessera-old-1.tmp";
    WriteFile(folder / copy, "<doc/>");
    WriteFile(folder / ".other.xml.tessera-old-1.tmp", "<doc/>");  // another document's
    Start();
    Load(folder / "doc.xml");
    // The list must hold exactly this one message, so the other document's copy is not mentioned.
    // The box only warns: the document opens all the same.
    EXPECT_EQ(shell.errors, std::vector<std::string>{"\"" + fs::canonical(folder.path()).string() + "/" + copy +
                                                     "\" holds this document as it was before a save of it was cut "
                                                     "short; the document may be half-written."});
    EXPECT_EQ(StatusLine(), "XML file opened.");
    EXPECT_TRUE(CommandsEnabled());
}

// Sends a drag and then a drop of file to the widget that Qt gives a drag at the
// control's centre: the control itself or the nearest of its parents that takes drops.
// Gives whether the drag was offered a copy.
bool DragAndDropOn(QWidget* control, const std::string& file) {
    // Qt offers a drag to the nearest widget that accepts drops, so the search climbs from the
    // control through its parents; false means that none of them does.
    QWidget* target = control;
    while (target && !target->acceptDrops()) target = target->parentWidget();
    if (!target) return false;
    // The control's centre is taken in window coordinates, because the widget that gets the events
    // may be a parent with another origin; it is mapped back for each event.
    const QPoint at = control->mapTo(target->window(), control->rect().center());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QDragEnterEvent enter(target->mapFrom(target->window(), at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused, so an accepted one below means that the target's own handler
    // took it.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(target, &enter);
    // A refused drag gets no drop, just as on a desktop where the user lets go over such a place.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(target->mapFrom(target->window(), at)), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return true;
}

TEST_F(PictureDlgTest, DropsAnywhereOnTheWindowFollowThePathFieldsRules) {
    fs::create_directory(folder / "sub");
    Start();
    for (int i = 0; i < 6; ++i) {
        QWidget* control = dlg->ControlAt(i);
        SCOPED_TRACE(control->metaObject()->className() + (": " + control->accessibleName().toStdString()));
        // The bad file closes the document and empties the path field, so the path seen next must
        // come from this round's drop and not from the round before.
        Load(folder / "bad.xml");
        EXPECT_TRUE(DragAndDropOn(control, folder / "doc.xml"));
        EXPECT_EQ(PathField(), folder / "doc.xml");
        EXPECT_EQ(StatusLine(), "XML file opened.");
        // The refusal comes at the drag, so no drop is sent and the document opened just before
        // stays open.
        EXPECT_FALSE(DragAndDropOn(control, folder / "sub")) << "a folder is refused while it is dragged";
        EXPECT_EQ(PathField(), folder / "doc.xml");
    }
}

}  // namespace
