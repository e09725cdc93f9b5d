#include "StatusLine.h"

#include <QFontMetrics>

namespace {

// The text as it is shown: a name may hold control characters, which would break the one
// line or act invisibly, so each shows as a symbol of its own.  C0 controls and DEL have
// theirs in the Control Pictures block; the line breaks beyond them (NEL, LINE and
// PARAGRAPH SEPARATOR) show as the symbol for newline, other C1 controls as U+FFFD.
QString Shown(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        const char16_t u = c.unicode();
        if (u < 0x20) c = QChar(char16_t(0x2400 + u));
        else if (u == 0x7f) c = QChar(char16_t(0x2421));
        else if (u == 0x85 || u == 0x2028 || u == 0x2029) c = QChar(char16_t(0x2424));
        else if (u >= 0x80 && u < 0xa0) c = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

}  // namespace

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
    // Status texts carry picture names, which may look like markup.
    setTextFormat(Qt::PlainText);
}

void CStatusLine::SetFullText(const QString& text) {
    m_fullText = text;
    // A tooltip is read as rich text when it looks like markup, so it always gets
    // markup of its own with the text escaped inside.
    setToolTip(text.isEmpty() ? QString()
                              : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(Shown(text).toHtmlEscaped()));
    Elide();
}

void CStatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void CStatusLine::Elide() {
    setText(fontMetrics().elidedText(Shown(m_fullText), Qt::ElideMiddle, contentsRect().width()));
}
