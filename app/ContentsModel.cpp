#include "ContentsModel.h"

#include "QtText.h"
#include "Strings.h"
#include "Thumbnail.h"
#include "Translations.h"
#include "report/Texts.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QStyle>

namespace text = tessera::text;
using tessera::Picture;

namespace {

// Enough previews for several screens of rows; each is a few KiB.
constexpr int kCachedPreviews = 512;

// Pictures whose bytes cannot be whole are not decoded: the placeholder says so at once.
bool MayDecode(const Picture& entry) { return entry.state == Picture::State::Present; }

// The preview centred in a box of the preview size, so that every name in the column
// starts at the same place whatever the picture's proportions.
QPixmap Boxed(const QImage& image) {
    const qreal ratio = image.devicePixelRatio();
    QPixmap box(CContentsModel::PreviewSize() * ratio);
    box.setDevicePixelRatio(ratio);
    box.fill(Qt::transparent);
    QPainter painter(&box);
    const QSizeF size = image.deviceIndependentSize();
    const QSizeF room = CContentsModel::PreviewSize();
    painter.drawImage(QPointF((room.width() - size.width()) / 2, (room.height() - size.height()) / 2), image);
    return box;
}

}  // namespace

CContentsModel::CContentsModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_previews(kCachedPreviews),
      m_placeholder(QApplication::style()->standardIcon(QStyle::SP_FileIcon)) {}

CContentsModel::~CContentsModel() = default;

QSize CContentsModel::PreviewSize() { return {48, 48}; }

void CContentsModel::SetDocument(const tessera::Document* doc) {
    beginResetModel();
    m_doc = doc;
    m_previews.clear();
    m_decodes = 0;
    // The view shows what it can: the document services failing part way list nothing,
    // never a half-built list.
    m_entries = doc ? doc->pictures() : std::vector<Picture>();
    m_failed.assign(m_entries.size(), false);
    endResetModel();
}

bool CContentsModel::HasPicture(int row) const { return m_previews.contains(row); }

int CContentsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int CContentsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CContentsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Picture& entry = Entry(index.row());
    switch (role) {
    case Qt::DisplayRole: return DisplayText(entry, index.column());
    case Qt::ToolTipRole: return index.column() == NameColumn ? PlainToolTip(ToQt(entry.name)) : QVariant();
    case SortRole: return SortKey(entry, index.column());
    case Qt::DecorationRole: return index.column() == NameColumn ? Preview(index.row()) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant CContentsModel::DisplayText(const Picture& entry, int column) const {
    switch (column) {
    // A name may hold control characters, which would break the row's one line.
    case NameColumn: return VisibleText(ToQt(entry.name));
    case KindColumn: return Tr(entry.kind == Picture::Kind::Image ? text::ContentsImage : text::ContentsBinary);
    case StateColumn: return ToQt(tessera::report::StateText(entry.state));
    // An image without a regular file has no size to show or sort by.
    case SizeColumn: return entry.size ? QLocale().toString(static_cast<qulonglong>(*entry.size)) : QString();
    default: return {};
    }
}

QVariant CContentsModel::SortKey(const Picture& entry, int column) const {
    if (column != SizeColumn) return DisplayText(entry, column);
    return entry.size ? static_cast<qlonglong>(*entry.size) : qlonglong(-1);
}

QVariant CContentsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case NameColumn: return Tr(text::ContentsName);
    case KindColumn: return Tr(text::ContentsKind);
    case StateColumn: return Tr(text::ContentsState);
    case SizeColumn: return Tr(text::ContentsSize);
    default: return {};
    }
}

// Made when a view first asks for the row, which it does only for rows it shows, so a
// document of many pictures opens without decoding any of them.
QVariant CContentsModel::Preview(int row) const {
    if (const QPixmap* cached = m_previews.object(row)) return *cached;
    const std::size_t at = static_cast<std::size_t>(row);
    if (m_failed[at] || !MayDecode(Entry(row))) return m_placeholder;
    const QImage image = Decode(Entry(row));
    if (image.isNull()) {
        m_failed[at] = true;
        return m_placeholder;
    }
    const QPixmap pixmap = Boxed(image);
    m_previews.insert(row, new QPixmap(pixmap));
    return pixmap;
}

QImage CContentsModel::Decode(const Picture& entry) const {
    ++m_decodes;
    std::optional<std::string> bytes;
    try {
        // Nothing when the document services fail, or the file cannot be read.
        bytes = m_doc->pictureBytes(entry, kThumbnailMaxBytes);
    } catch (const std::exception&) {
        // Memory ran out: the row keeps its placeholder.
        return {};
    }
    if (!bytes) return {};
    // Decoded for the screen's pixels, so that previews stay sharp on scaled displays.
    const qreal ratio = qApp->devicePixelRatio();
    QImage image = DecodeThumbnail(QByteArray::fromStdString(*bytes), PreviewSize() * ratio);
    image.setDevicePixelRatio(ratio);
    return image;
}
