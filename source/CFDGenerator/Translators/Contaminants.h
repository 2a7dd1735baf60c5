#pragma once

#include "CFDGenerator/Translator.h"
#include "Ventrix/Variables/VariableNames.h"

namespace CFDGenerator {

/// The name of the variable of the contaminant that an entity names.
inline std::string contaminantName(const Entity& entity)
{
    return entity.text(Contaminant_t);
}

/// The same as it is added to a case.
inline std::string contaminantVariable(const Entity& entity)
{
    return std::string(Ventrix::VariableNames::concentrationPrefix) + contaminantName(entity);
}

} // namespace CFDGenerator
