// The contents view: a window beside the main dialog that lists the open document's
// pictures with previews, sortable by name and size, and opens the document's folder.
#pragma once

#include <QDialog>

#include <string>

class CContentsModel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
namespace tessera {
class Document;
}

class CContentsDlg : public QDialog {
    Q_OBJECT

public:
    explicit CContentsDlg(QWidget* parent);
    ~CContentsDlg() override;

    // Shows the pictures of doc, titled with its file's name; a null doc shows an empty
    // list and nothing to open.  doc must outlive its showing here.
    void SetDocument(const tessera::Document* doc);
    // Hands the document's folder to the desktop's file manager; nothing without one.
    void OnOpenFolder();

    CContentsModel& Model() const { return *m_model; }
    QSortFilterProxyModel& Sorted() const { return *m_sorted; }
    QTableView& View() const { return *m_view; }
    QPushButton& OpenFolderButton() const { return *m_openFolder; }

private:
    void BuildView();

    CContentsModel* m_model;
    QSortFilterProxyModel* m_sorted;
    QTableView* m_view;
    QPushButton* m_openFolder;
    std::string m_folder;
};
