#include "Icons.h"

#include "Resource.h"

#include <QDir>
#include <QImageReader>
#include <QPixmap>

QIcon LoadIcon(int resourceId) {
    if (resourceId != IDR_MAINFRAME) return {};
    // The drawn sizes are used where they fit and scaled down in between, so the icon is
    // sharp at any scale.  The .ico holds only 16 and 32 pixel images of fewer colours.
    const QString folder = QStringLiteral(":/tessera/icons/");
    QIcon icon;
    for (const QString& png : QDir(folder).entryList({QStringLiteral("tessera-*.png")}, QDir::Files))
        icon.addFile(folder + png);
    // Beyond the largest drawn size (256 pixels at 200%) the scalable artwork draws it.
    QImageReader svg(folder + QStringLiteral("tessera.svg"));
    svg.setScaledSize(QSize(kLargestIconSize, kLargestIconSize));
    if (const QImage large = svg.read(); !large.isNull()) icon.addPixmap(QPixmap::fromImage(large));
    return icon;
}
