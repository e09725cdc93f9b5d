// The rows of the contents view: every picture a document names or stores, with its
// state, its size and a preview that is decoded only when a view asks for it.
#pragma once

#include "tessera/tessera.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <vector>

class CContentsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NameColumn, KindColumn, StateColumn, SizeColumn, ColumnCount };
    // What the view sorts by: the name, kind and state texts, the size as a number (-1
    // where an image has no file to measure).
    static constexpr int SortRole = Qt::UserRole;

    explicit CContentsModel(QObject* parent);
    ~CContentsModel() override;

    // Lists the pictures of doc, with names resolved against its folder; a null doc, or a
    // failure of the document services, lists nothing.  doc must outlive its listing.
    void SetDocument(const tessera::Document* doc);
    // The listed picture of a row; row must be in range.
    const tessera::Picture& Entry(int row) const { return m_entries[static_cast<std::size_t>(row)]; }
    // True when a decoded picture of the row is held now; false for a placeholder, or a
    // preview not made yet or dropped from the cache.
    bool HasPicture(int row) const;
    // How many previews were decoded since the last SetDocument.
    int Decodes() const { return m_decodes; }
    // The size that previews are made to fit, in device-independent pixels.
    static QSize PreviewSize();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVariant DisplayText(const tessera::Picture& entry, int column) const;
    QVariant SortKey(const tessera::Picture& entry, int column) const;
    QVariant Preview(int row) const;
    QImage Decode(const tessera::Picture& entry) const;

    const tessera::Document* m_doc = nullptr;
    std::vector<tessera::Picture> m_entries;
    // Previews of the rows seen lately, by row; the placeholder is shared, not kept here.
    mutable QCache<int, QPixmap> m_previews;
    mutable std::vector<bool> m_failed;  // rows whose picture did not decode
    mutable int m_decodes = 0;
    QIcon m_placeholder;
};
