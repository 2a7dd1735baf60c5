#include "CFDGenerator/ZoomIn.h"

#include "CFDGenerator/GeneratedStore.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Grid/StructuredGradients.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Turbulence/WallDistanceCalculator.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <fmt/format.h>

namespace CFDGenerator {

using Ventrix::BoundaryFields;
using Ventrix::Project;

namespace {

/// m: a side nearer the source's edge than this lies on it. The grids of both are made to a tenth of a millimetre.
constexpr double edgeTolerance = 1e-4;

std::string pointText(const Point& p)
{
    return fmt::format("({:g}, {:g}, {:g}) m", p[0], p[1], p[2]);
}

std::string boxText(const Box& box)
{
    return "from " + pointText(box.min) + " to " + pointText(box.max);
}

/// m²: the wall potential at a point, -1 where its air reaches no wall. On the structured grid it runs linear towards
/// the neighbours, as a field's value at a point does, and towards a wall down to the wall's 0, where a field's is held
/// at the cell's: the cells of a finer zoom-in beside a side that meets a wall take the potential beyond them, which
/// held at the source's centre put their distance some 10 % too long.
float wallPotentialAt(const Ventrix::ComputationalGrid& grid, std::span<const float> potential, const Point& point)
{
    const int cell = grid.findCell(point);
    if (cell < 0 || potential[cell] < 0)
        return -1;
    const auto* structured = dynamic_cast<const Ventrix::StructuredGrid*>(&grid);
    if (!structured)
        return std::max(grid.interpolateAt(point, -1, potential).value_or(-1), 0.0f);
    // Towards a wall the potential falls in proportion to the distance, and towards a corner of two walls as the
    // nearer one: the share of the way to the wall that is left.
    const Point centre = structured->cellBounds(cell).centre();
    double value = potential[cell], left = 1;
    for (int dir = 0; dir < 3; ++dir) {
        const double offset = point[dir] - centre[dir];
        const int side = offset > 0 ? Ventrix::highSide : Ventrix::lowSide;
        if (structured->isOpenSide(cell, dir, side))
            value += std::abs(offset) * Ventrix::faceGradient(*structured, potential, cell, dir, side);
        else if (structured->wallSides[Ventrix::sideIndex(dir, side)][cell])
            left = std::min(left, 1 - std::abs(offset) / (0.5 * structured->cellWidth(dir, cell)));
    }
    return static_cast<float>(std::max(value * left, 0.0));
}

/// Whether the source's turbulent viscosity is worked out for the zoom-in's sides: that of a model with k and epsilon,
/// but one that takes the distance to the walls, which a view of the source does not measure.
bool worksOutViscosity(const Ventrix::Turbulence* turbulence)
{
    return turbulence && turbulence->hasTransportEquations() && !turbulence->needsWallDistance();
}

/// Works out the source's turbulent viscosity from its k and epsilon, by its model's own rule, which its store does
/// not hold. The viscosity beyond a zoom-in's side is then the source's: scaled from that of the cell inside as
/// k²/epsilon, it kept that cell's C_mu, which the realizable model makes fall with the strain and rotation, and a box
/// solved with that model came 0.6 % of the rise off its source without gravity and 1.1 % with it.
void workOutTurbulentViscosity(Project& source)
{
    Ventrix::Turbulence* turbulence = source.GetTurbulenceModel();
    if (!worksOutViscosity(turbulence))
        return;
    Ventrix::ComputationalGrid& grid = *source.GetComputationalGridPtr();
    Ventrix::SolutionMatrix& matrix = *source.GetSolutionMatrix();
    // A view reads the cells' sizes alone; the velocity gradients take the faces' areas too.
    if (grid.cellVolumes().empty())
        grid.computeGeometry();
    if (matrix.densities().size() != static_cast<std::size_t>(grid.cellCount()))
        matrix.SetCellDensities();
    turbulence->updateTurbulentViscosity(false);
}

} // namespace

SolvedSource::SolvedSource(ZoomInSource source) : source_(std::move(source))
{
    const ProjectData::ProjectStore& store = source_.store;
    const std::string where = store.getStoreDirectoryName();
    if (!Project(store).HasCompleteCore(-1) || !holdsSolution(store))
        throw std::runtime_error(fmt::format("The zoom-in's source {} has not been solved: {} holds no solution.",
                                             source_.name, where));
    if (Project::HasRunTimeError(store) || hasDiverged(store))
        throw std::runtime_error(fmt::format(
            "The zoom-in's source {} holds no solution to take: its last solve in {} failed or diverged.", source_.name,
            where));
    try {
        project_ = std::make_unique<Project>(store);
        project_->SetViewOnly(true);
        project_->Read();
        project_->Init();
        workOutTurbulentViscosity(*project_);
    } catch (const std::bad_alloc&) {
        throw; // the solve job says so in its own words
    } catch (const std::exception& error) {
        throw std::runtime_error(
            fmt::format("The zoom-in's source {}: its solution in {} cannot be read: {}", source_.name, where,
                        error.what()));
    }
    bounds_ = project_->GetComputationalGridPtr()->domainBounds();

    // The store keeps the distance d and the gap g that the solver took from the wall potential phi and its gradient,
    // s - |grad phi| and 2 s with s = sqrt(|grad phi|² + 2 phi): phi is d (g - d) / 2. Air that reaches no wall has the
    // domain's diagonal for both, and a cell that is no flow cell 0.
    const Ventrix::WallDistanceCalculator& walls = project_->GetWallDistanceCalculator();
    const std::span<const float> distance = walls.wallDistance.values, gap = walls.wallGap.values;
    const Ventrix::ComputationalGrid& grid = *project_->GetComputationalGridPtr();
    if (walls.isActive() && std::ssize(distance) == grid.cellCount() && std::ssize(gap) == grid.cellCount()) {
        wallPotential_.assign(distance.size(), -1);
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            if (grid.isFlowCell(cell) && gap[cell] > distance[cell] && distance[cell] >= 0)
                wallPotential_[cell] = 0.5f * distance[cell] * (gap[cell] - distance[cell]);
    }
}

SolvedSource::~SolvedSource() = default;

std::vector<Side> SolvedSource::fedSides(const Box& domain) const
{
    const Box placed{domain.min + source_.offset, domain.max + source_.offset};
    std::vector<Side> fed;
    bool inside = true;
    for (const Side side : allSides) {
        const int axis = axisOf(side);
        const double plane = isHigh(side) ? placed.max[axis] : placed.min[axis];
        const double edge = isHigh(side) ? bounds_.max[axis] : bounds_.min[axis];
        const double depth = isHigh(side) ? edge - plane : plane - edge; // how far inside the source it lies
        if (depth > edgeTolerance)
            fed.push_back(side);
        else if (depth < -edgeTolerance)
            inside = false;
    }
    if (!inside)
        throw std::runtime_error(fmt::format(
            "The zoom-in's room, {} in the frame of its source {}, is not inside the source's room, {}: move it "
            "with the Solution Control's Zoom In offsets, or make it smaller.",
            boxText(placed), source_.name, boxText(bounds_)));
    return fed;
}

std::vector<BoundaryFields>
SolvedSource::boundaryFields(const Project& zoomIn, const Box& domain,
                             std::span<const std::pair<Side, const Ventrix::FaceRegion*>> sides) const
{
    const Ventrix::ComputationalGrid& grid = *zoomIn.GetComputationalGridPtr();
    const auto& variables = zoomIn.GetVariableCntrl().variables;
    const Ventrix::ComputationalGrid& sourceGrid = *project_->GetComputationalGridPtr();
    // The distance to the walls follows from a potential that is 0 on them: the zoom-in's own solve of it takes the
    // source's beyond its sides, and so the distance to the source's walls, which the zoom-in does not hold. Solved
    // to its own walls alone, the distance beside a side near a wall of the source came out far too long, and a
    // zoom-in with LVEL 5 % of the rise and 10 % of the largest speed off its source.
    const Ventrix::Turbulence* turbulence = zoomIn.GetTurbulenceModel();
    const bool takesDistance = zoomIn.features().wallDistance || (turbulence && turbulence->needsWallDistance());
    const std::span<const float> potential = takesDistance ? std::span(wallPotential_) : std::span<const float>();
    std::vector<BoundaryFields> all;
    for (const auto& [side, region] : sides) {
        const int normal = axisOf(side);
        const double outwards = isHigh(side) ? 1 : -1;
        const double plane = isHigh(side) ? domain.max[normal] : domain.min[normal];
        BoundaryFields& boundary = all.emplace_back();
        boundary.direction = normal;
        boundary.side = isHigh(side) ? Ventrix::highSide : Ventrix::lowSide;
        boundary.cells = region->cells;
        // The cells along a side of the structured grid are of one width across it: the point beyond each is as far
        // outside as its centre is inside, as the centre of a cell of the same grid beyond it would be.
        boundary.distance = boundary.cells.empty() ? 0 : 0.5f * grid.cellWidth(normal, boundary.cells.front());
        boundary.fields.resize(variables.size());
        for (const Ventrix::Variable* variable : variables) {
            const Ventrix::Variable* solved = project_->findVariable(variable->name);
            if (!solved || !solved->hasField() || !solved->solutionMatrix)
                continue;
            std::vector<float>& values = boundary.fields[variable->index];
            for (const int cell : boundary.cells) {
                const int axis = variable->isVelocityComponent() ? variable->direction : -1;
                Point point = axis < 0 || axis == normal ? grid.cellCentre(cell) : grid.cellFaceCentre(cell, axis, 1);
                point[normal] = plane + (axis == normal ? 0 : outwards * boundary.distance);
                point += source_.offset;
                const auto value = solved->solutionMatrix->ValueAtPoint(bounds_.clamp(point), *solved);
                values.push_back(value.value_or(0));
            }
        }
        for (const int cell : boundary.cells) {
            if (potential.empty())
                break;
            Point point = grid.cellCentre(cell);
            point[normal] = plane + outwards * boundary.distance;
            point = bounds_.clamp(point + source_.offset);
            boundary.wallPotentials.push_back(wallPotentialAt(sourceGrid, potential, point));
        }
        if (!project_->GetVariableCntrl().velocity[0])
            continue;
        // The source's turbulent viscosity in the cells beyond, which the diffusion through the side takes.
        if (const Ventrix::Turbulence* turbulence = project_->GetTurbulenceModel();
            worksOutViscosity(turbulence) &&
            turbulence->turbulentViscosity.values.size() == static_cast<std::size_t>(sourceGrid.cellCount()))
            for (const int cell : boundary.cells) {
                Point point = grid.cellCentre(cell);
                point[normal] = plane + outwards * boundary.distance;
                boundary.turbulentViscosities.push_back(
                    sourceGrid
                        .interpolateAt(bounds_.clamp(point + source_.offset), -1, turbulence->turbulentViscosity.values)
                        .value_or(0));
            }
        // The velocities at the centres of the cells beyond, which the cells beside the side take into their
        // gradients as the source's cells there take their neighbours': a cell's velocity is the mean of its faces',
        // which no value at one face gives.
        for (const Ventrix::Variable& mean : project_->GetVariableCntrl().cellVelocity) {
            std::vector<float>& values = boundary.cellVelocities.emplace_back();
            if (mean.values.size() != static_cast<std::size_t>(sourceGrid.cellCount()))
                continue;
            for (const int cell : boundary.cells) {
                Point point = grid.cellCentre(cell);
                point[normal] = plane + outwards * boundary.distance;
                values.push_back(
                    sourceGrid.interpolateAt(bounds_.clamp(point + source_.offset), -1, mean.values).value_or(0));
            }
        }
    }
    return all;
}

} // namespace CFDGenerator
