#pragma once

#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"

#include <ostream>

namespace Ventrix {

/// Where in the run a record of a history lies.
struct IterationStamp {
    int iteration = 0; ///< the outer iteration that has just ended
    bool startsTimeStep = false;
    int step = 0;
    double time = 0; ///< s

    static IterationStamp of(const AttributeContext& context)
    {
        const int counter = context.GetIterationCntrl().currentIteration;
        const TransientCntrl& transient = context.GetTransientCntrl();
        return {counter - 1, transient.IsTransient() && counter == 1, transient.GetStep(), transient.GetTime()};
    }

    /// The line that stands before the first record of each time step.
    void writeTimeStep(std::ostream& out) const
    {
        if (startsTimeStep)
            out << "Time Step= " << step << "  Simulation Time= " << time << '\n';
    }
};

} // namespace Ventrix
