// The one-line status display: shows its text elided in the middle when it is wider than
// the control, with the whole text as its tooltip; control characters in it show as
// visible symbols, so that it stays one line.
#pragma once

#include <QLabel>
#include <QString>

class CStatusLine : public QLabel {
    Q_OBJECT

public:
    explicit CStatusLine(QWidget* parent);

    // Replaces the text; an empty text also removes the tooltip.
    void SetFullText(const QString& text);
    // The text as set, never elided.
    const QString& FullText() const { return m_fullText; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString m_fullText;
};
