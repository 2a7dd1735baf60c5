#pragma once

#include "Geometry/Vec.h"
#include "Rovarozez/Commands/ModelCommand.h"

namespace CommandProcessor {

/// Where the options "locationUnits" and "xLocation" to "zLocation" put what an import makes, and how
/// "rotationOrder" and "rotationAngle1" to 3 turn it. Import 3D CAD and Import PCB share them.
struct PlacementOptions {
    std::string unit = "m";
    double x = 0, y = 0, z = 0; ///< in that unit
    std::string rotationOrder;  ///< none when empty
    double angles[3] = {0, 0, 0};

    static PlacementOptions read(const QJsonObject& options);
    /// Writes the location, offset by `low` (m), and the rotation. Throws `ModelError` for a value it refuses.
    void apply(EntityModel::Entity& entity, const Geometry::Vec3& low = {}) const;
};

/// Reads an STL (ASCII or binary) or OBJ file as solids, one for each separate part when subdivided, kept as ASCII STL
/// files beside the model, and makes them solid obstructions, placed and turned; then saves the model.
class Import3DCADCommand final : public Creatable<Import3DCADCommand, ModelCommand> {
public:
    explicit Import3DCADCommand(const QJsonObject& options) : Creatable("Import 3D CAD", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor

namespace CommandProcessor {

/// Reads a board from an IDF, IDX, ODB++ or IPC-2581 design into an equipment model, with its outline, thickness,
/// layers and components, places and turns it, and saves the model.
class ImportPCBCommand final : public Creatable<ImportPCBCommand, ModelCommand> {
public:
    explicit ImportPCBCommand(const QJsonObject& options) : Creatable("Import PCB", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor
