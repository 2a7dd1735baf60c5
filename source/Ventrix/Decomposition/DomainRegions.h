#pragma once

#include "Ventrix/Decomposition/Domain.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <memory>

namespace Ventrix {

/// A copy of the whole tree, with the same numbers and lists, that keeps the items whose cells the domain holds and the
/// data of those items. It shares the model's attributes, and is on the domain's grid if that has one.
std::unique_ptr<RegionCntrl> cutRegions(const RegionCntrl& model, const Domain& domain,
                                        const DomainNumbering& numbering);

/// Gives every face region one zero for each face in that array.
void zeroFaceValues(RegionCntrl& regions, std::vector<float> FaceRegion::*array);

/// Copies a per-face array of a domain's regions into the model's, for the faces whose cells the domain owns.
void mergeFaceValues(const Domain& domain, const RegionCntrl& own, RegionCntrl& model,
                     std::vector<float> FaceRegion::*array);

/// The same for the stored corrections of anisotropic conduction.
void mergeAnisotropicCorrections(const Domain& domain, const RegionCntrl& own, RegionCntrl& model);

} // namespace Ventrix
