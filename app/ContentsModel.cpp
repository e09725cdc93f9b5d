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

#include <algorithm>

namespace text = tessera::text;
using tessera::Picture;

namespace {

// Enough previews for several screens of rows; each is a few KiB.
constexpr int kCachedPreviews = 512;
// Rows taken into the view at a time: a document of many pictures fills the list in
// steps, and the window answers between them.
constexpr std::size_t kRowsAtATime = 2000;

// Pictures whose bytes cannot be whole, or are too many to preview, are not decoded:
// the placeholder says so at once.
bool MayDecode(const Picture& entry) {
    return entry.state == Picture::State::Present && entry.size && *entry.size <= std::uint64_t(kThumbnailMaxBytes);
}

// The preview centred in a box of the preview size, so that every name in the column
// starts at the same place whatever the picture's proportions.
QPixmap Boxed(const QImage& image) {
    const qreal ratio = image.devicePixelRatio();
    QPixmap box(CContentsModel::PreviewSize() * ratio);
    box.setDevicePixelRatio(ratio);
    box.fill(Qt::transparent);
    if (image.isNull()) return box;
    QPainter painter(&box);
    const QSizeF size = image.deviceIndependentSize();
    const QSizeF room = CContentsModel::PreviewSize();
    painter.drawImage(QPointF((room.width() - size.width()) / 2, (room.height() - size.height()) / 2), image);
    return box;
}

// The picture of entry as a preview fitting box (in pixels); null when it cannot be had.
QImage DecodePreview(const tessera::Document* doc, const Picture& entry, QSize box, qreal ratio) {
    if (!doc) return {};
    // Nothing when the document services fail, or the file cannot be read.
    const std::optional<std::string> bytes = doc->pictureBytes(entry, kThumbnailMaxBytes);
    if (!bytes) return {};
    QImage image = DecodeThumbnail(QByteArray::fromStdString(*bytes), box);
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

CContentsModel::CContentsModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_previews(kCachedPreviews),
      m_placeholder(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      m_pending(Boxed(QImage())),
      m_worker(std::make_unique<CContentsWorker>()) {}

// The thread stops first: nothing it does afterwards reaches a model half taken down.
CContentsModel::~CContentsModel() { m_worker.reset(); }

QSize CContentsModel::PreviewSize() { return {48, 48}; }

void CContentsModel::SetDocument(const tessera::Document* doc) { List(doc ? doc->path() : std::string()); }

void CContentsModel::Refresh() { List(m_path); }

void CContentsModel::List(const std::string& path) {
    m_path = path;
    beginResetModel();
    ++m_generation;
    m_entries.clear();
    m_previews.clear();
    m_failed.clear();
    m_asked.clear();
    m_decodes = 0;
    // The listing and previews asked for the document before are dropped or come in old.
    m_waiting = 0;
    endResetModel();
    m_worker->Open(path);
    if (path.empty()) return;
    const int generation = m_generation;
    ++m_waiting;
    m_worker->Post(
        [this, generation](const tessera::Document* copy) {
            auto rows = std::make_shared<std::vector<Picture>>();
            try {
                // The view shows what it can: the document services failing part way
                // list nothing, never a half-built list.
                if (copy) *rows = copy->pictures();
            } catch (const std::exception&) {
                rows->clear();
            }
            QMetaObject::invokeMethod(this, [this, generation, rows] { TakeRows(generation, rows, 0); },
                                      Qt::QueuedConnection);
        },
        true);
}

void CContentsModel::TakeRows(int generation, std::shared_ptr<std::vector<Picture>> rows, std::size_t from) {
    if (generation != m_generation) return;
    const std::size_t to = std::min(rows->size(), from + kRowsAtATime);
    if (to > from) {
        beginInsertRows({}, static_cast<int>(from), static_cast<int>(to) - 1);
        m_entries.insert(m_entries.end(), rows->begin() + from, rows->begin() + to);
        m_failed.resize(to, false);
        m_asked.resize(to, false);
        endInsertRows();
    }
    if (to < rows->size()) {
        QMetaObject::invokeMethod(this, [this, generation, rows, to] { TakeRows(generation, rows, to); },
                                  Qt::QueuedConnection);
        return;
    }
    --m_waiting;
    emit Listed();
}

bool CContentsModel::HasPicture(int row) const { return m_previews.contains(row); }

bool CContentsModel::Busy() const { return m_undelivered > 0 || m_waiting > 0; }

void CContentsModel::Run(Work work) {
    ++m_undelivered;
    m_worker->Post([this, work = std::move(work)](const tessera::Document* doc) {
        std::function<void()> done;
        try {
            done = work(doc);
        } catch (const std::exception&) {
            // Memory ran out: nothing was done, and nothing is to be shown.
        }
        Deliver(std::move(done));
    });
}

void CContentsModel::Deliver(std::function<void()> done) {
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done)] {
            --m_undelivered;
            if (done) done();
        },
        Qt::QueuedConnection);
}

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

