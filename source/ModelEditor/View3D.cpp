#include "ModelEditor/View3D.h"

#include "ModelEditor/Creator.h"
#include "ModelEditor/GeometryEditor.h"
#include "ModelEditor/ModelChecker.h"
#include "ModelEditor/ShapeGenerator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace DavoroDED {

namespace {

/// A colour for each kind of object, so that neighbours of different kinds stand apart.
QVector3D colourOf(const std::string& type)
{
    static const std::map<std::string, QVector3D> known = {{"PCB", {0.15f, 0.55f, 0.25f}},
                                                           {"Component", {0.25f, 0.3f, 0.35f}},
                                                           {"Heat Source", {0.9f, 0.35f, 0.15f}},
                                                           {"Vent", {0.3f, 0.6f, 0.9f}},
                                                           {"Fan", {0.55f, 0.55f, 0.6f}},
                                                           {"Heatsink", {0.75f, 0.75f, 0.8f}},
                                                           {"Solid Obstruction", {0.6f, 0.5f, 0.4f}},
                                                           {"Chassis", {0.35f, 0.35f, 0.4f}},
                                                           {"Test Chamber", {0.5f, 0.5f, 0.5f}}};
    if (const auto found = known.find(type); found != known.end())
        return found->second;
    const std::size_t hash = std::hash<std::string>()(type);
    return {0.35f + 0.5f * float(hash % 7) / 6, 0.35f + 0.5f * float(hash / 7 % 7) / 6,
            0.35f + 0.5f * float(hash / 49 % 7) / 6};
}

const QVector3D selected(1.0f, 0.85f, 0.1f);

/// Layers of flat shapes beyond this share the last one: each is 3 units of depth nearer than the one before.
constexpr std::size_t maximumLayers = 8;

void push(std::vector<float>& to, const QVector3D& v)
{
    to.insert(to.end(), {v.x(), v.y(), v.z()});
}

QVector3D toQt(const CFDGeometry::Point& p)
{
    return QVector3D(float(p.x), float(p.y), float(p.z));
}

} // namespace

View3D::View3D(GraphicalView::Shape3DGenerator& generator, QWidget* parent)
    : QOpenGLWidget(parent), generator_(generator)
{
    setObjectName("GraphicalView");
    setMinimumSize(200, 150);
}

void View3D::rebuild(EntityModel::Entity* root)
{
    const bool empty = generator_.items().empty();
    generator_.generate(root);
    std::erase_if(selection_, [&](const EntityModel::Entity* entity) {
        return std::ranges::none_of(generator_.items(), [&](const auto& item) { return item.entity == entity; });
    });
    if (empty || !root)
        resetCamera();
    fillBuffers();
    update();
}

void View3D::setSelection(const EntityModel::Entities& selection)
{
    selection_ = selection;
    fillBuffers();
    update();
}

void View3D::resetCamera()
{
    update();
    const Geometry::Bound& bound = generator_.bound();
    target_ = bound.isValid() ? toQt(bound.getCentre()) : QVector3D();
    radius_ = bound.isValid() ? std::max(0.5f * float(CFDGeometry::vectorLength(bound.getSize())), 1e-3f) : 1.0f;
    yaw_ = 35;
    pitch_ = 25;
    frameWhole();
}

void View3D::lookFrom(float yaw, float pitch)
{
    yaw_ = yaw;
    pitch_ = std::clamp(pitch, -90.0f, 90.0f);
    update();
}

void View3D::frameWhole()
{
    // The sphere round the model inside the narrower of the two angles of view (35 degrees high), with a margin.
    const float aspect = float(std::max(width(), 1)) / float(std::max(height(), 1));
    const float halfHigh = qDegreesToRadians(17.5f), halfWide = std::atan(std::tan(halfHigh) * aspect);
    distance_ = 1.1f * radius_ / std::sin(std::min(halfHigh, halfWide));
    framed_ = true;
}

void View3D::resizeEvent(QResizeEvent* event)
{
    QOpenGLWidget::resizeEvent(event);
    // A model framed before the window took its size, or framed in a view that is then resized, stays whole in sight
    // until the user moves nearer.
    if (framed_)
        frameWhole();
}

