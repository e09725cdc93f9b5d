// Dialog units: template positions scale with the dialog's font.  A horizontal unit is a
// quarter of the font's average letter width, a vertical unit an eighth of its height.
#pragma once

#include <QRect>

class QFont;

struct DialogBaseUnits {
    int cx = 0;  // average width of the 52 Latin letters, rounded
    int cy = 0;  // the font's height
};

// The base units of a font.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// value * numerator / denominator, rounded half away from zero; 0 for a zero denominator.
constexpr int MulDiv(int value, int numerator, int denominator) {
    if (denominator == 0) return 0;
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = (denominator < 0 ? -denominator : denominator) / 2;
    const long long rounded = (product < 0) != (denominator < 0) ? product - half : product + half;
    return static_cast<int>(rounded / denominator);
}

// A rectangle in dialog units (x, y, width, height) in pixels.
constexpr QRect MapDialogRect(const QRect& units, DialogBaseUnits base) {
    return QRect(MulDiv(units.x(), base.cx, 4), MulDiv(units.y(), base.cy, 8), MulDiv(units.width(), base.cx, 4),
                 MulDiv(units.height(), base.cy, 8));
}
