#pragma once

#include "CFDGenerator/Translator.h"

// The families of entities, each in the source file of its name.
namespace CFDGenerator {

Translators solutionControlTranslators();
Translators radiationTranslators();
Translators surfaceTranslators(); // in Radiation.cpp
Translators enclosureTranslators();
Translators solidTranslators();
Translators motionTranslators();
Translators itEquipmentTranslators();
Translators sourceTranslators();
Translators sensorTranslators();
Translators coolingUnitTranslators();
Translators fanTranslators();
Translators ventTranslators();
Translators electricalTranslators();
Translators linearSolverTranslators();
Translators exportTranslators();
Translators flowNetworkTranslators();
Translators analysisTranslators();
Translators solverExchangeTranslators();
Translators designImportTranslators(); // in DesignImports.cpp
/// A board or substrate that a design's own description of it makes.
bool isDesignBoard(const Entity& entity);

/// A family sees what those before it have planned and built. Of two bodies the later has the cells that they share.
inline constexpr Translators (*families[])() = {
    solutionControlTranslators,
    radiationTranslators,
    enclosureTranslators,
    solidTranslators,
    designImportTranslators, // the design's own boards, before the solids on them
    motionTranslators,
    itEquipmentTranslators,
    sourceTranslators,
    sensorTranslators,
    coolingUnitTranslators, // after the sensors that control them
    fanTranslators,
    ventTranslators,        // after the bodies that they may lie on
    flowNetworkTranslators, // after the units, vents and sensors that they are tied to
    electricalTranslators,  // after the bodies too
    linearSolverTranslators,
    analysisTranslators,       // after all that passes air
    surfaceTranslators,        // after all that has a surface
    solverExchangeTranslators, // after all that it may steer
    exportTranslators,
};

} // namespace CFDGenerator
