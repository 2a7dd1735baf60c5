#include "Ostrevan/ResultPlot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Ostrevan {

using CommandProcessor::SolvedField;
using Geometry::Vec3;

QColor ColourScale::colourOf(double value) const
{
    const double t = high > low ? (value - low) / (high - low) : 0.5;
    const int band = std::clamp(int(std::floor(t * steps)), 0, steps - 1);
    // Hue from blue (240) at the low end to red (0) at the high end, each band a colour of its own.
    return QColor::fromHsv(int(240 - 240.0 * band / std::max(1, steps - 1)), 255, 230);
}

namespace {

/// The two axes in the plane: to the right and up.
std::pair<int, int> planeAxes(int normal)
{
    return normal == 0 ? std::pair{1, 2} : normal == 1 ? std::pair{0, 2} : std::pair{0, 1};
}

/// Plane coordinates to pixels.
struct PlotFrame {
    QRectF area;
    double left, bottom, scale;
    int u, v;

    QPointF pixel(const Vec3& p) const
    {
        return {area.left() + (p[u] - left) * scale, area.bottom() - (p[v] - bottom) * scale};
    }
};

PlotFrame frameOf(const SolvedField& field, const PlotPlane& plane, QSize size)
{
    const auto [u, v] = planeAxes(plane.normal);
    const Vec3 low = field.domain().getLow(), high = field.domain().getHigh();
    const double width = size.width() - scaleRight - scaleWidth - 3 * plotMargin,
                 height = size.height() - 2 * plotMargin;
    const double scale = std::min(width / (high[u] - low[u]), height / (high[v] - low[v]));
    const double w = (high[u] - low[u]) * scale, h = (high[v] - low[v]) * scale;
    const QRectF area(plotMargin + (width - w) / 2, plotMargin + (height - h) / 2, w, h);
    return {area, low[u], low[v], scale, u, v};
}

void drawScale(QPainter& painter, const ColourScale& scale, const std::string& title, QSize size)
{
    const double x = size.width() - scaleRight, top = plotMargin, bottom = size.height() - plotMargin;
    const double band = (bottom - top) / scale.steps;
    for (int i = 0; i < scale.steps; ++i) {
        const double value = scale.low + (i + 0.5) * (scale.high - scale.low) / scale.steps;
        painter.fillRect(QRectF(x, bottom - (i + 1) * band, scaleWidth, band), scale.colourOf(value));
    }
    painter.setPen(Qt::black);
    for (int i = 0; i <= scale.steps; i += std::max(1, scale.steps / 6))
        painter.drawText(QPointF(x + scaleWidth + 4, bottom - i * band + 4),
                         QString::number(scale.low + i * (scale.high - scale.low) / scale.steps, 'g', 4));
    painter.save();
    painter.translate(x - 6, (top + bottom) / 2);
    painter.rotate(-90);
    painter.drawText(QRectF(-150, -16, 300, 16), Qt::AlignCenter, QString::fromStdString(title));
    painter.restore();
}

} // namespace

QImage drawPlanePlot(const SolvedField& field, const std::string& variable, const std::string& unit,
                     const PlotPlane& plane, const ColourScale& scale, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const PlotFrame frame = frameOf(field, plane, size);
    for (std::size_t c = 0; c < field.cells().size(); ++c) {
        const Geometry::Bound& box = field.cells()[c].box;
        if (box.getLow()[plane.normal] > plane.at || box.getHigh()[plane.normal] <= plane.at)
            continue;
        const QRectF rect(frame.pixel(box.getLow()), frame.pixel(box.getHigh()));
        const QColor colour =
            field.cells()[c].solid ? QColor(128, 128, 128) : scale.colourOf(field.value(variable, int(c)));
        painter.fillRect(rect.normalized(), colour);
    }
    painter.setPen(Qt::black);
    painter.drawRect(frame.area);
    drawScale(painter, scale, variable + " (" + unit + ")", size);
    return image;
}

QImage drawStreamLines(const SolvedField& field, const std::vector<CommandProcessor::TracedLine>& lines,
                       const std::string& variable, const PlotPlane& plane, const ColourScale& scale, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const PlotFrame frame = frameOf(field, plane, size);
    painter.setPen(Qt::black);
    painter.drawRect(frame.area);
    for (const CommandProcessor::TracedLine& line : lines)
        for (std::size_t i = 1; i < line.points.size(); ++i) {
            const int cell = field.cellAt(line.points[i].position);
            painter.setPen(QPen(cell < 0 ? QColor(Qt::black) : scale.colourOf(field.value(variable, cell)), 2));
            painter.drawLine(frame.pixel(line.points[i - 1].position), frame.pixel(line.points[i].position));
        }
    drawScale(painter, scale, variable, size);
    return image;
}

} // namespace Ostrevan
