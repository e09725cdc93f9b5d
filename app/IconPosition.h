// Where the minimised window draws its icon: centred in the client area.
#pragma once

#include <QPoint>

// The icon's top-left corner for a client area and an icon of the given sizes.  Each
// coordinate is (client - icon + 1) / 2 truncated toward zero, so a client two pixels
// narrower than the icon gives 0, not -1.
constexpr QPoint MinimizedIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight) {
    return QPoint((clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2);
}
