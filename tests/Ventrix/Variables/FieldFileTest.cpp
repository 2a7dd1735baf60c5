#include "Ventrix/Variables/FieldFile.h"
#include "Support/Bytes.h"
#include "Support/FullDisk.h"
#include "Support/Records.h"
#include "Support/TempDir.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>

namespace Ventrix {
namespace {

using Support::bytesOf;
using Support::errorOf;
using Support::readFile;
using Support::writeFile;
using testing::ElementsAre;
using testing::HasSubstr;

/// A flow model's variables, with a double-precision temperature ahead of the others.
struct Model : VariableCntrl {
    Model()
    {
        for (const char* variableName : {"Temperature", "X Velocity", "Y Velocity", "Z Velocity"})
            addVariable(variableName);
        useTypedFieldsForMixedPrecision();
        setKeepsOtherFields(true);
        setErrorFields(true);
    }

    /// Values that differ from cell to cell and variable to variable, and that no short decimal holds.
    Model& filled(int cells, double offset = 0)
    {
        resize(cells);
        for (Variable* variable : variables)
            for (int cell = 0; cell < cells; ++cell) {
                variable->setValue(cell, offset + std::sin(cell + 0.1 * variable->index));
                variable->errorField[cell] = static_cast<float>(cell + variable->index);
            }
        velocity[2]->otherValues[0] = -7;
        return *this;
    }
};

struct FieldFiles : testing::Test {
    Support::TempDir dir;
    ProjectData::ProjectStore store{ProjectData::ProjectStore::Location{dir.path(), "m", dir.path(), ""}};
    Model written, model;
};

TEST_F(FieldFiles, BinaryAndTextFilesLoseNothing)
{
    written.filled(50);
    for (const bool binary : {false, true}) {
        written.binaryFormat = binary;
        written.writeFields(store, 4);
        Model read;
        read.binaryFormat = !binary;
        read.readAllFields(store, 4);
        EXPECT_TRUE(read.equals(written)) << binary;
        EXPECT_EQ(read.binaryFormat, binary);
        EXPECT_TRUE(read.isLoaded(4));
        EXPECT_FALSE(read.isLoaded(5));
    }
}

TEST_F(FieldFiles, TheBinaryLayoutIsFixed)
{
    VariableCntrl control;
    control.addVariable("Temperature").values = {20, 21};
    control.addVariable("Age").values = {1, 2};
    control.useTypedFieldsForMixedPrecision();
    float extra = 9;
    control.extraValue = &extra;
    control.writeFields(store, steadyStep);

    EXPECT_EQ(readFile(dir / "m.fields"), Support::binaryHeader("VariableStore", 2) + bytesOf({2}) +
                                              bytesOf({3, 2, 1}) + bytesOf({20.0, 21.0}) + bytesOf({3, 2}) +
                                              bytesOf({1.0f, 2.0f, 9.0f}));
}

TEST_F(FieldFiles, FilesFromBeforeTheHeaderAndWithAnImpliedTableAreRead)
{
    VariableCntrl control;
    const Variable& age = control.addVariable("Age");
    writeFile(dir / "m_1.fields", bytesOf({1, 2}) + bytesOf({5.0f, 6.0f}));
    writeFile(dir / "m_2.fields",
              bytesOf({1}) + "R9CF" + bytesOf({3}) + bytesOf({10.0f, 520.0f}) + bytesOf<unsigned char>({0, 1, 255}));
    control.readAllFields(store, 1);
    EXPECT_THAT(age.values, ElementsAre(5, 6));
    control.readAllFields(store, 2);
    EXPECT_THAT(age.values, ElementsAre(10, 12, 520));
}

TEST_F(FieldFiles, AFilterSkipsTheOtherRecordsInEveryForm)
{
    const NameSet names{"Z Velocity"};
    written.filled(300);
    for (const auto& [binary, compressed] : {std::pair{true, false}, {true, true}, {false, false}}) {
        written.binaryFormat = binary;
        written.compressedFields = compressed;
        written.writeFields(store, steadyStep);
        Model read;
        read.readAllFields(store, steadyStep, &names);
        EXPECT_NEAR(read.velocity[2]->value(17), written.velocity[2]->value(17), 0.02);
        EXPECT_FALSE(read.temperature()->hasField());
        EXPECT_FALSE(read.needsRead(&names, steadyStep, VariableReadType::Fields));
        EXPECT_TRUE(read.needsRead(nullptr, steadyStep, VariableReadType::Fields));
    }
}

TEST_F(FieldFiles, ATextFilterPassesOverADoubleFieldInItsOwnPrecision)
{
    const NameSet names{"Z Velocity"};
    written.filled(5).temperature()->setValue(2, 1e300);
    written.binaryFormat = false;
    written.writeFields(store, steadyStep);
    Model read;
    read.readAllFields(store, steadyStep, &names);
    EXPECT_DOUBLE_EQ(read.velocity[2]->value(3), written.velocity[2]->value(3));

    std::string text = readFile(dir / "m.fields");
    text.replace(text.find("1e+300"), 6, "none");
    writeFile(dir / "m.fields", text);
    EXPECT_EQ(errorOf([&] { Model().readAllFields(store, steadyStep, &names); }), "Error reading afield value!\n");
}

TEST_F(FieldFiles, CompressionFollowsThePresentValuesAndSpendsItsLevelsWhereTheCellsAre)
{
    constexpr int cells = 100000;
    VariableCntrl control, read;
    Variable& age = control.addVariable("Age");
    age.resize(cells);
    age.initialise(); // leaves the extremes of a constant field
    for (int cell = 1; cell < cells; ++cell)
        age.values[cell] = 20 + 10.0f * cell / cells;
    age.values.back() = 500;
    control.compressedFields = true;
    control.writeFields(store, steadyStep);

    const Variable& restored = read.addVariable("Age");
    read.readAllFields(store, steadyStep);
    EXPECT_EQ(restored.values.front(), 0);
    EXPECT_EQ(restored.values.back(), 500);
    for (int cell = cells / 100; cell < cells * 99 / 100; cell += 97)
        ASSERT_NEAR(restored.values[cell], age.values[cell], 0.05); // evenly spaced levels would be 2 apart
}

TEST_F(FieldFiles, AFileCutAnywhereIsAnErrorAndNotALoadedField)
{
    written.filled(3);
    for (const bool compressed : {false, true}) {
        written.compressedFields = compressed;
        written.writeFields(store, steadyStep);
        for (const char* file : {"m.fields", "m.otherfields"}) {
            const std::string whole = readFile(dir / file);
            for (std::size_t size = 0; size < whole.size(); size += compressed ? 37 : 1) {
                writeFile(dir / file, whole.substr(0, size));
                Model read;
                ASSERT_THROW(read.readAllFields(store, steadyStep), std::runtime_error) << file << ' ' << size;
                EXPECT_EQ(read.isLoaded(steadyStep), file == std::string("m.otherfields"));
            }
            writeFile(dir / file, whole);
        }
    }
}

TEST_F(FieldFiles, MalformedFilesAreNamedAsSuch)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Fields x\n", "Error reading number of fields!\n"},
        {"Fields 2\n", "Inconsistent number of fields!\n"},
        {"Fields 1\nOther\n", "Error reading field name!\n"},
        {"Fields 1\nAge\n2000000000\n1\n", "Error reading field size!\n"},
        {"Fields 1\nAge\n2\n1\nnone\n", "Error reading field value!\n"},
        {bytesOf({1, -5}), "Error reading field size!\n"},
        {bytesOf({1, 2000000000, 0}), "Error reading field value!\n"},
    };
    for (const auto& [bytes, error] : cases) {
        VariableCntrl control;
        const Variable& age = control.addVariable("Age");
        writeFile(dir / "m.fields", bytes);
        EXPECT_EQ(errorOf([&] { control.readAllFields(store, steadyStep); }), error);
        EXPECT_EQ(age.loadedRecord, readFailed);
    }
}

