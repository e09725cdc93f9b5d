// The window's runs off its thread: a run that lasts shows its progress and Cancel, the
// commands and drops wait for its end, and a cancel, Escape or closing the window leaves
// the document as it was; every line of the last run is kept for the details view.
#include "DetailsDlg.h"
#include "PictureDlg.h"
#include "Resource.h"
#include "StatusLine.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using tessera::test::ReadFile;
using tessera::test::TempFolder;
using tessera::test::WriteFile;

namespace {

// Holds a run at its first progress (or before its document is opened) until the test
// opens the gate or the run is cancelled, so that a test sees a run in the middle.
class Gate {
public:
    std::function<void(const std::atomic<bool>&)> Hook() {
        return [this](const std::atomic<bool>& cancel) {
            std::unique_lock lock(m_mutex);
            ++m_reached;
            // The cancel flag is the window's; it is looked at while the gate waits.
            while (!m_open && !cancel.load()) m_opened.wait_for(lock, std::chrono::milliseconds(5));
        };
    }
    void Open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    int Reached() {
        const std::lock_guard lock(m_mutex);
        return m_reached;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
    int m_reached = 0;
};

class RunTest : public testing::Test {
protected:
    RunTest() : m_cwd(fs::current_path()) { CPictureDlg::SetWaitForRuns(false); }
    ~RunTest() override {
        dlg.reset();
        CPictureDlg::SetWaitForRuns(true);
        fs::current_path(m_cwd);
    }

    void Start(const std::string& document) { StartWith(folder / document); }
    void StartWith(const std::string& path) {
        dlg = std::make_unique<CPictureDlg>(nullptr);
        dlg->InitDialog();
        ASSERT_TRUE(dlg->OpenDocument(path));
        dlg->SetRunGate(gate.Hook());
    }
    // Waits until the run has shown its progress row: the gate holds it meanwhile.
    bool RunShows() const { return QTest::qWaitFor([&] { return !dlg->CancelButton()->isHidden(); }); }
    bool RunEnds() const { return QTest::qWaitFor([&] { return !dlg->Running(); }); }
    std::string StatusLine() const {
        return qobject_cast<CStatusLine*>(dlg->GetDlgItem(IDC_STATUS))->FullText().toStdString();
    }
    bool Enabled(int id) const { return dlg->GetDlgItem(id)->isEnabled(); }

