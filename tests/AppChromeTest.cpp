// The window chrome: the window menu and its About entry, the About box, the icons, the
// minimised icon's position, F1 and the error boxes' caption.
#include "AboutDlg.h"
#include "AppTestShell.h"
#include "IconPosition.h"
#include "Icons.h"
#include "PictureApp.h"
#include "PictureDlg.h"
#include "Resource.h"
#include "StringTable.h"
#include "Version.h"
#include "xml/XmlFaults.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using tessera::test::TestShell;

namespace {

// The expected positions follow (client - icon + 1) / 2 on each axis, rounded toward zero. A
// client 37 wide with a 32 wide icon gives 6 / 2 = 3, while 36 gives 5 / 2 = 2. Flooring instead
// would turn the first case into -1 and the fourth's height into -2.
TEST(MinimizedIcon, IsCentredWithTruncatingDivision) {
    struct Case {
        int clientW, clientH, iconW, iconH;
        QPoint expected;
    };
    const Case cases[] = {
        {30, 30, 32, 32, {0, 0}},    // (-1) / 2 truncates to 0
        {36, 36, 32, 32, {2, 2}},
        {37, 40, 32, 32, {3, 4}},
        {29, 28, 32, 32, {-1, -1}},  // (-2) / 2 and (-3) / 2
        {32, 100, 32, 16, {0, 42}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MinimizedIconPosition(c.clientW, c.clientH, c.iconW, c.iconH), c.expected)
            << c.clientW << "x" << c.clientH;
}

// Only the last extension goes, so "tool.bin.old" keeps ".bin". Dots in folder names do not count,
// and a name whose only dot is its first character stays whole.
TEST(ProgramTitle, IsTheFileNameWithoutItsExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/lib/tessera/tessera", "tessera"},
        {"/opt/x/tessera.EXE", "tessera"},
        {"/a.b/tool.bin.old", "tool.bin"},
        {"tessera", "tessera"},
        {"/x/.hidden", ".hidden"},
    };
    for (auto [path, title] : cases) EXPECT_EQ(CShell::TitleFromPath(path), title) << path;
    // The title comes from the running executable, here the test binary, so renaming that binary
    // means changing this text.
    EXPECT_EQ(CShell::ProgramTitle(), "app_tests");
}

TEST(StringTable, HoldsTheTextsOfItsIds) {
    EXPECT_EQ(tessera::res::LoadString(IDS_ABOUTBOX), "&About tessera...");
    EXPECT_EQ(tessera::res::LoadString(IDS_COM_INIT_FAILED), "Unable to initialize the COM runtime");
    EXPECT_EQ(tessera::res::LoadString(IDS_DOM_ERROR), "Unable to create XML processing object, error %#08X");
    // A dialog's id has no text in the table; such an id gives empty text rather than a failure.
    EXPECT_EQ(tessera::res::LoadString(IDD_MAIN_DIALOG), "");
}

// The program icon file: an icon directory of 16-colour 32x32 and 16x16 images and a
// 256-colour 32x32 image.
TEST(ProgramIcon, HoldsThreeImagesOfTheGivenSizesAndDepths) {
    QFile file(QStringLiteral(":/tessera/icons/tessera.ico"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 6 bytes of header and three entries of 16 bytes make 54. The reads below index the bytes
    // directly, so the test must stop here when the file is shorter.
    ASSERT_GE(bytes.size(), 6 + 3 * 16);
    // Icon files store numbers low byte first. The casts keep a byte above 0x7F from being
    // sign-extended where char is signed.
    auto u16 = [&](int at) { return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8; };
    EXPECT_EQ(u16(2), 1) << "an icon, not a cursor";
    ASSERT_EQ(u16(4), 3);
    struct Entry {
        int size, colours, bits;
    };
    const Entry expected[] = {{32, 16, 4}, {16, 16, 4}, {32, 0, 8}};  // 0 colours: 256
    for (int i = 0; i < 3; ++i) {
        // Entry i starts after the header and the entries before it: the third is at 6 + 32 = 38,
        // so its bit depth is read at 44.
        const int at = 6 + 16 * i;
        EXPECT_EQ(static_cast<unsigned char>(bytes[at]), expected[i].size) << i;
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 1]), expected[i].size) << i;
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 2]), expected[i].colours) << i;
        EXPECT_EQ(u16(at + 6), expected[i].bits) << i;
    }
    const QIcon icon = LoadIcon(IDR_MAINFRAME);
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    // An id without an icon must give a null icon, not the program's icon as a fallback.
    EXPECT_TRUE(LoadIcon(IDD_ABOUTBOX).isNull());
}

