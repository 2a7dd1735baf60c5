#include "EntityGUI/TimeCurveView.h"

#include "EntityGUI/TimeCurvePlot.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/Units.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace DavoroDED {

TimeCurveView::TimeCurveView(QWidget* parent)
    : QFrame(parent), layout_(new QVBoxLayout(this)), plot_(std::make_unique<TimeCurvePlot>(this))
{
    setObjectName("TimeCurveView");
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(plot_->widget(), 1);
    setMinimumHeight(220);
}

TimeCurveView::~TimeCurveView() = default;

View* TimeCurveView::clone(QWidget* parent) const
{
    return new TimeCurveView(parent ? parent : parentWidget());
}

double TimeCurveView::hoursOf(const EntityModel::Attribute& curve, double x)
{
    const EntityModel::Unit* unit = curve.getDefinition().xUnit;
    return unit && unit->quantity == "time" ? x / 3600.0 : x;
}

double TimeCurveView::valueOf(const EntityModel::Attribute& curve, double y)
{
    const EntityModel::Unit* unit = curve.getDefinition().unit;
    return unit ? unit->fromSI(y) : y;
}

void TimeCurveView::showMultipleEntities(const EntityModel::Entities& entities)
{
    entities_ = entities;
    rebuild();
}

void TimeCurveView::collectCurves(const EntityModel::Entity& entity, std::vector<const EntityModel::Attribute*>& curves,
                                  std::vector<std::string>& labels)
{
    for (const auto& member : entity.attributes())
        if (member->getKind() == EntityModel::Kind::Curve) {
            curves.push_back(member.get());
            labels.push_back(entity.getName() + " " + member->getType().getName());
        }
}

void TimeCurveView::rebuild()
{
    plot_->clearCurves();
    discrete_.clear();
    steps_.clear();
    plot_->setYNumbers();
    std::vector<const EntityModel::Attribute*> curves;
    std::vector<std::string> labels;
    for (const EntityModel::Entity* entity : entities_)
        collectCurves(*entity, curves, labels);
    double start = std::numeric_limits<double>::infinity(), end = -start;
    double low = start, high = -start;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const EntityModel::Attribute& attribute = *curves[i];
        const EntityModel::Curve& points = attribute.curveVal();
        QVector<QPointF> samples;
        samples.reserve(int(points.size()));
        for (const EntityModel::CurvePoint& point : points) {
            const QPointF sample(hoursOf(attribute, point.x), valueOf(attribute, point.y));
            samples.push_back(sample);
            start = std::min(start, sample.x());
            end = std::max(end, sample.x());
            low = std::min(low, sample.y());
            high = std::max(high, sample.y());
        }
        const bool steps = getCurveStyle(attribute) == CurveStyle::Steps;
        steps_.push_back(steps);
        plot_->addCurve(QString::fromStdString(labels[i]), samples, steps, int(i));
        if (const EntityModel::Unit* unit = attribute.getDefinition().unit; unit && i == 0)
            plot_->setYTitle(QString::fromUtf8(EntityModel::shownSymbol(*unit).data(),
                                               int(EntityModel::shownSymbol(*unit).size())));
    }
    shownCurves_ = curves.size();
    if (!std::isfinite(start)) {
        start = end = 0;
        low = 0;
        high = 1;
    }
    initialiseYAxisScale(low, high);
    initialiseXAxisScale(start, end);
}

void TimeCurveView::initialiseXAxisScale(double start, double end)
{
    plot_->setXScale(start, end > start ? end : start + 1);
    replot();
}

void TimeCurveView::initialiseYAxisScale(double low, double high)
{
    if (high <= low) {
        low -= 0.5;
        high += 0.5;
    }
    plot_->setYScale(low, high, discrete_.empty() ? 0.0 : 1.0);
}

TimeCurveView::CurveStyle TimeCurveView::getCurveStyle(const EntityModel::Attribute&)
{
    return CurveStyle::Lines;
}

void TimeCurveView::setYScaleAsDiscreteTypes(const std::vector<std::string>& names)
{
    discrete_ = names;
    plot_->setYNames(names);
}

void TimeCurveView::replot()
{
    plot_->replot();
}

QStringList TimeCurveView::xTickLabels() const
{
    return plot_->xTickLabels();
}

std::pair<double, double> TimeCurveView::xInterval() const
{
    return plot_->xScale();
}

std::pair<double, double> TimeCurveView::yInterval() const
{
    return plot_->yScale();
}

QWidget* TimeCurveView::plotWidget() const
{
    return plot_->widget();
}

bool TimeCurveView::drawsSteps(std::size_t curve) const
{
    return curve < steps_.size() && steps_[curve];
}

} // namespace DavoroDED
