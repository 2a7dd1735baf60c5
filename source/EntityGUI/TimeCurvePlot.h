#pragma once

// Compiled as C++17 as well: Qwt's headers are not valid C++20, so only TimeCurvePlot.cpp includes them.

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QwtPlot;

namespace DavoroDED {

/// The drawing of a time plot: curves over x in hours since 1970 (shown as UTC dates), y as numbers or as the names of
/// a discrete quantity.
class TimeCurvePlot {
public:
    explicit TimeCurvePlot(QWidget* parent);
    QWidget* widget() const;

    void clearCurves();
    void addCurve(const QString& label, const QVector<QPointF>& points, bool steps, int colour);
    void setYTitle(const QString& title);
    void setXScale(double start, double end);
    void setYScale(double low, double high, double step);
    void setYNames(const std::vector<std::string>& names);
    void setYNumbers();
    void replot();
    std::pair<double, double> xScale() const;
    std::pair<double, double> yScale() const;
    /// The texts under the major ticks of the time axis, as drawn.
    QStringList xTickLabels() const;

private:
    QwtPlot* plot_;
};

} // namespace DavoroDED
