// The one-line status display: shows its text elided in the middle when it is wider than
// the control, with the whole text as its tooltip; control characters in it show as
// visible symbols, so that it stays one line.  Its accessible name is the text.
#pragma once

#include <QLabel>
#include <QString>

class CStatusLine : public QLabel {
    Q_OBJECT

public:
    explicit CStatusLine(QWidget* parent);

    // Replaces the text, announcing it to assistive technology when it changed; an empty
    // text also removes the tooltip.
    void SetFullText(const QString& text);
    // Announces the text again, for a report that repeats the last one.
    void Announce();
    // Shows detail as the tooltip instead of the text until the text is next set (why the
    // status came about); an empty detail puts the text back.
    void SetDetail(const QString& detail);
    // The accessible name while the text is empty.
    void SetEmptyName(const QString& name);
    // The text as set, never elided.
    const QString& FullText() const { return m_fullText; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString m_fullText;
    QString m_emptyName;
};
