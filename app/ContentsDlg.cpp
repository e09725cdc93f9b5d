/*
 * Lists a document's pictures in a table and runs commands on the selected rows. The table shows a
 * sort proxy over the model, so Selected maps its rows back before it reads entries. Saving,
 * opening and extracting copy what they need into a closure and hand it to the model's Run, which
 * calls it on the worker's thread with a document that may be null. The function that the closure
 * returns is called later on the window's thread, and error boxes, status texts and the launch of
 * other programs belong there. EnableCommands keeps the buttons in step with the selection.
 */
#include "ContentsDlg.h"

#include "AppReports.h"
#include "ContentsModel.h"
#include "QtText.h"
#include "Shell.h"
#include "Strings.h"
#include "Translations.h"
#include "report/FormatText.h"
#include "tessera/tessera.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

namespace text = tessera::text;
using tessera::Picture;

namespace {

// Every byte of a picture, however large: the user asked for this one.
constexpr std::uint64_t kWholePicture = std::numeric_limits<std::uint64_t>::max();

// An empty path gives the plain title. Otherwise the file's name, without its folders, takes the
// place of %s: /home/a/b.xml shows as b.xml.
QString TitleFor(const std::string& path) {
    if (path.empty()) return Tr(text::ContentsTitle);
    const std::string name = std::filesystem::path(path).filename().string();
    return ToQt(tessera::text::TrFormat(text::ContentsTitleOf)).replace(QStringLiteral("%s"), VisibleText(ToQt(name)));
}

// Wide enough for the column's title and every text it can hold, in the language shown.
int ColumnWidth(const QTableView& view, int column) {
    // The widest of the header and some sample texts decides, so no row has to be read and the
    // width holds for later documents too.
    QStringList texts{view.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()};
    using State = tessera::Picture::State;
    if (column == CContentsModel::KindColumn) texts << Tr(text::ContentsImage) << Tr(text::ContentsBinary);
    if (column == CContentsModel::StateColumn)
        for (State s : {State::Present, State::Missing, State::NotRegular, State::Damaged})
            texts << CContentsModel::StateText(s);
    // Sizes have no longest text, so nine digits with the locale's separators stand in for it.
    if (column == CContentsModel::SizeColumn) texts << QLocale().toString(qulonglong(999'999'999));
    // 16383 is the largest width and height that a WebP image can have.
    if (column == CContentsModel::TypeColumn) texts << QStringLiteral("WebP 16383\u00D716383");
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, view.fontMetrics().horizontalAdvance(t));
    // Room for the cell margins and the header's sort indicator.
    return widest + 3 * view.style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
}

