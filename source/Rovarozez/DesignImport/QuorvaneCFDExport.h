#pragma once

#include "EntityModel/TypeRef.h"
#include "Geometry/Vec.h"

#include <QtCore/QObject>

#include <vector>

namespace EntityModel {
class Entity;
class CompositeAttribute;
} // namespace EntityModel
namespace Geometry {
class Part;
}

namespace Quorvane {

/// What a terminal or a terminal group gives the partner solver: heats in W, temperatures in °C.
struct TerminalThermalValues {
    double convection = 0;
    double conduction = 0;
    double radiation = 0;
    double heatTransferCoefficient = 0;
    double thermalResistance = 0;
    double surfaceTemperature = 0;
    double referenceTemperature = 0;
    double effectiveArea = 0;
};

/// Writes the terminal-definition file of the partner solver: each terminal group and loose terminal of a model, with
/// its outline, pins and solved heat.
class QuorvaneCFDExport : public QObject {
public:
    QuorvaneCFDExport() = default;

    /// Replaces the file once it is whole. Throws std::runtime_error when it cannot be written.
    void writeTerminalDefinition(const Geometry::Part* root, const QString& filePath);

    static TerminalThermalValues thermalValues(const EntityModel::Entity& entity);
    /// 0 for what is absent or undefined; of a curve, its last value.
    static double resultValue(const EntityModel::CompositeAttribute& composite, EntityModel::TypeRef name);
    /// In the design's axes.
    static std::vector<Geometry::Vec3> terminalNodes(const EntityModel::Entity& group);
    static Geometry::Vec3 pinPosition(const EntityModel::Entity& terminal);

private:
    static QString tr(const char* text);
};

} // namespace Quorvane
