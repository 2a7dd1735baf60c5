#pragma once

#include "CFDGenerator/CaseBuilder.h"
#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"

// Terminals and contacts. Add them after the solids that they lie on; they switch Joule heating on.
namespace CFDGenerator {

using TerminalKind = Ventrix::ElectricalAttribute::DataType;

/// A voltage (V), or a current into the conductor (A), on the conducting surface that the rectangle covers.
Ventrix::FaceRegion& addTerminal(CaseBuilder& builder, const Label& label, const Rectangle& where, TerminalKind kind,
                                 double value);

/// A resistance (Ω m²) wherever the rectangle has a conductor on both its sides.
Ventrix::FaceRegion& addElectricalContact(CaseBuilder& builder, const Label& label, const Rectangle& where,
                                          double resistance);

} // namespace CFDGenerator