// The file name a picture's name ends in, as Extract reads names (a backslash parts
// folders too); "picture" when the name ends in no file name.
std::string FileNameOf(const std::string& name) {
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole name is kept.
    // "a/b\c.png" gives "c.png", while "a/" and "a/.." both end as "picture".
    std::string leaf = name.substr(name.find_last_of("/\\") + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") leaf = "picture";
    return leaf;
}

// Shows an error box on the window's thread, later.
std::function<void()> ErrorLater(std::string text) {
    // The closure owns the text, since it is called after the work that made the text has
    // returned.
    return [text = std::move(text)] { GetShell().ErrorBox(text); };
}

// A file that this function made at path, readable and writable by this user alone,
// written as it goes; the system's reason once a write failed.
class PrivateFile {
public:
    // O_EXCL makes the open fail when anything stands at path already, a symbolic link included,
    // so an existing file is never written through. O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile. A failed open is kept in m_error and comes out of Close.
    explicit PrivateFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)),
          m_error(m_fd < 0 ? errno : 0) {}
    // Does nothing after an explicit Close, which leaves m_fd at -1.
    ~PrivateFile() { Close(); }
    // A copy would close the same descriptor a second time.
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // The system may take only part of the bytes: if it takes 4 of 10, the loop goes on with the
    // other 6. After the first error each later call does nothing, so a caller can write many
    // pieces and look only at what Close returns.
    void Write(std::string_view bytes) {
        while (!m_error && !bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            // A signal came before anything was written, so the same bytes are tried again.
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing sets no errno; it is counted as a full disk, which also
            // keeps the loop from running forever.
            if (n <= 0) m_error = n < 0 ? errno : ENOSPC;
            else bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Closes the file: empty when every byte was written, else the system's reason.
    std::string Close() {
        // Closing can report a write error that came late. An earlier error is kept, as it is the
        // one that stopped the writing.
        if (m_fd >= 0 && ::close(m_fd) != 0 && !m_error) m_error = errno;
        m_fd = -1;
        return m_error ? std::strerror(m_error) : std::string();
    }

private:
    // Must stay declared before m_error, whose initializer reads it: members are initialized in
    // the order of their declaration.
    int m_fd;
    int m_error;
};

// Needs no check between the steps: a failed open makes Write do nothing, and Close returns the
// reason.
std::string WritePrivateFile(const std::string& path, const std::string& bytes) {
    PrivateFile file(path);
    file.Write(bytes);
    return file.Close();
}

// The picture's bytes over whatever stood at path, whole or not at all.
std::string WriteReplacing(const std::string& path, const std::string& bytes) {
    // QSaveFile writes to a temporary file that takes the place of path only in commit. Each
    // return before that drops the temporary file and leaves the old one as it was.
    QSaveFile file(ToQt(path));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) return file.errorString().toStdString();
    if (!file.commit()) return file.errorString().toStdString();
    return {};
}

// A picture name as an XML attribute value that reads back exactly as it is.
std::string AttributeValue(const std::string& name) {
    // Tab, line feed and carriage return become character references because an XML parser turns
    // the plain characters into spaces in an attribute, and the name would no longer match.
    std::string out;
    for (const char c : name) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// Gives a picture that never reached Extract the same kind of event as one that Extract failed on,
// so both are shown the same way.
tessera::Event NotExtracted(const std::string& name) {
    tessera::Event event;
    event.kind = tessera::Event::Kind::PictureNotExtracted;
    event.reason = tessera::Event::Reason::Unwritable;
    event.name = name;
    return event;
}

// Extract of the chosen stored pictures alone: they are written, each from its bytes as
// read now, into a document of their own in a private folder, whose Extract into folder
// then follows every rule of the document's own Extract, with its events.
std::vector<tessera::Event> ExtractChosen(const tessera::Document* doc, const std::vector<Picture>& chosen,
                                          const std::string& folder) {
    // Pictures whose bytes could not be read; their events wait here until the Done event of the
    // run is reached.
    std::vector<tessera::Event> unread;
    std::set<std::string> damaged;
    // The folder and the document in it are removed when this function returns, whichever way it
    // went.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/tessera-XXXXXX"));
    const std::string path = scratch.filePath(QStringLiteral("pictures.xml")).toStdString();
    tessera::Report report;
    if (doc && scratch.isValid()) {
        // One picture in memory at a time, however many are chosen.
        PrivateFile document(path);
        document.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pictures>\n");
        for (const Picture& picture : chosen) {
            const std::optional<std::string> bytes = doc->pictureBytes(picture, kWholePicture);
            if (!bytes) {
                unread.push_back(NotExtracted(picture.name));
                continue;
            }
            // The bytes are encoded afresh below, so the new document holds them as a whole
            // picture. The damage has to be remembered here by name.
            if (picture.state == Picture::State::Damaged) damaged.insert(picture.name);
            document.Write("<binary name=\"" + AttributeValue(picture.name) + "\">");
            document.Write(tessera::EncodePictureText(*bytes));
            document.Write("</binary>\n");
        }
        document.Write("</pictures>\n");
        // Close answers for all the writes above. After any error the result stays an empty
        // Opened, so a document cut short is never extracted from.
        tessera::Opened opened = document.Close().empty() ? tessera::Document::Open(path) : tessera::Opened{};
        if (opened) {
            tessera::ExtractOptions options;
            options.outputDir = folder;
            report = opened.document().extract(options);
        }
    }
    std::vector<tessera::Event> events;
    for (tessera::Event& event : report.events) {
        // What decodes of a damaged picture is what its own Extract writes, and says so.
        if (event.kind == tessera::Event::Kind::PictureExtracted && damaged.count(event.name))
            event.kind = tessera::Event::Kind::PictureDamaged;
        // The unread pictures go in just before Done, so that the end is still told last: with A
        // written and B unread, the order is A, B, Done.
        if (event.kind == tessera::Event::Kind::Done) events.insert(events.end(), unread.begin(), unread.end());
        events.push_back(std::move(event));
    }
    // No events means that Extract did not run. Each chosen picture then gets one failure; unread
    // is left out, since its pictures are among the chosen and would be told twice.
    if (report.events.empty()) {
        for (const Picture& picture : chosen) events.push_back(NotExtracted(picture.name));
        events.push_back(tessera::Event{});  // Done, with none extracted
    }
    return events;
}

}  // namespace

