#include "Ostrevan/ModelPicture.h"

#include "Foundation/Text/Strings.h"
#include "Geometry/Part.h"

#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace Ostrevan {

using CFDGeometry::Vector;

namespace {

/// Where the viewer looks, and which way is up on the screen.
struct ViewFrame {
    Vector direction; ///< from the eye into the scene
    Vector up;
};

ViewFrame frameOf(const std::string& view)
{
    if (view == "Front")
        return {{0, 0, -1}, {0, 1, 0}};
    if (view == "Back")
        return {{0, 0, 1}, {0, 1, 0}};
    if (view == "Left Side")
        return {{1, 0, 0}, {0, 1, 0}};
    if (view == "Right Side")
        return {{-1, 0, 0}, {0, 1, 0}};
    if (view == "Above")
        return {{0, -1, 0}, {0, 0, -1}};
    if (view == "Underneath")
        return {{0, 1, 0}, {0, 0, 1}};
    // A corner: "TopFrontRight" puts the eye at +y, +z and +x. "3D", "Isometric" and "Camera" look from that one.
    const auto has = [&](const char* word) { return view.find(word) != std::string::npos; };
    const Vector eye{has("Left") ? -1.0 : 1.0, has("Bottom") ? -1.0 : 1.0, has("Back") ? -1.0 : 1.0};
    return {normalized(-1.0 * eye), {0, 1, 0}};
}

const Geometry::Part* boundingPart(const Geometry::Part& root)
{
    // The outermost part with a shape encloses the rest.
    if (root.getGeometry())
        return &root;
    for (const auto& child : root.getChildren())
        if (const Geometry::Part* found = boundingPart(*child))
            return found;
    return nullptr;
}

void collect(const Geometry::Part& part, const Geometry::Part* skip, std::vector<const Geometry::Part*>& parts)
{
    if (part.getGeometry() && &part != skip)
        parts.push_back(&part);
    for (const auto& child : part.getChildren())
        collect(*child, skip, parts);
}

} // namespace

QColor typeColour(const std::string& type)
{
    // FNV-1a, so that a type keeps its colour from run to run.
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : type)
        hash = (hash ^ c) * 16777619u;
    return QColor(90 + int(hash & 0x9f), 90 + int((hash >> 8) & 0x9f), 90 + int((hash >> 16) & 0x9f));
}

QImage drawModel(const Geometry::Part& root, const std::string& view, QSize size)
{
    const ViewFrame frame = frameOf(view);
    const Vector right = normalized(cross(frame.direction, frame.up));
    const Vector up = normalized(cross(right, frame.direction));

    const Geometry::Part* bounding = boundingPart(root);
    std::vector<const Geometry::Part*> parts;
    collect(root, bounding, parts);

    // The extent of the picture: that of the bounding part's corners, or of all parts.
    std::vector<Vector> extentPoints;
    const auto addCorners = [&](const Geometry::Bound& bound) {
        const Vector low = bound.getLow(), high = bound.getHigh();
        for (int i = 0; i < 8; ++i)
            extentPoints.push_back({i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
    };
    if (bounding)
        addCorners(bounding->getBound());
    for (const Geometry::Part* part : parts)
        addCorners(part->getBound());

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (extentPoints.empty())
        return image;
    double left = 1e300, rightmost = -1e300, bottom = 1e300, top = -1e300;
    for (const Vector& p : extentPoints) {
        left = std::min(left, dot(p, right));
        rightmost = std::max(rightmost, dot(p, right));
        bottom = std::min(bottom, dot(p, up));
        top = std::max(top, dot(p, up));
    }
    const double margin = 0.05 * std::min(size.width(), size.height());
    const double scale = std::min((size.width() - 2 * margin) / std::max(rightmost - left, 1e-9),
                                  (size.height() - 2 * margin) / std::max(top - bottom, 1e-9));
    const double cx = (left + rightmost) / 2, cy = (bottom + top) / 2;
    // Pixel x and y, and the depth along the view.
    const auto toPixel = [&](const Vector& p) {
        return Vector{size.width() / 2.0 + (dot(p, right) - cx) * scale,
                      size.height() / 2.0 - (dot(p, up) - cy) * scale, dot(p, frame.direction)};
    };

    // Each triangle is filled where it is nearer than what was drawn there before.
    std::vector<double> depth(std::size_t(size.width()) * size.height(), 1e300);
    const Vector light = normalized(Vector{0.3, 1, 0.5});
    for (const Geometry::Part* part : parts) {
        const QColor base = typeColour(part->getType().getName());
        // Sheets, such as grilles on the floor, lie on other faces: they win where they touch.
        const double bias = part->getGeometry()->isSheet() ? -1e-4 * (top - bottom + rightmost - left) : 0;
        for (const CFDGeometry::Triangle& triangle : part->getTriangles()) {
            const Vector normal = triangle.unitNormal();
            const double shade = 0.45 + 0.55 * std::abs(dot(normal, light));
            const QRgb colour = qRgb(int(base.red() * shade), int(base.green() * shade), int(base.blue() * shade));
            const Vector a = toPixel(triangle.vertex0), b = toPixel(triangle.vertex1), c = toPixel(triangle.vertex2);
            const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (std::abs(area) < 1e-12)
                continue;
            const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
            const int x1 = std::min(size.width() - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
            const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
            const int y1 = std::min(size.height() - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
            for (int y = y0; y <= y1; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = x0; x <= x1; ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    const double wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                    const double wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                    const double wc = 1 - wa - wb;
                    if (wa < 0 || wb < 0 || wc < 0)
                        continue;
                    const double z = wa * a.z + wb * b.z + wc * c.z + bias;
                    double& nearest = depth[std::size_t(y) * size.width() + x];
                    if (z < nearest) {
                        nearest = z;
                        line[x] = colour;
                    }
                }
            }
        }
    }

    // The bounding part, such as the room, as the edges of its box.
    if (bounding) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(60, 60, 60), 1));
        const Geometry::Bound bound = bounding->getBound();
        const Vector low = bound.getLow(), high = bound.getHigh();
        const auto corner = [&](int i) {
            const Vector p = toPixel({i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
            return QPointF(p.x, p.y);
        };
        for (int i = 0; i < 8; ++i)
            for (const int bit : {1, 2, 4})
                if (!(i & bit))
                    painter.drawLine(corner(i), corner(i | bit));
    }
    return image;
}

bool saveImage(const QImage& image, const std::string& path, std::string& error)
{
    const QString name = QString::fromStdString(path);
    const std::string suffix = Utilities::toLower(QFileInfo(name).suffix().toStdString());
    const char* format = suffix == "jpg" || suffix == "jpeg" ? "JPG" : suffix == "png" ? "PNG" : nullptr;
    if (!format) {
        error = "No writer for pictures of type " + suffix + ": use png or jpg.";
        return false;
    }
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format) || !file.commit()) {
        error = "Failed to write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace Ostrevan
