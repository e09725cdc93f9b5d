// The path field that takes a dropped file: the first dropped local name, resolved when
// it is a shortcut, becomes the field's text when it is of the accepted kind, which
// raises the field's change notification (textChanged) to its dialog.
#pragma once

#include <QLineEdit>
#include <QList>
#include <QUrl>

#include <string>

class CDropEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CDropEdit(QWidget* parent);

    // The target of a shortcut: a symbolic link gives its final target, a desktop entry
    // file (".desktop") of Type=Link with a file: URL gives that URL's path.  Empty for
    // anything else, a dangling link included.
    static std::string ResolveShortcut(const std::string& name);
    // Sets the text and raises the change notification, also when the text stays the same.
    void SetWindowText(const QString& text);

    // True: only folders are accepted; false: only regular files.
    bool m_bAcceptFolders = false;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The drop: keeps the first local name, resolves it when it is a shortcut, and sets it
    // as the text when it is of the accepted kind.  Anything else changes nothing.
    void OnDropFiles(const QList<QUrl>& urls);
};
