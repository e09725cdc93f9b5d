// The main dialog: the path field, Load, Embed and Extract, and the status line.  It holds
// the open document, opens documents through the library and runs the picture commands.
#pragma once

#include "AppReports.h"
#include "Dialog.h"
#include "tessera/tessera.h"

#include <QIcon>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CContentsDlg;
class CDetailsDlg;
class CDropEdit;
class CRunThread;
class QProgressBar;
class QPushButton;
class QToolButton;

class CPictureDlg : public CDialog, public StatusTarget {
    Q_OBJECT

public:
    explicit CPictureDlg(QWidget* parent);
    // Cancels a run that still goes and waits for it, then closes the document and ends
    // the status registration.
    ~CPictureDlg() override;

    // Loads the document at path, resolved as the kernel resolves it, and waits for it.
    // On success that path is kept and shown, the document's folder becomes the working
    // directory and Embed and Extract are enabled; otherwise the dialog has no document
    // open (and a file that is no XML goes to its default application).  True when it was
    // loaded; false, changing nothing, while another run goes.
    bool OpenDocument(std::string path);
    // Shows text in the status line at once.  Virtual, so that tests can watch it.
    void SetStatusText(const std::string& text) override;

    // Appends a separator and the About entry to the window menu; nothing for an empty
    // text or a missing menu.
    static void AppendAboutEntry(QMenu* menu, std::string_view text);

    void OnSysCommand(int id, int param) override;
    // The handlers of the events table, public so that tests can drive them.
    // Load, Embed and Extract run off the window's thread: the handlers start the run
    // and return (unless runs are waited for), the window stays usable, and once a run
    // lasts half a second its progress and a Cancel button show.  Nothing starts while a
    // run goes.
    // Load, Alt+L and Ctrl+O: asks for a document, starting in LoadFolder(), and opens it.
    void OnLoad();
    void OnPathChange();
    void OnEmbed();
    void OnExtract();
    // The Cancel button and Escape while a run goes: the run ends as soon as it can,
    // leaving the document as it was on disk and in memory.
    void OnCancelRun();
    // Whether a run goes.
    bool Running() const;
    // For tests: whether the handlers return only once their run has ended, as if it had
    // run on the window's thread.  False in the program.
    static void SetWaitForRuns(bool wait) { s_waitForRuns = wait; }
    // For tests: gate is called on the working thread as a run goes (at each progress,
    // and before a document is opened), and may hold the run there; it is handed the
    // run's cancel flag.  Taken by each run as it starts.
    void SetRunGate(std::function<void(const std::atomic<bool>& cancel)> gate) { m_runGate = std::move(gate); }
    // The Details entry and the button beside the status line: shows every line that the
    // last run told.
    void OnDetails();
    CDetailsDlg* Details() const { return m_detailsDlg; }
    // The progress row of a run, and the button beside the status line.
    QProgressBar* RunProgressBar() const { return m_progress; }
    QPushButton* CancelButton() const { return m_cancelRun; }
    QToolButton* DetailsButton() const { return m_details; }
    // The open document, or null; not to be used while a run goes.
    const tessera::Document* Doc() const { return m_document ? &*m_document : nullptr; }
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
    void keyPressEvent(QKeyEvent* event) override;
    // Closing while a run goes cancels it and waits for its end; nothing is asked.
    void done(int result) override;

private:
    // How a run starts and ends on the window's side.
    void PrepareRun(tessera::RunOptions& options, tessera::Report::Command command);
    void StartRun(std::function<void()> work, std::function<void()> after);
    void ShowRunRow();
    void ShowProgress(const tessera::Progress& progress);
    void EndRun();
    void UpdateDetails();
    // Shows a status text that the window itself tells of a run, and keeps it with the run's lines.
    void RunStatus(const std::string& text);
    void StartOpen(std::string path);
    bool FinishOpen(tessera::Opened opened);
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

    static inline bool s_waitForRuns = false;
    CRunThread* m_run;                     // a child; the one run at a time
    std::function<void(const std::atomic<bool>&)> m_runGate;
    std::optional<RunLines> m_runLog;      // the lines of the last run, or of the one going
    bool m_lastOpened = false;             // whether the last open succeeded
    QTimer m_showRun;                      // shows the progress row once a run lasts
    QProgressBar* m_progress;              // children, shown while a run shows
    QPushButton* m_cancelRun;
    QToolButton* m_details;                // a child beside the status line, after the first run
    CDetailsDlg* m_detailsDlg = nullptr;   // a child window; null until first shown
    QWidget* m_focusBeforeRun = nullptr;   // given the focus back when the run ends
};
