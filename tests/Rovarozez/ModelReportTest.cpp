#include "CommandRun.h"

// Summaries and model errors, read back with Python's csv module.

class ModelReports : public CommandRun {
protected:
    std::string rows(const std::string& file) const
    {
        return python("import csv, sys; [print('|'.join(row)) for row in csv.reader(open(sys.argv[1]))]", {file});
    }
};

TEST_F(ModelReports, SummariesOfARoomAndAChassisInBothUnitSystems)
{
    write("hall.xml", Support::exampleText("data-hall.xml"));
    write("board.xml", R"(<Quorvane_Solver_Project><Chassis Width="0.4" Height="0.1" Depth="0.5">
        <PCB Width="0.3" Depth="0.3"><Component Width="0.02" Height="0.01" Depth="0.02" Thermal_Design_Power="15 W"/>
          <Component Width="0.02" Height="0.01" Depth="0.02" Thermal_Design_Power="5 W"/></PCB>
        <Heat_Source Width="0.01" Height="0.01" Depth="0.01" Heat_Dissipated="2 W"/>
      </Chassis></Quorvane_Solver_Project>)");
    write("rack.xml", "<Cabinet_Project><Cabinet/></Cabinet_Project>");
    run(0, {command("Export Summary", "'modelFilename': 'hall.xml', 'csvFilename': 'out/metric.csv'"),
            command("Export Summary", "'csvFilename': 'out/imperial.csv', 'summaryUnits': 'Imperial'"),
            command("Export Summary", "'modelFilename': 'board.xml', 'csvFilename': 'out/board.csv'")});
    EXPECT_EQ(rows("out/metric.csv"), "Room Area|115.2 m2\nRoom Volume|345.6 m3\nFloor Void Volume|69.12 m3\n"
                                      "Number of Cabinets|20\nNumber of IT Equipment|0\nNumber of Cooling Units|2\n"
                                      "Number of Floor Grilles|20\nTotal IT Power|0 kW\nTotal Cabinet Power|100 kW\n"
                                      "Total Cooling Flow|8 m3/s");
    // 115.2 m2 = 1240 ft2, 100 kW = 341214 BTU/h, 8 m3/s = 16951 cfm
    EXPECT_THAT(rows("out/imperial.csv"), HasSubstr("Room Area|1240 ft2\n"));
    EXPECT_THAT(rows("out/imperial.csv"), HasSubstr("Total Cabinet Power|341214 BTU/h\nTotal Cooling Flow|16951 cfm"));
    EXPECT_EQ(rows("out/board.csv"), "Chassis Width|0.4 m\nChassis Height|0.1 m\nChassis Depth|0.5 m\n"
                                     "Number of PCBs|1\nNumber of Components|2\nTotal Power|0.022 kW");

    write("out/rack.csv", "old");
    EXPECT_THAT(run(1, {command("Export Summary", "'modelFilename': 'rack.xml', 'csvFilename': 'out/rack.csv'")}),
                HasSubstr("Error: Failed to Export Summary"));
    EXPECT_EQ(read("out/rack.csv"), "old");
    EXPECT_THAT(run(1, {command("Export Summary", "'modelFilename': 'hall.xml', 'summaryUnits': 'Metric'")}),
                HasSubstr("Error: CSV file not specified."));
    // A unit system outside the two is refused before anything is written.
    write("out/metric.csv", "old");
    EXPECT_THAT(run(1, {command("Export Summary",
                                "'modelFilename': 'hall.xml', 'csvFilename': 'out/metric.csv', 'summaryUnits': 'SI'")}),
                HasSubstr("Error: Unknown summaryUnits SI: use Metric or Imperial."));
    EXPECT_EQ(read("out/metric.csv"), "old");
}

