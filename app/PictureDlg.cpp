#include "PictureDlg.h"

#include "AboutDlg.h"
#include "AppReports.h"
#include "ContentsDlg.h"
#include "DetailsDlg.h"
#include "DropEdit.h"
#include "IconPosition.h"
#include "Icons.h"
#include "QtText.h"
#include "RunThread.h"
#include "Shell.h"
#include "StatusLine.h"
#include "StringTable.h"
#include "Strings.h"
#include "Translations.h"
#include "report/FormatText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <chrono>
#include <filesystem>

namespace res = tessera::res;
namespace text = tessera::text;


namespace {

QWidget* MakeControl(const res::ControlTemplate& c, QWidget* parent) {
    if (c.id == IDC_PATH) return new CDropEdit(parent);
    if (c.id == IDC_STATUS) return new CStatusLine(parent);
    return nullptr;
}

// A run shorter than this shows nothing but its status texts.
constexpr std::chrono::milliseconds kShowRunAfter{500};
// The row that a run's progress and Cancel take below the status line while it shows,
// in dialog units: the window grows by it and shrinks back when the run ends.
constexpr int kRunRowTop = 70, kRunRowHeight = 14, kRunRowGrowth = 18;
// The details button at the right end of the status line's row.
constexpr int kDetailsRight = 244, kDetailsTop = 55, kDetailsHeight = 12;

}  // namespace

CPictureDlg::CPictureDlg(QWidget* parent)
    : CDialog(IDD_MAIN_DIALOG, parent, MakeControl),
      m_hIcon(LoadIcon(IDR_MAINFRAME)),
      m_run(new CRunThread(this)),
      m_progress(new QProgressBar(this)),
      m_cancelRun(new QPushButton(Tr(text::CancelRun), this)),
      m_details(new QToolButton(this)) {
    m_wndPath = qobject_cast<CDropEdit*>(GetDlgItem(IDC_PATH));
    // Drops on the buttons and labels come to the dialog, which hands them to the field.
    setAcceptDrops(true);
    const DialogBaseUnits base = BaseUnits();
    m_progress->setGeometry(MapDialogRect(QRect(5, kRunRowTop, 185, kRunRowHeight), base));
    m_progress->setAccessibleName(Tr(text::RunProgressName));
    m_progress->hide();
    m_cancelRun->setGeometry(MapDialogRect(QRect(194, kRunRowTop, 50, kRunRowHeight), base));
    m_cancelRun->setAutoDefault(false);
    // Out of the tab order while hidden, which the template's controls alone make.
    m_cancelRun->setFocusPolicy(Qt::NoFocus);
    m_cancelRun->hide();
    m_details->setAutoRaise(true);
    m_details->setFocusPolicy(Qt::NoFocus);
    m_details->hide();
    m_showRun.setSingleShot(true);
    m_showRun.setInterval(kShowRunAfter);
    connect(&m_showRun, &QTimer::timeout, this, [this] { ShowRunRow(); });
    ConnectEvents();
}

CPictureDlg::~CPictureDlg() {
    if (g_statusDialog == this) g_statusDialog = nullptr;
    // The run's thread works on the document: it ends before the document goes, and
    // what it told is no one's news any more.
    if (Running()) QApplication::restoreOverrideCursor();
    delete m_run;
}

// The events table: every control notification the dialog acts on.
void CPictureDlg::ConnectEvents() {
    auto button = [this](int id) { return qobject_cast<QPushButton*>(GetDlgItem(id)); };
    OnNotify(button(IDC_EMBED), &QPushButton::clicked, [this] { OnEmbed(); });
    OnNotify(button(IDC_EXTRACT), &QPushButton::clicked, [this] { OnExtract(); });
    OnNotify(button(IDC_LOAD), &QPushButton::clicked, [this] { OnLoad(); });
    OnNotify(m_wndPath, &QLineEdit::textChanged, [this] { OnPathChange(); });
    connect(m_cancelRun, &QPushButton::clicked, this, [this] { OnCancelRun(); });
    connect(m_details, &QToolButton::clicked, this, [this] { OnDetails(); });

    auto key = [this](const QKeySequence& keys, auto handler) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        addAction(action);
        connect(action, &QAction::triggered, this, handler);
    };
    key(QKeySequence::HelpContents, [this] { OnHelp(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_I), [this] { OnSysCommand(IDM_CONTENTS, 0); });
    key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OnLoad(); });
    // Quits as the window menu's Close does, so the settings are written as at any end.
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { OnSysCommand(SC_CLOSE, 0); });
}

