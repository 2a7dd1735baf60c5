#pragma once

#include "Ventrix/Settings/IterationLimits.h"
#include "Ventrix/Variables/Variable.h"

#include <functional>

namespace Ventrix {

class Monitor;

/// The marker "CIC", carried by a flow that is solved already. It is among the project's variables while it lives, so
/// that monitors and couplings find it. All its operations are collective.
class Tracer {
public:
    /// The marker of the air that a flow boundary brings.
    using Entering = std::function<float(const FaceRegion&)>;

    Tracer(SolutionMatrix& matrix, const IterationLimits& limits);
    ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    Variable& variable() const;

    /// Makes the marker 0 everywhere, and lets the air run forwards or backwards. The tracer's end turns it forwards.
    void restart(bool reversed = false);
    /// `addSources` is run within the assembly, and calls `addInflows` and `hold`.
    void assemble(const std::function<void()>& addSources);
    void addInflows(const Entering& entering) const;
    void hold(std::span<const int> cells, float value) const;
    /// Solves the assembled equation. True when the marker fitted it even before.
    bool solve();

    /// The air that passes the region now.
    Monitor measure(Region& region) const;

private:
    class Marker;

    void turnFlow(bool reversed);

    SolutionMatrix& matrix_;
    Variable* const previous_;
    Marker& marker_;
    bool reversed_ = false;
};

} // namespace Ventrix
