#include "Ventrix/LinearSolvers/Gpu/ProcessorAmgx.h"

#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Text/Numbers.h"
#include "Ventrix/LinearSolvers/Direct/EigenMatrix.h"

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

namespace Ventrix::ProcessorAmgx {
namespace {

using Matrix = Eigen::SparseMatrix<double, Eigen::RowMajor>;
using Vector = Eigen::VectorXd;
using Preconditioner = Config::Preconditioner;

[[noreturn]] void fail(const std::string& reason)
{
    throw std::runtime_error("AMGX ERROR: " + reason + "\n");
}

Preconditioner preconditionerOf(const nlohmann::json& solver)
{
    using enum Preconditioner;
    static const std::map<std::string, Preconditioner> known{{"AMG", Multigrid},
                                                             {"MULTICOLOR_DILU", Dilu},
                                                             {"MULTICOLOR_ILU", Dilu},
                                                             {"MULTICOLOR_GS", Dilu},
                                                             {"BLOCK_JACOBI", Jacobi},
                                                             {"NOSOLVER", None},
                                                             {"FGMRES", None},
                                                             {"PCG", None},
                                                             {"PCGF", None},
                                                             {"PBICGSTAB", None},
                                                             {"CG", None},
                                                             {"BICGSTAB", None}};
    const std::string name = solver.at("solver");
    const auto found = known.find(name);
    if (found == known.end())
        fail("Unknown solver " + name);
    return solver.contains("preconditioner") ? preconditionerOf(solver["preconditioner"]) : found->second;
}

/// A matrix with the factors (D + L) D^-1 (D + U) that have its diagonal.
struct Level {
    Matrix matrix;
    Matrix factors;
    Vector pivots;
    Matrix restriction; ///< sums over the aggregates; without rows on the coarsest level

    explicit Level(Matrix a) : matrix(std::move(a)), factors(matrix), pivots(matrix.diagonal())
    {
        // The last pivot of a singular matrix can vanish. The diagonal then serves in its place.
        constexpr double leastPivot = 1e-10;
        for (int row = 0; row < matrix.rows(); ++row) {
            const double diagonal = pivots[row];
            for (Matrix::InnerIterator entry(matrix, row); entry && entry.col() < row; ++entry)
                pivots[row] -= entry.value() * matrix.coeff(entry.col(), row) / pivots[entry.col()];
            if (std::abs(pivots[row]) <= leastPivot * std::abs(diagonal))
                pivots[row] = diagonal != 0 ? diagonal : 1;
            factors.coeffRef(row, row) = pivots[row];
        }
    }

    Vector smooth(Vector residual) const
    {
        factors.triangularView<Eigen::Lower>().solveInPlace(residual);
        residual.array() *= pivots.array();
        factors.triangularView<Eigen::Upper>().solveInPlace(residual);
        return residual;
    }
};

/// Each row gathers its strong neighbours that are still free, or else joins the strongest. Rows alone are left out.
Matrix aggregate(const Matrix& matrix)
{
    constexpr double strongShare = 0.25;
    std::vector<int> group(matrix.rows(), -1);
    int groups = 0;
    for (int row = 0; row < matrix.rows(); ++row) {
        double largest = 0;
        Eigen::Index strongest = -1;
        for (Matrix::InnerIterator entry(matrix, row); entry && group[row] < 0; ++entry)
            if (entry.col() != row && std::abs(entry.value()) > largest) {
                largest = std::abs(entry.value());
                strongest = entry.col();
            }
        if (strongest < 0)
            continue;
        bool gathered = false;
        for (Matrix::InnerIterator entry(matrix, row); entry; ++entry)
            if (entry.col() != row && group[entry.col()] < 0 && std::abs(entry.value()) >= strongShare * largest) {
                group[entry.col()] = groups;
                gathered = true;
            }
        group[row] = gathered ? groups++ : group[strongest];
    }

    std::vector<Eigen::Triplet<double>> entries;
    for (int row = 0; row < matrix.rows(); ++row)
        if (group[row] >= 0)
            entries.emplace_back(group[row], row, 1.0);
    Matrix restriction(groups, matrix.rows());
    restriction.setFromTriplets(entries.begin(), entries.end());
    return restriction;
}

} // namespace

Config Config::fromJson(const std::string& text)
try {
    const nlohmann::json solver = nlohmann::json::parse(text).at("solver");
    Config config{.preconditioner = preconditionerOf(solver)};
    config.maxIterations = solver.value("max_iters", config.maxIterations);
    config.tolerance = solver.value("tolerance", config.tolerance);
    config.restart = std::max(solver.value("gmres_n_restart", config.restart), 1);
    return config;
} catch (const nlohmann::json::exception& error) {
    fail(std::string("Bad configuration: ") + error.what());
}

Config Config::fromFile(const std::string& path)
{
    const std::optional<std::string> text = FileSystem::readWholeFile(path);
    if (!text)
        fail("Cannot read the configuration file " + path);
    return fromJson(*text);
}

void Config::addParameters(const std::string& parameters)
{
    std::istringstream list(parameters);
    for (std::string key, value; std::getline(list >> std::ws, key, '=') && std::getline(list, value, ',');) {
        if (key == "main:max_iters")
            maxIterations = std::stoi(value);
        else if (key == "main:tolerance")
            tolerance = Utilities::toDouble(value);
        else if (key != "config_version")
            fail("Unknown parameter " + key);
    }
}

struct Solver::Data {
    Config config;
    CFDGeometry::CsrSystem system;
    Matrix matrix;
    std::vector<Level> levels;