TEST_F(ModelReports, AChassisSummaryCountsInItsTotalPowerWhatTheSolveTakesInItsChamberFromBesideIt)
{
    // As a design import lays it out: a board beside the test chamber, and a processor left at the model's top,
    // both of whose centres lie in the chamber, so that the solve takes their 68 W with the chamber's own 40 W, and the
    // summary counts them as it does those within the chamber.
    write("beside.xml", R"(<Quorvane_Solver_Project>
  <Test_Chamber Name='Chamber' Width='0.3' Height='0.1' Depth='0.2'> <Wall Side_Type='Open'/>
    <Heat_Source Name='Supply' X_Location='0.2' Y_Location='0.02' Z_Location='0.1' Width='0.02' Height='0.02' Depth='0.02' Heat_Dissipated='40'/>
  </Test_Chamber>
  <PCB Name='Board' X_Location='0.05' Y_Location='0.02' Z_Location='0.05' Width='0.1' Depth='0.1'>
    <Component Name='Regulator' X_Location='0.03' Z_Location='0.03' Width='0.02' Height='0.005' Depth='0.02' Thermal_Design_Power='3'/>
  </PCB>
  <Component Name='Processor' Width='0.04' Height='0.005' Depth='0.04' Thermal_Design_Power='65'/>
</Quorvane_Solver_Project>)");
    run(0, {command("Export Summary", "'modelFilename': 'beside.xml', 'csvFilename': 'beside.csv'")});
    EXPECT_EQ(rows("beside.csv"), "Chassis Width|0.3 m\nChassis Height|0.1 m\nChassis Depth|0.2 m\n"
                                  "Number of PCBs|1\nNumber of Components|2\nTotal Power|0.108 kW");
}

TEST_F(ModelReports, ARoomProjectWithoutARoomIsSummarisedAsItsDomain)
{
    // Such a project holds no more than the places of its loggers.
    write("loggers.xml", R"(<Room_Project Name="Loggers"><Solution_Control/>
        <Model_Object Name="L1" Object_Type="Sensor"/><Model_Object Name="L2"/></Room_Project>)");
    run(0, {command("Export Summary", "'modelFilename': 'loggers.xml', 'csvFilename': 'domain.csv'")});
    EXPECT_EQ(rows("domain.csv"), "Domain Width|0 m\nDomain Height|0 m\nDomain Depth|0 m\nDomain Volume|0 m3\n"
                                  "Number of Objects|2\nTotal Power|0 kW");
}

TEST_F(ModelReports, ModelErrorsComeARowEachWithTheirCheckersGroup)
{
    std::string hall = Support::exampleText("data-hall.xml");
    hall.replace(hall.find(R"(Name="A01" X_Location="3.0")"), 27, R"(Name="A01" X_Location="3.3")");
    hall.replace(hall.find(R"(Name="B10" X_Location="8.4")"), 27, R"(Name="B10" X_Location="11.8")");
    write("hall.xml", hall);
    write("clean.xml", Support::exampleText("data-hall.xml"));
    run(0, {command("Export Model Errors", "'modelFilename': 'hall.xml', 'csvFilename': 'out/errors.csv'"),
            command("Export Model Errors", "'modelFilename': 'clean.xml', 'csvFilename': 'out/none.csv'")});
    // The model check puts what is wrong with an object itself before the overlaps between objects.
    EXPECT_EQ(rows("out/errors.csv"),
              "Entity ID|Entity Name|Severity|Error Group|Error Message\n"
              "Cabinet-20|B10|Critical|Modelling|it lies outside Room \"Hall\".\n"
              "Cabinet-20|B10|Critical|Modelling|its front lies outside Room \"Hall\", so no air can pass it: move it in.\n"
              "Cabinet-2|A02|Critical|Collisions|it overlaps Cabinet \"A01\".\n"
              "Air_Cooling_Unit-2|East|Critical|Collisions|it overlaps Cabinet \"B10\".");
    EXPECT_EQ(rows("out/none.csv"), "Entity ID|Entity Name|Severity|Error Group|Error Message");
    EXPECT_THAT(run(1, {command("Export Model Errors", "'modelFilename': 'hall.xml'")}),
                HasSubstr("Error: CSV file not specified."));

    write("locked/errors.csv", "old");
    EXPECT_THAT(runReadOnly(1, "locked",
                            {command("Export Model Errors", "'modelFilename': 'hall.xml', 'csvFilename': "
                                                            "'locked/errors.csv'")}),
                HasSubstr("Error: Failed to "));
    EXPECT_EQ(read("locked/errors.csv"), "old");
}