CContentsDlg::CContentsDlg(QWidget* parent)
    : QDialog(parent),
      m_model(new CContentsModel(this)),
      m_sorted(new QSortFilterProxyModel(this)),
      m_view(new QTableView(this)),
      m_openFolder(new QPushButton(Tr(text::ContentsOpenFolder), this)),
      m_saveAs(new QPushButton(Tr(text::ContentsSaveAs), this)),
      m_openPicture(new QPushButton(Tr(text::ContentsOpen), this)),
      m_extractSelected(new QPushButton(Tr(text::ContentsExtractSelected), this)) {
    setWindowTitle(Tr(text::ContentsTitle));
    // Comes before BuildView, which reads the column titles through the proxy and sets columns by
    // their number.
    m_sorted->setSourceModel(m_model);
    // The sort role gives sizes as numbers. Sorted as shown text, "1,000" would come before "900".
    m_sorted->setSortRole(CContentsModel::SortRole);
    m_sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_sorted->setSortLocaleAware(true);
    BuildView();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    for (QPushButton* b : {m_saveAs, m_openPicture, m_extractSelected, m_openFolder})
        buttons->addButton(b, QDialogButtonBox::ActionRole);
    m_openFolder->setAccessibleDescription(Tr(text::ContentsOpenFolderDescription));
    m_saveAs->setAccessibleDescription(Tr(text::ContentsSaveAsDescription));
    m_openPicture->setAccessibleDescription(Tr(text::ContentsOpenDescription));
    m_extractSelected->setAccessibleDescription(Tr(text::ContentsExtractSelectedDescription));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_openFolder, &QPushButton::clicked, this, [this] { OnOpenFolder(); });
    connect(m_saveAs, &QPushButton::clicked, this, [this] { OnSaveAs(); });
    connect(m_openPicture, &QPushButton::clicked, this, [this] { OnOpenPicture(); });
    connect(m_extractSelected, &QPushButton::clicked, this, [this] { OnExtractSelected(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(buttons);
    resize(720, 440);
    // Sets the empty state of title and buttons. It comes after BuildView because EnableCommands
    // reads the selection model made there.
    SetDocument(nullptr);
}

CContentsDlg::~CContentsDlg() = default;

// Rows of one fixed height and columns of set widths: a view that fitted them to their
// contents would ask every row for its preview, and a document may hold thousands.
void CContentsDlg::BuildView() {
    // The view gets its selection model here, so the connection to selectionChanged below must
    // come later; setting another model would leave that connection on the old one.
    m_view->setModel(m_sorted);
    m_view->setAccessibleName(Tr(text::ContentsTableName));
    m_view->setAccessibleDescription(Tr(text::ContentsTableDescription));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setIconSize(CContentsModel::PreviewSize());
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With previews 48 pixels high, each row is 54.
    m_view->verticalHeader()->setDefaultSectionSize(CContentsModel::PreviewSize().height() + 6);
    QHeaderView* columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // The name column takes the width that the others leave.
    columns->setSectionResizeMode(CContentsModel::NameColumn, QHeaderView::Stretch);
    for (int column : {CContentsModel::KindColumn, CContentsModel::StateColumn, CContentsModel::SizeColumn,
                       CContentsModel::TypeColumn})
        columns->resizeSection(column, ColumnWidth(*m_view, column));
    // The document's own order until the user picks a column to sort by.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the indicator's column, so the indicator must be at -1
    // before this line.
    m_view->setSortingEnabled(true);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowRowMenu(m_view->viewport()->mapToGlobal(at)); });
    // OnOpenPicture goes by the selection and not by the activated row, so it does nothing while
    // several rows are selected.
    connect(m_view, &QAbstractItemView::activated, this, [this] { OnOpenPicture(); });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { EnableCommands(); });
    // A reset clears the selection without a selectionChanged signal, so it needs a connection of
    // its own.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { EnableCommands(); });
}