bool CPictureDlg::OnInitDialog() {
    g_statusDialog = this;
    CDialog::OnInitDialog();
    if (QMenu* menu = GetSystemMenu()) {
        // Shown in the menu; the dialog's own actions answer the keys.
        menu->actions().front()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        menu->actions().front()->setShortcutContext(Qt::WidgetShortcut);
        QAction* contents = menu->addAction(Tr(text::ContentsCommand));
        contents->setData(IDM_CONTENTS);
        // Shown in the menu; the dialog's own action answers the key.
        contents->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
        contents->setShortcutContext(Qt::WidgetShortcut);
        menu->addAction(Tr(text::DetailsCommand))->setData(IDM_DETAILS);
    }
    AppendAboutEntry(GetSystemMenu(), res::LoadString(IDS_ABOUTBOX));
    setWindowIcon(m_hIcon);
    m_wndPath->m_bAcceptFolders = false;
    // Each opening gets a fresh document from the document services.  When they cannot
    // make one at the start (memory has run out), the window can open nothing, as every
    // Load and drop says: opening no file fails, and tells on the way whether they can.
    if (const std::int32_t code = tessera::Document::Open({}).error.status; code != 0) {
        m_createStatus = code;
        ShowServiceFailure(code);
        return false;
    }
    return true;
}

void CPictureDlg::DoDataExchange(CDataExchange& dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_PATH, m_strPath);
    DDX_Text(dx, IDC_STATUS, m_strStatus);
}

void CPictureDlg::AppendAboutEntry(QMenu* menu, std::string_view text) {
    if (!menu || text.empty()) return;
    menu->addSeparator();
    menu->addAction(Tr(text))->setData(IDM_ABOUTBOX);
}

bool CPictureDlg::OpenDocument(std::string path) {
    if (Running()) return false;
    m_lastOpened = false;
    StartOpen(std::move(path));
    m_run->Wait();
    return m_lastOpened;
}

void CPictureDlg::StartOpen(std::string path) {
    if (Running()) return;
    if (m_createStatus != 0) {
        // Nothing can be loaded; the field may show a dropped name, which goes again.
        ShowServiceFailure(m_createStatus);
        m_strPath.clear();
        UpdateData(false);
        m_lastOpened = false;
        return;
    }
    m_runLog.emplace();
    // The document stays the file the kernel named when it was opened (its path()): its
    // folder and the file that Embed saves to do not move when a link on the way is
    // changed later.  Old copies beside it are named in error boxes either way.
    auto shown = WindowEvents(tessera::Report::Command::Extract, *m_runLog);
    auto opened = std::make_shared<tessera::Opened>();
    CRunThread* run = m_run;
    StartRun(
        [run, shown, opened, path, gate = m_runGate] {
            if (gate) gate(run->CancelFlag());
            *opened = tessera::Document::Open(path, [run, shown](const tessera::Event& event) {
                run->Post([shown, event] { shown(event); });
            });
        },
        [this, run, opened] {
            // The document that was open stays, as if Load had not been chosen.
            if (run->CancelFlag().load()) {
                m_lastOpened = false;
                m_strPath = m_document ? m_document->path() : std::string();
                RunStatus(text::Tr(text::LoadCancelled));
                return;
            }
            m_lastOpened = FinishOpen(std::move(*opened));
            // A push, so that the path field shows the path (or nothing).
            if (m_lastOpened) UpdateData(false);
        });
}

