#pragma once

#include "Ventrix/Regions/ObjectField.h"

#include <optional>
#include <span>

namespace Ventrix {

class FaceRegion;
class ModelContext;
class Variable;
class VolumeRegion;

struct SolutionRegionTotals {
    int cellCount = 0;
    double volume = 0; ///< m³
};

/// Makes the surfaces of objects and of air spaces from this process's grid faces.
class ObjectFieldContext {
public:
    /// Without a variable it builds geometry only. `thermalSurfaces` takes only the faces of an object that block, as
    /// the temperature always does.
    explicit ObjectFieldContext(ModelContext& project, Variable* variable = nullptr, bool thermalSurfaces = false)
        : project_(project), variable_(variable), thermalSurfaces_(thermalSurfaces)
    {
    }

    /// The surface of the region with that number. With a variable these two are collective.
    void addObjectValues(ObjectField& field, int objectIndex) const;
    void buildSurface(ObjectField& field, std::span<FaceRegion* const> regions) const;

    /// Appends the faces around a volume with the variable's values on them, and no geometry.
    void addRegionBoundaryValues(ObjectField& field, const VolumeRegion& region);

    /// The surface of a cluster of solution regions. Throws for a number that names none.
    SolutionRegionTotals addSolutionRegion(ObjectField& field, int cluster);

private:
    struct FaceOfCell {
        int face, cell;
    };

    /// The faces between the listed cells and all else.
    std::vector<FaceOfCell> facesAround(std::span<const int> cells);
    void buildFaceListSurface(ObjectField& field, std::span<const FaceOfCell> faces) const;

    ModelContext& project_;
    Variable* variable_;
    bool thermalSurfaces_;
    std::optional<std::vector<FaceOfCell>> outerFaces_; ///< of a multi-level grid, whose cells do not list them
};

} // namespace Ventrix