// Reads doc only during the call: the dialog keeps the folder and the model keeps the path. An
// empty folder turns off Open folder and Extract selected.
void CContentsDlg::SetDocument(const tessera::Document* doc) {
    const std::string path = doc ? doc->path() : std::string();
    m_folder = doc ? std::filesystem::path(path).parent_path().string() : std::string();
    m_model->SetDocument(doc);
    m_openFolder->setEnabled(!m_folder.empty());
    setWindowTitle(TitleFor(path));
    EnableCommands();
}

// Save and Open need exactly one row, with its picture present; Extract needs a folder and at
// least one stored picture. One image selected together with two stored pictures enables Extract
// alone.
void CContentsDlg::EnableCommands() {
    const std::vector<Picture> selected = Selected();
    m_saveAs->setEnabled(SelectedPresent().has_value());
    m_openPicture->setEnabled(SelectedPresent().has_value());
    m_extractSelected->setEnabled(!m_folder.empty() && std::any_of(selected.begin(), selected.end(), [](const Picture& p) {
                                      return p.kind == Picture::Kind::Binary;
                                  }));
}

// Rows are sorted after they are mapped to the model, so the order does not depend on the column
// sorted by: shown rows 0 and 1 that map to 7 and 2 give entries 2 and 7.
std::vector<Picture> CContentsDlg::Selected() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        rows.push_back(m_sorted->mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    std::vector<Picture> pictures;
    for (int row : rows)
        if (row >= 0 && row < m_model->rowCount()) pictures.push_back(m_model->Entry(row));
    return pictures;
}

std::optional<Picture> CContentsDlg::SelectedPresent() const {
    const std::vector<Picture> selected = Selected();
    if (selected.size() != 1 || selected.front().state != Picture::State::Present) return std::nullopt;
    return selected.front();
}

void CContentsDlg::OnOpenFolder() {
    if (!m_folder.empty()) GetShell().OpenWithDefaultApp(m_folder);
}

void CContentsDlg::OnSaveAs() {
    const std::optional<Picture> picture = SelectedPresent();
    if (!picture) return;
    // Only the end of the picture's name is used, so a name such as "../x.png" is still proposed
    // in the document's folder.
    const std::string proposed = (std::filesystem::path(m_folder) / FileNameOf(picture->name)).string();
    const std::optional<std::string> chosen = GetShell().GetSaveFileName(this, text::ContentsSaveAsTitle, proposed);
    if (!chosen) return;
    // Captures copies, since the work runs after this method has returned and the selection may
    // have changed by then.
    m_model->Run([picture = *picture, path = *chosen](const tessera::Document* doc) -> std::function<void()> {
        // Without a document there are no bytes either, and both cases are told as an unreadable
        // picture.
        const std::optional<std::string> bytes = doc ? doc->pictureBytes(picture, kWholePicture) : std::nullopt;
        if (!bytes) return ErrorLater(tessera::FormatText(text::ContentsUnreadable, picture.name.c_str()));
        const std::string why = WriteReplacing(path, *bytes);
        if (!why.empty()) return ErrorLater(tessera::FormatText(text::ContentsNotWritten, path.c_str(), why.c_str()));
        // An empty function: a picture that was saved shows nothing.
        return {};
    });
}

