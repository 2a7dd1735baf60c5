#pragma once

#include <QImage>

#include <string>

namespace Geometry {
class Part;
}

namespace Ostrevan {

/// Draws the parts below `root` as flat-shaded solids seen from a view of the picture commands ("Front", "Above",
/// "TopFrontRight", ...; empty or "3D" for the default corner), fitted into a picture of that size. The bounding
/// part, such as the room, is drawn as an outline so that it hides nothing.
QImage drawModel(const Geometry::Part& root, const std::string& view, QSize size);

/// The colour of the parts of an entity type, the same in every picture.
QColor typeColour(const std::string& type);

/// Writes a picture whole or not at all; the format follows the extension (png, jpg). False when it failed.
bool saveImage(const QImage& image, const std::string& path, std::string& error);

} // namespace Ostrevan
