#include "EquipmentEditor/EditActions.h"

#include "EntityModel/DataFactory.h"

#include <QApplication>
#include <QMessageBox>

namespace {

bool defines(const EntityModel::DataFactory& factory, const char* type)
{
    return factory.isEntity(EntityModel::TypeRef(type));
}

void refuse(const QString& action, const QString& type)
{
    auto* box = new QMessageBox(
        QMessageBox::Warning, QApplication::applicationDisplayName(),
        QObject::tr("%1 needs the entity type \"%2\", which no definition here holds.").arg(action, type),
        QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

namespace RoomConstructor {

bool SegmentJoinSignalConnector::isAvailable(const EntityModel::DataFactory& factory) const
{
    return defines(factory, "Cable Segment");
}

void SegmentJoinSignalConnector::slot_joinSegment()
{
    refuse(tr("Join Segments"), "Cable Segment");
}

bool SegmentGroupSignalConnector::isAvailable(const EntityModel::DataFactory& factory) const
{
    return defines(factory, "Cable Segment");
}

void SegmentGroupSignalConnector::slot_groupSegments()
{
    refuse(tr("Group Segments"), "Cable Segment");
}

} // namespace RoomConstructor

namespace ServerConstructor {

bool AddFacesSignalConnector::isAvailable(const EntityModel::DataFactory& factory) const
{
    return defines(factory, "Face");
}

void AddFacesSignalConnector::slot_addFaces()
{
    refuse(tr("Add All Faces"), "Face");
}

bool CoefficientOfThermalSpreadingSignalConnector::isAvailable(const EntityModel::DataFactory& factory) const
{
    return defines(factory, "Heat Spreader");
}

void CoefficientOfThermalSpreadingSignalConnector::slot_computeCoefficientOfThermalSpreading()
{
    refuse(QString::fromStdString(getMethodName()), "Heat Spreader");
}

} // namespace ServerConstructor
