#pragma once

#include "Geometry/Bound.h"
#include "ModelEditor/MainWindow.h"
#include "ModelEditor/ShapeGenerator.h"
#include "ModelEditor/View3D.h"

#include <QRectF>
#include <QVector3D>

namespace DavoroDED {

/// Whether every corner of the model's bound is drawn inside the view.
inline bool framesTheModel(const MyMainWindow& window)
{
    const Geometry::Bound& bound = window.shapeGenerator()->bound();
    if (!bound.isValid())
        return false;
    for (const auto& corner : bound.getCorners()) {
        const QPointF pixel = window.view()->pixelOf(QVector3D(float(corner.x), float(corner.y), float(corner.z)));
        if (!QRectF(window.view()->rect()).contains(pixel))
            return false;
    }
    return true;
}

} // namespace DavoroDED
