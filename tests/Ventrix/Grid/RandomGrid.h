#pragma once

#include "Support/BoxGrid.h"

#include <random>

/// A few hundred stretched cells on four levels, with odd counts so that some cells have fewer than eight children.
inline CFDGeometry::LevelGridCntrl randomLevels(unsigned seed)
{
    std::mt19937 random(seed);
    return CFDGeometry::buildRefinedGrid(Support::boxNodes({27, 21, 14}, {3, 2, 1.5}, {1.05, 0.93, 1.1}), 3,
                                         [&](const CFDGeometry::Box&, int) { return random() % 4 == 0; });
}

inline Ventrix::MultiLevelGrid randomGrid(unsigned seed)
{
    return Ventrix::MultiLevelGrid(randomLevels(seed));
}
