#pragma once

#include "EntityGUI/TimeCurveView.h"

#include <set>
#include <string>
#include <vector>

class QPushButton;

namespace Gateway {

/// One measured quantity of the selected devices over time: a curve for each "Measured Curve" of that name below
/// them, at most 100. The window is 1 hour to a year wide (zoom levels 1 to 11) and ends at the newest data unless
/// panned back. A quantity whose "Unit Type" begins with "TYPES:" is discrete: its names stand on the y axis and its
/// curves are drawn as steps.
class DeviceTimeCurveView : public DavoroDED::TimeCurveView {
    Q_OBJECT

public:
    static constexpr std::size_t maximumCurves = 100;

    DeviceTimeCurveView(QWidget* parent, const std::string& curveName);

    std::string getName() const override { return curveName_ + " Plot"; }
    QString getDisplayPlotType() const { return "Time Plot"; }
    bool canView(const EntityModel::Entity& entity) const override;
    void showMultipleEntities(const EntityModel::Entities& entities) override;
    DavoroDED::View* clone(QWidget* parent) const override;
    bool hasTabularData() const override { return true; }
    /// A row per time at which any curve has a point, oldest first; a curve without a point then leaves its cell
    /// empty. Throws `std::runtime_error` when the file cannot be written.
    void exportTabularData(const std::string& path) override;
    /// The rows that `exportTabularData` writes, header first.
    std::vector<std::vector<std::string>> tabularData();

    /// Adds the names of every "Measured Curve" in the entity and below it.
    static void collectMeasuredCurveNames(const EntityModel::Entity& entity, std::set<std::string>& names);
    /// Width of the window, in hours, of a zoom level; level 0 (not chosen yet) is a year.
    static double windowWidth(int level);

    const std::string& curveName() const { return curveName_; }
    int zoomLevel() const { return zoomLevel_; }
    double panOffset() const { return panOffset_; }
    QPushButton* panLeftButton() const { return left_; }
    QPushButton* zoomInButton() const { return zoomIn_; }
    QPushButton* zoomOutButton() const { return zoomOut_; }
    QPushButton* panRightButton() const { return right_; }

public slots:
    void slot_zoomIn();
    void slot_zoomOut();
    void slot_panLeft();
    void slot_panRight();

protected:
    void collectCurves(const EntityModel::Entity& entity, std::vector<const EntityModel::Attribute*>& curves,
                       std::vector<std::string>& labels) override;
    void initialiseXAxisScale(double start, double end) override;
    void initialiseYAxisScale(double low, double high) override;
    CurveStyle getCurveStyle(const EntityModel::Attribute& curve) override;
    void contextMenuEvent(QContextMenuEvent*) override {}

private:
    void showWindow();

    std::string curveName_;
    std::vector<std::string> discreteTypes_;
    double dataEnd_ = 0;
    double dataStart_ = 0;
    int zoomLevel_ = 0;
    double panOffset_ = 0;
    QPushButton* left_;
    QPushButton* zoomIn_;
    QPushButton* zoomOut_;
    QPushButton* right_;
};

} // namespace Gateway
