// The rows of the contents view: every picture a document names or stores, with its
// state, its size and a preview.  The list and the previews are made on the view's own
// thread (CContentsWorker) and come in as they are ready; the rows in sight ask first.
#pragma once

#include "ContentsWorker.h"
#include "tessera/tessera.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CContentsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NameColumn, KindColumn, StateColumn, SizeColumn, TypeColumn, ColumnCount };
    // What the view sorts by: the name, kind and state texts, the size as a number (-1
    // where an image has no file to measure).
    static constexpr int SortRole = Qt::UserRole;
    // Work on the view's thread, with its copy of the document (null when it has none):
    // gives what is to be done with the outcome on the window's thread, or nothing.
    using Work = std::function<std::function<void()>(const tessera::Document* doc)>;

    explicit CContentsModel(QObject* parent);
    ~CContentsModel() override;

    // Lists the pictures of doc, with names resolved against its folder, on the view's
    // thread: the rows come in later, in the document's order.  A null doc, or a failure
    // of the document services, lists nothing.  Only doc's path is kept.
    void SetDocument(const tessera::Document* doc);
    // Lists the document set last again, from its file as it is now.
    void Refresh();
    // The listed picture of a row; row must be in range.
    const tessera::Picture& Entry(int row) const { return m_entries[static_cast<std::size_t>(row)]; }
    // True when a decoded picture of the row is held now; false for a placeholder, or a
    // preview not made yet or dropped from the cache.
    bool HasPicture(int row) const;
    // How many previews were asked of the view's thread since the last SetDocument.
    int Decodes() const { return m_decodes; }
    // Whether a listing, a preview or other work is waiting or under way.
    bool Busy() const;
    // Runs work on the view's thread after the work asked before it; what it gives runs on
    // the window's thread once it is done, also when the document changed meanwhile.
    void Run(Work work);
    // The size that previews are made to fit, in device-independent pixels.
    static QSize PreviewSize();
    // A picture's state in the user's language.
    static QString StateText(tessera::Picture::State state);
    // The picture's type as its first bytes show it, with its size in pixels where they
    // tell it ("PNG 640×480"); empty for a type not known.
    static QString TypeText(const tessera::Picture& entry);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The listing of the document set last has come in whole.
    void Listed();

private:
    QVariant DisplayText(const tessera::Picture& entry, int column) const;
    QVariant SortKey(const tessera::Picture& entry, int column) const;
    QVariant Preview(int row) const;
    void AskPreview(int row) const;
    void List(const std::string& path);
    void Deliver(std::function<void()> done);
    void TakeRows(int generation, std::shared_ptr<std::vector<tessera::Picture>> rows, std::size_t from);
    void TakePreview(int generation, int row, const QImage& image);

    std::string m_path;  // the document's file; empty without one
    std::vector<tessera::Picture> m_entries;
    // Previews of the rows seen lately, by row; the placeholder is shared, not kept here.
    mutable QCache<int, QPixmap> m_previews;
    mutable std::vector<bool> m_failed;  // rows whose picture did not decode
    mutable std::vector<bool> m_asked;   // rows whose preview is being made
    mutable int m_decodes = 0;
    int m_generation = 0;  // counts SetDocument: what comes in for an earlier one is old
    int m_undelivered = 0;       // work asked with Run whose outcome has not been taken yet
    mutable int m_waiting = 0;   // the listing and previews asked for the document shown

    QIcon m_placeholder;
    QPixmap m_pending;  // an empty box while a preview is being made
    // Last: its thread stops before the rest of the model goes.
    std::unique_ptr<CContentsWorker> m_worker;
};
