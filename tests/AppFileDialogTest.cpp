// The Load command's file dialog as the desktop shows it: the filters it lists, the files
// each one shows, and what it leaves behind in the user's configuration.
#include "Shell.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace fs = std::filesystem;
using tessera::test::ListFolder;
using tessera::test::TempFolder;
using tessera::test::WriteFile;

namespace {

// Runs the real shell's file dialog on folder with the two filters of Load, calls look
// while it is open and then cancels it.
void WhileTheDialogIsOpen(const std::string& folder, const std::function<void(QFileDialog&)>& look) {
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        look(*dialog);
        dialog->reject();
    });
    CShell real;
    EXPECT_EQ(real.GetOpenFileName(nullptr, "Load XML Document", {"xml files (*.xml)", "All files (*.*)"}, folder),
              std::nullopt);
}

// Chooses the filter at index as a user does and gives the names the dialog lists in its
// folder once they are the expected ones (the dialog filters a moment later), or what it
// lists when they never become those.
QStringList Listed(QFileDialog& dialog, int index, const QStringList& expected) {
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!types || !model) return {QStringLiteral("no filter box or model")};
    types->setFocus();
    types->setCurrentIndex(index == 0 ? 1 : 0);
    QTest::keyClick(types, index == 0 ? Qt::Key_Up : Qt::Key_Down);
    const QModelIndex folder = model->index(dialog.directory().absolutePath());
    QStringList names;
    // Waits for the listing or the time-out alike: the caller compares what is listed by then.
    static_cast<void>(QTest::qWaitFor([&] {
        names.clear();
        for (int row = 0; row < model->rowCount(folder); ++row) names << model->index(row, 0, folder).data().toString();
        names.sort();
        return names == expected;
    }));
    return names;
}

TEST(FileDialog, AllFilesShowsFilesWithoutADotAndTheLabelsStay) {
    TempFolder folder;
    WriteFile(folder / "doc.xml", "<doc/>");
    WriteFile(folder / "README", "text");
    WriteFile(folder / "photo.png", "png");
    WhileTheDialogIsOpen(folder.path(), [](QFileDialog& dialog) {
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        ASSERT_EQ(types->count(), 2);
        EXPECT_EQ(types->itemText(0), QStringLiteral("xml files (*.xml)"));
        EXPECT_EQ(types->itemText(1), QStringLiteral("All files (*.*)"));
        EXPECT_EQ(types->currentIndex(), 0) << "the first filter is selected";
        const QStringList all{"README", "doc.xml", "photo.png"}, xml{"doc.xml"};
        EXPECT_EQ(Listed(dialog, 1, all).join(u' ').toStdString(), all.join(u' ').toStdString());
        EXPECT_EQ(Listed(dialog, 0, xml).join(u' ').toStdString(), xml.join(u' ').toStdString());
    });
}

TEST(FileDialog, StartsInTheFolderItIsGivenNotInTheWorkingDirectory) {
    TempFolder documents, elsewhere;
    const fs::path cwd = fs::current_path();
    fs::current_path(elsewhere.path());
    QString shown;
    WhileTheDialogIsOpen(documents.path(), [&](QFileDialog& dialog) { shown = dialog.directory().absolutePath(); });
    fs::current_path(cwd);
    EXPECT_EQ(fs::weakly_canonical(shown.toStdString()), fs::weakly_canonical(documents.path()));
}

TEST(FileDialog, WritesNothingIntoTheUsersConfiguration) {
    TempFolder home, documents;
    const std::optional<std::string> saved =
        std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    WhileTheDialogIsOpen(documents.path(), [](QFileDialog&) {});
    if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(ListFolder(home.path()).empty());
    // Wherever Qt looks for its own settings, the dialog left none there.
    EXPECT_TRUE(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).allKeys().isEmpty());
}

}  // namespace
