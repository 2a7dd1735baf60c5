#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace Ventrix {

class LinearSolverError : public std::runtime_error {
public:
    LinearSolverError(const std::string& message, std::size_t index) : std::runtime_error(message), index_(index) {}
    /// The unknown concerned.
    std::size_t index() const { return index_; }

private:
    std::size_t index_;
};

/// The equations leave an unknown open.
class UnderConstrainedError : public LinearSolverError {
public:
    using LinearSolverError::LinearSolverError;
};

} // namespace Ventrix

namespace FNSolver {

/// The fixed values contradict each other.
class OverConstrainedError : public std::runtime_error {
public:
    OverConstrainedError()
        : std::runtime_error("Flow Network Solver - system of linear equations is over-constrained!\n")
    {
    }
};

class DivergenceError : public std::runtime_error {
public:
    DivergenceError() : std::runtime_error("Flow Network Divergence Detected. Contact support for further advice") {}
};

/// The flow brings no temperature to a node, or does not carry an edge's heat away.
class NoConvectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace FNSolver