bool CPictureDlg::FinishOpen(tessera::Opened opened) {
    if (opened.error.status != 0) {
        ShowServiceFailure(opened.error.status);
        CloseDocument();
        return false;
    }
    if (!opened) {
        RunStatus(text::Tr(text::CannotOpen));
        CloseDocument();
        // The status text stays the known one; its tooltip says why.
        const std::string& resolved = opened.error.path;
        qobject_cast<CStatusLine*>(GetDlgItem(IDC_STATUS))->SetDetail(ToQt(resolved + ": " + opened.error.detail));
        GetShell().OpenWithDefaultApp(resolved);
        return false;
    }
    m_document = std::move(opened.value);
    std::error_code ignored;
    m_lastFolder = std::filesystem::path(m_document->path()).parent_path().string();
    std::filesystem::current_path(m_lastFolder, ignored);
    m_strPath = m_document->path();
    UpdateData(false);
    RunStatus(text::Tr(text::FileOpened));
    EnableCommands(true);
    RefreshContents();
    return true;
}

void CPictureDlg::CloseDocument() {
    m_document.reset();
    m_strPath.clear();
    EnableCommands(false);
    UpdateData(false);
    RefreshContents();
}

void CPictureDlg::OnContents() {
    if (!m_contents) m_contents = new CContentsDlg(this);
    m_contents->show();
    RefreshContents();
    m_contents->raise();
    m_contents->activateWindow();
}

// A closed view is brought up to date when it is shown again, not on every change; until
// then it lists nothing, as the document it showed may be closed by then.
void CPictureDlg::RefreshContents() {
    if (!m_contents) return;
    // While a run goes the document is the run's: the view lets go of it until the end.
    m_contents->SetDocument(m_contents->isVisible() && m_document && !Running() ? &*m_document : nullptr);
}

void CPictureDlg::EnableCommands(bool enable) {
    GetDlgItem(IDC_EMBED)->setEnabled(enable);
    GetDlgItem(IDC_EXTRACT)->setEnabled(enable);
}

void CPictureDlg::SetStatusText(const std::string& text) {
    const bool again = text == m_strStatus;
    m_strStatus = text;
    UpdateData(false);
    // A new text announces itself; the same report again is news too.
    if (again) qobject_cast<CStatusLine*>(GetDlgItem(IDC_STATUS))->Announce();
    // A long command reports picture by picture without returning to the event loop.
    GetDlgItem(IDC_STATUS)->repaint();
}

void CPictureDlg::OnLoad() {
    if (Running()) return;
    const std::optional<std::string> chosen =
        GetShell().GetOpenFileName(this, text::LoadTitle, {text::XmlFilesFilter, text::AllFilesFilter}, LoadFolder());
    if (!chosen) return;
    m_strPath = *chosen;
    StartOpen(m_strPath);
    if (s_waitForRuns) m_run->Wait();
}

std::string CPictureDlg::LoadFolder() const {
    std::error_code ignored;
    if (!m_lastFolder.empty() && std::filesystem::is_directory(m_lastFolder, ignored)) return m_lastFolder;
    return QDir::homePath().toStdString();
}

void CPictureDlg::OnPathChange() {
    if (Running()) return;
    UpdateData(true);
    StartOpen(m_strPath);
    if (s_waitForRuns) m_run->Wait();
}

bool CPictureDlg::Running() const { return m_run->Running(); }

// Events and progress are told on the working thread and shown on the window's, in their
// order.  Each event is shown as the run tells it, a failure of the document services in
// its error box; the run's report adds nothing to that.
void CPictureDlg::PrepareRun(tessera::RunOptions& options, tessera::Report::Command command) {
    m_runLog.emplace();
    CRunThread* run = m_run;
    auto shown = WindowEvents(command, *m_runLog);
    options.keepEvents = false;
    options.cancel = &run->CancelFlag();
    options.event = [run, shown](const tessera::Event& event) { run->Post([shown, event] { shown(event); }); };
    options.progress = [this, run, gate = m_runGate](const tessera::Progress& progress) {
        if (gate) gate(run->CancelFlag());
        run->Post([this, progress] { ShowProgress(progress); });
    };
}