void CContentsDlg::OnOpenPicture() {
    const std::optional<Picture> picture = SelectedPresent();
    if (!picture) return;
    // Made at the first Open and used again by later ones.
    if (!m_private) {
        m_private = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessera-XXXXXX"));
        // The copies are the document's content: this user's alone.
        if (m_private->isValid()) ::chmod(m_private->path().toLocal8Bit().constData(), 0700);
    }
    if (!m_private->isValid()) return GetShell().ErrorBox(
        tessera::FormatText(text::ContentsNotWritten, m_private->path().toStdString().c_str(), std::strerror(errno)));
    // Taken here so that the work on the other thread does not touch m_private.
    const std::string base = PrivateFolder();
    m_model->Run([picture = *picture, base](const tessera::Document* doc) -> std::function<void()> {
        const std::optional<std::string> bytes = doc ? doc->pictureBytes(picture, kWholePicture) : std::nullopt;
        if (!bytes) return ErrorLater(tessera::FormatText(text::ContentsUnreadable, picture.name.c_str()));
        // A folder of its own for each copy, so that copies of one name stand side by side
        // and the program opening it sees the picture's own file name.
        std::string folder = base + "/XXXXXX";
        // mkdtemp writes the new name over the X's in place, so folder names the real folder from
        // here on. The picture "a/b.png" ends up as b.png inside it.
        if (!::mkdtemp(folder.data())) return ErrorLater(tessera::FormatText(text::ContentsNotWritten, base.c_str(), std::strerror(errno)));
        const std::string path = folder + "/" + FileNameOf(picture.name);
        const std::string why = WritePrivateFile(path, *bytes);
        if (!why.empty()) return ErrorLater(tessera::FormatText(text::ContentsNotWritten, path.c_str(), why.c_str()));
        // The file is closed by now, so the program that opens it finds every byte.
        return [path] { GetShell().OpenWithDefaultApp(path); };
    });
}

void CContentsDlg::OnExtractSelected() {
    std::vector<Picture> chosen = Selected();
    std::erase_if(chosen, [](const Picture& p) { return p.kind != Picture::Kind::Binary; });
    if (chosen.empty() || m_folder.empty()) return;
    // The work itself leaves this alone; only the function it returns uses it, on the window's
    // thread.
    m_model->Run([this, chosen = std::move(chosen), folder = m_folder](const tessera::Document* doc) -> std::function<void()> {
        std::vector<tessera::Event> events = ExtractChosen(doc, chosen, folder);
        return [this, events = std::move(events)] {
            // One callback serves all the events, because its teller holds what a later event
            // tells together with an earlier one.
            const auto show = WindowEvents(tessera::Report::Command::Extract);
            for (const tessera::Event& event : events) show(event);
            // Images of the names written may be there now.
            m_model->Refresh();
            EnableCommands();
        };
    });
}

// Texts and enabled states are taken from the buttons, so EnableCommands decides for the menu too.
// A result that is none of the three actions runs nothing.
void CContentsDlg::ShowRowMenu(const QPoint& globalPos) {
    QMenu menu(this);
    QAction* saveAs = menu.addAction(m_saveAs->text());
    QAction* open = menu.addAction(m_openPicture->text());
    QAction* extract = menu.addAction(m_extractSelected->text());
    saveAs->setEnabled(m_saveAs->isEnabled());
    open->setEnabled(m_openPicture->isEnabled());
    extract->setEnabled(m_extractSelected->isEnabled());
    QAction* chosen = GetShell().TrackPopupMenu(menu, globalPos);
    if (chosen == saveAs) OnSaveAs();
    else if (chosen == open) OnOpenPicture();
    else if (chosen == extract) OnExtractSelected();
}

// Also empty when the folder could not be made.
std::string CContentsDlg::PrivateFolder() const {
    return m_private && m_private->isValid() ? m_private->path().toStdString() : std::string();
}
