#pragma once

#include <QGraphicsItem>
#include <QGraphicsLineItem>
#include <QGraphicsView>
#include <QIcon>
#include <QMap>

namespace EntityModel {
class Entity;
}

namespace Trailwick {

class TopologyConnection;

/// The lines of an entity's displayable attributes: its plain values that are not hidden and have a text, as
/// "Type: value", in attribute order.
QStringList displayableAttributeLines(const EntityModel::Entity& entity);

/// One box of the topology drawing: a computer, installation, application or service. Every box is a top-level item
/// of the scene; its contents are in its child lists and move with it.
class TopologyItem : public QGraphicsItem {
public:
    enum class ItemKind { Computer, Installation, Other };

    TopologyItem(QGraphicsItem* parentItem, EntityModel::Entity* entity);

    EntityModel::Entity* entity() const { return entity_; }
    void addChild(const QString& list, QGraphicsItem* item) { children_[list].push_back(item); }
    void addConnection(TopologyConnection* connection) { connections_.push_back(connection); }
    /// 0 none, 1 red, 2 yellow (installed), 3 green (running).
    int status() const { return status_; }
    const QString& text() const { return text_; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    static QRectF measureText(const QString& text);

    EntityModel::Entity* entity_;
    QString text_;
    QRectF textRect_;
    QIcon icon_;
    QMap<QString, QVector<QGraphicsItem*>> children_;
    QVector<TopologyConnection*> connections_;
    int status_ = 0;
    ItemKind kind_ = ItemKind::Other;
};

/// An arrow from a box to a remote service that it talks to; red while either end is selected.
class TopologyConnection : public QGraphicsLineItem {
public:
    TopologyConnection(QGraphicsItem* start, QGraphicsItem* end);
    void updatePosition();

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QGraphicsItem* start_;
    QGraphicsItem* end_;
    QPolygonF head_;
};

/// Draws the suite topology as nested boxes with arrows to remote services; boxes can be selected and dragged, and
/// the wheel zooms by √2 a step between 0.07 and 100.
class TopologyView : public QGraphicsView {
    Q_OBJECT
public:
    explicit TopologyView(QWidget* parent = nullptr);
    /// The scene, a child, empties itself as it goes, after this view is no longer one: it signals nothing to it.
    ~TopologyView() override;

    /// Replaces the drawing; null draws nothing.
    void setTopology(EntityModel::Entity* root);
    TopologyItem* itemOf(EntityModel::Entity* entity) const { return items_.value(entity); }
    const QMap<EntityModel::Entity*, TopologyItem*>& items() const { return items_; }

signals:
    void selectedItem(EntityModel::Entity* entity);

public slots:
    void slot_selectionChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void addChildItems(TopologyItem* parentItem, EntityModel::Entity* owner, const QString& list, int x, int y,
                       bool vertical);
    void connectRemoteServices(EntityModel::Entity* entity);

    QGraphicsScene* scene_;
    QMap<EntityModel::Entity*, TopologyItem*> items_;
};

} // namespace Trailwick
