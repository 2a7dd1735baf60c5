#include "Gateway/Views/DeviceTimeCurveView.h"

#include "EntityGUI/ExportTable.h"
#include "EntityModel/Attribute.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cmath>
#include <map>

namespace Gateway {

using EntityModel::Attribute;
using EntityModel::Entity;
using EntityModel::TypeRef;

namespace {

const TypeRef measuredCurve("Measured Curve");

/// A quantity's name: its "Name", as the server writes it.
std::string nameOf(const Entity& entity)
{
    return entity.getName();
}

std::string unitTypeOf(const Attribute& curve)
{
    const Entity* owner = curve.getOwnerEntity();
    const Attribute* type = owner ? owner->findAttribute(TypeRef("Unit Type")) : nullptr;
    return type && type->isDefined() ? type->toString() : std::string{};
}

} // namespace

DeviceTimeCurveView::DeviceTimeCurveView(QWidget* parent, const std::string& curveName)
    : TimeCurveView(parent), curveName_(curveName), left_(new QPushButton("<", this)),
      zoomIn_(new QPushButton("+", this)), zoomOut_(new QPushButton("-", this)), right_(new QPushButton(">", this))
{
    setObjectName(QString::fromStdString(getName()));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : {left_, zoomIn_, zoomOut_, right_}) {
        button->setFixedWidth(32);
        row->addWidget(button);
    }
    row->addStretch(1);
    viewLayout()->addLayout(row);
    connect(left_, &QPushButton::clicked, this, &DeviceTimeCurveView::slot_panLeft);
    connect(zoomIn_, &QPushButton::clicked, this, &DeviceTimeCurveView::slot_zoomIn);
    connect(zoomOut_, &QPushButton::clicked, this, &DeviceTimeCurveView::slot_zoomOut);
    connect(right_, &QPushButton::clicked, this, &DeviceTimeCurveView::slot_panRight);
}

double DeviceTimeCurveView::windowWidth(int level)
{
    static constexpr double widths[] = {8760, 1, 3, 6, 12, 24, 48, 96, 168, 336, 672, 8760};
    return level >= 0 && level <= 11 ? widths[level] : widths[0];
}

bool DeviceTimeCurveView::canView(const Entity& entity) const
{
    return entity.is(TypeRef("Device")) || entity.is(TypeRef("Device Group")) || entity.is(measuredCurve);
}

void DeviceTimeCurveView::showMultipleEntities(const EntityModel::Entities& entities)
{
    discreteTypes_.clear();
    TimeCurveView::showMultipleEntities(entities);
}

DavoroDED::View* DeviceTimeCurveView::clone(QWidget* parent) const
{
    return new DeviceTimeCurveView(parent ? parent : parentWidget(), curveName_);
}

void DeviceTimeCurveView::collectMeasuredCurveNames(const Entity& entity, std::set<std::string>& names)
{
    if (entity.is(measuredCurve))
        names.insert(nameOf(entity));
    for (const Entity* child : entity.getChildren())
        collectMeasuredCurveNames(*child, names);
}

void DeviceTimeCurveView::collectCurves(const Entity& entity, std::vector<const Attribute*>& curves,
                                        std::vector<std::string>& labels)
{
    if (curves.size() >= maximumCurves)
        return;
    if (entity.is(measuredCurve)) {
        if (nameOf(entity) != curveName_)
            return;
        const Attribute* values = entity.findAttribute(TypeRef("Value Curve"));
        if (values && values->getKind() == EntityModel::Kind::Curve) {
            curves.push_back(values);
            const Entity* owner = entity.getOwnerLink() ? entity.getOwnerLink()->getOwnerEntity() : nullptr;
            labels.push_back(owner ? owner->getName() : std::string{});
        }
        return;
    }
    for (const Entity* child : entity.getChildren())
        collectCurves(*child, curves, labels);
}

void DeviceTimeCurveView::initialiseYAxisScale(double low, double high)
{
    if (discreteTypes_.empty())
        TimeCurveView::initialiseYAxisScale(low, high);
    else
        TimeCurveView::initialiseYAxisScale(1, double(discreteTypes_.size()));
}