void View3D::fillBuffers()
{
    faces_.clear();
    faceColours_.clear();
    edges_.clear();
    edgeColours_.clear();
    const QVector3D light = QVector3D(0.4f, 0.8f, 0.45f).normalized();
    // A shape is flat when one of its extents is nothing beside the model's size; then the sum below is its area.
    const double flatness = 1e-6 * std::max(double(radius_), 1e-3);
    const auto areaIfFlat = [&](const auto& item) -> std::optional<double> {
        const auto size = item.bound.getSize();
        const double extents[] = {size.x, size.y, size.z};
        if (!item.bound.isValid() || std::ranges::min(extents) > flatness)
            return std::nullopt;
        return size.x * size.y + size.y * size.z + size.z * size.x;
    };
    using Shape = std::pair<double, const GraphicalView::Shape3DGenerator::Item*>;
    std::vector<Shape> order; // the solids first, as of infinite area
    for (const auto& item : generator_.items())
        order.emplace_back(areaIfFlat(item).value_or(std::numeric_limits<double>::infinity()), &item);
    std::ranges::stable_sort(order, std::greater<>(), &Shape::first);
    layerStarts_.clear();
    std::optional<double> layerArea;
    for (const auto& [area, shape] : order) {
        const auto& item = *shape;
        // A new layer wherever the area falls by a tenth or more; a few layers are enough.
        if ((!layerArea || area < 0.9 * *layerArea) && layerStarts_.size() < maximumLayers) {
            layerStarts_.push_back(faces_.size() / 3);
            layerArea = area;
        }
        const bool chosen = std::ranges::find(selection_, item.entity) != selection_.end();
        const QVector3D colour = chosen ? selected : colourOf(item.type);
        if (item.holdsOthers) {
            const auto corners = item.bound.getCorners();
            for (int a = 0; a < 8; ++a)
                for (int bit = 1; bit < 8; bit <<= 1)
                    if (!(a & bit)) {
                        push(edges_, toQt(corners[a]));
                        push(edges_, toQt(corners[a | bit]));
                        push(edgeColours_, colour);
                        push(edgeColours_, colour);
                    }
            continue;
        }
        for (const CFDGeometry::Triangle& triangle : item.triangles) {
            const float shade = 0.45f + 0.55f * std::abs(QVector3D::dotProduct(toQt(triangle.normal), light));
            for (const auto& corner : {triangle.vertex0, triangle.vertex1, triangle.vertex2}) {
                push(faces_, toQt(corner));
                push(faceColours_, shade * colour);
            }
        }
    }
}

QMatrix4x4 View3D::projection() const
{
    QMatrix4x4 matrix;
    const float aspect = float(std::max(width(), 1)) / float(std::max(height(), 1));
    matrix.perspective(35.0f, aspect, std::max(distance_ - 2 * radius_, distance_ * 1e-3f), distance_ + 2 * radius_);
    return matrix;
}

QMatrix4x4 View3D::camera() const
{
    QMatrix4x4 matrix;
    matrix.translate(0, 0, -distance_);
    matrix.rotate(pitch_, 1, 0, 0);
    matrix.rotate(-yaw_, 0, 1, 0);
    matrix.translate(-target_);
    return matrix;
}

CFDGeometry::Ray View3D::rayAt(const QPoint& pixel) const
{
    const QMatrix4x4 inverse = (projection() * camera()).inverted();
    const float x = 2.0f * (float(pixel.x()) + 0.5f) / float(std::max(width(), 1)) - 1;
    const float y = 1 - 2.0f * (float(pixel.y()) + 0.5f) / float(std::max(height(), 1));
    const QVector3D near = inverse.map(QVector3D(x, y, -1)), far = inverse.map(QVector3D(x, y, 1));
    const QVector3D direction = far - near;
    return {{near.x(), near.y(), near.z()}, {direction.x(), direction.y(), direction.z()}};
}

QPointF View3D::pixelOf(const QVector3D& point) const
{
    const QVector3D device = (projection() * camera()).map(point);
    return {(device.x() + 1) / 2 * width() - 0.5, (1 - device.y()) / 2 * height() - 0.5};
}

