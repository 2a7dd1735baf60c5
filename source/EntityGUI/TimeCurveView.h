#pragma once

#include "EntityGUI/View.h"

#include <QFrame>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace DavoroDED {

class TimeCurvePlot;

/// Plots curve attributes of entities over time: x in hours since 1970-01-01 00:00 UTC, y in the curve's unit. A
/// kind of plot decides which curves an entity gives (`collectCurves`) and may change the time window and the y scale;
/// the plot draws on Qwt (`TimeCurvePlot`).
class TimeCurveView : public QFrame, public View {
    Q_OBJECT

public:
    enum class CurveStyle { Lines, Steps };

    explicit TimeCurveView(QWidget* parent = nullptr);
    ~TimeCurveView() override;

    QWidget* widget() override { return this; }
    std::string getName() const override { return "Time Plot"; }
    bool canView(const EntityModel::Entity&) const override { return true; }
    void showMultipleEntities(const EntityModel::Entities& entities) override;
    View* clone(QWidget* parent) const override;

    const EntityModel::Entities& shownEntities() const { return entities_; }
    /// The layout below the plot, for rows of controls.
    QVBoxLayout* viewLayout() const { return layout_; }
    QWidget* plotWidget() const;
    std::size_t curveCount() const { return shownCurves_; }
    /// The window shown, in hours.
    std::pair<double, double> xInterval() const;
    std::pair<double, double> yInterval() const;
    /// The dates and times under the ticks of the time axis.
    QStringList xTickLabels() const;
    const std::vector<std::string>& discreteNames() const { return discrete_; }
    bool drawsSteps(std::size_t curve) const;

    /// A curve's x as hours since 1970: a time is taken from seconds, any other x as it is.
    static double hoursOf(const EntityModel::Attribute& curve, double x);
    /// A curve's y in its definition's unit.
    static double valueOf(const EntityModel::Attribute& curve, double y);

protected:
    /// Adds the curve attributes of an entity and a label for each.
    virtual void collectCurves(const EntityModel::Entity& entity, std::vector<const EntityModel::Attribute*>& curves,
                               std::vector<std::string>& labels);
    /// Called with the span of the shown data, in hours.
    virtual void initialiseXAxisScale(double start, double end);
    virtual void initialiseYAxisScale(double low, double high);
    virtual CurveStyle getCurveStyle(const EntityModel::Attribute& curve);
    /// The y axis shows these names at 1, 2, ... in place of numbers.
    void setYScaleAsDiscreteTypes(const std::vector<std::string>& names);
    void replot();

private:
    void rebuild();

    EntityModel::Entities entities_;
    QVBoxLayout* layout_;
    std::unique_ptr<TimeCurvePlot> plot_;
    std::vector<std::string> discrete_;
    std::vector<bool> steps_;
    std::size_t shownCurves_ = 0;
};

} // namespace DavoroDED
