// The path field that takes a dropped file: the first dropped local name, resolved when
// it is a shortcut, becomes the field's text when it is of the accepted kind, which
// raises the field's change notification (textChanged) to its dialog.  A drag is offered
// only what the drop would take.  The whole text is the field's tooltip.
#pragma once

#include <QLineEdit>

#include <string>

class QMimeData;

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
    // A drag entering or moving over the field, or over another widget that hands its
    // drags on: accepted when the drop would be.
    void DragOver(QDragMoveEvent* event);
    // A drop on the field or handed on to it: sets the accepted name as the text; anything
    // else is ignored and changes nothing.
    void OnDropFiles(QDropEvent* event);

    // True: only folders are accepted; false: only regular files.
    bool m_bAcceptFolders = false;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The name a drop of mime would set: the first local name, resolved when it is a
    // shortcut, when it is of the accepted kind.  Empty for anything else.
    std::string AcceptedName(const QMimeData* mime) const;
};