TEST_F(FieldFiles, TheOtherFieldsAreReadOnlyWithAllThreeComponentsAndMustBeThree)
{
    written.filled(3);
    written.binaryFormat = false;
    written.writeFields(store, steadyStep);
    EXPECT_THAT(readFile(dir / "m.otherfields"), testing::StartsWith("Fields 3\n3\n"));

    const std::pair<std::string, std::string> cases[] = {
        {"Fields 2\n", "Number of other fields reported as 2 rather than 3!\n"},
        {"Fields x\n", "Error reading number of fields!\n"},
        {"Fields 3\nnone\n", "Error reading other field size!\n"},
        {"Fields 3\n1\nnone\n", "Error reading other field value!\n"},
    };
    for (const auto& [text, error] : cases) {
        writeFile(dir / "m.otherfields", text);
        Model read;
        EXPECT_EQ(errorOf([&] { read.readAllFields(store, steadyStep); }), error);
        EXPECT_EQ(read.readErrors, error);
    }
    // Two of the three components do not make the cell velocities: the file is left unread.
    const NameSet two{"X Velocity", "Y Velocity"};
    Model partly;
    partly.readAllFields(store, steadyStep, &two);
    EXPECT_EQ(partly.readErrors, "");
    EXPECT_TRUE(partly.velocity[0]->hasField() && partly.velocity[0]->otherValues.empty());
}

