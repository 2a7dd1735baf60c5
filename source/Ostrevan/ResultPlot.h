#pragma once

#include "Rovarozez/Commands/SolvedField.h"
#include "Rovarozez/Commands/StreamLines.h"

#include <QImage>

namespace Ostrevan {

/// A plane through the domain: the axis across it (0 for a YZ plane, 1 for XZ, 2 for XY) and where, m.
struct PlotPlane {
    int normal = 1;
    double at = 0;
};

/// The colour scale: `steps` equal bands from `low` to `high`, blue to red.
struct ColourScale {
    double low = 0;
    double high = 1;
    int steps = 12;
    QColor colourOf(double value) const;
};

// The layout, which readers of the pictures rely on: the scale bar is 30 px wide, 100 px from the right edge, from
// 20 px below the top (the high end) to 20 px above the bottom; the plane fills the rest less a margin of 20 px,
// centred, with its first axis to the right and its second up (x and y of an XY plane, x and z of XZ, y and z of YZ).
constexpr int scaleRight = 100;
constexpr int scaleWidth = 30;
constexpr int plotMargin = 20;

/// A solved variable on the plane, in the cells that it cuts, with its scale and unit.
QImage drawPlanePlot(const CommandProcessor::SolvedField& field, const std::string& variable, const std::string& unit,
                     const PlotPlane& plane, const ColourScale& scale, QSize size);

/// Stream lines seen across the plane, coloured by the value that they carry.
QImage drawStreamLines(const CommandProcessor::SolvedField& field,
                       const std::vector<CommandProcessor::TracedLine>& lines, const std::string& variable,
                       const PlotPlane& plane, const ColourScale& scale, QSize size);

} // namespace Ostrevan
