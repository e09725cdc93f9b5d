// The contents view: a window beside the main dialog that lists the open document's
// pictures with previews, sortable by name and size.  A picture can be saved as a file of
// the user's choice or opened in the desktop's program for it, stored pictures can be
// extracted a chosen few at a time, and the document's folder can be opened.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CContentsModel;
class QMenu;
class QPoint;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTemporaryDir;
namespace tessera {
class Document;
struct Picture;
}

class CContentsDlg : public QDialog {
    Q_OBJECT

public:
    explicit CContentsDlg(QWidget* parent);
    ~CContentsDlg() override;

    // Shows the pictures of doc, titled with its file's name; a null doc shows an empty
    // list and nothing to open.  The list is made from doc's file, on the view's thread.
    void SetDocument(const tessera::Document* doc);
    // Hands the document's folder to the desktop's file manager; nothing without one.
    void OnOpenFolder();
    // Save picture as: asks for a file, proposing the picture's own file name in the
    // document's folder, and writes the picture's bytes there.  Nothing unless one row
    // whose picture is present is selected.
    void OnSaveAs();
    // Open: writes the selected picture's bytes to a file that only this user can read,
    // in a folder of the program's own, and hands it to the desktop's program for it.
    void OnOpenPicture();
    // Extract selected: writes the selected stored pictures into the document's folder by
    // Extract's rules (nothing outside the folder, a file of the name is replaced), and
    // shows in the main window's status line what Extract shows.  Images are passed over.
    void OnExtractSelected();
    // The rows' context menu at the global position, with the commands above.
    void ShowRowMenu(const QPoint& globalPos);

    CContentsModel& Model() const { return *m_model; }
    QSortFilterProxyModel& Sorted() const { return *m_sorted; }
    QTableView& View() const { return *m_view; }
    QPushButton& OpenFolderButton() const { return *m_openFolder; }
    QPushButton& SaveAsButton() const { return *m_saveAs; }
    QPushButton& OpenButton() const { return *m_openPicture; }
    QPushButton& ExtractSelectedButton() const { return *m_extractSelected; }
    // The folder that Open's copies are written to; empty before the first.
    std::string PrivateFolder() const;

private:
    void BuildView();
    void EnableCommands();
    // The selected rows' pictures, in the document's order.
    std::vector<tessera::Picture> Selected() const;
    // The one selected picture whose bytes can be read, or none.
    std::optional<tessera::Picture> SelectedPresent() const;

    CContentsModel* m_model;
    QSortFilterProxyModel* m_sorted;
    QTableView* m_view;
    QPushButton* m_openFolder;
    QPushButton* m_saveAs;
    QPushButton* m_openPicture;
    QPushButton* m_extractSelected;
    std::string m_folder;
    std::unique_ptr<QTemporaryDir> m_private;  // Open's copies, removed with the view
};
