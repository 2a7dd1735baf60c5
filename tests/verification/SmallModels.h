#pragma once

#include <fmt/format.h>

#include <string>

// Small models whose answers are known, which more than one verification test solves.
namespace Verification {

/// A 2 W two-resistor package on a board in a closed box, heat conducted only unless `flow` says "Yes". A copper bar
/// lies on the board beside it and reaches the left wall, held at 0 °C; no other wall passes heat, so in the steady
/// state the wall takes all 2 W. The junction block is far stiffer than anything around it, and floats cannot bring its
/// residual down to the stop that the heat flows ask for.
inline std::string packageOnABoard(const std::string& control, const char* flow = "No")
{
    return fmt::format(R"(<Quorvane_Solver_Project>
  <Solution_Control Solve_Flow="{}" Gravity="No" Refinement_Levels="0" {}/>
  <Material id="copper" Conductivity="400"/>
  <Test_Chamber Name="Box" Width="0.06" Height="0.02" Depth="0.04">
    <Wall Name="Cold" Side="Left" Temperature="0"/>
    <PCB Name="Board" X_Location="0.01" Y_Location="0.004" Z_Location="0.005" Width="0.04" Depth="0.03">
      <Component Name="Chip" X_Location="0.01" Z_Location="0.01" Width="0.01" Height="0.002" Depth="0.01"
          Modelling_Level="2R" Thermal_Design_Power="2" Junction_to_Case_Thermal_Resistance="10"
          Junction_to_Board_Thermal_Resistance="5"/>
    </PCB>
    <Solid_Obstruction Name="Bar" Y_Location="0.0056" Z_Location="0.015" Width="0.02" Height="0.002" Depth="0.01"
        MaterialLink="copper"/>
  </Test_Chamber>
</Quorvane_Solver_Project>)",
                       flow, control);
}

/// A copper block 40 x 40 x 20 mm that dissipates 10 W, on a pad 5 mm thick of conductivity 0.5 W/mK between it and a
/// wall at 20 °C, in a chamber that they fill: the pad's resistance is 6.25 K/W, and its temperature falls evenly from
/// 82.5 °C at the block to the wall's.
inline std::string blockOnAPad(const std::string& control)
{
    return fmt::format(R"(<Quorvane_Solver_Project>
  <Solution_Control Solve_Flow="No" Gravity="No" Refinement_Levels="0" {}/>
  <Material id="copper" Conductivity="400"/>
  <Material id="pad" Conductivity="0.5"/>
  <Test_Chamber Name="Box" Width="0.025" Height="0.04" Depth="0.04">
    <Wall Name="Cold" Side="Left" Temperature="20"/>
    <Solid_Obstruction Name="Pad" Width="0.005" Height="0.04" Depth="0.04" MaterialLink="pad"/>
    <Solid_Obstruction Name="Block" X_Location="0.005" Width="0.02" Height="0.04" Depth="0.04" MaterialLink="copper"
        Heat_Dissipated="10"/>
  </Test_Chamber>
</Quorvane_Solver_Project>)",
                       control);
}

/// An office closed but for a supply and an extract, under Full radiation on the structured grid: its walls pass no
/// heat, and its heater and printer give 300 W to the air that passes through.
inline std::string closedOffice(const std::string& control)
{
    return fmt::format(R"(<Room_Project Name="Closed office">
  <Solution_Control Maximum_Cell_Size="0.2" Refinement_Levels="0" Grid_Type="Structured" Radiation_Model="Full" {}/>
  <Room Name="Office" Width="4" Height="2.6" Depth="5">
    <Wall Name="Floor" Side="Floor" Emissivity="0.95"/>
    <Solid_Obstruction Name="Heater" X_Location="1.4" Y_Location="0.2" Z_Location="4.6" Width="1.2" Height="0.6"
        Depth="0.2" Heat_Dissipated="200"/>
    <Solid_Obstruction Name="Printer" X_Location="3.2" Z_Location="1" Width="0.6" Height="1" Depth="0.6"
        Heat_Dissipated="100" Emissivity="0.7"/>
    <Vent Name="Supply" X_Location="1.4" Width="1.2" Height="0.2" Flow_Rate="0.14" Temperature="17"/>
    <Vent Name="Extract" X_Location="1.4" Y_Location="2.4" Width="1.2" Height="0.2"/>
    <Sensor Name="Desk" X_Location="2.1" Y_Location="0.7" Z_Location="3.7"/>
  </Room>
</Room_Project>)",
                       control);
}

/// The equipment editor's first model, as its help builds it: a test chamber open on every side, a 65 W processor on
/// a board, a 40 W power supply, and the defaults of everything else.
inline std::string editorsFirstModel(const std::string& control = "", const std::string& contents = "")
{
    return fmt::format(R"(<Quorvane_Solver_Project>
  <Solution_Control {}/>
  <Test_Chamber Name="Test Chamber" Width="0.5" Height="0.3" Depth="0.5">
    <Wall Side_Type="Open"/>
    <PCB Name="Board" X_Location="0.15" Y_Location="0.1" Z_Location="0.15" Width="0.2" Depth="0.2">
      <Component Name="Processor 65 W" Width="0.0375" Height="0.003" Depth="0.0375" Thermal_Design_Power="65"/>
    </PCB>
    <Heat_Source Name="Power Supply 40 W" Width="0.1" Height="0.04" Depth="0.15" Heat_Dissipated="40"/>{}
  </Test_Chamber>
</Quorvane_Solver_Project>)",
                       control, contents);
}

} // namespace Verification