QString CContentsModel::StateText(Picture::State state) {
    switch (state) {
    case Picture::State::Present: return Tr(text::ContentsPresent);
    case Picture::State::Missing: return Tr(text::ContentsMissing);
    case Picture::State::NotRegular: return Tr(text::ContentsNotRegular);
    case Picture::State::Damaged: return Tr(text::ContentsDamaged);
    }
    return {};
}

QVariant CContentsModel::DisplayText(const Picture& entry, int column) const {
    switch (column) {
    // A name may hold control characters, which would break the row's one line.
    case NameColumn: return VisibleText(ToQt(entry.name));
    case KindColumn: return Tr(entry.kind == Picture::Kind::Image ? text::ContentsImage : text::ContentsBinary);
    case StateColumn: return StateText(entry.state);
    // An image without a regular file has no size to show or sort by.
    case SizeColumn: return entry.size ? QLocale().toString(static_cast<qulonglong>(*entry.size)) : QString();
    case TypeColumn: return TypeText(entry);
    default: return {};
    }
}

QString CContentsModel::TypeText(const Picture& entry) {
    if (entry.type == Picture::Type::Unknown) return {};
    QString shown = QString::fromLatin1(tessera::report::TypeText(entry.type));
    if (entry.width && entry.height)
        shown += QStringLiteral(" %1\u00D7%2").arg(entry.width).arg(entry.height);
    return shown;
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
    case TypeColumn: return Tr(text::ContentsType);
    default: return {};
    }
}

// Asked for when a view first shows the row, which it does only for rows in sight, so a
// document of many pictures opens without decoding any of them.  Until the preview
// comes, the row shows an empty box.
QVariant CContentsModel::Preview(int row) const {
    if (const QPixmap* cached = m_previews.object(row)) return *cached;
    const std::size_t at = static_cast<std::size_t>(row);
    if (m_failed[at] || !MayDecode(Entry(row))) return m_placeholder;
    if (!m_asked[at]) AskPreview(row);
    return m_pending;
}

void CContentsModel::AskPreview(int row) const {
    m_asked[static_cast<std::size_t>(row)] = true;
    ++m_decodes;
    // Decoded for the screen's pixels, so that previews stay sharp on scaled displays.
    const qreal ratio = qApp->devicePixelRatio();
    const QSize box = PreviewSize() * ratio;
    auto* self = const_cast<CContentsModel*>(this);
    const int generation = m_generation;
    ++m_waiting;
    m_worker->PostPreview([self, generation, row, entry = Entry(row), box, ratio](const tessera::Document* doc) {
        QImage image;
        try {
            image = DecodePreview(doc, entry, box, ratio);
        } catch (const std::exception&) {
            // Memory ran out: the row keeps its placeholder.
        }
        QMetaObject::invokeMethod(self, [self, generation, row, image] { self->TakePreview(generation, row, image); },
                                  Qt::QueuedConnection);
    });
}

void CContentsModel::TakePreview(int generation, int row, const QImage& image) {
    if (generation != m_generation) return;
    --m_waiting;
    const std::size_t at = static_cast<std::size_t>(row);
    m_asked[at] = false;
    if (image.isNull()) m_failed[at] = true;
    else m_previews.insert(row, new QPixmap(Boxed(image)));
    const QModelIndex shown = index(row, NameColumn);
    emit dataChanged(shown, shown, {Qt::DecorationRole});
}
