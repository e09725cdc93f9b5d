#include "FocusStyle.h"

#include <QPainter>
#include <QRegion>
#include <QStyleOption>

void CFocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && option && painter) DrawFocusRing(*option, *painter);
}

// A field's panel is painted whole, framed or not, so the ring goes over it once.
void CFocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_PanelLineEdit && option && painter) DrawFocusRing(*option, *painter);
}

void CFocusStyle::DrawFocusRing(const QStyleOption& option, QPainter& painter) {
    if (!(option.state & State_HasFocus)) return;
    const QRect outer = option.rect;
    const QRegion ring = QRegion(outer).subtracted(outer.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth));
    // The active group's colour: the ring looks the same whether or not the window is
    // the active one while it is painted.
    const QColor colour = option.palette.color(QPalette::Active, QPalette::Highlight);
    for (const QRect& part : ring) painter.fillRect(part, colour);
}
