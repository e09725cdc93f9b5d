// The application's run: the settings store lives around the dialog's modal run, and the
// user file is written when the window has closed.
#include "AppReports.h"
#include "AppTestShell.h"
#include "PictureApp.h"
#include "PictureDlg.h"
#include "Settings.h"
#include "TestSupport.h"
#include "xml/XmlFaults.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using tessera::test::ReadFile;
using tessera::test::TestShell;
using tessera::test::WriteFile;

namespace {

// The user file beside the test program, put back as it was at the end.
class UserFile {
public:
    UserFile() : m_path(QCoreApplication::applicationDirPath().toStdString() + "/settings/user.xml"),
                 m_saved(ReadFile(m_path)) {}
    ~UserFile() {
        if (m_saved) WriteFile(m_path, *m_saved);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::optional<std::string> m_saved;
};

TEST(Lifecycle, TheSettingsStoreLivesAroundTheDialogAndWritesTheUserFileAfterIt) {
    UserFile user;
    ASSERT_TRUE(ReadFile(user.path())) << "the settings folder is placed beside the test program";
    WriteFile(user.path(), "<user><cover/></user>");
    TestShell shell;
    bool settingsDuringRun = false;
    bool dialogRegistered = false;
    std::string userFileDuringRun;
    shell.onModal = [&](CDialog& dlg) {
        settingsDuringRun = g_settings != nullptr;
        dlg.InitDialog();
        dialogRegistered = g_statusDialog && g_statusDialog == dynamic_cast<StatusTarget*>(&dlg);
        userFileDuringRun = ReadFile(user.path()).value_or("");
        return 0;
    };
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(shell.modalCaptions, std::vector<std::string>{"tessera"});
    EXPECT_TRUE(settingsDuringRun);
    EXPECT_TRUE(dialogRegistered);
    EXPECT_EQ(userFileDuringRun, "<user><cover/></user>") << "nothing is written before the window closed";
    EXPECT_EQ(g_settings, nullptr);
    EXPECT_EQ(g_statusDialog, nullptr);
    const std::string written = ReadFile(user.path()).value_or("");
    for (int n = 1; n <= 5; ++n)
        EXPECT_NE(written.find("current" + std::to_string(n) + "=\"\""), std::string::npos) << written;
    EXPECT_TRUE(shell.errors.empty());
}

TEST(Lifecycle, ReportsAfterTheWindowClosedStillReachTheUser) {
    // What the window shows needs no dialog for an error box, so a failure told after the
    // dialog closed (the settings store's last write) still reaches the user.
    ASSERT_EQ(g_statusDialog, nullptr);
    TestShell shell;
    ShowServiceFailure(tessera::status::AccessDenied.code());
    ShowLines({{tessera::report::Line::Kind::Error, "after the window", true}});
    EXPECT_EQ(shell.errors,
              (std::vector<std::string>{"Unable to create XML processing object, error 0X80070005", "after the window"}));
    ShowStatus("nobody listens");  // no dialog: nothing happens
}

TEST(Lifecycle, AStartThatFailsShowsMessage104AndNoWindow) {
    UserFile user;
    WriteFile(user.path(), "<user><cover/></user>");
    TestShell shell;
    // An XML library of another major version (1.8.17) than the one the program was built for.
    tessera::SetXmlRuntimeVersionForTest("10817");
    const bool result = theApp.InitInstance();
    tessera::SetXmlRuntimeVersionForTest("");
    EXPECT_FALSE(result);
    EXPECT_EQ(shell.errors, std::vector<std::string>{"Unable to initialize the COM runtime"});
    EXPECT_TRUE(shell.modalCaptions.empty()) << "no window";
    EXPECT_EQ(g_settings, nullptr);
    EXPECT_EQ(ReadFile(user.path()), "<user><cover/></user>") << "the settings folder is not touched";
}

}  // namespace
