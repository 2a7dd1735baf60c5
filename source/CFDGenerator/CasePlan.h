#pragma once

#include "CFDGenerator/Balances.h"
#include "CFDGenerator/CaseObjects.h"
#include "CFDGenerator/GridPlan.h"
#include "CFDGenerator/Translator.h"

#include <algorithm>
#include <optional>

namespace CFDGenerator {

/// All that is known of a case before it has a grid. It takes time in proportion to the number of entities, so the
/// model checks make one too.
class CasePlan {
public:
    /// Runs the `plan` step of every translator, and then the checks of the model as a whole. `fedSides` are those of
    /// a zoom-in that the solution of its source feeds: each is open, and has no wall. Without them, a model that
    /// names a zoom-in source is not checked for where its air and heat go: only its generation knows which sides
    /// its source feeds, and checks it then.
    explicit CasePlan(const Part& model, std::optional<std::vector<Side>> fedSides = std::nullopt);

    const Part& model;
    /// The solution control, and the part that is the space to be solved. Neither is null while translators run.
    const Entity* control = nullptr;
    const Part* enclosure = nullptr;
    Box domain;
    std::vector<Side> fedSides;

    Physics physics;
    Numerics numerics;
    GridPlan grid;
    Balances balances;
    Findings findings;

    /// Why the grid is of its kind, for the log: the model names it, or an object needs it. Empty while the cell
    /// counts are still to choose (`chooseGridKind`).
    std::string gridKindReason;

    bool isTransient() const;
    bool isFed(Side side) const { return std::ranges::find(fedSides, side) != fedSides.end(); }
    /// Adds a further variable to be solved, unless it is there.
    void solveFor(const std::string& scalar);
    /// Gives the grid that kind where the model names none and no other object has needed the other, so that the
    /// check of `object` which follows holds; otherwise that check fails as before.
    void needGridKind(Ventrix::GridKind kind, const Entity& object, std::string_view why);

private:
    bool findEnclosure();
    void checkPlaces();
    void checkTypes();
    void checkNeededValues();
};

} // namespace CFDGenerator