    Gate gate;  // outlives the dialog, whose run may wait at it
    TempFolder folder;
    std::unique_ptr<CPictureDlg> dlg;

private:
    fs::path m_cwd;
};

const std::string kTwoImages = "<doc><image name=\"a.png\"/><image name=\"b.png\"/></doc>";
const std::string kTwoBinaries =
    "<doc>" + tessera::test::PictureElement("a.png", "AAA") + tessera::test::PictureElement("b.png", "BBB") + "</doc>";

// A run held in the middle shows its progress and Cancel with the commands disabled and
// drops refused; Cancel ends it with the document's file byte for byte as it was, and
// the status says what came of it; the commands come back.
TEST_F(RunTest, CancelLeavesTheDocumentAsItWasAndGivesTheCommandsBack) {
    const struct {
        int command;
        std::string document, status;
        std::vector<std::string> written;  // the picture files after the cancel
    } cases[] = {
        {IDC_EMBED, kTwoImages, "XML file not saved.", {"a.png", "b.png"}},
        {IDC_EXTRACT, kTwoBinaries, "Extract cancelled; 1 file(s) extracted.", {"a.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Gate held;
        TempFolder here;
        WriteFile(here / "doc.xml", c.document);
        if (c.command == IDC_EMBED)
            for (const char* name : {"a.png", "b.png"}) WriteFile(here / name, name);
        StartWith(here / "doc.xml");
        dlg->SetRunGate(held.Hook());
        const std::vector<tessera::Picture> before = dlg->Doc()->pictures();

        qobject_cast<QPushButton*>(dlg->GetDlgItem(c.command))->click();
        ASSERT_TRUE(dlg->Running());
        ASSERT_TRUE(RunShows());
        EXPECT_EQ(held.Reached(), 1);
        EXPECT_FALSE(dlg->RunProgressBar()->isHidden());
        for (int id : {IDC_LOAD, IDC_EMBED, IDC_EXTRACT}) EXPECT_FALSE(Enabled(id)) << id;
        EXPECT_FALSE(dlg->acceptDrops());
        EXPECT_FALSE(dlg->GetDlgItem(IDC_PATH)->acceptDrops());
        dlg->OnLoad();  // Ctrl+O and Alt+L call it too: nothing starts
        EXPECT_TRUE(dlg->Running());

        dlg->CancelButton()->click();
        ASSERT_TRUE(RunEnds());
        EXPECT_EQ(ReadFile(here / "doc.xml"), c.document) << "byte for byte";
        EXPECT_EQ(StatusLine(), c.status);
        const std::vector<tessera::Picture> after = dlg->Doc()->pictures();
        ASSERT_EQ(after.size(), before.size()) << "nor changed in memory";
        for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].kind, before[i].kind);
        for (const char* name : {"a.png", "b.png"})
            EXPECT_EQ(tessera::test::Exists(here / name),
                      std::find(c.written.begin(), c.written.end(), name) != c.written.end())
                << name;
        for (int id : {IDC_LOAD, IDC_EMBED, IDC_EXTRACT}) EXPECT_TRUE(Enabled(id)) << id;
        EXPECT_TRUE(dlg->CancelButton()->isHidden());
        EXPECT_TRUE(dlg->RunProgressBar()->isHidden());
        EXPECT_TRUE(dlg->acceptDrops());
        EXPECT_EQ(dlg->size(), MapDialogRect(QRect(0, 0, 251, 74), dlg->BaseUnits()).size());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        dlg.reset();
    }
}

// Closing the window, or its end, while a run goes asks nothing: the run is cancelled and
// has ended before the window (and its document) goes.
TEST_F(RunTest, ClosingTheWindowCancelsTheRunAndWaitsForIt) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        WriteFile(folder / "doc.xml", kTwoImages);
        for (const char* name : {"a.png", "b.png"}) WriteFile(folder / name, name);
        Start("doc.xml");
        dlg->show();
        dlg->OnEmbed();
        ASSERT_TRUE(RunShows());
        if (destroy) {
            dlg.reset();
        } else {
            dlg->close();
            EXPECT_FALSE(dlg->Running());
            EXPECT_TRUE(dlg->isHidden());
            EXPECT_EQ(StatusLine(), "XML file not saved.");
        }
        EXPECT_EQ(ReadFile(folder / "doc.xml"), kTwoImages);
        dlg.reset();
    }
}

// Escape while a run goes cancels the run and leaves the window open, also afterwards.
TEST_F(RunTest, EscapeDuringARunCancelsItAndKeepsTheWindow) {
    WriteFile(folder / "doc.xml", kTwoBinaries);
    Start("doc.xml");
    dlg->show();
    dlg->OnExtract();
    ASSERT_TRUE(RunShows());
    QTest::keyClick(dlg->CancelButton(), Qt::Key_Escape);
    ASSERT_TRUE(RunEnds());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(StatusLine(), "Extract cancelled; 1 file(s) extracted.");
    EXPECT_FALSE(tessera::test::Exists(folder / "b.png"));
}

// A Load held in the middle can be cancelled too: the document open before stays.
TEST_F(RunTest, ACancelledLoadKeepsTheDocumentThatWasOpen) {
    WriteFile(folder / "doc.xml", kTwoImages);
    WriteFile(folder / "other.xml", kTwoBinaries);
    Start("doc.xml");
    qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_PATH))->setText(QString::fromStdString(folder / "other.xml"));
    ASSERT_TRUE(RunShows());
    dlg->OnCancelRun();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(StatusLine(), "Load cancelled.");
    EXPECT_EQ(dlg->Path(), folder / "doc.xml");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_PATH))->text().toStdString(), folder / "doc.xml");
    EXPECT_TRUE(Enabled(IDC_EMBED));
}

