// The dialogs' buttons and fields in the desktop's own style, with the keyboard focus
// drawn as a clear ring: the styles' own focus marks are a faint line that is easily
// missed on a small fixed dialog.
#pragma once

#include <QProxyStyle>

class CFocusStyle : public QProxyStyle {
    Q_OBJECT

public:
    // How wide the ring is, in pixels.
    static constexpr int kRingWidth = 2;

    // Over a new instance of the application's style.
    CFocusStyle() = default;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

    // Draws the ring along the inside of the option's rectangle, in the palette's highlight
    // colour, when the option has the focus; nothing otherwise.
    static void DrawFocusRing(const QStyleOption& option, QPainter& painter);
};
