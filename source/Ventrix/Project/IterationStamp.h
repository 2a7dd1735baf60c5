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

    /// How a history gives the time of a step: the convergence history in double precision, those of the monitors and
    /// the extremes in single, which shows in the sixth digit of some times (1234.565 s gives 1234.56, not 1234.57).
    enum class TimeForm { Double, Float };

    /// The line that stands before the first record of each time step.
    void writeTimeStep(std::ostream& out, TimeForm form = TimeForm::Double) const
    {
        if (!startsTimeStep)
            return;
        out << "Time Step= " << step << "  Simulation Time= ";
        if (form == TimeForm::Float)
            out << static_cast<float>(time);
        else
            out << time;
        out << '\n';
    }
};

} // namespace Ventrix
