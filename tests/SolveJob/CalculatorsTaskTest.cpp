#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "SolveJob/CalculatorsTask.h"
#include "Support/SolvedModel.h"

#include <gmock/gmock.h>

using namespace CFDSolveJob;

namespace {

constexpr const char* room = R"(<Room_Project><Solution_Control/><Room Name="Room" Width="4" Height="3" Depth="4">
  <Cabinet Name="Rack" X_Location="1" Z_Location="1">
    <Slot Slot_Number="1"><IT_Equipment Name="Web" Height="2 U" Name_Plate_Power="750 W"/></Slot></Cabinet>
</Room></Room_Project>)";

/// A task whose messages are kept.
class ObservedTask : public CalculatorsTask {
public:
    using CalculatorsTask::CalculatorsTask;
    Tools::ToolProgress* toolProgress() const override { return &observer; }

    /// What it said since the last call.
    std::string said() const { return std::exchange(observer.texts, ""); }

    mutable Support::JobObserver observer;
};

class CalculatorsTaskTest : public testing::Test, protected Support::SolvedModel {
protected:
    CalculatorsTaskTest() : SolvedModel(room) {}

    EntityModel::Attribute& totalPower() const { return (*this)["Rack"]["Power.Total Power"]; }
    EntityModel::Entity& root() const { return *job.modelRoot(); }
};

} // namespace

TEST_F(CalculatorsTaskTest, BuildsThePartOnceAndRunsTheCalculatorsOverIt)
{
    ObservedTask task(root());
    task.buildParts();
    EXPECT_EQ(task.said(), "Building Parts\nRunning Calculators\n");
    EXPECT_EQ(totalPower().doubleVal(), 750);

    // A restricted run, a flow network's, says so and runs none of them.
    totalPower().reset();
    task.runCalculators(true);
    EXPECT_EQ(task.said(), "Running Calculators\n");
    EXPECT_FALSE(totalPower().isDefined());
    task.buildParts();
    EXPECT_EQ(task.said(), "Running Calculators\n");
    EXPECT_EQ(totalPower().doubleVal(), 750);
}

TEST_F(CalculatorsTaskTest, RebuildsOnlyWhenForcedOrWhenItsPartIsGone)
{
    ObservedTask task(root());
    Geometry::Part* part = &task.modelPart();
    EXPECT_EQ(task.said(), "Building Parts\n");
    EXPECT_EQ(&task.buildModelPart(false), part);
    EXPECT_EQ(task.said(), "");

    // Forced, it deletes every part of the builder, those of other models too.
    const Support::TempDir otherDir;
    CFDJobReadWrite other(otherDir / "other.xml");
    Support::writeFile(other.modelPath(), room);
    other.loadModel();
    roomGeometryBuilder().buildPart(*other.modelRoot());
    task.buildModelPart(true);
    EXPECT_EQ(task.said(), "Building Parts\n");
    EXPECT_EQ(roomGeometryBuilder().lookupPart(*other.modelRoot()), nullptr);
    part = &task.modelPart();
    EXPECT_EQ(roomGeometryBuilder().lookupPart(root()), part);

    // The end of another task deletes every part: the next preparation builds anew, not on the deleted one.
    CalculatorsTask(*other.modelRoot()).modelPart();
    EXPECT_EQ(roomGeometryBuilder().lookupPart(root()), nullptr);
    task.buildParts();
    EXPECT_EQ(task.said(), "Building Parts\nRunning Calculators\n");
    EXPECT_EQ(totalPower().doubleVal(), 750);
    EXPECT_EQ(roomGeometryBuilder().lookupPart(root()), &task.modelPart());
}

TEST_F(CalculatorsTaskTest, TheSetUpReplacesTheBuilderAndTheCalculators)
{
    auto given = std::make_unique<RoomConstructor::RoomGeometryBuilder>();
    RoomConstructor::RoomGeometryBuilder* const builder = given.get();
    createCalculators(std::move(given));
    EXPECT_EQ(given, nullptr);
    EXPECT_EQ(&roomGeometryBuilder(), builder);

    // Without one, the parts go with the builder, and the next use makes a new one.
    roomGeometryBuilder().buildPart(root());
    createCalculators(nullptr);
    EXPECT_EQ(roomGeometryBuilder().lookupPart(root()), nullptr);
    CalculatorsTask(root()).buildParts();
    EXPECT_EQ(totalPower().doubleVal(), 750);

    clearCalculators();
    clearCalculators();
    totalPower().reset();
    CalculatorsTask(root()).buildParts();
    EXPECT_FALSE(totalPower().isDefined());
    CheckersTask::createCheckers();
}
