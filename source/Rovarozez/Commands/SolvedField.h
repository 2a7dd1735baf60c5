#pragma once

#include "Geometry/Bound.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ventrix {
class Project;
}
namespace ProjectData {
class ProjectStore;
}

namespace CommandProcessor {

/// The solution that a solve left in a model's store, as values in the boxes of the grid's cells, to be sampled
/// anywhere in the domain. Values are the solver's own floats, as its VTK files have them.
class SolvedField {
public:
    /// The names of the fields it reads. "Speed" is the velocity's magnitude.
    static const std::vector<std::string>& variableNames();

    /// The final solution, or with `time` (s) that of the saved time step nearest to it. Throws std::runtime_error
    /// when the store holds no solution.
    explicit SolvedField(const ProjectData::ProjectStore& store, std::optional<double> time = {});
    ~SolvedField();
    SolvedField(const SolvedField&) = delete;
    SolvedField& operator=(const SolvedField&) = delete;

    struct Cell {
        Geometry::Bound box;
        bool solid = false;
    };
    const std::vector<Cell>& cells() const { return cells_; }
    const Geometry::Bound& domain() const { return domain_; }

    /// The cell that holds the point, -1 outside the grid. A point on a face between two cells is in the higher one.
    int cellAt(const Geometry::Vec3& point) const;
    bool hasVariable(const std::string& name) const;
    /// In SI units but for temperatures in °C. Throws std::invalid_argument for an unknown variable.
    double value(const std::string& variable, int cell) const;
    Geometry::Vec3 velocity(int cell) const;
    /// Trilinear between the centres of the fluid cells around the point; none in a solid or outside.
    std::optional<Geometry::Vec3> interpolatedVelocity(const Geometry::Vec3& point) const;

private:
    void index();

    std::shared_ptr<Ventrix::Project> project_;
    std::vector<Cell> cells_;
    std::vector<std::vector<double>> values_; ///< by the order of `variableNames`, then by cell
    Geometry::Bound domain_;
    // A uniform grid of bins that lists the cells overlapping each.
    std::array<int, 3> bins_{};
    std::vector<std::vector<int>> binCells_;
};

} // namespace CommandProcessor
