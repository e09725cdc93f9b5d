#include "PictureDlg.h"

#include "AboutDlg.h"
#include "AppReports.h"
#include "BusyCursor.h"
#include "ContentsDlg.h"
#include "DropEdit.h"
#include "IconPosition.h"
#include "Icons.h"
#include "QtText.h"
#include "Shell.h"
#include "StatusLine.h"
#include "StringTable.h"
#include "Strings.h"
#include "Translations.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include <filesystem>

namespace res = tessera::res;
namespace text = tessera::text;


namespace {

QWidget* MakeControl(const res::ControlTemplate& c, QWidget* parent) {
    if (c.id == IDC_PATH) return new CDropEdit(parent);
    if (c.id == IDC_STATUS) return new CStatusLine(parent);
    return nullptr;
}

}  // namespace

CPictureDlg::CPictureDlg(QWidget* parent)
    : CDialog(IDD_MAIN_DIALOG, parent, MakeControl), m_hIcon(LoadIcon(IDR_MAINFRAME)) {
    m_wndPath = qobject_cast<CDropEdit*>(GetDlgItem(IDC_PATH));
    // Drops on the buttons and labels come to the dialog, which hands them to the field.
    setAcceptDrops(true);
    ConnectEvents();
}

CPictureDlg::~CPictureDlg() {
    if (g_statusDialog == this) g_statusDialog = nullptr;
}

// The events table: every control notification the dialog acts on.
void CPictureDlg::ConnectEvents() {
    auto button = [this](int id) { return qobject_cast<QPushButton*>(GetDlgItem(id)); };
    OnNotify(button(IDC_EMBED), &QPushButton::clicked, [this] { OnEmbed(); });
    OnNotify(button(IDC_EXTRACT), &QPushButton::clicked, [this] { OnExtract(); });
    OnNotify(button(IDC_LOAD), &QPushButton::clicked, [this] { OnLoad(); });
    OnNotify(m_wndPath, &QLineEdit::textChanged, [this] { OnPathChange(); });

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
    if (m_createStatus != 0) {
        // Nothing can be loaded; the field may show a dropped name, which goes again.
        ShowServiceFailure(m_createStatus);
        m_strPath.clear();
        UpdateData(false);
        return false;
    }
    // The document stays the file the kernel named when it was opened (its path()): its
    // folder and the file that Embed saves to do not move when a link on the way is
    // changed later.  Old copies beside it are named in error boxes either way.
    tessera::Opened opened = tessera::Document::Open(path, WindowEvents());
    if (opened.error.status != 0) {
        ShowServiceFailure(opened.error.status);
        CloseDocument();
        return false;
    }
    if (!opened) {
        ShowStatus(text::Tr(text::CannotOpen));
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
    ShowStatus(text::Tr(text::FileOpened));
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
    m_contents->SetDocument(m_contents->isVisible() && m_document ? &*m_document : nullptr);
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
    const std::optional<std::string> chosen =
        GetShell().GetOpenFileName(this, text::LoadTitle, {text::XmlFilesFilter, text::AllFilesFilter}, LoadFolder());
    if (!chosen) return;
    m_strPath = *chosen;
    if (OpenDocument(m_strPath)) UpdateData(false);
}

std::string CPictureDlg::LoadFolder() const {
    std::error_code ignored;
    if (!m_lastFolder.empty() && std::filesystem::is_directory(m_lastFolder, ignored)) return m_lastFolder;
    return QDir::homePath().toStdString();
}

void CPictureDlg::OnPathChange() {
    UpdateData(true);
    OpenDocument(m_strPath);
}

// Each event is shown as the run tells it, a failure of the document services in its
// error box; the run's report adds nothing to that.
void CPictureDlg::OnEmbed() {
    if (!m_document) return;
    const CBusyCursor busy;
    tessera::EmbedOptions options;
    options.event = WindowEvents(tessera::Report::Command::Embed);
    options.keepEvents = false;
    // The document in memory is the saved one afterwards, which the contents view shows.
    m_document->embed(options);
    RefreshContents();
}

void CPictureDlg::OnExtract() {
    if (!m_document) return;
    const CBusyCursor busy;
    tessera::ExtractOptions options;
    options.event = WindowEvents(tessera::Report::Command::Extract);
    options.keepEvents = false;
    m_document->extract(options);
    RefreshContents();
}

void CPictureDlg::OnSysCommand(int id, int param) {
    if ((id & 0xFFF0) == IDM_CONTENTS) return OnContents();
    if ((id & 0xFFF0) != IDM_ABOUTBOX) return CDialog::OnSysCommand(id, param);
    CAboutDlg about(this);
    GetShell().RunModal(about);
}

void CPictureDlg::OnHelp() { OnSysCommand(IDM_ABOUTBOX, 0); }

void CPictureDlg::dragEnterEvent(QDragEnterEvent* event) { m_wndPath->DragOver(event); }
void CPictureDlg::dragMoveEvent(QDragMoveEvent* event) { m_wndPath->DragOver(event); }
void CPictureDlg::dropEvent(QDropEvent* event) { m_wndPath->OnDropFiles(event); }

void CPictureDlg::paintEvent(QPaintEvent* event) {
    if (!isMinimized()) return CDialog::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QPoint at = MinimizedIconPosition(width(), height(), kStandardIconSize, kStandardIconSize);
    m_hIcon.paint(&painter, QRect(at, QSize(kStandardIconSize, kStandardIconSize)));
}