TEST(ProgramIcon, IsTheWindowIcon) {
    TestShell shell;
    CPictureDlg dlg(nullptr);
    dlg.InitDialog();
    EXPECT_FALSE(dlg.windowIcon().isNull());
    // Equal cache keys mean that both are copies of one icon, which is stronger than two icons
    // that merely look alike.
    EXPECT_EQ(dlg.windowIcon().cacheKey(), dlg.Icon().cacheKey());
}

TEST(WindowMenu, EndsWithASeparatorAndTheAboutEntry) {
    TestShell shell;
    CPictureDlg dlg(nullptr);
    dlg.InitDialog();
    const QList<QAction*> actions = dlg.GetSystemMenu()->actions();
    // The checks below take the first action and the last two, so a shorter menu has to end the
    // test here.
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions.front()->text(), QStringLiteral("&Close"));
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back()->text(), QStringLiteral("&About tessera..."));
    EXPECT_EQ(actions.back()->data().toInt(), IDM_ABOUTBOX);
}

TEST(WindowMenu, AnEmptyAboutTextAddsNothing) {
    QMenu menu;
    CPictureDlg::AppendAboutEntry(&menu, "");
    EXPECT_TRUE(menu.actions().isEmpty());
    CPictureDlg::AppendAboutEntry(nullptr, "&About tessera...");  // no menu: nothing to do
    CPictureDlg::AppendAboutEntry(&menu, "&About tessera...");
    // The separator and the entry come from the last call alone. A separator left behind by the
    // empty text would make this 3.
    EXPECT_EQ(menu.actions().size(), 2);
}

// The low four bits of a system command are not part of its id, so they must be ignored. All
// higher bits must still match, which is why ids such as 0x0110 and 0xF010 open nothing.
TEST(WindowMenu, CommandsMatchTheAboutIdWithoutTheirLowFourBits) {
    const std::pair<int, bool> cases[] = {
        {IDM_ABOUTBOX, true}, {IDM_ABOUTBOX | 0x1, true}, {IDM_ABOUTBOX | 0xF, true},
        {0x0020, false}, {0x0000, false}, {0x0110, false}, {0xF010, false},
    };
    for (auto [id, opensAbout] : cases) {
        // A shell and dialog of its own for each case keeps the captions recorded by one command
        // out of the next comparison.
        TestShell shell;
        CPictureDlg dlg(nullptr);
        dlg.InitDialog();
        dlg.OnSysCommand(id, 0);
        const std::vector<std::string> expected =
            opensAbout ? std::vector<std::string>{"About tessera"} : std::vector<std::string>{};
        EXPECT_EQ(shell.modalCaptions, expected) << std::hex << id;
    }
}