void CPictureDlg::OnEmbed() {
    if (!m_document || Running()) return;
    tessera::EmbedOptions options;
    PrepareRun(options, tessera::Report::Command::Embed);
    // The document in memory is the saved one afterwards, which the contents view shows;
    // a cancelled Embed tells that the file was not saved.
    StartRun([doc = &*m_document, options] { doc->embed(options); }, [] {});
    if (s_waitForRuns) m_run->Wait();
}

void CPictureDlg::OnExtract() {
    if (!m_document || Running()) return;
    tessera::ExtractOptions options;
    PrepareRun(options, tessera::Report::Command::Extract);
    auto report = std::make_shared<tessera::Report>();
    StartRun([doc = &*m_document, options, report] { *report = doc->extract(options); },
             [this, report] {
                 if (!report->cancelled) return;
                 // The pictures extracted before the cancel stay; the status says it stopped.
                 RunStatus(tessera::FormatCount(text::ExtractCancelled, report->count));
             });
    if (s_waitForRuns) m_run->Wait();
}

void CPictureDlg::StartRun(std::function<void()> work, std::function<void()> after) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Nothing is dropped while a run goes; the buttons look usable until the run shows.
    setAcceptDrops(false);
    m_wndPath->setAcceptDrops(false);
    m_focusBeforeRun = focusWidget();
    RefreshContents();
    m_run->Start(std::move(work), [this, after = std::move(after)] {
        EndRun();
        after();
        UpdateDetails();
    });
    if (Running()) m_showRun.start();
}

void CPictureDlg::ShowRunRow() {
    if (!Running()) return;
    for (int id : {IDC_LOAD, IDC_EMBED, IDC_EXTRACT}) GetDlgItem(id)->setEnabled(false);
    m_progress->setRange(0, 0);  // busy until the first progress tells the totals
    m_progress->setFormat(QString());
    setFixedSize(MapDialogRect(QRect(0, 0, 251, 74 + kRunRowGrowth), BaseUnits()).size());
    m_progress->show();
    m_cancelRun->setFocusPolicy(Qt::StrongFocus);
    m_cancelRun->show();
    m_cancelRun->setFocus(Qt::OtherFocusReason);
}

void CPictureDlg::ShowProgress(const tessera::Progress& progress) {
    if (!Running()) return;
    if (progress.bytesTotal == 0 && progress.picturesTotal == 0) return;
    // Bytes say how far the run has come; pictures may differ widely in size.
    const std::uint64_t total = std::max<std::uint64_t>(progress.bytesTotal, 1);
    m_progress->setRange(0, 1000);
    m_progress->setValue(static_cast<int>(std::min<std::uint64_t>(progress.bytesDone, total) * 1000 / total));
    const QLocale locale;
    const QString done = locale.formattedDataSize(static_cast<qint64>(progress.bytesDone));
    const QString all = locale.formattedDataSize(static_cast<qint64>(progress.bytesTotal));
    const std::string told = tessera::FormatText(text::RunProgress, progress.picturesDone, progress.picturesTotal,
                                                 done.toStdString().c_str(), all.toStdString().c_str());
    m_progress->setFormat(ToQt(told));
}

void CPictureDlg::EndRun() {
    m_showRun.stop();
    QApplication::restoreOverrideCursor();
    const bool shown = m_cancelRun->isVisible();
    m_progress->hide();
    m_cancelRun->hide();
    m_cancelRun->setFocusPolicy(Qt::NoFocus);
    setFixedSize(MapDialogRect(QRect(0, 0, 251, 74), BaseUnits()).size());
    setAcceptDrops(true);
    m_wndPath->setAcceptDrops(true);
    GetDlgItem(IDC_LOAD)->setEnabled(true);
    EnableCommands(m_document.has_value());
    if (shown && m_focusBeforeRun && m_focusBeforeRun->isEnabled()) m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
    m_focusBeforeRun = nullptr;
    RefreshContents();
}

