// What "Converged" promises of a model that the program solves: an answer that the solve would not move by more than
// 1 %, whatever the grid.

#include "Support/NestrelRun.h"
#include "Support/Verify.h"

#include <fmt/format.h>

using namespace Support;

namespace {

/// A 2 W two-resistor package on a board in a closed box, heat conducted only. A copper bar lies on the board beside it
/// and reaches the left wall, held at 0 °C; no other wall passes heat, so in the steady state the wall takes all 2 W.
/// The junction block is far stiffer than anything around it, and floats cannot bring its residual down to the stop
/// that the heat flows ask for.
std::string packageOnABoard(const std::string& control)
{
    return fmt::format(R"(<Quorvane_Solver_Project>
  <Solution_Control Solve_Flow="No" Gravity="No" Refinement_Levels="0" {}/>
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
                       control);
}

} // namespace

TEST(ConvergedStop, APackageOnABoardPassesItsHeatToTheWallOnEitherGridAtTheDefaultStop)
{
    for (const auto& [grid, label] : {std::pair{"Structured", "structured"}, {"Multi Level", "multi-level"}})
        for (const double cell : {0.002, 0.0015}) {
            NestrelRun box(packageOnABoard(fmt::format(R"(Grid_Type="{}" Maximum_Cell_Size="{}")", grid, cell)));
            box.solve();
            verifyRelative(fmt::format("model/package-on-board/{}/{}mm", label, cell * 1000),
                           -box.result("Cold", "Heat Flow"), 2, 0.01);
        }
}
