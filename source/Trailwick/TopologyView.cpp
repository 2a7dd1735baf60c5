#include "Trailwick/TopologyView.h"

#include "EntityGUI/IconFactory.h"
#include "EntityModel/Entity.h"
#include "Trailwick/ServiceCatalogue.h"
#include "Trailwick/SuiteTopology.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <cmath>

namespace Trailwick {

using namespace TopologyTypes;

namespace {

QFont boxFont()
{
    // Arial, by its name and with no style hint: where it is not installed, fontconfig gives the face that it keeps
    // with Arial's metrics (Liberation Sans or Nimbus Sans), so the boxes keep their sizes. A sans-serif hint has Qt
    // take the default sans face in its place, which is wider and lower.
    return QFont("Arial", 8);
}

constexpr double iconWidth = 21;
constexpr double dotWidth = 21;

} // namespace

QStringList displayableAttributeLines(const EntityModel::Entity& entity)
{
    QStringList lines;
    for (auto it = entity.beginAttributes(); it != entity.endAttributes(); ++it) {
        const EntityModel::Attribute& attribute = **it;
        if (attribute.getComposite() || attribute.getLink() || attribute.isHidden())
            continue;
        const std::string text = attribute.toString();
        if (text.empty())
            continue;
        lines << QString::fromStdString(attribute.getType().getLabel() + ": " + text);
    }
    return lines;
}

TopologyItem::TopologyItem(QGraphicsItem* parentItem, EntityModel::Entity* entity) : entity_(entity)
{
    setZValue(parentItem ? parentItem->zValue() + 1 : 0);
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    const std::string name = entity->getName();
    text_ = QString::fromStdString(name);
    textRect_ = measureText(text_);
    setToolTip(displayableAttributeLines(*entity).join('\n'));
    if (const std::string icon = ServiceCatalogue::applicationIconName(name); !icon.empty())
        icon_ = DavoroDED::IconFactory::getICOIcon(icon, false);
    if (entity->is(Service)) {
        const std::string value = textOf(*entity, Status);
        status_ = value == Installed.getName() ? 2 : value == Running.getName() ? 3 : 1;
    }
    kind_ = entity->is(Computer)       ? ItemKind::Computer
            : entity->is(Installation) ? ItemKind::Installation
                                       : ItemKind::Other;
}

QRectF TopologyItem::measureText(const QString& text)
{
    const QFontMetricsF metrics(boxFont());
    float width = 0;
    float height = 0;
    for (const QString& line : text.split('\n')) {
        const QRectF bounds = metrics.boundingRect(line);
        width = std::max(width, static_cast<float>(bounds.width() + 2));
        height += static_cast<float>(bounds.height());
    }
    return {-width / 2.0, -height / 2.0, width, height};
}

QRectF TopologyItem::boundingRect() const
{
    const double iconW = icon_.isNull() ? 0 : iconWidth;
    QRectF rect(0, 0, iconW + textRect_.width() + (status_ != 0 ? dotWidth : 0), textRect_.height());
    for (const QVector<QGraphicsItem*>& list : children_)
        for (const QGraphicsItem* child : list) {
            QRectF bounds = child->boundingRect();
            bounds.moveTopLeft(child->pos() - pos());
            rect = rect.united(bounds);
        }
    rect.setWidth(rect.width() + 10);
    rect.setHeight(rect.height() + 10);
    return rect;
}

QPainterPath TopologyItem::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void TopologyItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/)
{
    const int level = kind_ == ItemKind::Computer ? 190 : kind_ == ItemKind::Installation ? 220 : 150;
    painter->setBrush(QBrush(QColor(level, level, level, 255), Qt::SolidPattern));
    const QPen pen(isSelected() ? Qt::red : Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    painter->drawRoundedRect(boundingRect(), 5, 5, Qt::AbsoluteSize);
    painter->setBrush(Qt::transparent);
    painter->setFont(boxFont());
    const double iconW = icon_.isNull() ? 0 : iconWidth;
    painter->drawText(QRectF(iconW + 5, 5, textRect_.width(), textRect_.height()), Qt::AlignLeft | Qt::AlignTop, text_);
    if (!icon_.isNull())
        painter->drawPixmap(QRect(5, 5, 16, 16), icon_.pixmap(16, 16));
    if (status_ != 0) {
        const QColor colour = status_ == 1 ? Qt::red : status_ == 2 ? Qt::yellow : Qt::green;
        painter->setBrush(QBrush(colour, Qt::SolidPattern));
        painter->drawEllipse(QRectF(iconW + 10 + textRect_.width(), 5, 16, 16));
    }
}

QVariant TopologyItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemPositionChange && scene()) {
        for (TopologyConnection* connection : connections_)
            connection->updatePosition();
        const QPointF next = value.toPointF();
        const int dx = static_cast<int>(next.x() - pos().x());
        const int dy = static_cast<int>(next.y() - pos().y());
        for (const QVector<QGraphicsItem*>& list : children_)
            for (QGraphicsItem* child : list)
                child->moveBy(dx, dy);
        scene()->update();
        return value;
    }
    // The arrows are set once more when the box stands at its new place: before the move they can only take the place
    // it is leaving, and would point there until the next drag.
    if (change == ItemPositionHasChanged && scene()) {
        for (TopologyConnection* connection : connections_)
            connection->updatePosition();
    }
    if (change == ItemSelectedChange && scene())
        for (TopologyConnection* connection : connections_)
            connection->update();
    return QGraphicsItem::itemChange(change, value);
}

