// The desktop services that the dialogs use: message boxes, the file dialogs, modal
// runs of other dialogs, popup menus and handing a file to its default application.
// Tests put a recording stand-in in place with SetShell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QWidget;
class CDialog;

class CShell {
public:
    virtual ~CShell() = default;

    // Shows text in an error box (stop icon, OK button only) captioned with the program's
    // title, modal over the active window.
    virtual void ErrorBox(const std::string& text);
    // Asks for an existing file to open, starting in folder; the first filter is selected.
    // The full path, or nothing when the user cancels.
    virtual std::optional<std::string> GetOpenFileName(QWidget* parent, std::string_view title,
                                                       const std::vector<std::string_view>& filters,
                                                       const std::string& folder);
    // Asks where to save a file, starting at path (a folder and a proposed file name); a
    // file that exists is replaced only when the user agrees.  The full path, or nothing
    // when the user cancels.
    virtual std::optional<std::string> GetSaveFileName(QWidget* parent, std::string_view title,
                                                       const std::string& path);
    // Runs dlg modally and gives its result.
    virtual int RunModal(CDialog& dlg);
    // Shows menu at the global position and gives the chosen entry, or null.
    virtual QAction* TrackPopupMenu(QMenu& menu, const QPoint& globalPos);
    // Hands the file to the desktop's default application for it; false when that fails.
    virtual bool OpenWithDefaultApp(const std::string& path);

    // The title of the program: its file name without the extension.
    static std::string ProgramTitle();
    // The file name of path without its last extension: "/usr/bin/tessera" gives "tessera".
    static std::string TitleFromPath(std::string_view path);
};

// The shell in use: the real one unless a test replaced it.
CShell& GetShell();
// Makes shell the one in use; null puts the real one back.
void SetShell(CShell* shell);
