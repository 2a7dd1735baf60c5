#pragma once

#include "ModelEditor/EditMenu.h"

#include <QObject>

// The equipment editor's actions of the Edit menu. Each works on entity types that the suite's definitions do not hold
// yet: the menu shows them disabled, and a call says what is missing.

namespace RoomConstructor {

class SegmentJoinSignalConnector : public QObject, public DavoroDED::SignalConnector {
    Q_OBJECT
public:
    bool isAvailable(const EntityModel::DataFactory& factory) const override;
public slots:
    void slot_joinSegment();
};

class SegmentGroupSignalConnector : public QObject, public DavoroDED::SignalConnector {
    Q_OBJECT
public:
    bool isAvailable(const EntityModel::DataFactory& factory) const override;
public slots:
    void slot_groupSegments();
};

} // namespace RoomConstructor

namespace ServerConstructor {

class AddFacesSignalConnector : public QObject, public DavoroDED::SignalConnector {
    Q_OBJECT
public:
    bool isAvailable(const EntityModel::DataFactory& factory) const override;
public slots:
    void slot_addFaces();
};

class CoefficientOfThermalSpreadingSignalConnector : public QObject, public DavoroDED::SignalConnector {
    Q_OBJECT
public:
    static std::string getMethodName() { return "Coefficient of Thermal Spreading"; }
    bool isAvailable(const EntityModel::DataFactory& factory) const override;
public slots:
    void slot_computeCoefficientOfThermalSpreading();
};

} // namespace ServerConstructor