TopologyConnection::TopologyConnection(QGraphicsItem* start, QGraphicsItem* end) : start_(start), end_(end)
{
    setZValue(50);
    static_cast<TopologyItem*>(start)->addConnection(this);
    static_cast<TopologyItem*>(end)->addConnection(this);
    updatePosition();
}

void TopologyConnection::updatePosition()
{
    if (!start_ || !end_)
        return;
    QRectF s = start_->boundingRect();
    s.moveTopLeft(start_->pos());
    QRectF t = end_->boundingRect();
    t.moveTopLeft(end_->pos());
    prepareGeometryChange();
    if (t.x() > s.x() + s.width())
        setLine(s.x() + s.width(), s.y() + s.height() / 2, t.x(), t.y() + t.height() / 2);
    else if (s.x() > t.x() + t.width())
        setLine(s.x(), s.y() + s.height() / 2, t.x() + t.width(), t.y() + t.height() / 2);
    else if (s.center().y() > t.center().y())
        setLine(s.x() + s.width() / 2, s.y(), t.x() + t.width() / 2, t.y() + t.height());
    else
        setLine(s.x() + s.width() / 2, s.y() + s.height(), t.x() + t.width() / 2, t.y());
}

QRectF TopologyConnection::boundingRect() const
{
    const QLineF l = line();
    return QRectF(l.p1(), QSizeF(l.x2() - l.x1(), l.y2() - l.y1())).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
}

QPainterPath TopologyConnection::shape() const
{
    QPainterPath path = QGraphicsLineItem::shape();
    path.addPolygon(head_);
    return path;
}

void TopologyConnection::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/)
{
    const QColor colour = start_->isSelected() || end_->isSelected() ? Qt::red : Qt::black;
    painter->setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(QBrush(colour, Qt::SolidPattern));
    const QLineF l = line();
    const double angle = std::atan2(-(l.y2() - l.y1()), l.x2() - l.x1());
    const QPointF end = l.p2();
    const QPointF p1 = end - QPointF(7 * std::sin(angle + M_PI / 3), 7 * std::cos(angle + M_PI / 3));
    const QPointF p2 = end - QPointF(7 * std::sin(angle + M_PI - M_PI / 3), 7 * std::cos(angle + M_PI - M_PI / 3));
    head_ = QPolygonF({end, p1, p2});
    painter->drawLine(l);
    painter->drawPolygon(head_);
}

TopologyView::TopologyView(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this))
{
    setFrameStyle(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing);
    setScene(scene_);
    connect(scene_, &QGraphicsScene::selectionChanged, this, &TopologyView::slot_selectionChanged);
}

TopologyView::~TopologyView()
{
    scene_->disconnect(this);
}

void TopologyView::setTopology(EntityModel::Entity* root)
{
    const bool hadSelection = !scene_->selectedItems().isEmpty();
    scene_->clear();
    items_.clear();
    if (hadSelection)
        emit selectedItem(nullptr);
    if (!root)
        return;
    addChildItems(nullptr, root, "Computers", 0, 0, false);
    for (EntityModel::Entity* entity : root->getSubtree())
        if (entity->is(Installation) || entity->is(Application) || entity->is(Service))
            connectRemoteServices(entity);
}

void TopologyView::addChildItems(TopologyItem* parentItem, EntityModel::Entity* owner, const QString& list, int x,
                                 int y, bool vertical)
{
    if (!owner)
        return;
    const EntityModel::Attribute* attribute = owner->findMember(EntityModel::TypeRef(list.toStdString()));
    if (!attribute || !attribute->getLink())
        return;
    int i = 0;
    for (EntityModel::Entity* member : attribute->getLink()->getEntities()) {
        auto* item = new TopologyItem(parentItem, member);
        items_[member] = item;
        item->moveBy(x, y);
        if (parentItem)
            parentItem->addChild(list, item);
        const double e = item->boundingRect().height() + 10;
        if (member->is(Computer)) {
            addChildItems(item, member, "Installations", x + 10, static_cast<int>(y + e), true);
            if (!vertical && i >= 1)
                vertical = true;
        } else if (member->is(Installation)) {
            addChildItems(item, member, "Installed Applications", x + 10, static_cast<int>(y + e), false);
            const double h = item->boundingRect().height();
            addChildItems(item, member, "Installed Services", x + 10, static_cast<int>(y + h + 10), false);
        }
        scene_->addItem(item);
        const QRectF bounds = item->boundingRect();
        if (vertical)
            y = static_cast<int>(y + bounds.height() + 10);
        else
            x = static_cast<int>(x + bounds.width() + 10);
        ++i;
    }
}

void TopologyView::connectRemoteServices(EntityModel::Entity* entity)
{
    TopologyItem* start = items_.value(entity);
    for (EntityModel::Entity* member : membersOf(*entity, Remote_Services)) {
        TopologyItem* end = items_.value(member);
        if (start && end)
            scene_->addItem(new TopologyConnection(start, end));
    }
}

void TopologyView::wheelEvent(QWheelEvent* event)
{
    const double factor = std::pow(2.0, event->angleDelta().y() / 240.0);
    const QTransform scaled = transform().scale(factor, factor);
    const double width = scaled.mapRect(QRectF(0, 0, 1, 1)).width();
    if (width >= 0.07 && width <= 100)
        scale(factor, factor);
    event->accept();
}

void TopologyView::slot_selectionChanged()
{
    const QList<QGraphicsItem*> selected = scene_->selectedItems();
    auto* item = selected.isEmpty() ? nullptr : dynamic_cast<TopologyItem*>(selected.first());
    emit selectedItem(item ? item->entity() : nullptr);
}

} // namespace Trailwick
