/*
 * Measures a font for the base units that MapDialogRect scales by.
 */
#include "DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding half of 52 rounds to nearest: 389 gives 7, 390 gives 8.
    return {(letters + 26) / 52, metrics.height()};
}
