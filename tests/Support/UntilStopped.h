#pragma once

#include <stdexcept>
#include <string>

namespace Support {

/// The heated duct, or another model, as one whose steady solve only a stop ends: its stop lies below what floats
/// resolve, so that it never counts as converged, and a solver exchange that lets no convergence, nor a floor of the
/// residuals, end the solve takes it on to its last iteration. The exchange writes its values into `folder`, once at
/// the start, and waits for no answer. Give such a solve a last iteration that it never reaches.
inline std::string untilStopped(std::string model, const std::string& folder)
{
    const std::size_t control = model.find("<Solution_Control "), end = model.rfind("</Room_Project>");
    if (control == std::string::npos || end == std::string::npos)
        throw std::runtime_error("The model has no solution control, or no end.");
    model.insert(end,
                 "  <Solver_Exchange Name=\"Until stopped\" Exchange_With=\"CSV Files\" Stop_On_Convergence=\"No\" "
                 "Wait_For_Answers=\"No\" Exchange_Interval=\"100000000\" Exchange_Directory=\"" +
                     folder + "\"/>\n");
    model.insert(control + 18, "Termination_Factor=\"1e-30\" ");
    return model;
}

} // namespace Support