EntityModel::Entity* View3D::entityAt(const QPoint& pixel) const
{
    const auto picked = generator_.pick(rayAt(pixel));
    return picked ? picked->entity : nullptr;
}

void View3D::initializeGL()
{
    initializeOpenGLFunctions();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1); // edges drawn on faces stay visible
}

void View3D::paintGL()
{
    glClearColor(0.93f, 0.94f, 0.96f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The fixed pipeline, which every GL of a desktop offers, Mesa's software one too.
    auto* context = QOpenGLContext::currentContext();
    using LoadMatrix = void (*)(const GLfloat*);
    using SetMode = void (*)(GLenum);
    using Pointer = void (*)(GLint, GLenum, GLsizei, const void*);
    const auto matrixMode = reinterpret_cast<SetMode>(context->getProcAddress("glMatrixMode"));
    const auto loadMatrix = reinterpret_cast<LoadMatrix>(context->getProcAddress("glLoadMatrixf"));
    const auto enableState = reinterpret_cast<SetMode>(context->getProcAddress("glEnableClientState"));
    const auto disableState = reinterpret_cast<SetMode>(context->getProcAddress("glDisableClientState"));
    const auto vertexPointer = reinterpret_cast<Pointer>(context->getProcAddress("glVertexPointer"));
    const auto colourPointer = reinterpret_cast<Pointer>(context->getProcAddress("glColorPointer"));
    if (!matrixMode || !loadMatrix || !enableState || !vertexPointer || !colourPointer || !disableState)
        return;
    constexpr GLenum projectionMode = 0x1701, modelViewMode = 0x1700, vertexArray = 0x8074, colourArray = 0x8076;
    matrixMode(projectionMode);
    loadMatrix(projection().constData());
    matrixMode(modelViewMode);
    loadMatrix(camera().constData());
    enableState(vertexArray);
    enableState(colourArray);
    vertexPointer(3, GL_FLOAT, 0, faces_.data());
    colourPointer(3, GL_FLOAT, 0, faceColours_.data());
    // Edges at their depth, the solids a little behind them, each layer of flat shapes ahead of the one before.
    for (std::size_t layer = 0; layer < layerStarts_.size(); ++layer) {
        const std::size_t first = layerStarts_[layer],
                          end = layer + 1 < layerStarts_.size() ? layerStarts_[layer + 1] : faces_.size() / 3;
        glPolygonOffset(1, 1 - 3 * float(layer));
        glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(end - first));
    }
    vertexPointer(3, GL_FLOAT, 0, edges_.data());
    colourPointer(3, GL_FLOAT, 0, edgeColours_.data());
    glLineWidth(1.5f);
    glDrawArrays(GL_LINES, 0, GLsizei(edges_.size() / 3));
    disableState(colourArray);
    disableState(vertexArray);
}

void View3D::mousePressEvent(QMouseEvent* event)
{
    pressedAt_ = event->pos();
    dragged_ = false;
    moving_ = nullptr;
    RoomConstructor::RoomGeometryEditor* editor = EntityManager::getGeometryEditor();
    if (creator_ || !editor || event->button() != Qt::LeftButton || selection_.size() != 1)
        return;
    const auto picked = generator_.pick(rayAt(event->pos()));
    std::string why;
    if (picked && picked->entity == selection_.front() && editor->canMove(*picked->entity, why)) {
        moving_ = picked->entity;
        takenAt_ = QVector3D(float(picked->point.x), float(picked->point.y), float(picked->point.z));
    }
}

void View3D::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint step = event->pos() - pressedAt_;
    if (!dragged_ && step.manhattanLength() < 4)
        return;
    dragged_ = true;
    if (moving_)
        return; // moved once, when it is let go
    yaw_ -= 0.4f * float(step.x());
    pitch_ = std::clamp(pitch_ + 0.4f * float(step.y()), -89.0f, 89.0f);
    pressedAt_ = event->pos();
    update();
}

namespace {
std::vector<std::unique_ptr<Creator>>& registry()
{
    static std::vector<std::unique_ptr<Creator>> registered;
    return registered;
}
} // namespace

