#pragma once

#include "EntityModel/Types.h"

// The names of the design import's own types and attributes, beside those that the whole suite uses.
namespace Quorvane {

using EntityModel::TypeRef;

#define QUORVANE_TYPE(name) inline const TypeRef name##_t{#name};
QUORVANE_TYPE(Active)
QUORVANE_TYPE(Allow_Temperature_Dependent_Power)
QUORVANE_TYPE(Array_Indices)
QUORVANE_TYPE(Array_Size)
QUORVANE_TYPE(Construction)
QUORVANE_TYPE(Definition_Type)
QUORVANE_TYPE(Effective_Area)
QUORVANE_TYPE(Emissivity)
QUORVANE_TYPE(Export_Options)
QUORVANE_TYPE(Export_Type)
QUORVANE_TYPE(Heat_Conduction_In)
QUORVANE_TYPE(Heat_Conduction_In_Curve)
QUORVANE_TYPE(Heat_Conduction_Out)
QUORVANE_TYPE(Heat_Conduction_Out_Curve)
QUORVANE_TYPE(Heat_Convection_In)
QUORVANE_TYPE(Heat_Convection_In_Curve)
QUORVANE_TYPE(Heat_Convection_Out)
QUORVANE_TYPE(Heat_Convection_Out_Curve)
QUORVANE_TYPE(Heat_Fluxes)
QUORVANE_TYPE(Heat_Radiation_In)
QUORVANE_TYPE(Heat_Radiation_In_Curve)
QUORVANE_TYPE(Heat_Radiation_Out)
QUORVANE_TYPE(Heat_Radiation_Out_Curve)
QUORVANE_TYPE(Heat_Transfer_Coefficient)
QUORVANE_TYPE(Heat_Transfer_Coefficient_Curve)
QUORVANE_TYPE(Heat_Transfer_Summary)
QUORVANE_TYPE(Hidden)
QUORVANE_TYPE(Include_Conduction)
QUORVANE_TYPE(Layers)
QUORVANE_TYPE(Lump)
QUORVANE_TYPE(Nodes)
QUORVANE_TYPE(Nx)
QUORVANE_TYPE(Ny)
QUORVANE_TYPE(Offset_1)
QUORVANE_TYPE(Offset_2)
QUORVANE_TYPE(Output_convective_HTC)
QUORVANE_TYPE(Pin_Position)
QUORVANE_TYPE(Position)
QUORVANE_TYPE(Quorvane_Layer_Items)
QUORVANE_TYPE(Quorvane_Layers)
QUORVANE_TYPE(Quorvane_Layers_Definition)
QUORVANE_TYPE(Quorvane_Simple_Definition)
QUORVANE_TYPE(Quorvane_Simplified)
QUORVANE_TYPE(Reference_Temperature)
QUORVANE_TYPE(Reference_Temperature_Curve)
QUORVANE_TYPE(Solid_Objects)
QUORVANE_TYPE(Summary)
QUORVANE_TYPE(Surface_Temperature_Curve)
QUORVANE_TYPE(Terminal)
QUORVANE_TYPE(Terminal_Group)
QUORVANE_TYPE(Terminal_Nodes)
QUORVANE_TYPE(Terminals)
QUORVANE_TYPE(Thermal_Resistance_Curve)
QUORVANE_TYPE(Thin)
QUORVANE_TYPE(X_Index)
QUORVANE_TYPE(Y_Index)
#undef QUORVANE_TYPE

} // namespace Quorvane
