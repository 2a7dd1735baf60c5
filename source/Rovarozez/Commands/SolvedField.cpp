#include "Rovarozez/Commands/SolvedField.h"

#include "SolveJob/CFDProjectScope.h"
#include "Ventrix/Export/HexahedralMesh.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VariableNames.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace CommandProcessor {

using Geometry::Vec3;

namespace {

constexpr std::size_t speedIndex = 5;

std::size_t indexOf(const std::string& name)
{
    const auto& names = SolvedField::variableNames();
    const auto found = std::ranges::find(names, name);
    if (found == names.end())
        throw std::invalid_argument("Unknown variable " + name);
    return std::size_t(found - names.begin());
}

} // namespace

const std::vector<std::string>& SolvedField::variableNames()
{
    static const std::vector<std::string> names = {"Temperature", "Pressure",   "X Velocity",
                                                   "Y Velocity",  "Z Velocity", "Speed"};
    return names;
}

SolvedField::SolvedField(const ProjectData::ProjectStore& store, std::optional<double> time)
    : project_(CFDSolveJob::openCFDProject(store))
{
    // The project is shared with the other readers of the store, which expect the final solution: it is read again
    // once the values of the step are copied.
    struct FinalAgain {
        Ventrix::Project* project = nullptr;
        ~FinalAgain()
        {
            if (project)
                project->Read();
        }
    } finalAgain;
    if (time) {
        if (!project_->GetComputationalGridPtr())
            throw std::runtime_error("The model has no solution to read.");
        if (!project_->GetTransientCntrl().IsTransient())
            throw std::runtime_error("The model's solution is steady: it has no time steps.");
        finalAgain.project = project_.get();
        project_->Read(nullptr, float(std::max(0.0, *time)));
    }
    const Ventrix::ComputationalGrid* grid = project_->GetComputationalGridPtr();
    const Ventrix::Variable* temperature = project_->findVariable(Ventrix::VariableNames::temperature);
    if (!grid || grid->cellCount() == 0 || !temperature)
        throw std::runtime_error("The model has no solution to read.");
    const Ventrix::HexahedralMesh mesh(*grid);
    const Ventrix::VariableCntrl& variables = project_->GetVariableCntrl();
    const Ventrix::Variable* pressure = project_->findVariable(Ventrix::VariableNames::pressure);
    const bool flow = std::ranges::count(variables.velocity, nullptr) == 0;

    values_.assign(variableNames().size(), {});
    for (std::size_t i = 0; i < mesh.cells.size(); ++i) {
        const int gridCell = mesh.cells[i];
        Geometry::Bound box;
        for (const int corner : mesh.corners[i])
            box.unite(mesh.points[std::size_t(corner)]);
        cells_.push_back({box, grid->isSolidCell(gridCell)});
        domain_.unite(box);
        const auto along = [&](int axis) -> double {
            if (!flow)
                return 0;
            // The mean of the cell's faces, as the VTK export has it, on either grid: a component's own value is
            // that of the cell's high face.
            return variables.cellVelocity[std::size_t(axis)].value(gridCell);
        };
        const double u = along(0), v = along(1), w = along(2);
        const double row[] = {temperature->value(gridCell),    pressure ? pressure->value(gridCell) : 0.0, u, v, w,
                              std::sqrt(u * u + v * v + w * w)};
        for (std::size_t k = 0; k < values_.size(); ++k)
            values_[k].push_back(row[k]);
    }
    index();
}

SolvedField::~SolvedField() = default;

