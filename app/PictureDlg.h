// The main dialog: the path field, Load, Embed and Extract, and the status line.  It holds
// the open document, opens documents through the library and runs the picture commands.
#pragma once

#include "AppReports.h"
#include "Dialog.h"
#include "tessera/tessera.h"

#include <QIcon>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CContentsDlg;
class CDropEdit;

class CPictureDlg : public CDialog, public StatusTarget {
    Q_OBJECT

public:
    explicit CPictureDlg(QWidget* parent);
    // Closes the document and ends the status registration.
    ~CPictureDlg() override;

    // Loads the document at path, resolved as the kernel resolves it.  On success that
    // path is kept and shown, the document's folder becomes the working directory and
    // Embed and Extract are enabled; otherwise the dialog has no document open (and a
    // file that is no XML goes to its default application).  True when it was loaded.
    bool OpenDocument(std::string path);
    // Shows text in the status line at once.  Virtual, so that tests can watch it.
    void SetStatusText(const std::string& text) override;

    // Appends a separator and the About entry to the window menu; nothing for an empty
    // text or a missing menu.
    static void AppendAboutEntry(QMenu* menu, std::string_view text);

    void OnSysCommand(int id, int param) override;
    // The handlers of the events table, public so that tests can drive them.
    // Load, Alt+L and Ctrl+O: asks for a document, starting in LoadFolder(), and opens it.
    void OnLoad();
    void OnPathChange();
    void OnEmbed();
    void OnExtract();
    // F1: the program has no help pages, so help shows the About box.
    void OnHelp();
    // The Contents entry and Ctrl+I: shows the contents view of the open document (an
    // empty one without a document), made on first use and kept up to date from then on.
    void OnContents();
    // The contents view, or null before it was first shown.
    CContentsDlg* Contents() const { return m_contents; }

    const std::string& Path() const { return m_strPath; }
    const QIcon& Icon() const { return m_hIcon; }
    // Whether documents can be opened: false when the document services could not make a
    // document when the dialog started, which every Load and drop then reports.
    bool HasDocument() const { return m_createStatus == 0; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void paintEvent(QPaintEvent* event) override;
    // A drag or drop anywhere on the window follows the path field's rules.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ConnectEvents();
    void EnableCommands(bool enable);
    void CloseDocument();
    void RefreshContents();
    // Where Load's file dialog starts: the folder of the last document this window opened,
    // else the user's home folder, never the working directory the program started in.
    std::string LoadFolder() const;

    std::string m_strPath;
    std::string m_strStatus;
    std::string m_lastFolder;  // the folder of the last document opened; empty before the first
    QIcon m_hIcon;
    CDropEdit* m_wndPath = nullptr;
    CContentsDlg* m_contents = nullptr;  // a child window; null until first shown
    std::optional<tessera::Document> m_document;  // the open document; none before the first or after a failed open
    std::int32_t m_createStatus = 0;  // the document services' failure code at the start; 0 when they made a document
};
