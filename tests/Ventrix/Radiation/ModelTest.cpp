// From a model file to its results.

#include "RadiationCases.h"
#include "Support/GeneratedModel.h"

namespace {

using namespace Support;
using testing::HasSubstr;

std::string stillRoom(const std::string& control, const std::string& contents)
{
    return roomModel("Solve_Flow='No' Maximum_Cell_Size='0.25' Refinement_Levels='0' Termination_Factor='0.1' "
                     "Ray_Samples='5000' " +
                         control,
                     "Width='2' Height='2' Depth='2'", contents);
}

const std::string walls = "<Wall Name='Walls' Temperature='20'/>";

std::string heater(const std::string& place, const std::string& more = "")
{
    return "<Solid_Obstruction Name='Heater' Y_Location='0.5' Z_Location='0.5' Width='0.5' Height='0.5' Depth='0.5' "
           "Heat_Dissipated='100' " +
           place + " " + more + "/>";
}

/// By either method of view factors. The hemispheres of two surfaces that see each other, each sampled on its own,
/// once left their factors a few per cent from reciprocal, and half a per cent of the balance open.
TEST(RadiationModel, TheSunlitOfficeBalancesItsHeat)
{
    for (const std::string method : {"Ray Tracing", "Hemisphere"}) {
        SCOPED_TRACE(method);
        const std::string suffix = method == "Hemisphere" ? "/hemisphere" : "";
        GeneratedModel office(exampleText("sunlit-office.xml"));
        office.control().setValue("View Factor Method", method);
        office.solve();
        const double sun = office.control().number("Simulation Results.Solar Gain");
        verifyRelative("office-solar-gain" + suffix, sun, 600 * 0.5 * 2.4 * std::cos(35 * std::numbers::pi / 180),
                       0.001);
        const double ventilated = 0.14 * 1.19 * 1005 * (office.result("Extract", "Air Temperature") - 17);
        double gained = sun + 300;
        for (const char* way : {"Facade", "Window", "Supply", "Extract"})
            gained += office.result(way, "Heat Flow");
        verifyRelative("office-balance" + suffix, ventilated, gained, 0.001);
        EXPECT_LT(office.result("Extract", "Heat Flow"), -1); // the room is warmer than the air beyond
        EXPECT_NEAR(office.result("Floor", "Heat Flow"), 0, 0.01);
        EXPECT_GT(office.result("In the sun", "Radiant Temperature"),
                  office.result("In the shade", "Radiant Temperature") + 8);
        EXPECT_GT(office.result("In the sun", "PMV"), office.result("In the shade", "PMV"));
        EXPECT_GT(office.control().number("Simulation Results.ADPI"), 0.1);
        EXPECT_FALSE(office.resultOf("Heater", "Mean Temperature").isDefined());
    }
}

TEST(RadiationModel, EveryLevelHandsAHeatersPowerToTheWalls)
{
    for (const std::string level : {"Radiation_Model='None'", "Radiation_Model='Simplified'", "Radiation_Model='Full'",
                                    "Radiation_Model='Full' View_Factor_Method='Hemisphere'"}) {
        GeneratedModel room(stillRoom(level, walls + heater("X_Location='0.5'") +
                                                 "<Sensor Name='Wall' X_Location='1.875' Y_Location='0.75' "
                                                 "Z_Location='0.75'/><Sensor Name='Corner' X_Location='1.875' "
                                                 "Y_Location='1.875' Z_Location='1.875'/>"));
        room.solve();
        EXPECT_NEAR(room.result("Walls", "Heat Flow"), -100, 1) << level;
        if (level == "Radiation_Model='Simplified'") {
            // The heater radiates nearly all of its heat into the air before the walls, which it sees as one region
            // and shares out by area: 100 W over 24 m², through half a cell of still air to the walls. Without the
            // radiation the air by the far corner stays at 20 °C, and by the wall before the heater is near 50 °C.
            const double beforeTheWalls = 20 + 100.0 / 24 * (0.25 / 2) / 0.0261;
            for (const char* sensor : {"Wall", "Corner"}) {
                EXPECT_NEAR(room.result(sensor, "Temperature"), beforeTheWalls, 0.2) << sensor;
            }
        }
        if (level.find("Full") != std::string::npos) { // 67 W/m² at an emissivity of 0.9, less what is conducted
            EXPECT_NEAR(room.result("Heater", "Surface Temperature"), 32.0, 0.5) << level;
        }
    }
}

TEST(RadiationModel, BothKindsOfGridAgreeInTheSun)
{
    const std::string
        control = "Radiation_Model='Full' Solve_Sun='Yes' Sun_Altitude='45' Sun_Azimuth='180' Solve_Comfort='Yes' ",
        contents = walls + heater("X_Location='0.5'") +
                   "<Window X_Location='0.5' Y_Location='1' Z_Location='2' Width='1' Height='0.5'/>"
                   "<Sensor Name='Seat' X_Location='1.4' Y_Location='0.6' Z_Location='1.4'/>";
    GeneratedModel levels(stillRoom(control, contents)),
        structured(stillRoom(control + "Grid_Type='Structured'", contents));
    levels.solve();
    structured.solve();
    const double sun = structured.control().number("Simulation Results.Solar Gain");
    EXPECT_GT(sun, 50);
    EXPECT_NEAR(structured.result("Walls", "Heat Flow"), -100 - sun, 0.01 * (100 + sun));
    EXPECT_NEAR(structured.result("Walls", "Heat Flow"), levels.result("Walls", "Heat Flow"), 1);
    EXPECT_NEAR(structured.result("Seat", "Radiant Temperature"), levels.result("Seat", "Radiant Temperature"), 0.2);
}

TEST(RadiationModel, AFinishIsNoSolidToTheStopTest)
{
    GeneratedModel room(stillRoom("Radiation_Model='Simplified'", walls + heater("X_Location='0.5'")));
    room.generate();
    Ventrix::Project project(room.store);
    project.ReadProject();
    EXPECT_FALSE(project.GetTerminationFactor().useCellFlux);
}

TEST(RadiationModel, HalfARoomWithAPlaneOfSymmetryAgreesWithTheWhole)
{
    // The heater sees its image, and the images of the walls, in the plane. The air between the heater and the plane,
    // and by the far walls, is as warm as in the whole room.
    const std::string cooled = "<Wall Name='Walls' Side='Ceiling' Temperature='20'/>"
                               "<Sensor Name='Between' X_Location='1.625' Y_Location='0.75' Z_Location='0.75'/>"
                               "<Sensor Name='Under' X_Location='1.875' Y_Location='1.875' Z_Location='1.875'/>"
                               "<Sensor Name='Corner' X_Location='0.125' Y_Location='0.125' Z_Location='1.875'/>";
    for (const std::string level : {"Radiation_Model='Full'", "Radiation_Model='Simplified'"}) {
        GeneratedModel half(stillRoom(level, cooled + "<Wall Name='Plane' Side='Right' Side_Type='Symmetry'/>" +
                                                 heater("X_Location='1'")));
        GeneratedModel whole(stillRoom(level, cooled + heater("X_Location='1'") + heater("X_Location='2.5'")));
        whole["Room"].setSIValue("Width", 4);
        half.solve();
        whole.solve();
        EXPECT_NEAR(half.result("Walls", "Heat Flow"), -100, 1) << level;
        for (const char* sensor : {"Between", "Under", "Corner"}) {
            EXPECT_NEAR(half.result(sensor, "Temperature"), whole.result(sensor, "Temperature"), 1)
                << level << " " << sensor;
        }
        if (level == "Radiation_Model='Full'") {
            EXPECT_NEAR(half.result("Heater", "Surface Temperature"), whole.result("Heater", "Surface Temperature"),
                        0.5);
        }
    }
}

TEST(RadiationModel, AContinuedSolveFindsNewFactorsForANewEmissivity)
{
    GeneratedModel room(stillRoom("Radiation_Model='Full'", walls + heater("X_Location='0.5'", "Emissivity='0.9'")));
    room.solve();
    const double rise = room.result("Heater", "Surface Temperature") - 20;
    room.options.continueSolution = true;
    room["Heater"].setSIValue("Heat Dissipated", 50);
    room.generate();
    EXPECT_TRUE(std::filesystem::exists(room.store.getFileName("absorptionfactor")));
    room["Heater"].setSIValue("Emissivity", 0.45);
    room.solve();
    EXPECT_TRUE(room.generation.continued);
    EXPECT_NEAR(room.result("Heater", "Surface Temperature") - 20, rise, 0.02 * rise);
}

TEST(RadiationModel, RefusesWhatCannotBeMeant)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<Window X_Location='1' Height='1' Depth='1'/>", "must lie in an outer wall"},
        {"<Window Height='1' Depth='1' Transmittance='80' Absorptance='30'/>", "more than all the light"},
        {"<Window Height='1' Depth='1' U_Value='2'/>", "go together"},
        {"<Wall Side='Left' Temperature='5' Sunlit='Yes'/>", "needs an Outside Coefficient"},
        {heater("X_Location='0.5'") + "<Solid_Obstruction Width='1.5' Height='1.5' Depth='1.5'/>",
         "its heat has no way out: it lies within Solid Obstruction"},
    };
    for (const auto& [contents, message] : cases) {
        GeneratedModel room(stillRoom("Radiation_Model='Full' Solve_Sun='Yes'", walls + contents));
        EXPECT_THAT(GeneratedModel::textOf(room.generate()), HasSubstr(message));
    }
}

} // namespace