void View3D::registerCreator(Creator* creator)
{
    registry().emplace_back(creator);
}

const std::vector<std::unique_ptr<Creator>>& View3D::creators()
{
    return registry();
}

void View3D::clearCreators()
{
    registry().clear();
}

void View3D::startCreator(Creator& creator)
{
    if (creator_)
        creator_->cancel();
    creator_ = &creator;
    creator.start(selection_);
    setCursor(Qt::CrossCursor);
    setFocus();
    emit creatorStatus(QString::fromStdString(creator.status()));
}

void View3D::cancelCreator()
{
    if (!creator_)
        return;
    std::exchange(creator_, nullptr)->cancel();
    unsetCursor();
    emit creatorStatus(QString());
}

void View3D::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    EntityModel::Entity* moving = std::exchange(moving_, nullptr);
    if (dragged_ && moving)
        return moveTo(*moving, event->pos());
    if (dragged_)
        return;
    if (!creator_) {
        emit entityPicked(entityAt(event->pos()));
        return;
    }
    const CFDGeometry::Ray ray = rayAt(event->pos());
    if (const auto height = creator_->plane()) {
        if (std::abs(ray.direction.y) > 1e-12)
            if (const double t = (*height - ray.origin.y) / ray.direction.y; t > 0)
                creator_->addPoint(ray.origin + t * ray.direction);
    } else if (const auto picked = generator_.pick(ray)) {
        creator_->addPoint(snapped(picked->point, picked->entity, event->pos()));
    }
    emit creatorStatus(QString::fromStdString(creator_->status()));
}

CFDGeometry::Point View3D::snapped(const CFDGeometry::Point& point, const EntityModel::Entity* entity,
                                   const QPoint& pixel) const
{
    // A corner of the picked object drawn within a few pixels of the click is what the user aimed at.
    constexpr double reach = 10;
    CFDGeometry::Point best = point;
    double nearest = reach * reach;
    for (const auto& item : generator_.items())
        if (item.entity == entity && item.bound.isValid())
            for (const CFDGeometry::Point& corner : item.bound.getCorners()) {
                const QPointF offset = pixelOf(toQt(corner)) - QPointF(pixel);
                if (const double squared = QPointF::dotProduct(offset, offset); squared <= nearest) {
                    nearest = squared;
                    best = corner;
                }
            }
    return best;
}

void View3D::moveTo(EntityModel::Entity& entity, const QPoint& pixel)
{
    const CFDGeometry::Ray ray = rayAt(pixel);
    RoomConstructor::RoomGeometryEditor* editor = EntityManager::getGeometryEditor();
    if (!editor)
        return;
    // Across the level where it was taken; a ray along that level, or away from it, moves nothing.
    const double t = std::abs(ray.direction.y) > 1e-12 ? (double(takenAt_.y()) - ray.origin.y) / ray.direction.y : -1;
    if (t <= 0)
        return emit editFailed(tr("The pointer left the level at which the object was taken: it stays where it was."));
    const CFDGeometry::Point to = ray.origin + t * ray.direction;
    try {
        editor->moveEntity(entity, {to.x - takenAt_.x(), 0, to.z - takenAt_.z()});
    } catch (const std::exception& error) {
        emit editFailed(QString::fromStdString(error.what()));
    }
}

void View3D::keyPressEvent(QKeyEvent* event)
{
    if (!creator_)
        return QOpenGLWidget::keyPressEvent(event);
    Creator* creator = creator_;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (creator->finish())
            creator_ = nullptr;
    } else if (event->key() == Qt::Key_Escape) {
        creator->cancel();
        creator_ = nullptr;
    } else {
        return QOpenGLWidget::keyPressEvent(event);
    }
    if (!creator_)
        unsetCursor();
    emit creatorStatus(QString::fromStdString(creator->status()));
}

void View3D::wheelEvent(QWheelEvent* event)
{
    distance_ = std::clamp(distance_ * std::pow(0.999f, float(event->angleDelta().y())), 0.2f * radius_, 40 * radius_);
    framed_ = false;
    update();
}

} // namespace DavoroDED
