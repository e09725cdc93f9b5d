#include "StatusLine.h"

#include "QtText.h"

#include <QAccessible>
#include <QFontMetrics>

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
    // Status texts carry picture names, which may look like markup.
    setTextFormat(Qt::PlainText);
}

void CStatusLine::SetFullText(const QString& text) {
    m_fullText = text;
    setToolTip(PlainToolTip(text));
    Elide();
    // Qt announces every name it is given; a push that leaves the text as it was is no news.
    if (const QString name = text.isEmpty() ? m_emptyName : VisibleText(text); name != accessibleName())
        setAccessibleName(name);
}

void CStatusLine::Announce() {
    QAccessibleEvent again(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&again);
}

void CStatusLine::SetDetail(const QString& detail) { setToolTip(PlainToolTip(detail.isEmpty() ? m_fullText : detail)); }

void CStatusLine::SetEmptyName(const QString& name) {
    m_emptyName = name;
    if (m_fullText.isEmpty()) setAccessibleName(name);
}

void CStatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void CStatusLine::Elide() {
    setText(fontMetrics().elidedText(VisibleText(m_fullText), Qt::ElideMiddle, contentsRect().width()));
}
