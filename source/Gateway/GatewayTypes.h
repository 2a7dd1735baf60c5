#pragma once

#include "EntityModel/Types.h"

// The names of the gateway's own types and attributes, beside those that the whole suite uses.
namespace Gateway {

using EntityModel::Column_t;
using EntityModel::Type_t;
using EntityModel::TypeRef;
// Those that the whole suite names too.
using EntityModel::Name_t;
using EntityModel::Room_t;
using EntityModel::Server_Name_t;
using EntityModel::Unique_ID_t;

#define GATEWAY_TYPE(name) inline const TypeRef name##_t{#name};
GATEWAY_TYPE(Chosen)
GATEWAY_TYPE(Concatenate)
GATEWAY_TYPE(Concatenate_Items)
GATEWAY_TYPE(Concatenate_Options)
GATEWAY_TYPE(Condition)
GATEWAY_TYPE(Data_Source)
GATEWAY_TYPE(Data_Source_Type)
GATEWAY_TYPE(Data_Sources)
GATEWAY_TYPE(Derived_Columns)
GATEWAY_TYPE(Device)
GATEWAY_TYPE(Device_Connection)
GATEWAY_TYPE(Device_Connections)
GATEWAY_TYPE(Device_Group)
GATEWAY_TYPE(Device_Groups)
GATEWAY_TYPE(Device_Type)
GATEWAY_TYPE(Devices)
GATEWAY_TYPE(Element_Number)
GATEWAY_TYPE(Enabled)
GATEWAY_TYPE(Expression)
GATEWAY_TYPE(Extract)
GATEWAY_TYPE(Extract_Options)
GATEWAY_TYPE(Gateway_Project)
GATEWAY_TYPE(Group_Type)
GATEWAY_TYPE(Hardware_ID)
GATEWAY_TYPE(IP_Address)
GATEWAY_TYPE(Last_Discovery)
GATEWAY_TYPE(Last_Monitoring)
GATEWAY_TYPE(Last_Outcome)
GATEWAY_TYPE(Location)
GATEWAY_TYPE(Map)
GATEWAY_TYPE(Map_Items)
GATEWAY_TYPE(Map_Options)
GATEWAY_TYPE(Measured_Curve)
GATEWAY_TYPE(Measured_Curves)
GATEWAY_TYPE(Operation)
GATEWAY_TYPE(Password)
GATEWAY_TYPE(Port_Number)
GATEWAY_TYPE(Room_ID)
GATEWAY_TYPE(Rooms)
GATEWAY_TYPE(Split)
GATEWAY_TYPE(Split_Options)
GATEWAY_TYPE(Synchronisation)
GATEWAY_TYPE(Text)
GATEWAY_TYPE(Unit)
GATEWAY_TYPE(Unit_Type)
GATEWAY_TYPE(User_Name)
GATEWAY_TYPE(Value_Curve)
#undef GATEWAY_TYPE

} // namespace Gateway
