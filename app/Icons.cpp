#include "Icons.h"

#include "Resource.h"

QIcon LoadIcon(int resourceId) {
    if (resourceId != IDR_MAINFRAME) return {};
    return QIcon(QStringLiteral(":/tessera/icons/tessera.ico"));
}