DavoroDED::TimeCurveView::CurveStyle DeviceTimeCurveView::getCurveStyle(const Attribute& curve)
{
    const std::string type = unitTypeOf(curve);
    if (!type.starts_with("TYPES:"))
        return CurveStyle::Lines;
    // The character after the colon is a separator; a bare "TYPES:" names nothing and draws as lines.
    discreteTypes_.clear();
    if (type.size() > 7) {
        std::string rest = type.substr(7);
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = rest.find(',', from);
            discreteTypes_.push_back(rest.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    if (discreteTypes_.empty())
        return CurveStyle::Lines;
    setYScaleAsDiscreteTypes(discreteTypes_);
    return CurveStyle::Steps;
}

void DeviceTimeCurveView::initialiseXAxisScale(double start, double end)
{
    dataStart_ = start;
    dataEnd_ = end;
    if (zoomLevel_ == 0) {
        zoomLevel_ = 5;
        while (end - start <= windowWidth(zoomLevel_) && zoomLevel_ > 1)
            --zoomLevel_;
    }
    showWindow();
}

void DeviceTimeCurveView::showWindow()
{
    const double windowEnd = dataEnd_ + panOffset_;
    const double windowStart = windowEnd - windowWidth(zoomLevel_);
    TimeCurveView::initialiseXAxisScale(windowStart, windowEnd);
    zoomIn_->setEnabled(zoomLevel_ != 1);
    zoomOut_->setEnabled(zoomLevel_ != 11);
    left_->setEnabled(windowEnd > dataStart_);
    right_->setEnabled(panOffset_ < -0.000001);
}

void DeviceTimeCurveView::slot_zoomIn()
{
    if (zoomLevel_ >= 2)
        --zoomLevel_;
    showWindow();
}

void DeviceTimeCurveView::slot_zoomOut()
{
    if (zoomLevel_ < 11)
        ++zoomLevel_;
    showWindow();
}

void DeviceTimeCurveView::slot_panLeft()
{
    panOffset_ -= windowWidth(zoomLevel_);
    if (dataEnd_ + panOffset_ < dataStart_)
        panOffset_ = dataStart_ - dataEnd_;
    showWindow();
}

void DeviceTimeCurveView::slot_panRight()
{
    panOffset_ += windowWidth(zoomLevel_);
    if (panOffset_ > 0)
        panOffset_ = 0;
    showWindow();
}

std::vector<std::vector<std::string>> DeviceTimeCurveView::tabularData()
{
    std::vector<const Attribute*> curves;
    std::vector<std::string> labels;
    for (const Entity* entity : shownEntities())
        collectCurves(*entity, curves, labels);
    std::vector<std::string> header{"Date"};
    // Joined on time: a row per time, so that a value stands under its own curve and no point is lost.
    std::map<double, std::vector<std::string>> rows;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const Attribute& curve = *curves[c];
        const Entity* measured = curve.getOwnerEntity();
        const Entity* owner =
            measured && measured->getOwnerLink() ? measured->getOwnerLink()->getOwnerEntity() : nullptr;
        const EntityModel::Unit* unit = curve.getDefinition().unit;
        const std::string yLabel = unit ? std::string(unit->symbol) : std::string{};
        header.push_back((owner ? owner->getName() : std::string{}) + " " + (yLabel.empty() ? curveName_ : yLabel));
        for (const EntityModel::CurvePoint& point : curve.curveVal()) {
            std::vector<std::string>& row = rows[hoursOf(curve, point.x)];
            row.resize(curves.size());
            row[c] = fmt::format("{:g}", valueOf(curve, point.y));
        }
    }
    std::vector<std::vector<std::string>> table{header};
    for (auto& [hours, values] : rows) {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(std::llround(hours * 3600.0)), Qt::UTC);
        std::vector<std::string> row{fmt::format("{}/{}/{} {:02d}:{:02d}", time.date().day(), time.date().month(),
                                                 time.date().year(), time.time().hour(), time.time().minute())};
        values.resize(curves.size());
        row.insert(row.end(), values.begin(), values.end());
        table.push_back(std::move(row));
    }
    return table;
}

void DeviceTimeCurveView::exportTabularData(const std::string& path)
{
    DavoroDED::ExportTable::exportTabularData(path, tabularData());
}

} // namespace Gateway