TEST(WindowMenu, CloseEndsTheDialog) {
    TestShell shell;
    CPictureDlg dlg(nullptr);
    dlg.InitDialog();
    dlg.show();
    // The extra 0x3 shows that Close, like About, is recognised whatever the low four bits hold.
    dlg.OnSysCommand(SC_CLOSE | 0x3, 0);
    EXPECT_TRUE(dlg.isHidden());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Serves as the shell's onMenu hook, which picks the action to run from the opened menu. It relies
// on About being the last entry, as the test of the menu's order checks.
QAction* AboutEntry(QMenu& menu) { return menu.actions().back(); }

TEST(WindowMenu, OpensOnRightClickAndRunsTheChosenCommand) {
    TestShell shell;
    shell.onMenu = AboutEntry;
    CPictureDlg dlg(nullptr);
    dlg.InitDialog();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    // sendEvent returns only after the event has been handled, so the menu and the command it ran
    // can be checked at once.
    QCoreApplication::sendEvent(&dlg, &click);
    EXPECT_EQ(shell.menus, 1);
    EXPECT_EQ(shell.modalCaptions, std::vector<std::string>{"About tessera"});
}

TEST(WindowMenu, OpensWithTheMenuKeyOnAButton) {
    // onMenu stays unset here, so the menu opens and is counted but no entry is chosen.
    TestShell shell;
    CPictureDlg dlg(nullptr);
    dlg.InitDialog();
    // The Menu key gives a keyboard context-menu event to the focus widget; the Load
    // button does not take it, so it reaches the dialog.
    QWidget* load = dlg.GetDlgItem(IDC_LOAD);
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(2, 2), load->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(load, &key);
    EXPECT_EQ(shell.menus, 1);
    EXPECT_TRUE(shell.modalCaptions.empty()) << "the menu was dismissed";
}

// The box is shown without a modal loop, so each key or click is followed directly by its checks.
// Each way of closing gets a new box, so that no result is left over from the one before.
TEST(AboutBox, OkAndEscapeEndIt) {
    {
        CAboutDlg about(nullptr);
        about.InitDialog();
        about.show();
        qobject_cast<QPushButton*>(about.GetDlgItem(IDOK))->click();
        EXPECT_TRUE(about.isHidden());
        EXPECT_EQ(about.result(), QDialog::Accepted);
    }
    {
        CAboutDlg about(nullptr);
        about.InitDialog();
        about.show();
        QTest::keyClick(&about, Qt::Key_Escape);
        EXPECT_TRUE(about.isHidden());
        EXPECT_EQ(about.result(), QDialog::Rejected);
    }
    {
        CAboutDlg about(nullptr);
        about.InitDialog();
        about.show();
        QTest::keyClick(&about, Qt::Key_Return);
        EXPECT_TRUE(about.isHidden());
        EXPECT_EQ(about.result(), QDialog::Accepted) << "Enter presses the default OK";
    }
}

TEST(AboutBox, ItsOwnWindowMenuHasNoAboutEntry) {
    CAboutDlg about(nullptr);
    about.InitDialog();
    ASSERT_NE(about.GetSystemMenu(), nullptr);
    // An action that carries no data reads as 0, which is not the About id, so plain entries and
    // separators pass.
    for (QAction* a : about.GetSystemMenu()->actions()) EXPECT_NE(a->data().toInt(), IDM_ABOUTBOX);
}

TEST(Help, F1ShowsTheAboutBox) {
    TestShell shell;
    CPictureDlg dlg(nullptr);
    dlg.InitDialog();
    dlg.show();
    dlg.activateWindow();
    // Qt delivers window shortcuts only in the active window, so the key must wait for activation.
    // If the platform never activates the window, the test ends here instead of failing on a
    // missing box.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QTest::keyClick(&dlg, Qt::Key_F1);
    EXPECT_EQ(shell.modalCaptions, std::vector<std::string>{"About tessera"});
}

// Every size shipped is there at run time, so that the icon is drawn, not scaled up, at
// 100% and 200%: the drawn PNGs and, beyond them, the scalable artwork.
TEST(ProgramIcon, HasEveryShippedSize) {
    const QIcon icon = LoadIcon(IDR_MAINFRAME);
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, kLargestIconSize})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    for (int size : {16, 32, 64}) {
        const QImage drawn(QStringLiteral(":/tessera/icons/tessera-%1.png").arg(size));
        // At a pixel ratio of 2, half the size in logical units needs the full size in pixels: 16
        // at 2.0 must come out as the 32 pixel PNG, not as the 16 pixel one enlarged.
        const QImage shown = icon.pixmap(QSize(size / 2, size / 2), 2.0).toImage();
        EXPECT_EQ(shown.size(), drawn.size()) << size / 2 << " pixels at 200%";
        // One common format makes the comparison depend on pixels alone. Premultiplying also turns
        // every fully transparent pixel into zero, whatever colour was stored beneath it.
        const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
        EXPECT_TRUE(shown.convertToFormat(premultiplied) == drawn.convertToFormat(premultiplied))
            << size / 2 << " pixels at 200% is the PNG drawn for " << size;
    }
}

TEST(ProgramIcon, IsEveryWindowsIcon) {
    TestShell shell;
    tessera::SetXmlRuntimeVersionForTest("10817");  // the start ends at once, with its error box
    // The application's icon must already be set when the start fails, because the error box shown
    // then has to carry it.
    theApp.InitInstance();
    tessera::SetXmlRuntimeVersionForTest("");
    EXPECT_TRUE(QApplication::windowIcon().availableSizes().contains(QSize(256, 256)));
    // A window with no icon of its own reports the application's, so a plain box shows what every
    // error box gets.
    QMessageBox box;
    EXPECT_EQ(box.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey()) << "error boxes too";
}

TEST(WindowMenu, OpensWithShiftF10) {
    TestShell shell;
    shell.onMenu = AboutEntry;
    CPictureDlg dlg(nullptr);
    dlg.InitDialog();
    for (int id : {IDC_LOAD, IDC_PATH}) {
        QTest::keyClick(dlg.GetDlgItem(id), Qt::Key_F10, Qt::ShiftModifier);
        QTest::keyClick(dlg.GetDlgItem(id), Qt::Key_F10);  // F10 alone is no menu key
    }
    // Four keys were pressed, two on each control; only the two with Shift may open the menu.
    EXPECT_EQ(shell.menus, 2);
    EXPECT_EQ(shell.modalCaptions, (std::vector<std::string>{"About tessera", "About tessera"}));
}