void CPictureDlg::RunStatus(const std::string& text) {
    if (m_runLog) m_runLog->lines.push_back({tessera::report::Line::Kind::Status, text});
    ShowStatus(text);
}

void CPictureDlg::OnCancelRun() {
    if (Running()) m_run->Cancel();
}

void CPictureDlg::OnDetails() {
    if (!m_detailsDlg) m_detailsDlg = new CDetailsDlg(this);
    UpdateDetails();
    m_detailsDlg->show();
    m_detailsDlg->raise();
    m_detailsDlg->activateWindow();
}

// The button beside the status line shows once a run has told something, with a warning
// sign and their count when the run warned or failed; the status line makes room for it.
void CPictureDlg::UpdateDetails() {
    if (m_detailsDlg) m_detailsDlg->SetLines(m_runLog ? &*m_runLog : nullptr);
    if (!m_runLog) return;
    const int warnings = m_runLog->warnings;
    if (warnings > 0) {
        m_details->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_details->setText(QStringLiteral("\u26A0 %1").arg(warnings));
    } else {
        m_details->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_details->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        m_details->setText(QString());
    }
    const QString tip = warnings > 0 ? ToQt(tessera::FormatCount(text::DetailsWarnings, warnings)) : Tr(text::DetailsTitle);
    m_details->setToolTip(tip);
    m_details->setAccessibleName(Tr(text::DetailsTitle));
    m_details->setAccessibleDescription(tip);
    const DialogBaseUnits base = BaseUnits();
    const QRect row = MapDialogRect(QRect(0, kDetailsTop, kDetailsRight, kDetailsHeight), base);
    const int width = std::max(m_details->sizeHint().width(), row.height());
    m_details->setGeometry(row.right() + 1 - width, row.top(), width, row.height());
    m_details->setFocusPolicy(Qt::TabFocus);
    // Tab keeps the dialog's own order (Load, the path field, Embed, Extract), the button
    // after Extract.
    QWidget::setTabOrder(GetDlgItem(IDC_EXTRACT), m_details);
    m_details->show();
    QWidget* status = GetDlgItem(IDC_STATUS);
    QRect line = status->geometry();
    line.setRight(m_details->geometry().left() - 2);
    status->setGeometry(line);
}

void CPictureDlg::OnSysCommand(int id, int param) {
    if ((id & 0xFFF0) == IDM_CONTENTS) return OnContents();
    if ((id & 0xFFF0) == IDM_DETAILS) return OnDetails();
    if ((id & 0xFFF0) != IDM_ABOUTBOX) return CDialog::OnSysCommand(id, param);
    CAboutDlg about(this);
    GetShell().RunModal(about);
}

void CPictureDlg::OnHelp() { OnSysCommand(IDM_ABOUTBOX, 0); }

void CPictureDlg::dragEnterEvent(QDragEnterEvent* event) { m_wndPath->DragOver(event); }
void CPictureDlg::dragMoveEvent(QDragMoveEvent* event) { m_wndPath->DragOver(event); }
void CPictureDlg::dropEvent(QDropEvent* event) { m_wndPath->OnDropFiles(event); }

void CPictureDlg::keyPressEvent(QKeyEvent* event) {
    // Escape ends the run, not the program, while one goes.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && Running()) return OnCancelRun();
    CDialog::keyPressEvent(event);
}

void CPictureDlg::done(int result) {
    if (Running()) {
        m_run->Cancel();
        m_run->Wait();
    }
    CDialog::done(result);
}

void CPictureDlg::paintEvent(QPaintEvent* event) {
    if (!isMinimized()) return CDialog::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QPoint at = MinimizedIconPosition(width(), height(), kStandardIconSize, kStandardIconSize);
    m_hIcon.paint(&painter, QRect(at, QSize(kStandardIconSize, kStandardIconSize)));
}
