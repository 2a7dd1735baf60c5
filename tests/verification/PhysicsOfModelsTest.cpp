// What a model file chooses of turbulence and conduction, from the file to the results of its entities.

#include "Support/GeneratedModel.h"
#include "Support/Verify.h"
#include "verification/StopAgainstFloor.h"
#include "Ventrix/Turbulence/Turbulence.h"

#include <algorithm>

using namespace Support;

namespace {

using TurbulenceChoice = testing::TestWithParam<std::string>;

/// A two-resistor package on a board in a duct.
TEST_P(TurbulenceChoice, CoolsAPackage)
{
    std::string choice = GetParam();
    std::ranges::replace(choice, '_', ' ');
    std::string text = roomModel("Maximum_Cell_Size='0.02' Refinement_Levels='0' Turbulence_Model='" + choice + "'",
                                 "Width='0.6' Height='0.12' Depth='0.12'",
                                 R"(<Vent Name="Inlet" Height="0.12" Depth="0.12" Flow_Rate="0.02" Temperature="20"/>
           <Vent Name="Outlet" X_Location="0.6" Height="0.12" Depth="0.12"/>
           <Solid_Obstruction Name="Board" X_Location="0.16" Width="0.16" Height="0.02" Depth="0.12" MaterialLink="laminate"/>
           <Solid_Obstruction Name="Chip" X_Location="0.2" Y_Location="0.02" Z_Location="0.04" Width="0.04"
               Height="0.02" Depth="0.04" Heat_Dissipated="5" Junction_to_Case_Thermal_Resistance="2"
               Junction_to_Board_Thermal_Resistance="6"/>)");
    text.insert(text.find("<Room "), "<Material id='laminate' Conductivity='10'/>");
    GeneratedModel duct(text);
    duct.solve();

    Ventrix::Project project(duct.store);
    project.Read();
    EXPECT_EQ(project.GetTurbulenceModel()->modelName(), GetParam());
    verifyRelative("model/package/rise/" + GetParam(), duct.result("Outlet", "Air Temperature") - 20,
                   5 / (1.19 * 1005 * 0.02), 0.01);
    const double junction = duct.result("Chip", "Junction Temperature");
    verifyRelative("model/package/power/" + GetParam(),
                   (junction - duct.result("Chip", "Case Temperature")) / 2 +
                       (junction - duct.result("Chip", "Board Temperature")) / 6,
                   5, 0.01);
    Verification::verifyAgainstFloor("package/" + GetParam(), duct);
}

INSTANTIATE_TEST_SUITE_P(, TurbulenceChoice,
                         testing::Values("Standard_KE", "RNG_KE", "Realizable_KE", "Low_Re_KE", "LVEL",
                                         "Constant_Viscosity"),
                         [](const auto& run) { return run.param; });

} // namespace