TEST_F(FieldFiles, AMissingStepFallsBackToTheSteadyFieldsWithAWarning)
{
    written.filled(5).writeFields(store, steadyStep);
    std::string warning;
    model.reportWarning = [&](std::string_view text) { warning = text; };
    model.readAllFields(store, 12);

    EXPECT_TRUE(model.equals(written));
    EXPECT_EQ(model.lastReadStep, steadyStep);
    EXPECT_THAT(warning, HasSubstr("time step 12"));
    EXPECT_EQ(model.readErrors, "Failed to open .fields input file!\n");
}

TEST_F(FieldFiles, AFullDiskIsReportedAndKeepsTheOldResults)
{
    written.filled(1000).writeFields(store, steadyStep);
    const std::string before = readFile(dir / "m.fields");
    written.filled(1000, 1);
    {
        const Support::FullDisk disk(2000);
        EXPECT_EQ(errorOf([&] { written.writeFields(store, steadyStep); }),
                  "Failed to properly write .fields output file! The system's reason: File too large.\n");
        for (const bool binary : {true, false}) {
            written.binaryFormat = binary;
            EXPECT_THROW(written.writeErrorFields(store), std::runtime_error) << binary;
        }
    }
    EXPECT_EQ(readFile(dir / "m.fields"), before);
    EXPECT_THAT(readFile(dir / "m.solverlog"), HasSubstr("expected file size: " + std::to_string(before.size())));
}

