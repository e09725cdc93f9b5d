// Texts crossing from tessera's UTF-8 strings into Qt's.
#pragma once

#include <QString>

#include <string_view>

// The UTF-8 text s as a Qt string; bytes that are not UTF-8 become U+FFFD.
QString ToQt(std::string_view s);

// The text as one line shows it: each control character becomes a visible symbol of its
// own (C0 controls and DEL from the Control Pictures block, the line breaks NEL, LINE and
// PARAGRAPH SEPARATOR as the newline symbol, other C1 controls as U+FFFD).
QString VisibleText(const QString& text);

// A tooltip that shows text exactly and on one line: never read as markup, control
// characters visible.  Empty for an empty text, which removes a tooltip.
QString PlainToolTip(const QString& text);
