#pragma once

#include "CFDGeometry/CsrSystem.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The operations of AmgX that the solver uses, carried out on the processor, because this platform has neither the
/// AmgX library nor a device for it: the GPU solvers' names, settings and configuration files keep working, and give
/// the same solution to the tolerance asked. Failures throw std::runtime_error with a text that starts "AMGX ERROR: ",
/// where AmgX's own check ends the process: the run then says why in its log and closes its files.
namespace Ventrix::ProcessorAmgx {

inline constexpr std::string_view notice = "AmgX is not available. The GPU linear solvers run on the processor.";

/// What is taken from a configuration. Every solver that it can name runs as generalised conjugate residuals, with the
/// nearest of these preconditioners. The tolerance is relative to the first residual, in the L1 norm.
struct Config {
    enum class Preconditioner { None, Jacobi, Dilu, Multigrid };

    Preconditioner preconditioner = Preconditioner::None;
    int maxIterations = 100;
    double tolerance = 1e-12;
    int restart = 30;

    static Config fromJson(const std::string& text);
    static Config fromFile(const std::string& path);
    /// Takes a list such as "config_version=2, main:max_iters=50, main:tolerance=1e-06".
    void addParameters(const std::string& parameters);
};

class Solver {
public:
    explicit Solver(const Config& config);
    ~Solver();

    /// Copies the matrix; entries of one position add up.
    void upload(const CFDGeometry::CsrSystem& system);
    /// Builds the preconditioner from the matrix as it stands.
    void setUp();
    /// New values in the order of the upload. The preconditioner is kept.
    void replaceCoefficients(std::span<const double> values);
    /// Improves `x`, and returns the residual before the first and after each iteration.
    std::vector<double> solve(std::span<const double> rightHandSide, std::span<double> x) const;

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

} // namespace Ventrix::ProcessorAmgx
