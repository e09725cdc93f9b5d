#include "ContentsDlg.h"

#include "ContentsModel.h"
#include "QtText.h"
#include "Shell.h"
#include "Strings.h"
#include "Translations.h"
#include "report/Texts.h"
#include "tessera/tessera.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace text = tessera::text;

namespace {

QString TitleFor(const std::string& path) {
    if (path.empty()) return Tr(text::ContentsTitle);
    const std::string name = std::filesystem::path(path).filename().string();
    return ToQt(tessera::text::TrFormat(text::ContentsTitleOf)).replace(QStringLiteral("%s"), VisibleText(ToQt(name)));
}

// Wide enough for the column's title and every text it can hold, in the language shown.
int ColumnWidth(const QTableView& view, int column) {
    QStringList texts{view.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()};
    using State = tessera::Picture::State;
    if (column == CContentsModel::KindColumn) texts << Tr(text::ContentsImage) << Tr(text::ContentsBinary);
    if (column == CContentsModel::StateColumn)
        for (State s : {State::Present, State::Missing, State::NotRegular, State::Damaged})
            texts << ToQt(tessera::report::StateText(s));
    if (column == CContentsModel::SizeColumn) texts << QLocale().toString(qulonglong(999'999'999));
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, view.fontMetrics().horizontalAdvance(t));
    // Room for the cell margins and the header's sort indicator.
    return widest + 3 * view.style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
}

}  // namespace

CContentsDlg::CContentsDlg(QWidget* parent)
    : QDialog(parent),
      m_model(new CContentsModel(this)),
      m_sorted(new QSortFilterProxyModel(this)),
      m_view(new QTableView(this)),
      m_openFolder(new QPushButton(Tr(text::ContentsOpenFolder), this)) {
    setWindowTitle(Tr(text::ContentsTitle));
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(CContentsModel::SortRole);
    m_sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_sorted->setSortLocaleAware(true);
    BuildView();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_openFolder, QDialogButtonBox::ActionRole);
    m_openFolder->setAccessibleDescription(Tr(text::ContentsOpenFolderDescription));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_openFolder, &QPushButton::clicked, this, [this] { OnOpenFolder(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(buttons);
    resize(640, 440);
    SetDocument(nullptr);
}

CContentsDlg::~CContentsDlg() = default;

// Rows of one fixed height and columns of set widths: a view that fitted them to their
// contents would ask every row for its preview, and a document may hold thousands.
void CContentsDlg::BuildView() {
    m_view->setModel(m_sorted);
    m_view->setAccessibleName(Tr(text::ContentsTableName));
    m_view->setAccessibleDescription(Tr(text::ContentsTableDescription));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setIconSize(CContentsModel::PreviewSize());
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(CContentsModel::PreviewSize().height() + 6);
    QHeaderView* columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSectionResizeMode(CContentsModel::NameColumn, QHeaderView::Stretch);
    for (int column : {CContentsModel::KindColumn, CContentsModel::StateColumn, CContentsModel::SizeColumn})
        columns->resizeSection(column, ColumnWidth(*m_view, column));
    // The document's own order until the user picks a column to sort by.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    m_view->setSortingEnabled(true);
}

void CContentsDlg::SetDocument(const tessera::Document* doc) {
    const std::string path = doc ? doc->path() : std::string();
    m_folder = doc ? std::filesystem::path(path).parent_path().string() : std::string();
    m_model->SetDocument(doc);
    m_openFolder->setEnabled(!m_folder.empty());
    setWindowTitle(TitleFor(path));
}

void CContentsDlg::OnOpenFolder() {
    if (!m_folder.empty()) GetShell().OpenWithDefaultApp(m_folder);
}