// The status line keeps the last text; the details view lists every line of the run, in
// order, the warnings that the status line has no room for included, and the button
// beside the status line shows how many warned.
TEST_F(RunTest, DetailsListEveryLineOfTheRunAndTheStatusLineTheirCount) {
    // A missing picture, and a damaged one that Embed writes out and keeps.
    WriteFile(folder / "doc.xml", "<doc><image name=\"a.png\"/><image name=\"missing.png\"/>"
                                  "<binary name=\"damaged.png\">YWJj////ZGVm</binary></doc>");
    WriteFile(folder / "a.png", "a");
    Start("doc.xml");
    dlg->SetRunGate({});
    dlg->OnSysCommand(IDM_DETAILS, 0);
    ASSERT_NE(dlg->Details(), nullptr);
    EXPECT_EQ(dlg->Details()->Text(), QStringLiteral("XML file opened."));
    dlg->OnEmbed();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(StatusLine(), "Embedded 1 file(s).");
    EXPECT_EQ(dlg->Details()->Text().toStdString(),
              "\u26A0 \"damaged.png\" holds damaged picture text; only its first 3 bytes were written.\n"
              "\u26A0 \"missing.png\" not embedded: it is missing.\n"
              "\u26A0 \"damaged.png\" holds damaged picture text; it stays in the document.\n"
              "Embedded 1 file(s).");
    EXPECT_FALSE(dlg->DetailsButton()->isHidden());
    EXPECT_EQ(dlg->DetailsButton()->text(), QStringLiteral("\u26A0 3"));
    EXPECT_LE(dlg->GetDlgItem(IDC_STATUS)->geometry().right(), dlg->DetailsButton()->geometry().left());
    // Tab goes the dialog's way still, the button after Extract.
    const std::vector<QWidget*> order = {dlg->GetDlgItem(IDC_LOAD), dlg->GetDlgItem(IDC_PATH), dlg->GetDlgItem(IDC_EMBED),
                                         dlg->GetDlgItem(IDC_EXTRACT), dlg->DetailsButton(), dlg->GetDlgItem(IDC_LOAD)};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus || next->isHidden()) next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << "after the " << i << "th";
    }
    // The button shows the view; a run without warnings shows no count.
    dlg->Details()->close();
    dlg->DetailsButton()->click();
    EXPECT_TRUE(dlg->Details()->isVisible());
    WriteFile(folder / "clean.xml", kTwoBinaries);
    ASSERT_TRUE(dlg->OpenDocument(folder / "clean.xml"));
    dlg->OnExtract();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(dlg->DetailsButton()->text(), QString());
    EXPECT_FALSE(dlg->Details()->Text().contains(QChar(0x26A0))) << dlg->Details()->Text().toStdString();
}

TEST_F(RunTest, TheWindowMenuOpensTheDetailsBeforeAnyRun) {
    dlg = std::make_unique<CPictureDlg>(nullptr);
    dlg->InitDialog();
    const QList<QAction*> actions = dlg->GetSystemMenu()->actions();
    const auto details = std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->data().toInt() == IDM_DETAILS; });
    ASSERT_NE(details, actions.end());
    EXPECT_EQ((*details)->text(), QStringLiteral("&Details..."));
    EXPECT_EQ((*(details - 1))->data().toInt(), IDM_CONTENTS) << "beside Contents";
    dlg->OnSysCommand(IDM_DETAILS, 0);
    EXPECT_EQ(dlg->Details()->Text(), QStringLiteral("Nothing has run yet."));
    EXPECT_TRUE(dlg->DetailsButton()->isHidden());
}

}  // namespace