// Every control of both dialogs, in template order, as a screen reader meets it.
TEST(Accessibility, EveryControlHasANameAndADescription) {
    TestShell shell;
    CPictureDlg main(nullptr);
    main.InitDialog();
    // InitDialog is not called for this box: its controls and their names must be there from
    // construction.
    CAboutDlg about(nullptr);
    const std::vector<std::pair<CDialog*, std::vector<std::string>>> dialogs = {
        {&main, {"Status", "Embed pictures to XML file", "Extract pictures from XML file", "Load", "XML document", "Status:"}},
        {&about, {"tessera icon", "tessera Version 1.0", "Copyright (C) the tessera developers", "OK"}},
    };
    for (const auto& [dlg, names] : dialogs) {
        // There must be no control after the last name, so a control added to a dialog fails here
        // until it is listed.
        ASSERT_EQ(dlg->ControlAt(names.size()), nullptr);
        for (std::size_t i = 0; i < names.size(); ++i) {
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(dlg->ControlAt(i));
            ASSERT_NE(control, nullptr) << names[i];
            EXPECT_EQ(control->text(QAccessible::Name).toStdString(), names[i]);
            EXPECT_FALSE(control->text(QAccessible::Description).isEmpty()) << names[i];
        }
    }
    QAccessibleInterface* path = QAccessible::queryAccessibleInterface(main.GetDlgItem(IDC_PATH));
    EXPECT_EQ(path->text(QAccessible::Description),
              QStringLiteral("The path of the open document; a file dropped on the window opens here"));
}

TEST(Accessibility, TheStatusLineIsNamedByItsWholeText) {
    TestShell shell;
    CPictureDlg dlg(nullptr);
    dlg.InitDialog();
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(dlg.GetDlgItem(IDC_STATUS));
    // 300 letters make the text too long for the line, and the tab checks that the name uses the
    // same visible symbol, U+2409, as the display.
    const std::string text = "\"" + std::string(300, 'p') + "\ttab.png\" extracted.";
    dlg.SetStatusText(text);
    const QString shown = QString::fromStdString(text).replace(u'\t', QChar(0x2409));
    EXPECT_EQ(status->text(QAccessible::Name), shown) << "the whole text, not the part the line shows";
    dlg.SetStatusText("");
    // With no text to read out, the name falls back to a fixed word, so the control is never
    // nameless.
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Status"));
}

TEST(AboutBox, ItsVersionLineIsTheProjectsVersion) {
    // The 9.9 passed in must be replaced: the number comes from the project, not from the text of
    // the dialog.
    EXPECT_EQ(CAboutDlg::VersionLine(QStringLiteral("tessera Version 9.9")), QStringLiteral("tessera Version 1.0"));
    CAboutDlg about(nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(about.ControlAt(1))->text(), QStringLiteral("tessera Version 1.0"));
}

// --help and --version answer before the window would need a display: run with none.
TEST(CommandLine, HelpAndVersionPrintAndEndWithoutADisplay) {
    struct Case {
        QStringList arguments;
        QString firstLine;
        QString holds;
    };
    const QString version = QStringLiteral("tessera (tessera) ") + QString::fromLatin1(TESSERA_VERSION);
    // The first of the two options decides, so "--version --help" prints the version. An argument
    // that is neither, such as a document's name, does not keep a later option from being
    // answered.
    const Case cases[] = {
        {{"--help"}, "Usage: tessera [OPTION]", "--version  output version information and exit"},
        {{"--version"}, version, "License: MIT"},
        {{"--version", "--help"}, version, "License: MIT"},
        {{"some.xml", "--help"}, "Usage: tessera [OPTION]", "--help     display this help and exit"},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child would inherit these from the test run, and a platform chosen there could let a
    // window start without a display and hide a too late answer.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    for (const Case& c : cases) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TESSERA_PROGRAM), c.arguments);
        // -1 waits without a time limit; a false result also covers a program that could not be
        // started.
        ASSERT_TRUE(program.waitForFinished(-1));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const std::string shown = c.arguments.join(u' ').toStdString();
        // The exit code means something only after a normal exit, so a crash is checked for
        // separately.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << shown;
        EXPECT_EQ(program.exitCode(), 0) << shown << ": " << program.readAllStandardError().toStdString();
        EXPECT_EQ(out.section(u'\n', 0, 0), c.firstLine) << shown;
        EXPECT_TRUE(out.contains(c.holds)) << shown;
    }
}

}  // namespace