void SolvedField::index()
{
    const int perAxis = std::max(1, int(std::cbrt(double(cells_.size()))));
    const Vec3 size = domain_.getHigh() - domain_.getLow();
    for (int axis = 0; axis < 3; ++axis)
        bins_[std::size_t(axis)] = size[axis] > 0 ? perAxis : 1;
    binCells_.assign(std::size_t(bins_[0] * bins_[1] * bins_[2]), {});
    const auto binOf = [&](double at, int axis) {
        const double extent = size[axis] > 0 ? size[axis] : 1;
        return std::clamp(int((at - domain_.getLow()[axis]) / extent * bins_[std::size_t(axis)]), 0,
                          bins_[std::size_t(axis)] - 1);
    };
    for (std::size_t c = 0; c < cells_.size(); ++c) {
        const Geometry::Bound& box = cells_[c].box;
        std::array<int, 3> low{}, high{};
        for (int axis = 0; axis < 3; ++axis) {
            low[std::size_t(axis)] = binOf(box.getLow()[axis], axis);
            high[std::size_t(axis)] = binOf(box.getHigh()[axis], axis);
        }
        for (int i = low[0]; i <= high[0]; ++i)
            for (int j = low[1]; j <= high[1]; ++j)
                for (int k = low[2]; k <= high[2]; ++k)
                    binCells_[std::size_t((i * bins_[1] + j) * bins_[2] + k)].push_back(int(c));
    }
}

int SolvedField::cellAt(const Vec3& point) const
{
    if (!domain_.contains(Geometry::Bound(point)))
        return -1;
    const Vec3 size = domain_.getHigh() - domain_.getLow();
    std::array<int, 3> bin{};
    for (int axis = 0; axis < 3; ++axis) {
        const double extent = size[axis] > 0 ? size[axis] : 1;
        bin[std::size_t(axis)] =
            std::clamp(int((point[axis] - domain_.getLow()[axis]) / extent * bins_[std::size_t(axis)]), 0,
                       bins_[std::size_t(axis)] - 1);
    }
    // Of the cells that hold the point, the one whose low corner is highest: that is the higher of two neighbours.
    int best = -1;
    for (const int c : binCells_[std::size_t((bin[0] * bins_[1] + bin[1]) * bins_[2] + bin[2])]) {
        const Geometry::Bound& box = cells_[std::size_t(c)].box;
        if (!box.contains(Geometry::Bound(point)))
            continue;
        if (best < 0) {
            best = c;
            continue;
        }
        const Vec3 a = box.getLow(), b = cells_[std::size_t(best)].box.getLow();
        if (std::tie(a.x, a.y, a.z) > std::tie(b.x, b.y, b.z))
            best = c;
    }
    return best;
}

bool SolvedField::hasVariable(const std::string& name) const
{
    return std::ranges::find(variableNames(), name) != variableNames().end();
}

double SolvedField::value(const std::string& variable, int cell) const
{
    return values_[indexOf(variable)][std::size_t(cell)];
}

Vec3 SolvedField::velocity(int cell) const
{
    const auto c = std::size_t(cell);
    return {values_[2][c], values_[3][c], values_[4][c]};
}

std::optional<Vec3> SolvedField::interpolatedVelocity(const Vec3& point) const
{
    const int home = cellAt(point);
    if (home < 0 || cells_[std::size_t(home)].solid)
        return std::nullopt;
    const Geometry::Bound& box = cells_[std::size_t(home)].box;
    const Vec3 centre = box.getCentre();
    const Vec3 size = box.getHigh() - box.getLow();
    // The neighbours towards the point along each axis, and how far the point is on the way to their centres.
    Vec3 step, weight;
    for (int axis = 0; axis < 3; ++axis) {
        const double offset = point[axis] - centre[axis];
        step[axis] = offset >= 0 ? size[axis] : -size[axis];
        weight[axis] = size[axis] > 0 ? std::abs(offset) / size[axis] : 0;
    }
    Vec3 sum;
    double total = 0;
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 at = centre;
        double w = 1;
        for (int axis = 0; axis < 3; ++axis) {
            const bool across = corner >> axis & 1;
            if (across)
                at[axis] += step[axis];
            w *= across ? weight[axis] : 1 - weight[axis];
        }
        if (w <= 0)
            continue;
        // Beyond the domain or in a solid, the flow is that of the cell itself: no slip is left to the solver.
        int cell = cellAt(at);
        if (cell < 0 || cells_[std::size_t(cell)].solid)
            cell = home;
        sum = sum + w * velocity(cell);
        total += w;
    }
    return total > 0 ? std::optional<Vec3>((1 / total) * sum) : std::nullopt;
}

} // namespace CommandProcessor
