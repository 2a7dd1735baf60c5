#include "EntityGUI/CustomStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace DavoroDED {

CustomStyle::CustomStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void CustomStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    if (element != PE_SideBarPanel) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QRect area = option->rect;
    QLinearGradient gradient(area.topLeft(), area.topRight());
    gradient.setColorAt(0, QColor(0x1d, 0x3b, 0x5a));
    gradient.setColorAt(1, QColor(0x2b, 0x57, 0x80));
    painter->save();
    painter->fillRect(area, gradient);
    painter->setPen(QColor(0x14, 0x28, 0x3d));
    painter->drawLine(area.topRight(), area.bottomRight());
    painter->restore();
}

} // namespace DavoroDED