TEST_F(FieldFiles, TheSizeCheckWaitsLongerForAFileThatIsNotThereYetAndNotesItsLastFailure)
{
    using std::chrono::seconds;
    const std::string file = dir / "late.fields", log = dir / "late.solverlog";
    struct Case {
        const char* name;
        int appearsAfterWaits; ///< -1: never
        std::size_t size;
        bool fits;
        std::vector<seconds> waits;
        const char* note; ///< the log's lines after the file name, or "" for no log
    };
    const Case cases[] = {
        {"there at once", 0, 12, true, {}, ""},
        {"shown after the second wait", 2, 12, true, {seconds(2), seconds(4)}, ""},
        {"there but short, which no wait mends",
         0,
         10,
         false,
         {},
         "Num Tries to read : 1\nexpected file size: 12 bytes\nrecorded file size: 10 bytes\n"},
        {"there late and short",
         3,
         13,
         false,
         {seconds(2), seconds(4), seconds(8)},
         "Num Tries to read : 4\nexpected file size: 12 bytes\nrecorded file size: 13 bytes\n"},
        {"never there",
         -1,
         0,
         false,
         {seconds(2), seconds(4), seconds(8), seconds(16), seconds(32), seconds(64)},
         "Num Tries to read : 6\nexpected file size: 12 bytes\nrecorded file size: -1 bytes\n"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::filesystem::remove(file);
        writeFile(log, "an earlier note\n");
        std::vector<seconds> waits;
        const auto appear = [&] {
            if (std::ssize(waits) == entry.appearsAfterWaits)
                writeFile(file, std::string(entry.size, 'x'));
        };
        appear();
        const FileSizeCheck check{.wait = [&](seconds time) {
            waits.push_back(time);
            appear();
        }};
        EXPECT_EQ(verifyFieldFileSize(file, 12, log, check), entry.fits);
        EXPECT_EQ(waits, entry.waits);
        EXPECT_EQ(readFile(log), *entry.note ? "File name         : " + file + "\n" + entry.note : "an earlier note\n");
    }
    EXPECT_FALSE(verifyFieldFileSize(dir / "absent", 1, "", {.opens = 1, .wait = [](seconds) {}}));
}

TEST_F(FieldFiles, TheErrorFieldLayoutsAreFixed)
{
    VariableCntrl control;
    control.setErrorFields(true);
    control.addVariable("Temperature").values = {20, 21};
    control.addVariable("Age").errorField = {0.5f, 1e-7f};
    control.writeErrorFields(store);
    EXPECT_EQ(readFile(dir / "m.errorfields"), bytesOf({1, 1, 2}) + bytesOf({0.5f, 1e-7f}));

    control.binaryFormat = false;
    control.writeErrorFields(store);
    EXPECT_EQ(readFile(dir / "m.errorfields"), "Fields 1\n1\nAge\n2\n0.5\n1e-07\n");
}

TEST_F(FieldFiles, UnstoredMomentumFieldsDoNotStopTheOthersFromBeingSavedAgain)
{
    written.filled(5).setStoreMomentumFields(false);
    written.writeFields(store, steadyStep);
    model.setStoreMomentumFields(false);
    model.readAllFields(store, steadyStep);
    ASSERT_FALSE(model.velocity[0]->hasField());

    model.writeFields(store, 1);
    EXPECT_EQ(readFile(dir / "m_1.fields"), readFile(dir / "m.fields"));
}

TEST_F(FieldFiles, AnErrorFieldIsFoundBehindThatOfATypedVariableInEveryForm)
{
    const NameSet names{"Y Velocity"};
    written.filled(4);
    written.velocity[1]->errorField[3] = 1.0f / 3;
    // Each file is written over the last, so the reader meets a text file where a binary one was, and the reverse.
    for (const auto& [binary, compressed] : {std::pair{false, false}, {true, false}, {true, true}, {false, false}}) {
        written.binaryFormat = binary;
        written.compressedFields = compressed;
        written.writeErrorFields(store);
        Model read;
        read.binaryFormat = !binary;
        EXPECT_TRUE(read.needsRead(&names, steadyStep, VariableReadType::Errors));
        read.readErrorFields(store, &names);
        EXPECT_EQ(read.readErrors, "");
        EXPECT_EQ(read.binaryFormat, binary);
        EXPECT_THAT(read.velocity[1]->errorField, testing::Pointwise(testing::FloatNear(compressed ? 0.01f : 0),
                                                                     std::vector{2.0f, 3.0f, 4.0f, 1.0f / 3}));
        EXPECT_THAT(read.velocity[0]->errorField, testing::IsEmpty());
        EXPECT_FALSE(read.needsRead(&names, steadyStep, VariableReadType::Errors));
    }
}

TEST_F(FieldFiles, AnErrorFieldFileThatDoesNotFitIsNamedAndChangesNothing)
{
    const std::pair<std::string, std::string> cases[] = {
        {bytesOf({1, 7}), "Error fields do not match variables!\n"},
        {"Fields 1\n7\nTemperature\n1\n0\n", "Error fields do not match variables!\n"},
        {"Fields 1\n-1\nTemperature\n1\n0\n", "Error fields do not match variables!\n"},
        {"Fields 5\n", "Error fields do not match variables!\n"},
        {"Fields x\n", "Error fields do not match variables!\n"},
        {"Fields 1\n1\nTemperature\n1\n0\n", "Error fields do not match variables!\n"},
        {"Fields 1\n1\nX Velocity\n0\n", "Error reading error field!\n"},
        {"Fields 1\n1\nX Velocity\n2000000000\n1\n", "Error reading error field!\n"},
        {"Fields 1\n1\nX Velocity\n2\n0.5\nnone\n", "Error reading error field!\n"},
        {"Fields 1\n1\nX Velocity\n2\n0.5\n", "Error reading error field!\n"},
    };
    for (const auto& [content, error] : cases) {
        SCOPED_TRACE(content);
        writeFile(dir / "m.errorfields", content);
        Model read;
        read.filled(2);
        read.readErrorFields(store);
        EXPECT_EQ(read.readErrors, error);
        EXPECT_THAT(read.velocity[0]->errorField, ElementsAre(1, 2));
        EXPECT_FALSE(read.velocity[0]->errorFieldLoaded);
    }
}

TEST_F(FieldFiles, OneUnreadableAuxiliaryFileLeavesTheOthers)
{
    for (Model* control : {&written, &model}) {
        control->setStoreTotalPressure(true);
        control->setStoreDensity(true);
        control->setStoreDensity(true);
    }
    written.density.values = {1.1f, 1.2f};
    written.writeAuxiliaryFields(store, 3);
    model.readAuxiliaryFields(store, 3);

    EXPECT_EQ(model.auxiliaryContainers.size(), 2u);
    EXPECT_EQ(model.density.values, written.density.values);
    EXPECT_EQ(model.totalPressure.loadedRecord, readFailed);
    EXPECT_EQ(model.readErrors, "Failed to open .totalpressure input file!\n");
}

TEST_F(FieldFiles, StoredCellVelocitiesGiveTheSpeed)
{
    written.cellVelocity[0].values = {3, 0};
    written.cellVelocity[1].values = {4, 0};
    written.cellVelocity[2].values = {0, -2};
    written.writeCellVelocities(dir / "m.cellvelocities", false);
    model.readCellVelocities(dir / "m.cellvelocities");
    model.computeVelocityMagnitude();
    EXPECT_THAT(model.velocityMagnitude.values, ElementsAre(5, 2));
}

TEST_F(FieldFiles, CopyingAStepTakesItsOtherFieldsAlong)
{
    const Support::TempDir otherDir;
    const ProjectData::ProjectStore target{ProjectData::ProjectStore::Location{otherDir.path(), "n", "", ""}};
    written.filled(5).writeFields(store, 2);
    std::ostringstream log;
    written.copyFieldFiles(store, target, 2, log);

    EXPECT_TRUE(model.stepFileExists(target, 2));
    model.currentStep = 2;
    model.readAllFields(target, steadyStep);
    EXPECT_TRUE(model.equals(written));
}

TEST_F(FieldFiles, TheSizeEstimateCountsStepsAndBothSidesOfAVelocity)
{
    VariableCntrl control;
    for (const char* name : {"Pressure", "Temperature", "X Velocity"})
        control.addVariable(name);
    control.setStoreDensity(true);
    EXPECT_EQ(control.estimateFieldBytes(1000, 10, false), 200000u);
}

TEST(VariableSummary, CoversAllStepsAndIsReadBackPastAnEmptyVariable)
{
    VariableCntrl control, read, stranger;
    for (VariableCntrl* store : {&control, &read})
        for (const char* name : {"Empty", "Age"})
            store->addVariable(name);
    for (const std::vector<float>& step : {std::vector<float>{1, 3}, {-2, 0}}) {
        control.variables[1]->values = step;
        control.updateSummary();
    }
    std::stringstream text;
    control.writeSummary(text);
    EXPECT_EQ(text.str(), "Number of Variable Control variables=2\nAge:\n    Overall min value=-2\n"
                          "    Overall max value=3\n    Overall mean value=0.5\n");

    ASSERT_TRUE(read.readSummary(text, 2));
    EXPECT_EQ(read.variables[1]->overallMinValue, -2);
    EXPECT_EQ(read.variables[1]->overallMeanValue, 0.5f);

    stranger.addVariable("Empty");
    stranger.addVariable("Smoke");
    text.seekg(0);
    EXPECT_FALSE(stranger.readSummary(text, 2));
}

TEST(VariableComparison, MeasuresTheLargestDifferenceAgainstTheRange)
{
    VariableCntrl a, b;
    a.addVariable("Age").values = {0, 5, 10};
    std::vector<float>& values = b.addVariable("Age").values;
    float largest = 0;
    const auto compare = [&](float tolerance) {
        return a.compareFieldsWithinTolerance(b, tolerance, largest, {}, false, "");
    };

    values = {0, 5.75f, 10};
    EXPECT_EQ(a.compareFields(b).message, "Variables have changed");
    EXPECT_TRUE(compare(0.08f).ok);
    EXPECT_FALSE(compare(0.07f).ok);
    EXPECT_THAT(compare(0.07f).message, HasSubstr("      Age: (0.25/0.75/0.075)\n"));
    EXPECT_FLOAT_EQ(largest, 0.075f);

    values = {NAN, 5, 10};
    EXPECT_FALSE(compare(1).ok);
    values = {0, 5};
    EXPECT_THAT(compare(1).message, HasSubstr("Age fields of differing sizes\n"));
}

TEST(VariableComparison, StoredPropertiesAreComparedFileByFile)
{
    VariableCntrl a, b;
    a.setStoreDensity(true);
    b.setStoreHeatFluxes(true);
    float largest = 0;
    EXPECT_EQ(a.compareFields(b).message, "Variable Control:Differing number of auxiliary variables!");
    const CompareResult sizes = a.compareFieldsWithinTolerance(b, 1, largest, {}, false, "");
    EXPECT_FALSE(sizes.ok);
    EXPECT_THAT(sizes.message, testing::EndsWith("Differing number of auxiliary variables!\n"));

    a.setStoreHeatFluxes(true);
    EXPECT_EQ(a.compareFields(b).message, "Variable Control: Differing number of auxiliary variables containers!");

    VariableCntrl c;
    c.setStoreDensity(true);
    a.setStoreHeatFluxes(false);
    EXPECT_TRUE(a.compareFields(c).ok);
    c.density.values = {1.2f};
    EXPECT_EQ(a.compareFields(c).message, "Density fields not equal!");
}

TEST(VariableComparison, AVelocityAlsoComparesItsLowSides)
{
    VelocityComponent a(0), b(0);
    a.values = b.values = a.otherValues = {0, 1};
    b.otherValues = {0, 2};
    float difference = 0;
    std::string message;
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(a.compareWithinTolerance(b, 0.1f, difference, message, false));
    EXPECT_EQ(difference, 0.5f);
    EXPECT_THAT(message, HasSubstr("      Other X Velocity"));
}

} // namespace
} // namespace Ventrix
