#pragma once

#include "EntityModel/Types.h"

// The names of the room's inventory that the model store and its change requests use, beyond those of Types.def.

namespace ModelServer {

using EntityModel::TypeRef;
using namespace EntityModel::Types;

inline const TypeRef Aisle_t{"Aisle"}, Aisles_t{"Aisles"};
inline const TypeRef Breaker_t{"Breaker"}, Breaker_Slot_t{"Breaker Slot"}, Breaker_Slots_t{"Breaker Slots"},
    BreakerLink_t{"BreakerLink"};
inline const TypeRef Budget_ID_t{"Budget ID"}, Budget_Utilisation_t{"Budget Utilisation"};
inline const TypeRef Cable_Penetration_t{"Cable Penetration"}, CablePenetration_t{"CablePenetration"};
inline const TypeRef Cage_t{"Cage"}, Cages_t{"Cages"}, Zone_t{"Zone"}, Zones_t{"Zones"};
inline const TypeRef Chiller_t{"Chiller"}, Chillers_t{"Chillers"};
inline const TypeRef Circuit_Type_t{"Circuit Type"};
inline const TypeRef Cluster_t{"Cluster"}, Clusters_t{"Clusters"};
inline const TypeRef Cooling_Tower_t{"Cooling Tower"}, Cooling_Towers_t{"Cooling Towers"};
inline const TypeRef Desk_t{"Desk"}, Desks_t{"Desks"};
inline const TypeRef External_Unique_ID_t{"External Unique ID"};
inline const TypeRef Floor_Tile_t{"Floor Tile"}, FloorCutouts_t{"FloorCutouts"}, FloorHoles_t{"FloorHoles"};
inline const TypeRef Generator_t{"Generator"}, Generators_t{"Generators"};
inline const TypeRef Imported_From_t{"Imported From"};
inline const TypeRef Index_t{"Index"};
inline const TypeRef Installation_Status_Type_t{"Installation Status Type"},
    Installation_Status_Types_t{"Installation Status Types"}, Status_ID_t{"Status ID"}, Behaviour_t{"Behaviour"};
inline const TypeRef Last_Merge_Log_t{"Last Merge Log"};
inline const TypeRef Maximum_Input_Current_t{"Maximum Input Current"}, Rated_Input_Current_t{"Rated Input Current"},
    Nominal_Voltage_t{"Nominal Voltage"};
inline const TypeRef Modified_Position_t{"Modified Position"}, View_Options_2D_t{"View Options 2D"}, X_t{"X"}, Y_t{"Y"};
inline const TypeRef Module_Bay_t{"Module Bay"}, Module_Bays_t{"Module Bays"}, Module_Slot_t{"Module Slot"},
    Module_Slots_t{"Module Slots"};
inline const TypeRef Number_of_Circuits_t{"Number of Circuits"}, Number_of_Sockets_t{"Number of Sockets"},
    Sockets_Length_t{"Sockets Length"};
inline const TypeRef PDU_t{"PDU"}, PDUs_t{"PDUs"}, UPS_t{"UPS"}, UPSs_t{"UPSs"}, RPP_t{"RPP"},
    RPP_Cabinet_t{"RPP Cabinet"}, RPP_Cabinets_t{"RPP Cabinets"};
inline const TypeRef PDU_Breaker_t{"PDU Breaker"}, RPP_Breaker_t{"RPP Breaker"}, PowerSupplyLink_t{"PowerSupplyLink"};
inline const TypeRef Power_Connection_t{"Power Connection"}, Power_Strip_Socket_t{"Power Strip Socket"},
    Socket_t{"Socket"};
inline const TypeRef Power_Definition_t{"Power Definition"};
inline const TypeRef Power_Strip_t{"Power Strip"}, PowerStrips_t{"PowerStrips"},
    RackMountedPowerStrips_t{"RackMountedPowerStrips"}, Power_Strip_ID_t{"Power Strip ID"};
inline const TypeRef Raised_Floor_Cutout_t{"Raised Floor Cutout"};
inline const TypeRef Row_t{"Row"}, Rows_t{"Rows"};
inline const TypeRef Tape_Silo_t{"Tape Silo"}, TapeSilos_t{"TapeSilos"}, Tile_Break_t{"Tile Break"},
    TileBreaks_t{"TileBreaks"};
inline const TypeRef Transfer_Switch_t{"Transfer Switch"}, TransferSwitchs_t{"TransferSwitchs"},
    Transformer_t{"Transformer"}, Transformers_t{"Transformers"};
/// The turn of an item about the vertical, which the room's placement calls "Angle".
inline const TypeRef Orientation_t = EntityModel::Angle_t;

} // namespace ModelServer
