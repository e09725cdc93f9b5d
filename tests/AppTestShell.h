// A stand-in for the desktop services in the desktop program's tests: records what the
// dialogs ask of the desktop and answers as the test says.
#pragma once

#include "Dialog.h"
#include "Shell.h"

#include <QMenu>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessera::test {

class TestShell : public CShell {
public:
    TestShell() { SetShell(this); }
    ~TestShell() override { SetShell(nullptr); }

    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    std::optional<std::string> GetOpenFileName(QWidget*, std::string_view title,
                                               const std::vector<std::string_view>& filterList,
                                               const std::string& folder) override {
        ++fileDialogs;
        fileDialogFolder = folder;
        fileDialogTitle = title;
        filters.assign(filterList.begin(), filterList.end());
        return chosenFile;
    }
    std::optional<std::string> GetSaveFileName(QWidget*, std::string_view title, const std::string& path) override {
        ++fileDialogs;
        fileDialogTitle = title;
        saveDialogPath = path;
        return chosenFile;
    }
    int RunModal(CDialog& dlg) override {
        modalCaptions.push_back(dlg.windowTitle().toStdString());
        return onModal ? onModal(dlg) : 0;
    }
    QAction* TrackPopupMenu(QMenu& menu, const QPoint&) override {
        ++menus;
        return onMenu ? onMenu(menu) : nullptr;
    }
    bool OpenWithDefaultApp(const std::string& path) override {
        opened.push_back(path);
        return true;
    }

    std::vector<std::string> errors;   // every error box text
    std::vector<std::string> opened;   // every file handed to its default application
    std::optional<std::string> chosenFile;  // what the file dialog gives; nothing = cancel
    int fileDialogs = 0;
    std::string fileDialogTitle;
    std::vector<std::string> filters;
    std::string fileDialogFolder;  // where the last file dialog started
    std::string saveDialogPath;    // the folder and name the last save dialog proposed
    std::vector<std::string> modalCaptions;  // the caption of every dialog run modally
    std::function<int(CDialog&)> onModal;
    int menus = 0;  // popup menus shown
    std::function<QAction*(QMenu&)> onMenu;
};

}  // namespace tessera::test
