#pragma once

#include "EntityModel/Types.h"
#include "Geometry/Part.h"

#include <functional>
#include <vector>

namespace CFDGenerator {

using EntityModel::Entity;
using EntityModel::TypeRef;
using Geometry::Part;
using namespace EntityModel::Types;

class CaseAssembly;
class CasePlan;
class ResultWriter;

/// What one entity type means to the solver. Each step is optional, and is run on every part of the type, in the order
/// of the model. A std::runtime_error thrown by `plan` or `build` becomes a critical finding of that part's entity.
struct Translator {
    TypeRef type;
    /// Before there is a grid: checks the entity's values, and says what physics and grid it needs.
    void (*plan)(const Part&, CasePlan&) = nullptr;
    /// Adds its regions and attributes to the case. It runs only when no plan has found a critical fault.
    void (*build)(const Part&, CaseAssembly&) = nullptr;
    /// Takes its results from the solved case.
    void (*report)(const Part&, ResultWriter&) = nullptr;
};

using Translators = std::vector<Translator>;

/// All families, in the order in which each step runs them. Several may name one type.
const Translators& translators();

/// The parts that are modelled, owners first. A component that is not detailed stands for the groups in it.
std::vector<const Part*> modelledParts(const Part& model);

/// Pairs each translator, in order, with each modelled part of its type.
void forEachTranslation(const Part& model, const std::function<void(const Translator&, const Part&)>& visit);

} // namespace CFDGenerator
