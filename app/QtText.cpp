#include "QtText.h"

QString ToQt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString VisibleText(const QString& text) {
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

QString PlainToolTip(const QString& text) {
    // A tooltip is read as rich text when it looks like markup, so it always gets markup
    // of its own with the text escaped inside.
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(VisibleText(text).toHtmlEscaped());
}
