#pragma once

#include <QProxyStyle>

namespace DavoroDED {

/// The suite's look: Fusion, with the elements of its own that the windows draw, such as the side bar's panel.
class CustomStyle : public QProxyStyle {
    Q_OBJECT

public:
    /// Elements outside Qt's range, which `drawPrimitive` takes.
    static constexpr auto PE_SideBarPanel = static_cast<PrimitiveElement>(0xFF00000C);

    CustomStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace DavoroDED
