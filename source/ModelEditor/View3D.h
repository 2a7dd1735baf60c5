#pragma once

#include "CFDGeometry/Vector.h"
#include "EntityModel/Entity.h"

#include <QMatrix4x4>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <memory>
#include <optional>
#include <vector>

namespace CFDGeometry {
struct Ray;
}

namespace GraphicalView {
class Shape3DGenerator;
}

namespace DavoroDED {

class Creator;

/// The model in three dimensions, y up, through a shape generator: shapes filled, those that enclose others by their
/// edges, the selection in a colour of its own. A click picks the entity under the pointer; dragging the selected
/// entity moves it across the level of the point where it was taken, through the geometry editor, as one undo step;
/// dragging elsewhere turns the view, and the wheel moves it nearer.
class View3D : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit View3D(GraphicalView::Shape3DGenerator& generator, QWidget* parent = nullptr);

    /// Takes the generator's shapes afresh, after the model changed.
    void rebuild(EntityModel::Entity* root);
    void setSelection(const EntityModel::Entities& selection);
    /// Frames the whole model from the default direction. It stays framed whole as the view is resized, until the
    /// wheel moves it nearer or farther.
    void resetCamera();
    /// Turns the camera round the model's centre: `yaw` about the up axis, `pitch` down from level, in degrees (90
    /// looks straight down).
    void lookFrom(float yaw, float pitch);

    /// The ray through a point of the widget, in room coordinates.
    CFDGeometry::Ray rayAt(const QPoint& pixel) const;
    /// The pixel at which a point of the room is drawn.
    QPointF pixelOf(const QVector3D& point) const;
    /// The entity that a click at the pixel picks, or null.
    EntityModel::Entity* entityAt(const QPoint& pixel) const;

    /// The tools of every view, in the order of registration; the registry keeps them.
    static void registerCreator(Creator* creator);
    static const std::vector<std::unique_ptr<Creator>>& creators();
    static void clearCreators();
    /// From now on clicks go to the creator, until it is finished or cancelled.
    void startCreator(Creator& creator);
    Creator* activeCreator() const { return creator_; }
    /// Cancels the creator at work, if any: what it was given belongs to a model, or a version, that is gone.
    void cancelCreator();

signals:
    void entityPicked(EntityModel::Entity* entity);
    /// What the active creator says.
    void creatorStatus(const QString& text);
    /// Why a move by dragging changed nothing.
    void editFailed(const QString& reason);

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The distance at which the model's sphere fits the narrower angle of view.
    void frameWhole();
    QMatrix4x4 projection() const;
    QMatrix4x4 camera() const;
    void fillBuffers();
    /// The point, or the corner of the entity's shapes that is drawn near the pixel.
    CFDGeometry::Point snapped(const CFDGeometry::Point& point, const EntityModel::Entity* entity,
                               const QPoint& pixel) const;
    /// Moves the entity being dragged to under the pixel.
    void moveTo(EntityModel::Entity& entity, const QPoint& pixel);

    GraphicalView::Shape3DGenerator& generator_;
    EntityModel::Entities selection_;
    // One vertex a triangle corner of the filled shapes, then the edges of the owners, as the fixed pipeline takes
    // them.
    std::vector<float> faces_, faceColours_, edges_, edgeColours_;
    // The faces in layers, each from its first vertex on: the solids, then flat shapes (floors, grilles, plates) from
    // the largest to the smallest. Each layer is drawn a little nearer than the one before, so that a grille that lies
    // in the floor's plane is seen whole instead of meeting the floor at one depth and flickering.
    std::vector<std::size_t> layerStarts_;
    QVector3D target_;
    float radius_ = 1;
    float yaw_ = 35, pitch_ = 25, distance_ = 3;
    bool framed_ = true;
    Creator* creator_ = nullptr;
    QPoint pressedAt_;
    bool dragged_ = false;
    // The entity being dragged, and the point of it where the drag began.
    EntityModel::Entity* moving_ = nullptr;
    QVector3D takenAt_;
};

} // namespace DavoroDED
