#include "EntityGUI/TimeCurvePlot.h"

#include <QDateTime>
#include <QPen>

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_symbol.h>

#include <cmath>

namespace DavoroDED {

namespace {

/// Hours since 1970 as UTC dates. A tick gives its date only where the date is news: at the first tick and where the
/// day changes; the others give the time of day, with the seconds where ticks lie less than a minute apart.
class HourScaleDraw : public QwtScaleDraw {
public:
    QwtText label(double hours) const override
    {
        const auto at = [](double value) {
            return QDateTime::fromSecsSinceEpoch(qint64(std::llround(value * 3600.0)), Qt::UTC);
        };
        const QDateTime time = at(hours);
        const QList<double> ticks = scaleDiv().ticks(QwtScaleDiv::MajorTick);
        const bool seconds = ticks.size() > 1 && std::abs(ticks[1] - ticks[0]) * 3600.0 < 60.0 - 1e-6;
        const QString clock = time.toString(seconds ? "hh:mm:ss" : "hh:mm");
        // The tick before this one, if any: where it has the same date, this one does not repeat it.
        const qsizetype index = ticks.indexOf(hours);
        if (index > 0 && at(ticks[index - 1]).date() == time.date())
            return clock;
        return time.toString("dd/MM/yy") + '\n' + clock;
    }
};

/// The names of a discrete quantity at 1, 2, ...
class NameScaleDraw : public QwtScaleDraw {
public:
    explicit NameScaleDraw(std::vector<std::string> names) : names_(std::move(names)) {}
    QwtText label(double value) const override
    {
        const long index = std::lround(value);
        if (std::abs(value - double(index)) > 1e-6 || index < 1 || index > long(names_.size()))
            return QwtText();
        return QString::fromStdString(names_[std::size_t(index - 1)]);
    }

private:
    std::vector<std::string> names_;
};

const QColor colours[] = {Qt::blue,     Qt::red,   QColor(0, 140, 0), Qt::magenta, QColor(230, 120, 0),
                          Qt::darkCyan, Qt::black, Qt::darkYellow};

} // namespace

TimeCurvePlot::TimeCurvePlot(QWidget* parent) : plot_(new QwtPlot(parent))
{
    plot_->setObjectName("Plot");
    plot_->setCanvasBackground(Qt::white);
    plot_->setAxisScaleDraw(QwtPlot::xBottom, new HourScaleDraw);
    plot_->insertLegend(new QwtLegend(plot_), QwtPlot::BottomLegend);
    auto* grid = new QwtPlotGrid;
    grid->setPen(QColor(220, 220, 220));
    grid->attach(plot_);
}

QWidget* TimeCurvePlot::widget() const
{
    return plot_;
}

void TimeCurvePlot::clearCurves()
{
    plot_->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
}

void TimeCurvePlot::addCurve(const QString& label, const QVector<QPointF>& points, bool steps, int colour)
{
    auto* curve = new QwtPlotCurve(label);
    curve->setStyle(steps ? QwtPlotCurve::Steps : QwtPlotCurve::Lines);
    // A cosmetic pen of one pixel: a wider one goes through the stroker, which costs seconds for 100,000 points.
    QPen pen(colours[std::size_t(colour) % (sizeof colours / sizeof colours[0])]);
    pen.setCosmetic(true);
    curve->setPen(pen);
    // A line needs two points: a curve of one measured value (the first run of a source that measures now) is drawn
    // as a dot, else its plot would stand empty.
    if (points.size() == 1)
        curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(pen.color()), QPen(pen.color()), QSize(7, 7)));
    curve->setSamples(points);
    curve->attach(plot_);
}

void TimeCurvePlot::setYTitle(const QString& title)
{
    plot_->setAxisTitle(QwtPlot::yLeft, title);
}

void TimeCurvePlot::setXScale(double start, double end)
{
    plot_->setAxisScale(QwtPlot::xBottom, start, end);
}

void TimeCurvePlot::setYScale(double low, double high, double step)
{
    plot_->setAxisScale(QwtPlot::yLeft, low, high, step);
}

void TimeCurvePlot::setYNames(const std::vector<std::string>& names)
{
    plot_->setAxisScaleDraw(QwtPlot::yLeft, new NameScaleDraw(names));
}

void TimeCurvePlot::setYNumbers()
{
    plot_->setAxisScaleDraw(QwtPlot::yLeft, new QwtScaleDraw);
}

void TimeCurvePlot::replot()
{
    plot_->replot();
}

std::pair<double, double> TimeCurvePlot::xScale() const
{
    const QwtScaleDiv& division = plot_->axisScaleDiv(QwtPlot::xBottom);
    return {division.lowerBound(), division.upperBound()};
}

QStringList TimeCurvePlot::xTickLabels() const
{
    plot_->updateAxes();
    QStringList labels;
    for (const double tick : plot_->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick))
        labels << plot_->axisScaleDraw(QwtPlot::xBottom)->label(tick).text();
    return labels;
}

std::pair<double, double> TimeCurvePlot::yScale() const
{
    const QwtScaleDiv& division = plot_->axisScaleDiv(QwtPlot::yLeft);
    return {division.lowerBound(), division.upperBound()};
}

} // namespace DavoroDED