    Vector vCycle(std::size_t index, const Vector& residual) const
    {
        const Level& level = levels[index];
        Vector x = level.smooth(residual);
        if (level.restriction.rows() > 0)
            x += level.restriction.transpose() * vCycle(index + 1, level.restriction * (residual - level.matrix * x));
        return x + level.smooth(residual - level.matrix * x);
    }

    Vector precondition(const Vector& residual) const
    {
        switch (config.preconditioner) {
        case Preconditioner::Jacobi: return residual.cwiseQuotient(levels[0].pivots);
        case Preconditioner::Dilu: return levels[0].smooth(residual);
        case Preconditioner::Multigrid: return vCycle(0, residual);
        default: return residual;
        }
    }
};

Solver::Solver(const Config& config) : data_(std::make_unique<Data>(Data{config})) {}

Solver::~Solver() = default;

void Solver::upload(const CFDGeometry::CsrSystem& system)
{
    data_->system = system;
    data_->matrix = eigenMatrixOf<Matrix>(system);
}

void Solver::setUp()
{
    constexpr int coarsestRows = 8;
    std::vector<Level>& levels = data_->levels;
    levels.clear();
    levels.emplace_back(data_->matrix);
    while (data_->config.preconditioner == Preconditioner::Multigrid && levels.back().matrix.rows() > coarsestRows) {
        Level& fine = levels.back();
        fine.restriction = aggregate(fine.matrix);
        if (fine.restriction.rows() == 0)
            break;
        levels.emplace_back(Matrix(fine.restriction * fine.matrix * Matrix(fine.restriction.transpose())));
    }
}

void Solver::replaceCoefficients(std::span<const double> values)
{
    if (values.size() != data_->system.values.size())
        fail("The new coefficients do not fit the matrix");
    data_->system.values.assign(values.begin(), values.end());
    data_->matrix = eigenMatrixOf<Matrix>(data_->system);
}

std::vector<double> Solver::solve(std::span<const double> rightHandSide, std::span<double> solution) const
{
    const Matrix& matrix = data_->matrix;
    const Config& config = data_->config;
    if (data_->levels.empty() || std::ssize(rightHandSide) != matrix.rows() || std::ssize(solution) != matrix.rows())
        fail("The solver has not been set up for a system of this size");
    Eigen::Map<Vector> x(solution.data(), matrix.rows());
    Vector residual = Eigen::Map<const Vector>(rightHandSide.data(), matrix.rows()) - matrix * x;

    std::vector<double> norms{residual.lpNorm<1>()};
    std::vector<std::pair<Vector, Vector>> directions; // each with its product, and the products orthonormal
    while (std::ssize(norms) <= config.maxIterations && norms.back() > config.tolerance * norms.front()) {
        if (std::ssize(directions) == config.restart)
            directions.clear();
        Vector direction = data_->precondition(residual), product = matrix * direction;
        for (const auto& [earlier, earlierProduct] : directions) {
            const double share = earlierProduct.dot(product);
            direction -= share * earlier;
            product -= share * earlierProduct;
        }
        const double length = product.norm();
        if (length == 0)
            break;
        directions.emplace_back(direction / length, product / length);
        const double step = directions.back().second.dot(residual);
        x += step * directions.back().first;
        residual -= step * directions.back().second;
        norms.push_back(residual.lpNorm<1>());
    }
    if (!std::isfinite(norms.back()))
        fail("The solve has broken down");
    return norms;
}

} // namespace Ventrix::ProcessorAmgx
