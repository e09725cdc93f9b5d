#include "StatusLine.h"

#include <QFontMetrics>

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
    // Status texts carry picture names, which may look like markup.
    setTextFormat(Qt::PlainText);
}

void CStatusLine::SetFullText(const QString& text) {
    m_fullText = text;
    // A tooltip is read as rich text when it looks like markup, so it always gets
    // markup of its own with the text escaped inside.
    setToolTip(text.isEmpty() ? QString()
                              : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped()));
    Elide();
}

void CStatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void CStatusLine::Elide() {
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, contentsRect().width()));
}
