#pragma once

#include "Ventrix/Settings/ProjectError.h"

#include <string>
#include <string_view>

namespace Ventrix {

class ModelContext;
class Region;

/// What is wrong with a model's boundaries. It goes into the project's model errors, its "log" file and its status.
class BoundaryProblems {
public:
    /// How one kind of problem is put to the user.
    struct Wording {
        std::string_view shortStatus; ///< while the model is only being prepared
        std::string_view heading;     ///< of the list in the log
        std::string_view plural;      ///< "There are 3 ..."
    };

    explicit BoundaryProblems(ModelContext& project) : project_(project) {}

    void addModelError(const Region& region, std::string name, std::string text,
                       ProjectError::Severity severity = ProjectError::Severity::Error);
    /// Each of these two counts one problem, and lists it.
    void list(std::string_view line);
    void listNumbered(std::string_view line);

    /// Reports the problems counted since the last call, and throws unless the project is only viewed or prepared.
    /// False when the checks should stop here.
    bool conclude(const Wording& wording);

private:
    ModelContext& project_;
    std::string lines_;
    int count_ = 0;
};

/// Lists the thin heat sources and compact thermal models that lie on each other's faces.
void findCoincidentThermalObjects(ModelContext& project, BoundaryProblems& problems);

} // namespace Ventrix
